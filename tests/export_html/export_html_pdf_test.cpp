/*
 * Tests the export of a question bank to HTML and PDF, both through the main window's menu
 * commands and directly through export_page and export_questions. Each ExportWindow test opens a
 * bank in a Make_Question window whose prompts are scripted. It then runs an export, takes the
 * boxes the prompts recorded, and compares the written bytes and the folder listing with fixed
 * values. PDF tests swap in fake converter shell scripts through set_pdf_converter and
 * set_pdf_parts and put the previous values back afterwards. Each script appends its process ids
 * to a file, so the test can check that every process it spawned has ended and that a failure
 * leaves the old target's bytes with nothing beside them.
 */
#include "app/make_question.h"
#include "export/export_html_pdf.h"
#include "export/logic/html_pdf_export.h"
#include "pages/pages.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <csignal>
#include <linux/capability.h>
#include <thread>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Every warning box carries this title and is compared whole, so any change to the window title
// breaks every warning expectation below.
const QString base_title = QStringLiteral("Roro Zorvik - Редактор питань (Схема 1)");

Box warning(const QString& text)
{
    // A Box is built here as kind, title, text, in that order.
    return {QStringLiteral("warning"), base_title, text};
}

Box save_box(const QString& name, const QString& suffix)
{
    // The save dialog is recorded with no title; its text is the name, a bar, the suffix, a
    // newline and the suffix again, e.g. save_box("PDF", ".pdf") gives "PDF|.pdf\n.pdf".
    return {QStringLiteral("save_file"), {}, name + u'|' + suffix + u'\n' + suffix};
}

QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened yields a marker instead of empty bytes, so it never matches an
    // expected empty or "old" content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// Root passes every permission check: for a folder without write access to
