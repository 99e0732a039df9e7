/*
 * Turns a GIFT or Aiken file into a preview, then into bank questions. The constructor builds the
 * window, marks it busy and calls read_file. Its detached worker reads and decodes the file,
 * guesses the format, parses it and asks the bank for the numbers the questions will get. One
 * posted closure then calls either show_preview or read_failed. btnImport_Click asks the opener
 * whether the bank may still be written, then imports every parsed question on a worker; imported
 * or import_failed reports the outcome. busy() keeps the bar and the import button in step with
 * the worker. Every callback checks a QPointer before it touches the window.
 */
#include "interchange/import_window.h"

#include "core/file_replace.h"
#include "editor/opener.h"
#include "pages/pages.h"
#include "store/system_text.h"
#include "widgets/html_view.h"
#include "widgets/modal_window.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <thread>

namespace zorvik {

QString import_preview_page(const ParsedFile& p, int count, const ImportPreview& preview)
{
    QString out = standard_head();
    for (int i = 0; i < p.questions.size() && i < count; ++i) {
        const ImportedQuestion& q = p.questions[i];
        QuestionData d;
        d.text = q.text;
        d.pic = q.pic;
        for (qsizetype k = 0; k < q.variants.size(); ++k)
            d.variants.append({q.variants[k], SqlValue::integer(k + 1)});
        d.answer = SqlValue::integer(q.answer);
        // The numbers run on from first_number in file order: with a first_number of 120, the
        // third question shows as 122.
        QString item = export_item(preview.first_number + i, d);
        // Under the number, where the teacher looks first.
        if (const auto at = preview.similar.constFind(i); at != preview.similar.constEnd()) {
            // Adding the 5 characters of "</h1>" puts the insert just after the closing tag.
            const qsizetype heading_end = item.indexOf(QStringLiteral("</h1>")) + 5;
            item.insert(heading_end, QStringLiteral("<h5>схоже на питання № %1</h5>").arg(*at));
        }
        out += item;
    }
    return out + export_tail();
}

Import_Window::Import_Window(Opener* opener, const QString& file)
    : QWidget(opener->opener_window()), dbfile(opener->dbfile), file(file), opener_(opener),
      job_(std::make_shared<BackgroundJob>(this))
{
    // The serial at opening; may_write gets it later, when the import is asked for.
    bank_serial_ = opener_->bank_serial;
    dress_window(this, QSize(880, 600), title);
    const QFont courier(QStringLiteral("Courier"), 12);

    lblSummary = new QLabel(QStringLiteral("Читання файлу..."), this);
    lblSummary->setFont(courier);
    lblSummary->setWordWrap(true);
    // Made before the window is first shown (see HtmlView).
    web = make_html_view(this);
    lstSkipped = new QListWidget(this);
    lstSkipped->setFont(courier);
    lstSkipped->setWordWrap(true);
    pb = new QProgressBar(this);
    pb->setTextVisible(false);
    btnImport = new QPushButton(QStringLiteral("Імпортувати"), this);
    btnCancel = new QPushButton(QStringLiteral("Скасувати"), this);
    btnImport->setFont(courier);
    btnCancel->setFont(courier);
    set_main_button(btnImport);

    auto* layout = new RelativeLayout(this);
    layout->add(lblSummary, 0.01, 0, 0.98, 0.07);
    layout->add(web, 0, 0.07, 1, 0.6);
    layout->add(lstSkipped, 0, 0.67, 1, 0.25);
    layout->add(pb, 0, 0.92, 1, 0.03);
    layout->add(btnImport, 0, 0.95, 0.5, 0.05);
    layout->add(btnCancel, 0.5, 0.95, 0.5, 0.05);

    connect(btnImport, &QPushButton::clicked, this, &Import_Window::btnImport_Click);
    connect(btnCancel, &QPushButton::clicked, this, &Import_Window::btnCancel_Click);

    // Import stays disabled and the bar animates while the file is read.
    busy(true);
    show_modal(this);
    btnCancel->setFocus();
    read_file();
}

Import_Window::~Import_Window()
{
    job_->cancel();
}

void Import_Window::busy(bool on)
{
    idle_ = !on;
    // Qt's busy animation: one parse or one transaction, nothing to count.
    pb->setRange(0, on ? 0 : 1);
    pb->setValue(on ? 0 : 1);
    // Enabled only when idle and the parse gave at least one question.
    btnImport->setEnabled(!on && parsed && !parsed->questions.isEmpty());
}

void Import_Window::read_file()
{
    auto job = job_;
    const QString path = file;
    const QString bank = dbfile;
    const QPointer<Import_Window> self(this);
    // Detached: the worker holds copies and the shared job, and reaches the window only through
    // the posted closure.
    std::thread([job, path, bank, self] {
        const JobThread mine(*job);
        QString failure;
        // Left empty on failure; the posted closure then ignores them.
        ParsedFile p;
        ImportPreview preview;
        QString preview_failure;
        try {
            const QString content = decode_question_file(read_whole_file(path));
            const std::optional<QuestionFormat> format = guess_format(path, content);
            // With no format, nothing is parsed and the failure text is all that is posted.
            if (!format)
                failure = QStringLiteral("Не вдається визначити, GIFT чи Aiken записано у файлі. Файл GIFT "
                                         "назвіть з розширенням .gift...");
            else
                p = parse_question_file(*format, content);
            // A failed preview does not fail the read. Its text only joins the summary, and the
            // import stays possible.
            if (failure.isEmpty()) {
                try {
                    preview = preview_import(bank, p);
                } catch (const BankError& e) {
                    preview_failure = explained(e.text());
                }
            }
        } catch (const FormatError& e) {
            // A FormatError names its line; any parse error rejects the whole file.
            failure = QStringLiteral("Файл не можна імпортувати: рядок %1: %2.\nНічого не імпортовано...")
                          .arg(e.line())
                          .arg(e.text());
        } catch (const FileError& e) {
            failure = QStringLiteral("Не вдалося прочитати файл:\n") + explained(e.text());
        } catch (const std::exception& e) {
            failure = QStringLiteral("Не вдалося прочитати файл:\n") + explained(error_text(e));
        }
        // Captured by value, so the GUI thread gets its own copies after the worker ends.
        job->post([self, failure, p, preview, preview_failure] {
            if (!self)
                return;
            if (failure.isEmpty())
                self->show_preview(p, preview, preview_failure);
            else
                self->read_failed(failure);
        });
    }).detach();
}

void Import_Window::show_preview(const ParsedFile& p, const ImportPreview& preview, const QString& preview_failure)
{
    // Set before busy(false), which enables "Імпортувати" only once parsed holds questions.
    parsed = p;
    const qsizetype n = p.questions.size();
    QString summary = QStringLiteral("Питань з вибором відповіді у файлі: %1").arg(n);
    // With 12 questions and a preview_count of 5, the summary adds "(нижче перші 5)".
    if (n > preview_count)
        summary += QStringLiteral(" (нижче перші %1)").arg(preview_count);
    summary += QStringLiteral(". Пропущених частин: %1.").arg(p.skipped.size());
    if (!preview.similar.isEmpty())
        summary += QStringLiteral(" Схожих на питання банку: %1.").arg(preview.similar.size());
    if (!preview_failure.isEmpty())
        summary += QStringLiteral(" Номери, які отримають питання, не прочитано з БД: ") + preview_failure;
    lblSummary->setText(summary);
    html = import_preview_page(p, preview_count, preview);
    web->set_page(html);
    for (const SkippedItem& s : p.skipped)
        lstSkipped->addItem(QStringLiteral("рядок %1: %2").arg(s.line).arg(s.reason));
    if (p.skipped.isEmpty())
        lstSkipped->addItem(QStringLiteral("Пропущених частин немає."));
    busy(false);
    if (btnImport->isEnabled())
        btnImport->setFocus();
}

void Import_Window::read_failed(const QString& text)
{
    lblSummary->setText(QStringLiteral("Файл не прочитано."));
    // parsed is still empty here, so busy(false) keeps "Імпортувати" disabled.
    busy(false);
    prompts().warning(this, title, text);
}

void Import_Window::btnImport_Click()
{
    // Also guards a click that arrives while the button is disabled.
    if (!btnImport->isEnabled() || !parsed)
        return;
    // Returns without importing when the opener refuses, given the serial taken at opening.
    if (!opener_->may_write(this, dbfile, bank_serial_))
        return;
    busy(true);
    // Cancel is disabled for the transaction, so the window stays until its outcome arrives.
    btnCancel->setEnabled(false);
    const QString bank = dbfile;
    // A copy for the worker; parsed stays in place for a retry.
    const ParsedFile p = *parsed;
    const QPointer<Import_Window> self(this);
    run_in_background(
        job_, [bank, p] { return import_questions(bank, p); },
        [self](const ImportReport& report) {
            if (self)
                self->imported(report);
        },
        [self](const QString& text) {
            if (self)
                self->import_failed(text);
        });
}

void Import_Window::imported(const ImportReport& report)
{
    busy(false);
    QWidget* main = opener_->opener_window();
    const QString box = title;
    // The editor's list follows the bank, on the first new question.
    QString reread;
    // Only when the editor still shows the bank that was written to.
    if (opener_->dbfile == dbfile) {
        try {
            opener_->quest_nums = opener_->bank().get_question_numbers(opener_->discipline);
            // -1 when nothing was imported or the first new number is not in the current
            // discipline's list; the current question then stays as it was.
            const qsizetype at = report.numbers.isEmpty() ? -1 : opener_->quest_nums.indexOf(report.numbers.first());
            if (at >= 0) {
                opener_->cur_quest = static_cast<int>(at);
                opener_->draw_question(report.numbers.first());
            }
        } catch (const BankError& e) {
            // The import itself succeeded; only the reread failed, and its text joins the message.
            reread = QStringLiteral("\nЩось пішло не так...\n") + explained(e.text());
        }
    }
    close();
    QString text = QStringLiteral("Імпортовано питань: %1").arg(report.numbers.size());
    if (!report.numbers.isEmpty()) {
        QStringList numbers;
        for (qint64 n : report.numbers)
            numbers << QString::number(n);
        // For the numbers 41 and 42, the message reads "Імпортовано питань: 2 (№ 41, 42)."
        text += QStringLiteral(" (№ %1)").arg(numbers.join(QStringLiteral(", ")));
    }
    prompts().information(main, box, text + QStringLiteral(".") + reread);
    main->activateWindow();
}

void Import_Window::import_failed(const QString& text)
{
    busy(false);
    // busy(false) re-enables "Імпортувати", because parsed still holds the file, so the user may
    // retry or cancel.
    btnCancel->setEnabled(true);
    prompts().warning(this, title,
                      QStringLiteral("Щось пішло не так...\n") + explained(text)
                          + QStringLiteral("\nНічого не імпортовано..."));
}

void Import_Window::btnCancel_Click()
{
    QWidget* main = opener_->opener_window();
    close();
    main->activateWindow();
}

}  // namespace zorvik
