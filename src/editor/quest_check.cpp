/*
 * Runs the integrity check of one bank file on a detached worker thread and shows its findings in
 * a read-only log with a progress bar. The window owns a shared BackgroundJob, and the worker
 * keeps its own copy, so the job outlives a window closed mid-run. Each report from
 * check_questions is handed to the job as a closure that first tests a QPointer to the window, so
 * no report touches a deleted widget. "Перевірити" starts the one run, and "Відмовитись" stays
 * disabled until the final closure turns it back on.
 */
#include "editor/quest_check.h"

#include "editor/logic/question_check.h"
#include "widgets/modal_window.h"
#include "widgets/relative_layout.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>
#include <thread>

namespace zorvik {

Quest_Check::Quest_Check(QWidget* parent, const QString& dbfile)
    : QWidget(parent), dbfile(dbfile), parent_(parent), job_(std::make_shared<BackgroundJob>(this))
{
    dress_window(this, QSize(600, 600), QStringLiteral("Roro Zorvik... Перевірка цілісності питань"));

    informer = new QPlainTextEdit(this);
    informer->setLineWrapMode(QPlainTextEdit::NoWrap);
    // It reports; what a teacher types there would only be mistaken for a finding.
    informer->setReadOnly(true);
    informer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    informer->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #f0f0d0; }"));

    auto* bar = new QWidget(this);
    auto* bar_layout = new QVBoxLayout(bar);
    bar_layout->setContentsMargins(2, 2, 2, 2);
    pb = new QProgressBar(bar);
    // An empty bar, not Qt's busy animation, while there is nothing to count.
    pb->setRange(0, 1);
    pb->setValue(0);
    pb->setTextVisible(false);
    pb->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    bar_layout->addWidget(pb);

    const QFont courier(QStringLiteral("Courier"), 14);
    btnOk = new QPushButton(QStringLiteral("Перевірити"), this);
    btnCancel = new QPushButton(QStringLiteral("Відмовитись"), this);
    btnOk->setFont(courier);
    btnCancel->setFont(courier);
    set_main_button(btnOk);

    auto* layout = new RelativeLayout(this);
    layout->add(informer, 0, 0, 1, 0.9);
    layout->add(bar, 0, 0.9, 1, 0.05);
    layout->add(btnOk, 0, 0.95, 0.5, 0.05);
    layout->add(btnCancel, 0.5, 0.95, 0.5, 0.05);

    connect(btnOk, &QPushButton::clicked, this, &Quest_Check::btnOk_Click);
    connect(btnCancel, &QPushButton::clicked, this, &Quest_Check::btnCancel_Click);

    show_modal(this);
    btnOk->setFocus();
}

Quest_Check::~Quest_Check()
{
    // Closed (or the program ending) while the check runs: it stops at its next report.
    job_->cancel();
}

void Quest_Check::btnOk_Click()
{
    // Disabled here, before the worker exists, so a double click starts one check.
    if (!btnOk->isEnabled())
        return;
    btnOk->setEnabled(false);
    btnCancel->setEnabled(false);
    check();
}

void Quest_Check::check()
{
    // Copied so the worker holds the job alive even after the destructor has run and cancelled it.
    auto job = job_;
    // Built here on the window's thread and copied into the worker, which reaches the window only
    // through posted closures.
    const Bank bank(dbfile);
    const QPointer<Quest_Check> self(this);
    std::thread([job, bank, self] {
        const JobThread mine(*job);
        CheckReports reports;
        // The reports capture job by reference; that holds because they are called only inside
        // check_questions, while the thread's own copy of job is alive.
        reports.maximum = [&](int n) {
            job->post([self, n] {
                if (!self)
                    return;
                // A total of zero would give the range 0 to 0, which Qt draws as its busy
                // animation, so it becomes 0 to 1 and shows an empty bar. With n = 40 the bar runs
                // from 0 to 40 and restarts at 0.
                self->pb->setRange(0, n > 0 ? n : 1);
                self->pb->setValue(0);
            });
        };
        reports.value = [&](int n) {
            job->post([self, n] {
                if (self)
                    self->pb->setValue(n);
            });
        };
        reports.append = [&](const QString& line) {
            job->post([self, line] {
                if (self)
                    self->append(line);
            });
        };
        check_questions(bank, reports, job->cancelled());
        // Posted after check_questions returns, whether it ran to the end or stopped on
        // cancellation; Ok stays disabled, so the window holds a single run.
        job->post([self] {
            if (!self)
                return;
            self->finished_ = true;
            self->btnCancel->setEnabled(true);
            self->btnCancel->setFocus();
        });
    }).detach();
}

void Quest_Check::append(const QString& line)
{
    QTextCursor c(informer->document());
    c.movePosition(QTextCursor::End);
    // The line is inserted as given, with no break added, and the view then scrolls to the newest
    // finding.
    c.insertText(line);
    informer->verticalScrollBar()->setValue(informer->verticalScrollBar()->maximum());
}

void Quest_Check::btnCancel_Click()
{
    // Activation and focus go back to the window that opened the check.
    close();
    parent_->activateWindow();
    parent_->setFocus();
}

}  // namespace zorvik
