#pragma once
#include "core/background_job.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>

class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace zorvik {

// The integrity check: lists the incomplete questions of the bank,
// found by a worker started with "Перевірити"; one run per window.
class Quest_Check : public QWidget {
    Q_OBJECT
public:
    Quest_Check(QWidget* parent, const QString& dbfile);
    ~Quest_Check() override;

    const QString dbfile;
    QList<qint64> quests;

    QPlainTextEdit* informer;
    QProgressBar* pb;
    QPushButton *btnOk, *btnCancel;

    // Whether the check has ended.
    bool finished() const { return finished_; }

public slots:
    void btnOk_Click();
    void btnCancel_Click();

private:
    void check();
    void append(const QString& line);

    QWidget* parent_;
    std::shared_ptr<BackgroundJob> job_;
    bool finished_ = false;
};

}  // namespace zorvik
