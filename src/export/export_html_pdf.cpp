#include "export/export_html_pdf.h"

#include "editor/opener.h"
#include "widgets/modal_window.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <thread>

namespace zorvik {

QString ask_export_target(Opener* w, ExportType type)
{
    const bool pdf = type == ExportType::Pdf;
    const QString suffix = pdf ? QStringLiteral(".pdf") : QStringLiteral(".html");
    const QString name = prompts().save_file(w->opener_window(), {{pdf ? QStringLiteral("PDF") : QStringLiteral("HTML"), suffix}},
                                             suffix).trimmed();
    if (name.isEmpty()) {
        prompts().warning(w->opener_window(), w->title, pdf ? QStringLiteral("Не задано ім`я файлу PDF...\n")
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
    dress_window(this, QSize(500, 100), QStringLiteral("Roro Zorvik... Експорт питань."));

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
    layout->add(upper, 0, 0, 1, 0.5);
    layout->add(lower, 0, 0.5, 1, 0.5);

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
                    self->pb->setValue(n);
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
    pb->setRange(0, n > 0 ? n : 1);
    pb->setValue(0);
}

void Export_HTML_PDF::done(const ExportOutcome& outcome)
{
    finished_ = true;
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