// refuse it, the calling thread (and the threads and children it starts)
// gives up that power until the object dies.
class WithoutRootOverride {
public:
    WithoutRootOverride()
    {
        // Without root, permission checks already refuse the locked folder, so nothing is changed
        // and dropped_ stays false.
        if (::geteuid() != 0)
            return;
        // Version 3 of the capability interface uses two data structs of 32 bits each, which is
        // why saved_ holds two.
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        // If reading the current sets fails, nothing is dropped and the destructor restores
        // nothing.
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        // Both capabilities are numbered below 32, so only the first word's effective set changes;
        // the permitted set is kept, which lets the destructor raise them again.
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        // dropped_ is true only when capset succeeded, so the destructor restores only what was
        // actually lowered.
        dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutRootOverride()
    {
        if (dropped_)
            ::syscall(SYS_capset, &header_, saved_);
    }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

// Every name in a folder, hidden ones too.
QStringList names_in(const QString& folder)
{
    // Sorted by name so a listing can be compared with a fixed list; hidden entries are included
    // so a leftover dot-named temporary file would show up.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A main window with a bank open on it.
class ExportWindow : public ::testing::Test {
protected:
    UseRecordingViews views;
    ScriptedPrompts prompts;
    BankDir dir;
    // Path of the bank file, set by open and used by later exec_sql and run_cli calls.
    QString bank;
    Make_Question mq;

    void open(const QString& sql, const QList<qint64>& numbers)
    {
        // The bank file is created with these question numbers before the SQL runs, so the rows
        // are in place before the window opens it.
        bank = dir.bank_with(numbers);
        if (!sql.isEmpty())
            exec_sql(bank, sql);
        ASSERT_TRUE(mq.open_and_check(bank).first);
    }

    // Runs an all-questions export to target through its menu command and
    // waits for the worker to end; the window stays open.
    QPointer<Export_HTML_PDF> export_all(bool pdf, const QString& typed)
    {
        // The answer is queued before the command runs, since the command asks for the file name
        // as part of the click.
        prompts.answer_file(typed);
        if (pdf)
            mq.menu_export_pdf_all_click();
        else
            mq.menu_export_html_all_click();
        // Exactly one export window is expected per command; value(0) yields null if there is
        // none, and the wait is then skipped.
        const auto windows = open_windows<Export_HTML_PDF>();
        EXPECT_EQ(windows.size(), 1);
        // QPointer turns null if the window is deleted, so the wait below ends either on deletion
        // or on the worker finishing, with a 60 second limit that leaves room for a real PDF
        // conversion.
        QPointer<Export_HTML_PDF> w = windows.value(0);
        if (w) {
            EXPECT_TRUE(wait_for([&] { return !w || w->finished(); }, 60000));
        }
        return w;
    }

    void close_export(QPointer<Export_HTML_PDF> w)
    {
        ASSERT_TRUE(w);
        // Once the worker has ended, the button must be enabled; clicking it is the only route
        // that closes the window.
        EXPECT_TRUE(w->btnCancel->isEnabled());
        w->btnCancel_Click();
        EXPECT_TRUE(closed(w));
    }
};

// Question 2 has markup, a picture, three variants whose numbers are 1, NULL and '' and an answer
// row; question 9 has a blank text and a variant numbered 2.5. The golden document shows how each
// renders: "1. два", "три" with no prefix, ". чотири", "2.5. так", and an empty h2 for the trimmed
// blank text.
const char* const small_bank_sql =
    "insert into main_question values (2, 'Скільки <b>буде</b>?\n');"
    "insert into main_picture values (2, '<img src=\"data:image/jpg;base64,AA==\"/>');"
    "insert into main_variants values (2, ' два \n', 1), (2, 'три\n', NULL), (2, 'чотири', '');"
    "insert into main_bingo values (2, 1);"
    "insert into main_question values (9, '  \n');"
    "insert into main_variants values (9, 'так\n', 2.5);";

// The processes a printer script noted in its file, one or more a line.
QList<pid_t> pids_in(const QString& pid_file)
{
    QList<pid_t> out;
    // Splitting on newlines and then spaces handles lines holding several ids (a printer and its
    // child); empty or non-numeric pieces give 0 and are dropped.
    for (const QByteArray& line : file_bytes(pid_file).split('\n'))
        for (const QByteArray& pid : line.split(' '))
            if (pid.toInt() > 0)
                out << pid.toInt();
    return out;
}

void expect_every_process_ended(const QList<pid_t>& pids)
{
    for (const pid_t pid : pids)
        EXPECT_TRUE(wait_for([&] { return ::kill(pid, 0) != 0; })) << pid;
}

}  // namespace

TEST_F(ExportWindow, AllQuestionsDocumentGoldenWithProgressAndTheCloseBox)
{
    // Created out of order: the document follows the ascending list.
    open(QString::fromUtf8(small_bank_sql), {9, 5, 2});
    const QString target = dir.path(QStringLiteral("all.html"));
    // An existing target with other bytes proves the export replaces it rather than refusing or
    // appending.
    dir.write_file(QStringLiteral("all.html"), "old");
    // The typed name is padded with spaces and a newline; the export must trim them and write to
    // target itself.
    QPointer<Export_HTML_PDF> w = export_all(false, QStringLiteral("  ") + target + QStringLiteral(" \n"));
    ASSERT_TRUE(w);
    EXPECT_EQ(prompts.take(), QList<Box>{save_box("HTML", ".html")});
    EXPECT_EQ(w->windowTitle(), "Roro Zorvik... Експорт питань.");
    EXPECT_EQ(w->size(), QSize(500, 130));
    EXPECT_EQ(w->lblState->text(), "Готово.");
    EXPECT_EQ(w->btnCancel->text(), "Закрити");
    // The bar's maximum is the question count, here 3, and a finished export leaves it full.
    EXPECT_EQ(w->pb->maximum(), 3);
    EXPECT_EQ(w->pb->value(), 3);

    const QByteArray golden = standard_head().toUtf8()
        + "     <div> \n     <hr width='100%'> \n      <h1> Питання № 2</h1> \n"
          "        <h2>Скільки <b>буде</b>?</h2> \n"
          "        <img src=\"data:image/jpg;base64,AA==\"/>\n"
          "        <ul> \n"
          "           <li> \n                1. два\n           </li> \n"
          "           <li> \n                три\n           </li> \n"
          "           <li> \n                . чотири\n           </li> \n"
          "        </ul> \n"
          "       <h5>Ответ: 1</h5> \n     <hr width='100%'> \n     </div> \n"
          "     <div> \n     <hr width='100%'> \n      <h1> Питання № 5</h1> \n"
          "       <h5>Ответ: не указан</h5> \n     <hr width='100%'> \n     </div> \n"
          "     <div> \n     <hr width='100%'> \n      <h1> Питання № 9</h1> \n"
          "        <h2></h2> \n"
          "        <ul> \n           <li> \n                2.5. так\n           </li> \n        </ul> \n"
          "       <h5>Ответ: не указан</h5> \n     <hr width='100%'> \n     </div> \n"
          "  </body> \n</html> \n";
    EXPECT_EQ(file_bytes(target), golden);
    // Only the target and the bank remain, so no temporary file was left beside the target.
    EXPECT_EQ(names_in(dir.path(QString())), (QStringList{"all.html", "bank.sqlite3"}));

    // The close box and Escape never close it; only "Закрити" does.
    w->close();
    EXPECT_FALSE(closed(w));
    EXPECT_EQ(prompts.take(), QList<Box>{warning("Вікно закривається по кнопці - Закрити")});
    close_export(w);
    EXPECT_TRUE(prompts.take().isEmpty());

    // The companion writes the very same bytes.
    const QString by_cli = dir.path(QStringLiteral("cli.html"));
    // The command-line companion run on the same bank must give byte-identical output and write
    // nothing to standard error.
    const CliRun r = run_cli({QStringLiteral("export-html"), bank, by_cli});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QByteArray());
    EXPECT_EQ(file_bytes(by_cli), golden);
}

TEST_F(ExportWindow, SingleQuestionWritesThePreviewPageAsLastShown)
{
    open(QString::fromUtf8(small_bank_sql), {2, 9});
    // The window must already have rendered the current question, or there would be no preview to
    // compare with.
    ASSERT_FALSE(mq.cur_html.isEmpty());
    const QString shown = mq.cur_html;
    // Changed behind the window's back: the export writes what was shown.
    exec_sql(bank, QStringLiteral("update main_question set question_text = 'інше' where id = 2"));
    const QString html = dir.path(QStringLiteral("one.html"));
    // Trailing spaces after the name are trimmed, as the exact path checked below shows.
    prompts.answer_file(html + QStringLiteral("  "));
    mq.menu_export_html_1_click();
    EXPECT_EQ(prompts.take(), QList<Box>{save_box("HTML", ".html")});
    EXPECT_EQ(file_bytes(html), shown.toUtf8());

    const QString pdf = dir.path(QStringLiteral("one.pdf"));
    prompts.answer_file(pdf);
    mq.menu_export_pdf_1_click();
    EXPECT_EQ(prompts.take(), QList<Box>{save_box("PDF", ".pdf")});
    // Only the PDF header is checked, because the real converter's bytes are not fixed.
    EXPECT_TRUE(file_bytes(pdf).startsWith("%PDF-1."));
    EXPECT_EQ(names_in(dir.path(QString())), (QStringList{"bank.sqlite3", "one.html", "one.pdf"}));
}

TEST_F(ExportWindow, EmptyNamesEmptyBankAndTheOpenBankRefused)
{
    // An empty bank with no question numbers at all.
    open({}, {});
    using Handler = void (Make_Question::*)();
    // Each menu command paired with the format name its dialog and warnings use.
    const struct {
        Handler handler;
        const char* format;
    } commands[] = {
        {&Make_Question::menu_export_pdf_1_click, "PDF"},
        {&Make_Question::menu_export_html_1_click, "HTML"},
        {&Make_Question::menu_export_pdf_all_click, "PDF"},
        {&Make_Question::menu_export_html_all_click, "HTML"},
    };
    // No questions: nothing at all, not even a dialog.
    for (const auto& c : commands) {
        (mq.*c.handler)();
        EXPECT_TRUE(prompts.take().isEmpty()) << c.format;
    }
    // Adding a number row, reloading the numbers and showing them gives the commands something to
    // export, so from here on they reach the dialog.
    exec_sql(bank, QStringLiteral("insert into questions_numbers values (1, 1)"));
    mq.quest_nums = mq.get_question_numbers(1);
    mq.show_current();
    // Snapshot of the bank's bytes, so the refusals below can be shown to leave it untouched.
    const QByteArray bank_bytes = file_bytes(bank);
    // A symlink to the bank under another name; refusing it too shows the check compares the
    // resolved file, not the typed path.
    ASSERT_TRUE(QFile::link(bank, dir.path(QStringLiteral("link.pdf"))));
    for (const auto& c : commands) {
        const QString format = QString::fromLatin1(c.format);
        const QString suffix = u'.' + format.toLower();
        // A blank name gives the save dialog and then a warning that no name was given, in the
        // format of the command.
        prompts.answer_file(QStringLiteral("   "));
        (mq.*c.handler)();
        EXPECT_EQ(prompts.take(),
                  (QList<Box>{save_box(format, suffix), warning("Не задано ім`я файлу " + format + "...\n")}));
        // Both the bank path and the link to it are refused with the same warning, and no export
        // window opens for either.
        for (const QString& target : {bank, dir.path(QStringLiteral("link.pdf"))}) {
            prompts.answer_file(target);
            (mq.*c.handler)();
            EXPECT_EQ(prompts.take(),
                      (QList<Box>{save_box(format, suffix),
                                  warning("Обраний файл - це відкрита БД питань, її не можна "
                                          "замінити експортом.\nОберіть інший файл...")}));
        }
        EXPECT_TRUE(open_windows<Export_HTML_PDF>().isEmpty());
    }
    EXPECT_EQ(file_bytes(bank), bank_bytes);
    // The companion refuses the same link with exit status 1 and leaves the bank unchanged too.
    const CliRun r = run_cli({QStringLiteral("export-pdf"), bank, dir.path(QStringLiteral("link.pdf"))});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(file_bytes(bank), bank_bytes);
}

TEST_F(ExportWindow, FailedWritesTellTheSystemsTextAndStillOfferClose)
{
    open(QString::fromUtf8(small_bank_sql), {2, 9});
    QDir(dir.path(QString())).mkdir(QStringLiteral("locked"));
    const QString locked = dir.path(QStringLiteral("locked"));
    // Read and execute only, so no file can be created inside the folder.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const struct {
        bool pdf;
        QString target;
        QString text;
    } cases[] = {
        {false, locked + QStringLiteral("/all.html"), QStringLiteral("Permission denied")},
        {true, locked + QStringLiteral("/all.pdf"), QStringLiteral("Permission denied")},
        {false, QStringLiteral("/dev/full"), QStringLiteral("No space left on device")},
        {true, QStringLiteral("/dev/full"), QStringLiteral("No space left on device")},
    };
    for (const auto& c : cases) {
        // Scoped to one case, so root's override is restored at the end of each iteration and the
        // next export starts with its own drop.
        WithoutRootOverride no_root;
        QPointer<Export_HTML_PDF> w = export_all(c.pdf, c.target);
        EXPECT_EQ(prompts.take(),
                  (QList<Box>{save_box(c.pdf ? "PDF" : "HTML", c.pdf ? ".pdf" : ".html"), warning(c.text)}))
            << c.target.toStdString();
        close_export(w);
        // A failed write leaves no partial or temporary file in the folder.
        EXPECT_TRUE(names_in(locked).isEmpty());
    }
    // The single-question commands tell the same.
    for (const bool pdf : {false, true}) {
        WithoutRootOverride no_root;
        prompts.answer_file(locked + (pdf ? QStringLiteral("/one.pdf") : QStringLiteral("/one.html")));
        pdf ? mq.menu_export_pdf_1_click() : mq.menu_export_html_1_click();
        // The first box is the save dialog; the second must carry the system's text.
        EXPECT_EQ(prompts.take().value(1), warning("Permission denied"));
    }
    EXPECT_TRUE(names_in(locked).isEmpty());
    // /dev/full is still the device, not a file renamed over it.
    EXPECT_FALSE(QFileInfo(QStringLiteral("/dev/full")).isFile());
    // Gives the owner back write permission on the locked folder.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(ExportWindow, MissingConverterKeepsTheOldTarget)
{
    open(QString::fromUtf8(small_bank_sql), {2});
    // A converter path that does not exist, so starting it fails with the system's text for a
    // missing file.
    const auto previous = set_pdf_converter(program_converter(dir.path(QStringLiteral("no-such-converter"))));
    const QString target = dir.write_file(QStringLiteral("all.pdf"), "old pdf");
    QPointer<Export_HTML_PDF> w = export_all(true, target);
    const QList<Box> boxes = prompts.take();
    ASSERT_EQ(boxes.size(), 2);
    // The second box, after the save dialog, is the warning with the common title and the system's
    // text.
    EXPECT_EQ(boxes[1].title, base_title);
    EXPECT_TRUE(boxes[1].text.contains(QStringLiteral("No such file or directory"))) << boxes[1].text.toStdString();
    close_export(w);
    set_pdf_converter(previous);
    // The failed start leaves the old target's bytes and no other file beside it.
    EXPECT_EQ(file_bytes(target), QByteArray("old pdf"));
    EXPECT_EQ(names_in(dir.path(QString())), (QStringList{"all.pdf", "bank.sqlite3"}));
}

// What the converter leaves decides, not only how it ends: a PDF cut short
// (as a write that failed part way leaves it) is never moved over the old
// target, whatever the exit code said; the converter's own lines are its
// message, the browser engine's diagnostics are not.
TEST(PdfConverter, OnlyACompletePdfReplacesTheTarget)
{
    const struct {
        const char* name;
        // The body is written with printf %b, so the doubled backslashes here reach the script as
        // \n and become newlines in the PDF.
        QByteArray body;
        // What the fake converter writes to standard error; lines in brackets imitate the browser
        // engine's diagnostics.
        QByteArray said;
        int code;
        bool done;
        // The expected outcome text, with CONVERTER standing for the program's path; empty when
        // the export succeeds.
        QString text;
    } cases[] = {
        {"complete, exit 0", "%PDF-1.4\\n1 0 obj\\n%%EOF\\n", "", 0, true, {}},
        {"complete, exit 0, engine noise", "%PDF-1.4\\n%%EOF", "[12:34:ERROR:gpu.cc(1)] no GPU", 0, true, {}},
        {"cut short, exit 0", "%PDF-1.4\\n1 0 obj\\n<< /Type", "", 0, false,
         "CONVERTER: the PDF it wrote is incomplete"},
        {"nothing written, exit 0", "", "", 0, false, "CONVERTER: the PDF it wrote is incomplete"},
        {"complete, exit 1 with its message", "%PDF-1.4\\n%%EOF", "converter: the browser engine made no PDF", 1, false,
         "converter: the browser engine made no PDF"},
        {"nothing written, exit 1, engine noise only", "", "[12:34:ERROR:gpu.cc(1)] no GPU", 1, false,
         "CONVERTER: exit code 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BankDir dir;
        // The document comes on standard input, the PDF goes to standard output.
        QByteArray script = "#!/bin/sh\ncat > /dev/null\nprintf '%b' '" + c.body + "'\n";
        if (!c.said.isEmpty())
            script += "echo '" + c.said + "' >&2\n";
        script += "exit " + QByteArray::number(c.code) + "\n";
        const QString program = dir.write_file(QStringLiteral("converter"), script);
        // Read and execute for the owner only, enough to run the script.
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const auto previous = set_pdf_converter(program_converter(program));
        const QString target = dir.write_file(QStringLiteral("out.pdf"), "old pdf");
        // Calls the page export directly with a tiny document, bypassing the window and its
        // prompts.
        const ExportOutcome o = export_page(QStringLiteral("<p>1</p>"), target, ExportType::Pdf);
        set_pdf_converter(previous);
        EXPECT_EQ(o.done, c.done);
        // Messages name the converter by its path, so the placeholder is replaced with the program
        // path before comparing.
        EXPECT_EQ(o.text, QString(c.text).replace(QStringLiteral("CONVERTER"), program));
        // On success the target holds the converter's output; on failure it must keep "old pdf"
        // instead.
        EXPECT_EQ(file_bytes(target).startsWith("%PDF-1.4"), c.done);
        if (!c.done) {
            EXPECT_EQ(file_bytes(target), QByteArray("old pdf"));
        }
        // In every case nothing but the converter and the target remains, so no temporary output
        // is left.
        EXPECT_EQ(names_in(dir.path(QString())), (QStringList{"converter", "out.pdf"}));
    }
}

TEST_F(ExportWindow, RealPdfHasAPageForEachForcedBreak)
{
    // Markup in a question text takes effect: each of these starts a page.
    open(
        QStringLiteral("insert into main_question values (1, 'перше');"
                       "insert into main_question values (2, '<div style=\"page-break-before: always\">друге</div>');"
                       "insert into main_question values (3, '<div style=\"page-break-before: always\">третє</div>');"),
        {1, 2, 3});
    const QString target = dir.path(QStringLiteral("all.pdf"));
    QPointer<Export_HTML_PDF> w = export_all(true, target);
    EXPECT_EQ(prompts.take(), QList<Box>{save_box("PDF", ".pdf")});
    close_export(w);
    const QByteArray pdf = file_bytes(target);
    EXPECT_TRUE(pdf.startsWith("%PDF-1.")) << pdf.left(16).toStdString();
    // Finds the page tree's dictionary and its page count; fromLatin1 maps each byte to one
    // character, so the binary PDF can be searched.
    const QRegularExpression count(QStringLiteral("/Type\\s*/Pages\\b[^>]*/Count\\s+(\\d+)"));
    const auto m = count.match(QString::fromLatin1(pdf));
    ASSERT_TRUE(m.hasMatch());
    // Three questions, two of them starting with a forced break, make three pages.
    EXPECT_EQ(m.captured(1), "3");
    EXPECT_EQ(names_in(dir.path(QString())), (QStringList{"all.pdf", "bank.sqlite3"}));
}

// The program may end while a PDF is being made: the window's end stops
// every printer of its parts at once, and the old target stays as it was
// with nothing left beside it. While they print, the bar counts the parts.
TEST_F(ExportWindow, EndingMidConversionStopsEveryPrinterAndKeepsTheOldTarget)
{
    open(QString::fromUtf8(small_bank_sql), {2, 9});
    // With these part settings each of the two questions becomes its own part, as the bar's
    // maximum of 2 below shows.
    const PdfParts previous_parts = set_pdf_parts({1, 1 << 20});
    const QString pid_file = dir.path(QStringLiteral("converter.pids"));
    // The script records its id, then exec keeps the same id for a sleep of 60 seconds, so each
    // printer stays busy and its noted id is the process to end.
    const QString script = dir.write_file(QStringLiteral("slow-converter"),
                                          "#!/bin/sh\necho $$ >> '" + QFile::encodeName(pid_file)
                                              + "'\nexec sleep 60\n");
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const auto previous = set_pdf_converter(program_converter(script));
    QDir(dir.path(QString())).mkdir(QStringLiteral("out"));
    const QString target = dir.write_file(QStringLiteral("out/all.pdf"), "old pdf");
    prompts.answer_file(target);
    mq.menu_export_pdf_all_click();
    QPointer<Export_HTML_PDF> w = open_windows<Export_HTML_PDF>().value(0);
    ASSERT_TRUE(w);
    // One printer for each part, as many at once as the machine has cores.
    const int at_once = std::min(pdf_printers(), 2);
    auto pids = [&] { return pids_in(pid_file); };
    // Waits until every printer that may start has noted itself before the checks.
    ASSERT_TRUE(wait_for([&] { return pids().size() == at_once; }));
    EXPECT_EQ(names_in(dir.path(QStringLiteral("out"))).size(), 2);  // the target and the new file
    // While the printers run the bar counts the parts done, never busy.
    EXPECT_TRUE(wait_for([&] { return w->pb->maximum() == 2; }, 5000));
    EXPECT_EQ(w->pb->minimum(), 0);
    EXPECT_EQ(w->pb->value(), 0);
    // The label counts parts done out of the total while the printers run.
    EXPECT_EQ(w->lblState->text(), QStringLiteral("Створюється PDF: готово частин 0 з 2..."));
    // The button stays disabled while the export runs.
    EXPECT_FALSE(w->btnCancel->isEnabled());
    // Deleting the window stands in for the program ending mid-conversion; its destruction must
    // stop the printers.
    delete w.data();
    expect_every_process_ended(pids());
    // The new file that sat beside the target is removed, leaving only the old target.
    EXPECT_TRUE(wait_for([&] { return names_in(dir.path(QStringLiteral("out"))) == QStringList{"all.pdf"}; }));
    EXPECT_EQ(file_bytes(target), QByteArray("old pdf"));
    // Ending this way shows no warning; only the save dialog was recorded.
    EXPECT_EQ(prompts.take(), QList<Box>{save_box("PDF", ".pdf")});
    set_pdf_converter(previous);
    set_pdf_parts(previous_parts);
}

// A part that fails ends the export with its printer's message, and the
// printers of the other parts are stopped at once instead of running on.
TEST(PdfParts, AFailedPartStopsTheOtherPrinters)
{
    // The test needs a second printer running while the failing one fails.
    if (pdf_printers() < 2)
        GTEST_SKIP() << "one printer at a time here: no other printer to stop";
    BankDir dir;
    const QString bank = dir.bank_with({1, 2, 3});
    exec_sql(bank, QStringLiteral("insert into main_question values (1, 'перше'), (2, 'друге'), (3, 'третє')"));
    const PdfParts previous_parts = set_pdf_parts({1, 1 << 20});
    const QString pid_file = dir.path(QStringLiteral("converter.pids"));
    // The second question's part fails once another printer runs; the others hang.
    const QString script = dir.write_file(
        QStringLiteral("converter"),
        "#!/bin/sh\necho $$ >> '" + QFile::encodeName(pid_file)
            + "'\n"
              "if grep -q 'Питання № 2' -; then\n"
              "  while [ $(wc -l < '"
            + QFile::encodeName(pid_file)
            + "') -lt 2 ]; do sleep 0.05; done\n"
              "  echo 'converter: part two is broken' >&2; exit 1\nfi\nexec sleep 60\n");
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const auto previous = set_pdf_converter(program_converter(script));
    const QString target = dir.write_file(QStringLiteral("all.pdf"), "old pdf");
    // Every parts report as a done and total pair, in order.
    std::vector<std::pair<int, int>> told;
    ExportReports reports;
    reports.maximum = [](int) {};
    reports.value = [](int) {};
    reports.parts = [&](int done, int total) { told.emplace_back(done, total); };
    // A cancel flag that is never set, so any end comes from the failure alone.
    const std::atomic<bool> never{false};
    const ExportOutcome o = export_questions(Bank(bank), {1, 2, 3}, target, ExportType::Pdf, reports, never);
    set_pdf_converter(previous);
    set_pdf_parts(previous_parts);
    EXPECT_FALSE(o.done);
    EXPECT_FALSE(o.cancelled);
    EXPECT_EQ(o.text, QStringLiteral("converter: part two is broken"));
    // Only the opening report of 0 of 3 is made; no part is counted done before the failure ends
    // the export.
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{0, 3}}));
    // Every printer, including the hanging ones, must be ended, not left to sleep.
    expect_every_process_ended(pids_in(pid_file));
    EXPECT_EQ(file_bytes(target), QByteArray("old pdf"));
    EXPECT_EQ(names_in(dir.path(QString())), (QStringList{"all.pdf", "bank.sqlite3", "converter", "converter.pids"}));
}

