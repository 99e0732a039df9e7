#pragma once
#include <QList>
#include <QString>
#include <functional>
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
// The steps run in a new file beside the target (same folder, a name of its
// own), each statement committed on its own; only when every step succeeded
// is that file synced and renamed over the target in one move. A failure
// removes the new file and leaves the target exactly as it was, and the
// error names the failed step ("step - remove old file " when the target
// cannot be replaced: a folder that takes no new file, a folder in the
// target's place, another program's lock on the old bank).
class DB_Creator {
public:
    DB_Creator(QString path, qint64 code, QString name, QString description, qint64 duration,
               QList<EvaluationRule> rules);
    // The ok flag and the error text (empty when all went well).
    std::pair<bool, QString> create();

    // For tests: called with each step's label before the step runs; an
    // exception it throws fails that step with its text.
    static std::function<void(const char* label)> before_step;

private:
    QString path_;
    qint64 code_;
    QString name_;
    QString description_;
    qint64 duration_;
    QList<EvaluationRule> rules_;
};

}  // namespace zorvik
