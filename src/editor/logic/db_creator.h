#pragma once
#include <QList>
#include <QString>
#include <utility>

namespace zorvik {

// One grading rule as the new-bank form reads it from a row of its tab.
struct EvaluationRule {
    QString eval_name;
    qint64 min = 0;
    qint64 max = 0;
    qint64 passed = 0;
    bool operator==(const EvaluationRule&) const = default;
};

// Creates a new question bank file step by step: every table, the marker
// row, the discipline, the duration, the grading rules and the ticket backs.
// Each statement is committed on its own, so a failed creation leaves what
// the earlier steps wrote, and the error names the failed step.
class DB_Creator {
public:
    DB_Creator(QString path, qint64 code, QString name, QString description, qint64 duration,
               QList<EvaluationRule> rules);
    // The ok flag and the error text (empty when all went well).
    std::pair<bool, QString> create();

private:
    QString path_;
    qint64 code_;
    QString name_;
    QString description_;
    qint64 duration_;
    QList<EvaluationRule> rules_;
};

}  // namespace zorvik
