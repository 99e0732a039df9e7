#include "export/export_html_pdf.h"

#include "core/file_replace.h"
#include "editor/opener.h"
#include "widgets/modal_window.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <thread>

namespace zorvik {

QString ask_export_target(Opener* w, ExportType type)
{
    const bool pdf = type == ExportType::Pdf;
    const QString suffix = pdf ? QStringLiteral(".pdf") : QStringLiteral(".html");
    const QString name = trimmed_file_name(prompts().save_file(
        w->opener_window(), {{pdf ? QStringLiteral("PDF") : QStringLiteral("HTML"), suffix}}, suffix));
    if (name.isEmpty()) {
        prompts().warning(w->opener_window(), w->title,
                          pdf ? QStringLiteral("Не задано ім`я файлу PDF...\n")
                              : QStringLiteral("Не задано ім`я файлу HTML...\n"));
        return {};
    }
    if (const auto refusal = refuse_target(w->dbfile, name)) {
        prompts().warning(w->opener_window(), w->title, *refusal);
        return {};
    }
    return name;
}

Export_HTML_PDF::Export_HTML_PDF(Opener* parent, const QString& file_name, int export_type)
    : QWidget(parent->opener_window()), dbfile(parent->dbfile), quest_nums(parent->quest_nums), file_name(file_name),
      export_type(export_type), parent_(parent), job_(std::make_shared<BackgroundJob>(this))
{
    // Taller than the bar and the button alone: the line between them tells
    // what is going on while no count moves (a PDF takes a while to print).
    dress_window(this, QSize(500, 130), QStringLiteral("Roro Zorvik... Експорт питань."));

    auto* upper = new QWidget(this);
    auto* upper_layout = new QVBoxLayout(upper);
    upper_layout->setContentsMargins(2, 2, 2, 2);
    pb = new QProgressBar(upper);
    // A maximum of 0 would make Qt show its busy animation: an empty bar
    // until the worker tells how many questions there are.
    pb->setRange(0, 1);
    pb->setValue(0);
    pb->setTextVisible(false);
    pb->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    upper_layout->addWidget(pb);

    lblState = new QLabel(this);
    lblState->setFont(QFont(QStringLiteral("Courier"), 11));
    lblState->setContentsMargins(4, 0, 4, 0);
    lblState->setText(QStringLiteral("Читаються питання..."));

    auto* lower = new QWidget(this);
    auto* lower_layout = new QHBoxLayout(lower);
    lower_layout->setContentsMargins(2, 2, 2, 2);
    btnCancel = new QPushButton(QStringLiteral("Закрити"), lower);
    btnCancel->setFont(QFont(QStringLiteral("Courier"), 14));
    btnCancel->setEnabled(false);
    set_main_button(btnCancel);
    lower_layout->addStretch(1);
    lower_layout->addWidget(btnCancel);

    auto* layout = new RelativeLayout(this);
    layout->add(upper, 0, 0, 1, 0.4);
    layout->add(lblState, 0, 0.4, 1, 0.22);
    layout->add(lower, 0, 0.62, 1, 0.38);

    // A step that reports nothing for a second still shows that work goes on.
    quiet_ = new QTimer(this);
    quiet_->setInterval(250);
    connect(quiet_, &QTimer::timeout, this, &Export_HTML_PDF::check_quiet);
    since_report_.start();
    quiet_->start();

    connect(btnCancel, &QPushButton::clicked, this, &Export_HTML_PDF::btnCancel_Click);

    show_modal(this);
    makeReport();
}

Export_HTML_PDF::~Export_HTML_PDF()
{
    // The program may end while the worker runs: it stops at its next report.
    job_->cancel();
}

void Export_HTML_PDF::makeReport()
{
    auto job = job_;
    const Bank bank(dbfile);
    const QList<qint64> numbers = quest_nums;
    const QString target = file_name;
    const ExportType type = export_type == 2 ? ExportType::Pdf : ExportType::Html;
    const QPointer<Export_HTML_PDF> self(this);
    // Detached: it holds only copies and the shared job, so it never keeps
    // the program alive.
    std::thread([job, bank, numbers, target, type, self] {
        const JobThread mine(*job);
        ExportReports reports;
        reports.maximum = [&](int n) {
            job->post([self, n] {
                if (self)
                    self->set_maximum(n);
            });
        };
        reports.value = [&](int n) {
            job->post([self, n] {
                if (self)
                    self->set_value(n);
            });
        };
        reports.stage = [&](ExportStage stage) {
            job->post([self, stage] {
                if (self)
                    self->set_stage(stage);
            });
        };
        reports.parts = [&](int done, int total) {
            job->post([self, done, total] {
                if (self)
                    self->set_parts(done, total);
            });
        };
        const ExportOutcome outcome = export_questions(bank, numbers, target, type, reports, job->cancelled());
        job->post([self, outcome] {
            if (self)
                self->done(outcome);
        });
    }).detach();
}

void Export_HTML_PDF::set_maximum(int n)
{
    maximum_ = n > 0 ? n : 1;
    pb->setRange(0, maximum_);
    pb->setValue(0);
    since_report_.restart();
}

void Export_HTML_PDF::set_value(int n)
{
    // Back from a busy bar, should a slow read have made it one.
    if (pb->maximum() != maximum_)
        pb->setRange(0, maximum_);
    pb->setValue(n);
    lblState->setText(QStringLiteral("Питання %1 з %2").arg(n).arg(maximum_));
    since_report_.restart();
}

void Export_HTML_PDF::set_parts(int done, int total)
{
    // The parts print side by side, each taking a while: the bar counts
    // them, and no quiet spell turns it into a busy bar.
    quiet_->stop();
    pb->setRange(0, std::max(total, 1));
    pb->setValue(done);
    lblState->setText(QStringLiteral("Створюється PDF: готово частин %1 з %2...").arg(done).arg(total));
}

void Export_HTML_PDF::set_stage(ExportStage stage)
{
    quiet_->stop();
    if (stage == ExportStage::Joining) {
        // Every part is printed: the bar stays full while they are joined.
        pb->setValue(pb->maximum());
        lblState->setText(QStringLiteral("Частини PDF з'єднуються в один файл..."));
        return;
    }
    // A maximum of 0 is Qt's busy bar: the step gives no count to show.
    pb->setRange(0, 0);
    lblState->setText(QStringLiteral("Документ записується на диск..."));
}

void Export_HTML_PDF::check_quiet()
{
    if (finished_ || since_report_.elapsed() < 1000 || pb->maximum() == 0)
        return;
    pb->setRange(0, 0);
    lblState->setText(QStringLiteral("Зачекайте, робота триває..."));
}

void Export_HTML_PDF::done(const ExportOutcome& outcome)
{
    finished_ = true;
    quiet_->stop();
    const int reached = pb->value();
    pb->setRange(0, maximum_ > 0 ? maximum_ : 1);
    pb->setValue(outcome.done ? pb->maximum() : std::max(reached, 0));
    lblState->setText(outcome.done ? QStringLiteral("Готово.") : QStringLiteral("Файл не записано."));
    if (!outcome.text.isEmpty())
        prompts().warning(this, parent_->title, outcome.text);
    btnCancel->setEnabled(true);
    btnCancel->setFocus();
}

void Export_HTML_PDF::btnCancel_Click()
{
    closing_ = true;
    close();
    parent_->opener_window()->activateWindow();
    parent_->opener_window()->setFocus();
}

void Export_HTML_PDF::closeEvent(QCloseEvent* event)
{
    if (closing_) {
        event->accept();
        return;
    }
    event->ignore();
    prompts().warning(this, parent_->title, QStringLiteral("Вікно закривається по кнопці - Закрити"));
}

}  // namespace zorvik
