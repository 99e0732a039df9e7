#pragma once
#include "audit/logic/audit.h"
#include "core/background_job.h"

#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;

namespace zorvik {

class HtmlView;
class Opener;

// The bank's audit in the editor: the report as its page, the findings as a
// list below it (a double click on one that names a question of the list
// makes that question the editor's current one), and the report saved as
// HTML on request. The audit reads the bank on a worker thread. Results
// files of earlier exams, added one at a time, make it also name the tickets
// that they show to be much easier or harder than the rest.
class Audit_Window : public QWidget {
    Q_OBJECT
public:
    explicit Audit_Window(Opener* opener);
    ~Audit_Window() override;

    const QString title = QStringLiteral("Roro Zorvik... Аудит банку");
    const QString dbfile;
    // The report's page once the audit has finished.
    QString html;
    std::optional<audit::Audit> result;

    HtmlView* web;
    QListWidget* lstFindings;
    QLabel* lblState;
    QProgressBar* pb;
    QPushButton *btnResults, *btnSave, *btnClose;

    // Whether the worker has ended (the report shown or the failure told).
    bool finished() const { return finished_; }
    // The results files the present report went by.
    const QStringList& results() const { return results_; }

public slots:
    void btnResults_Click();
    void btnSave_Click();
    void btnClose_Click();
    void finding_dbl_click(QListWidgetItem* item);

private:
    void start(const QStringList& results);
    void done(const audit::Audit& a);
    void failed(const QString& text);

    Opener* opener_;
    std::shared_ptr<BackgroundJob> job_;
    bool finished_ = false;
    QStringList results_;
    // The files asked for while the audit runs: they become results_ only
    // once the audit read them all.
    QStringList asked_;
};

// The number of the first question a finding's text names ("питання № 7"),
// if it names one.
std::optional<qint64> question_named(const QString& finding);

}  // namespace zorvik
