#include "export/work_export.h"

#include "export/logic/work_export.h"
#include "widgets/modal_window.h"
#include "widgets/relative_layout.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <thread>

namespace zorvik {

Work_Export::Work_Export(QWidget* opener, QString dbfile, QString work_file)
    : QWidget(opener), dbfile(std::move(dbfile)), work_file(std::move(work_file)),
      job_(std::make_shared<BackgroundJob>(this))
{
    dress_window(this, QSize(700, 400), title);

    log = new QPlainTextEdit(this);
    log->setReadOnly(true);
    log->setLineWrapMode(QPlainTextEdit::NoWrap);
    log->setFont(QFont(QStringLiteral("Courier"), 12));
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #f0f0d0; }"));

    // The bar is a strip with a margin of 2 pixels around it.
    auto* bar_strip = new QWidget(this);
    pb = new QProgressBar(bar_strip);
    pb->setRange(0, 100);
    pb->setValue(0);
    pb->setTextVisible(false);
    auto* bar_layout = new RelativeLayout(bar_strip);
    bar_layout->setContentsMargins(2, 2, 2, 2);
    bar_layout->add(pb, 0, 0, 1, 1);

    btnOk = new QPushButton(QStringLiteral("Закрити"), this);
    btnOk->setFont(QFont(QStringLiteral("Courier"), 14));
    btnOk->setEnabled(false);
    set_main_button(btnOk);

    auto* layout = new RelativeLayout(this);
    layout->add(log, 0, 0, 1, 0.9);
    layout->add(bar_strip, 0, 0.9, 1, 0.05);
    layout->add(btnOk, 0.8, 0.95, 0.2, 0.05);

    connect(btnOk, &QPushButton::clicked, this, &Work_Export::btnOk_Click);
    show_modal(this);
}

Work_Export::~Work_Export()
{
    // The export stops at its next report, and nothing more reaches this window.
    job_->cancel();
}

void Work_Export::start()
{
    auto job = job_;
    const QString bank = dbfile;
    const QString target = work_file;
    // Detached: the thread holds only the shared job, so it never keeps the
    // program alive, and it ends at its next report once the window is gone.
    std::thread([job, bank, target, w = this] {
        const JobThread mine(*job);
        // Queued to the window: Qt drops a report unrun if the window is
        // destroyed before the GUI thread gets to it, so w is alive whenever
        // a report runs; the worker itself never touches it.
        auto to_window = [&](std::function<void(Work_Export*)> work) {
            job->post([w, work = std::move(work)] { work(w); });
        };
        WorkReports reports;
        reports.log = [&](const QString& text) { to_window([text](Work_Export* w) { w->append_log(text); }); };
        reports.maximum = [&](int n) { to_window([n](Work_Export* w) { w->set_progress_maximum(n); }); };
        reports.value = [&](int n) { to_window([n](Work_Export* w) { w->set_progress_value(n); }); };
        reports.finished = [&] { to_window([](Work_Export* w) { w->btnOk->setEnabled(true); }); };
        export_work(bank, target, reports, &job->cancelled());
    }).detach();
}

void Work_Export::append_log(const QString& text)
{
    log->moveCursor(QTextCursor::End);
    log->insertPlainText(text);
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
}

void Work_Export::set_progress_maximum(int n)
{
    pb->setMaximum(std::max(n, 1));
}

void Work_Export::set_progress_value(int n)
{
    pb->setValue(n);
}

void Work_Export::btnOk_Click()
{
    close();
}

}  // namespace zorvik