// Parts that print but do not make one PDF together (here a converter whose
// output only looks like a PDF) end the export with qpdf's reason; the old
// target stays, with nothing left beside it.
TEST(PdfParts, PartsThatCannotBeJoinedKeepTheOldTarget)
{
    BankDir dir;
    const QString bank = dir.bank_with({1, 2});
    exec_sql(bank, QStringLiteral("insert into main_question values (1, 'перше'), (2, 'друге')"));
    const PdfParts previous_parts = set_pdf_parts({1, 1 << 20});
    // The printf format turns %% into %, so each part is "%PDF-1.4", a newline, "%%EOF" and a
    // newline: it passes the per-part completeness check but cannot be joined.
    const QString program = dir.write_file(QStringLiteral("converter"),
                                           "#!/bin/sh\ncat > /dev/null\nprintf '%%PDF-1.4\\n%%%%EOF\\n'\n");
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const auto previous = set_pdf_converter(program_converter(program));
    const QString target = dir.write_file(QStringLiteral("all.pdf"), "old pdf");
    std::vector<ExportStage> stages;
    ExportReports reports;
    reports.maximum = [](int) {};
    reports.value = [](int) {};
    // Records each stage the export reports; Joining must be the only one.
    reports.stage = [&](ExportStage stage) { stages.push_back(stage); };
    const std::atomic<bool> never{false};
    const ExportOutcome o = export_questions(Bank(bank), {1, 2}, target, ExportType::Pdf, reports, never);
    set_pdf_converter(previous);
    set_pdf_parts(previous_parts);
    EXPECT_FALSE(o.done);
    // The join failure's reason follows a fixed prefix, so only the prefix is checked.
    EXPECT_TRUE(o.text.startsWith(QStringLiteral("the PDF's parts could not be joined: "))) << o.text.toStdString();
    EXPECT_EQ(stages, std::vector<ExportStage>{ExportStage::Joining});
    EXPECT_EQ(file_bytes(target), QByteArray("old pdf"));
    EXPECT_EQ(names_in(dir.path(QString())), (QStringList{"all.pdf", "bank.sqlite3", "converter"}));
}

