/*
 * Runs the GIFT export of the editor's bank on a worker and shows its outcome. The constructor
 * lays out the log, the bar and the "Закрити" button, shows the window modal and starts the work
 * at once. Progress goes through the shared job, which posts closures to the window. Each closure
 * and each outcome callback first checks a QPointer, so none touches a destroyed window. done or
 * failed ends the work: each sets finished_ and enables the button. The destructor cancels the
 * job.
 */
#include "interchange/gift_export_window.h"

#include "core/file_replace.h"
#include "editor/opener.h"
#include "interchange/logic/interchange.h"
#include "widgets/modal_window.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace zorvik {

Gift_Export_Window::Gift_Export_Window(Opener* opener, const QString& target)
    : QWidget(opener->opener_window()), dbfile(opener->dbfile), target(target), opener_(opener),
      job_(std::make_shared<BackgroundJob>(this))
{
    dress_window(this, QSize(700, 400), title);
    log = new QPlainTextEdit(this);
    log->setReadOnly(true);
    log->setFont(QFont(QStringLiteral("Courier"), 12));
    log->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #f0f0d0; }"));
    log->setPlainText(QStringLiteral("Експорт у GIFT триває..."));
    pb = new QProgressBar(this);
    // A range of 0 to 1 with value 0 shows an empty bar; a range of 0 to 0 would make Qt animate
    // it as busy.
    pb->setRange(0, 1);
    pb->setValue(0);
    pb->setTextVisible(false);
    btnClose = new QPushButton(QStringLiteral("Закрити"), this);
    btnClose->setFont(QFont(QStringLiteral("Courier"), 14));
    // Stays disabled until done or failed enables it.
    btnClose->setEnabled(false);
    set_main_button(btnClose);

    auto* layout = new RelativeLayout(this);
    layout->add(log, 0, 0, 1, 0.85);
    layout->add(pb, 0.01, 0.86, 0.98, 0.05);
    layout->add(btnClose, 0, 0.92, 1, 0.08);
    connect(btnClose, &QPushButton::clicked, this, &Gift_Export_Window::btnClose_Click);

    show_modal(this);
    start();
}

Gift_Export_Window::~Gift_Export_Window()
{
    job_->cancel();
}

void Gift_Export_Window::start()
{
    auto job = job_;
    const QString bank = dbfile;
    const QString out = target;
    // Becomes null once the window is destroyed, so the posted closures and callbacks can tell.
    const QPointer<Gift_Export_Window> self(this);
    run_in_background(
        job,
        [job, bank, out, self, last = -1]() mutable {
            // A report every question would flood the GUI thread on a large bank.
            auto progress = [&](int done, int total) {
                // Posts only when done/step changes. For a total of 250 the step is 3, so there
                // are at most 84 posts. A total of 0 gives a step of 1. Because last starts at -1,
                // the first call always posts.
                const int step = total / 100 + 1;
                if (done / step == last)
                    return;
                last = done / step;
                job->post([self, done, total] {
                    if (!self)
                        return;
                    // A total of 0 would give the busy animation, so the range falls back to 0 to
                    // 1.
                    self->pb->setRange(0, total > 0 ? total : 1);
                    self->pb->setValue(done);
                });
            };
            return export_gift(bank, out, progress);
        },
        [self](const GiftExport& result) {
            // all_written is true only when no question was left out of the file.
            if (self)
                self->done(export_report_text(result), result.not_written.isEmpty());
        },
        [self](const QString& text) {
            if (self)
                self->failed(text);
        });
}

void Gift_Export_Window::done(const QString& report, bool all_written)
{
    finished_ = true;
    // A full bar, whatever range the last progress report set.
    pb->setRange(0, 1);
    pb->setValue(1);
    log->appendPlainText(report.trimmed());
    log->appendPlainText(all_written ? QStringLiteral("Експорт у GIFT успішно виконано...")
                                     : QStringLiteral("Файл записано, але не всі питання вдалося експортувати..."));
    btnClose->setEnabled(true);
    btnClose->setFocus();
}

void Gift_Export_Window::failed(const QString& text)
{
    finished_ = true;
    // The range stays as the last progress report left it; only the value drops to empty.
    pb->setValue(0);
    log->appendPlainText(QStringLiteral("Експорт у GIFT закінчився невдало...\n") + text);
    btnClose->setEnabled(true);
    btnClose->setFocus();
}

void Gift_Export_Window::btnClose_Click()
{
    // Taken before close(), so nothing of this window is read after it closes.
    QWidget* main = opener_->opener_window();
    close();
    main->activateWindow();
}

}  // namespace zorvik