// A printer of several documents that goes wrong (it says why and ends,
// ends without a word, answers a PDF cut short or something that is no
// PDF) ends the export with what went wrong; every printer is ended and
// the old target stays, with nothing left beside it.
TEST(PdfParts, APrinterOfSeveralDocumentsThatGoesWrongEndsTheExport)
{
    // Each fake printer reads one document as zorvik-pdf --several does
    // (its length on a line, then its bytes) before it misbehaves.
    const QByteArray read_one = "read -r n\nhead -c \"$n\" > /dev/null\n";
    const struct {
        const char* name;
        QByteArray body;
        QString text;
    } cases[] = {
        {"says why and ends", read_one + "echo 'printer: the document could not be loaded' >&2\nexit 1\n",
         QStringLiteral("printer: the document could not be loaded")},
        {"ends without a word", read_one + "echo '[1:2:ERROR:gpu.cc(1)] no GPU' >&2\nexit 3\n",
         QStringLiteral("PROGRAM: exit code 3")},
        {"answers a PDF cut short", read_one + "printf '100\\n%%PDF-1.4\\n'\nexit 0\n",
         QStringLiteral("PROGRAM: the PDF it wrote is incomplete")},
        {"answers what is no PDF", read_one + "printf '5\\nhello'\nexec sleep 60\n",
         QStringLiteral("PROGRAM: the PDF it wrote is incomplete")},
        {"answers no length", read_one + "printf 'PDF\\n'\nexec sleep 60\n",
         QStringLiteral("PROGRAM: the PDF it wrote is incomplete")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BankDir dir;
        const QString bank = dir.bank_with({1, 2, 3});
        exec_sql(bank, QStringLiteral("insert into main_question values (1, 'перше'), (2, 'друге'), (3, 'третє')"));
        const PdfParts previous_parts = set_pdf_parts({1, 1 << 20});
        const QString pid_file = dir.path(QStringLiteral("printer.pids"));
        const QString program = dir.write_file(QStringLiteral("printer"),
                                               "#!/bin/sh\n[ \"$1\" = --several ] || exit 9\necho $$ >> '"
                                                   + QFile::encodeName(pid_file) + "'\n" + c.body);
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // The converter talks to one long-lived printer per stream of documents, instead of one
        // process per document.
        const auto previous = set_pdf_converter(several_documents_converter(program));
        const QString target = dir.write_file(QStringLiteral("all.pdf"), "old pdf");
        ExportReports reports;
        reports.maximum = [](int) {};
        reports.value = [](int) {};
        const std::atomic<bool> never{false};
        const ExportOutcome o = export_questions(Bank(bank), {1, 2, 3}, target, ExportType::Pdf, reports, never);
        set_pdf_converter(previous);
        set_pdf_parts(previous_parts);
        EXPECT_FALSE(o.done);
        EXPECT_FALSE(o.cancelled);
        EXPECT_EQ(o.text, QString(c.text).replace(QStringLiteral("PROGRAM"), program));
        // The file ends with a newline, so one noted id already splits into two pieces; two or
        // more pieces means at least one printer started.
        const QList<QByteArray> pids = file_bytes(pid_file).split('\n');
        EXPECT_GE(pids.size(), 2);
        expect_every_process_ended(pids_in(pid_file));
        EXPECT_EQ(file_bytes(target), QByteArray("old pdf"));
        EXPECT_EQ(names_in(dir.path(QString())), (QStringList{"all.pdf", "bank.sqlite3", "printer", "printer.pids"}));
    }
}

// A cancel while printers of several documents work (here they never
// answer) ends each at once, and whatever each started; the old target
// stays.
TEST(PdfParts, ACancelEndsEveryPrinterOfSeveralDocuments)
{
    BankDir dir;
    const QString bank = dir.bank_with({1, 2, 3, 4});
    exec_sql(
        bank,
        QStringLiteral("insert into main_question values (1, 'перше'), (2, 'друге'), (3, 'третє'), (4, 'четверте')"));
    const PdfParts previous_parts = set_pdf_parts({1, 1 << 20});
    const QString pid_file = dir.path(QStringLiteral("printer.pids"));
    // The printer and a child of its own, as the engine has.
    const QString program = dir.write_file(QStringLiteral("printer"),
                                           "#!/bin/sh\nsleep 60 &\necho $$ $! >> '" + QFile::encodeName(pid_file)
                                               + "'\nread -r n\nhead -c \"$n\" > /dev/null\nexec sleep 60\n");
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const auto previous = set_pdf_converter(several_documents_converter(program));
    const QString target = dir.write_file(QStringLiteral("all.pdf"), "old pdf");
    std::vector<std::pair<int, int>> told;
    ExportReports reports;
    reports.maximum = [](int) {};
    reports.value = [](int) {};
    reports.parts = [&](int done, int total) { told.emplace_back(done, total); };
    std::atomic<bool> cancelled{false};
    ExportOutcome o;
    std::atomic<bool> finished{false};
    // The export runs on its own thread so this thread can set the cancel flag while the printers
    // hang.
    std::thread worker([&] {
        o = export_questions(Bank(bank), {1, 2, 3, 4}, target, ExportType::Pdf, reports, cancelled);
        finished = true;
    });
    auto pids = [&] { return pids_in(pid_file); };
    const int at_once = std::min(pdf_printers(), 4);
    // Each printer adds two ids, so 2 * at_once ids means every printer that may run at once has
    // started; e.g. with two printers, four ids.
    EXPECT_TRUE(wait_for([&] { return pids().size() == 2 * at_once; }));
    // Set only after all printers are up, so the cancel must end running processes rather than
    // prevent starts.
    cancelled = true;
    EXPECT_TRUE(wait_for([&] { return finished.load(); }));
    worker.join();
    set_pdf_converter(previous);
    set_pdf_parts(previous_parts);
    EXPECT_FALSE(o.done);
    EXPECT_TRUE(o.cancelled);
    // A cancel gives no message text and is marked cancelled rather than failed.
    EXPECT_EQ(o.text, QString());
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{0, 4}}));
    // The count is unchanged after the cancel: no printer started after it.
    EXPECT_EQ(pids().size(), 2 * at_once);  // no printer started after the cancel
    // The background children are ended too, not only the printers.
    expect_every_process_ended(pids());
    EXPECT_EQ(file_bytes(target), QByteArray("old pdf"));
    // Nothing new is left in the folder beside the old target.
    EXPECT_EQ(names_in(dir.path(QString())), (QStringList{"all.pdf", "bank.sqlite3", "printer", "printer.pids"}));
}
