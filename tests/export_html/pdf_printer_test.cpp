// The real PDF printer (zorvik-pdf): what a hostile question can make it do,
// what it leaves behind, and how it lays questions out on pages.
#include "core/picture_tag.h"
#include "export/logic/html_pdf_export.h"
#include "pages/pages.h"
#include "support/fixtures.h"

#include <QDir>
#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace zorvik;
using namespace zorvik::test;

namespace {

QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

QStringList names_in(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The text of a PDF (or of its pages first..last), as poppler reads it.
QString pdf_text(const QString& pdf, int first = 0, int last = 0)
{
    QStringList args;
    if (first > 0)
        args << QStringLiteral("-f") << QString::number(first) << QStringLiteral("-l") << QString::number(last);
    args << pdf << QStringLiteral("-");
    QProcess p;
    p.start(QStringLiteral("pdftotext"), args);
    if (!p.waitForFinished(30000))
        return QStringLiteral("(pdftotext did not end)");
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdf_pages(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    p.waitForFinished(30000);
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n'))
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    return -1;
}

bool have(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// A document of export items, as the all-questions export makes it.
QString document(const QList<QString>& texts)
{
    QString html = standard_head();
    qint64 n = 0;
    for (const QString& t : texts) {
        QuestionData q;
        q.text = t;
        html += export_item(++n, q);
    }
    return html + export_tail();
}

// Points QDir::tempPath() (and the converter's) at a folder of the test's
// own while it lives, so that whatever lands there can be seen.
class OwnTempFolder {
public:
    OwnTempFolder() : old_(qgetenv("TMPDIR")) { qputenv("TMPDIR", QFile::encodeName(dir_.path())); }
    ~OwnTempFolder() { qputenv("TMPDIR", old_); }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray old_;
};

// What a folder holds that could be (part of) a document: every file, and
// every entry that others may read. The private runtime folder Qt makes for
// the engine when the session gives none (mode 0700, empty) is not such.
QStringList readable_leftovers(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st { };
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        if (!S_ISDIR(st.st_mode) || (st.st_mode & 077) != 0)
            out << path;
    }
    return out;
}

// Processes whose process group is pgid, zombies left out.
QList<pid_t> live_in_group(pid_t pgid)
{
    QList<pid_t> out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (!ok)
            continue;
        const QByteArray stat = file_bytes(QStringLiteral("/proc/%1/stat").arg(pid));
        // pid (comm) state ppid pgrp ...: the name may hold spaces, so
        // the fields are counted from the last ')'.
        const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 2 && f[0] != "Z" && f[2].toInt() == pgid)
            out << pid;
    }
    return out;
}

// The children of pid named name.
pid_t child_named(pid_t parent, const QByteArray& name)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (!ok)
            continue;
        const QByteArray stat = file_bytes(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < 0)
            continue;
        const QList<QByteArray> f = stat.mid(close + 2).split(' ');
        if (stat.mid(open + 1, close - open - 1) == name && f.size() > 1 && f[1].toInt() == parent)
            return pid;
    }
    return 0;
}

// Every child of pid named name.
QList<pid_t> children_named(pid_t parent, const QByteArray& name)
{
    QList<pid_t> out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (ok) {
            const QByteArray stat = file_bytes(QStringLiteral("/proc/%1/stat").arg(pid));
            const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
            if (open < 0 || close < 0)
                continue;
            const QList<QByteArray> f = stat.mid(close + 2).split(' ');
            if (stat.mid(open + 1, close - open - 1) == name && f.size() > 1 && f[1].toInt() == parent)
                out << pid;
        }
    }
    return out;
}

// The lines of text a PDF holds, in order, without the empty ones and the
// page breaks: what a reader gets whichever page a question landed on.
QStringList text_lines(const QString& pdf)
{
    QStringList out;
    for (const QString& line : pdf_text(pdf).split(u'\n')) {
        const QString l = QString(line).remove(u'\f').trimmed();
        if (!l.isEmpty())
            out << l;
    }
    return out;
}

// The pictures of a PDF as pdfimages lists them: page, size and kind.
QStringList pictures(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    p.waitForFinished(30000);
    QStringList out;
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    for (const QString& line : lines.mid(2)) {
        const QStringList f = line.simplified().split(u' ');
        if (f.size() > 5)
            out << f.mid(3, 3).join(u' ');  // width, height, colour
    }
    return out;
}

QString png_tag(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QPainter(&image).drawText(image.rect(), Qt::AlignCenter, QStringLiteral("%1x%2").arg(width).arg(height));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return picture_tag(bytes);
}

// zorvik-pdf --several given input: its exit code, its own lines on
// standard error, and the PDFs it answered.
struct SeveralRun {
    int code = -1;
    QStringList said;
    QList<QByteArray> pdfs;
    QByteArray rest;  // what followed the last whole answer
};

SeveralRun run_several(const QByteArray& input, const QString& program = pdf_printer_program())
{
    SeveralRun run;
    QProcess p;
    p.start(program, {QStringLiteral("--several")});
    if (!p.waitForStarted())
        return run;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(180000))
        return run;
    run.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    for (const QString& line : QString::fromUtf8(p.readAllStandardError()).split(u'\n'))
        if (line.startsWith(QLatin1String("zorvik-pdf: ")))
            run.said << line;
    QByteArray out = p.readAllStandardOutput();
    for (;;) {
        const qsizetype eol = out.indexOf('\n');
        bool ok = false;
        const qint64 size = eol > 0 ? out.left(eol).toLongLong(&ok) : 0;
        if (!ok || size <= 0 || out.size() < eol + 1 + size)
            break;
        run.pdfs << out.mid(eol + 1, size);
        out.remove(0, eol + 1 + size);
    }
    run.rest = out;
    return run;
}

QByteArray framed(const QByteArray& document)
{
    return QByteArray::number(document.size()) + '\n' + document;
}

}  // namespace

// A question may hold any markup: whatever it asks for, the PDF is the
// teacher's document with every question's text in order, nothing of it is
// fetched from a file or an address, no host name is looked up, and no copy
// of the document is left where another user could read it; the same holds
// for each document of a printer given several one after another.
TEST(PdfPrinter, HostileQuestionsCannotReachPastTheirPage)
{
    if (!have(QStringLiteral("pdftotext")))
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    std::atomic<int> connections{0};
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            ++connections;
            s->abort();
            s->deleteLater();
        }
    });
    // The watch works: a plain connection is counted.
    {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, server.serverPort());
        EXPECT_TRUE(probe.waitForConnected(5000));
        EXPECT_TRUE(wait_for([&] { return connections.load() == 1; }, 5000));
        connections = 0;
    }
    const QString local = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    BankDir dir;
    const QString secret = dir.write_file(QStringLiteral("secret.html"), "<p>SECRET FILE</p>");

    const struct {
        const char* name;
        QString snippet;
    } cases[] = {
        {"a meta refresh to a data: page",
         QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=data:text/html,<p>FORGED PAGE</p>\">")},
        {"a meta refresh to an http: address",
         QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=%1/forged\">").arg(local)},
        {"a meta refresh to a host name",
         QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=http://exam-server.example/forged\">")},
        {"pictures by host name, by address and from a file",
         QStringLiteral("<img src=\"http://exam-server.example/a.png\"><img src=\"%1/b.png\">"
                        "<img src=\"file://%2\">")
             .arg(local, secret)},
        {"style sheets and prefetches by host name",
         QStringLiteral("<link rel=\"stylesheet\" href=\"http://exam-server.example/s.css\">"
                        "<link rel=\"dns-prefetch\" href=\"//exam-server.example\">"
                        "<link rel=\"preconnect\" href=\"http://exam-server.example\">"
                        "<link rel=\"stylesheet\" href=\"%1/s.css\">")
             .arg(local)},
        {"frames of an address, a file and a data: page",
         QStringLiteral("<iframe src=\"%1/frame\"></iframe><iframe src=\"file://%2\"></iframe>"
                        "<iframe src=\"http://exam-server.example/\"></iframe>"
                        "<iframe src=\"data:text/html,<p>FORGED FRAME</p>\"></iframe>")
             .arg(local, secret)},
    };
    const bool traced = have(QStringLiteral("strace"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnTempFolder tmp;
        // Under strace where it can run: every connection and datagram the
        // printer and its engine try is in the log.
        const QString log = dir.path(QStringLiteral("trace.log"));
        QFile::remove(log);
        std::shared_ptr<PdfConverter> previous;
        if (traced) {
            const QString wrapper = dir.write_file(QStringLiteral("traced-printer"),
                                                   "#!/bin/sh\nexec strace -f -qq -e trace=connect,sendto,sendmsg -o '"
                                                       + QFile::encodeName(log) + "' '"
                                                       + QFile::encodeName(pdf_printer_program()) + "'\n");
            QFile::setPermissions(wrapper, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            previous = set_pdf_converter(program_converter(wrapper));
        }
        const QString html = document({QStringLiteral("Перше питання") + c.snippet, QStringLiteral("Друге питання")});
        const QString target = dir.write_file(QStringLiteral("exam.pdf"), "old pdf");
        ExportOutcome outcome;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            outcome = export_page(html, target, ExportType::Pdf);
            done = true;
        });
        EXPECT_TRUE(wait_for([&] { return done.load(); }, 90000));
        worker.join();
        if (previous)
            set_pdf_converter(previous);
        EXPECT_TRUE(outcome.done) << outcome.text.toStdString();
        EXPECT_EQ(outcome.text, QString());

        const QString text = pdf_text(target);
        const qsizetype first = text.indexOf(QStringLiteral("Перше питання"));
        const qsizetype second = text.indexOf(QStringLiteral("Друге питання"));
        EXPECT_GE(first, 0) << text.toStdString();
        EXPECT_GT(second, first) << text.toStdString();
        for (const char* foreign : {"FORGED", "SECRET"})
            EXPECT_FALSE(text.contains(QLatin1String(foreign))) << text.toStdString();
        EXPECT_EQ(pdf_pages(target), 1);

        wait_for([] { return false; }, 100);
        EXPECT_EQ(connections.load(), 0);
        EXPECT_EQ(readable_leftovers(tmp.path()), QStringList());
        const QStringList expected = traced ? QStringList{"exam.pdf", "secret.html", "trace.log", "traced-printer"}
                                            : QStringList{"exam.pdf", "secret.html"};
        EXPECT_EQ(names_in(dir.path(QString())), expected);
        if (traced) {
            const QString trace = QString::fromUtf8(file_bytes(log));
            EXPECT_FALSE(trace.contains(QStringLiteral("htons(53)"))) << "a name was looked up:\n"
                                                                      << trace.toStdString();
            for (const QString& line : trace.split(u'\n')) {
                if (line.contains(QStringLiteral("AF_INET")) && !line.contains(QStringLiteral("\"127.0.0.1\"")))
                    ADD_FAILURE() << "a connection left the machine: " << line.toStdString();
                if (line.contains(QStringLiteral("AF_INET6")) && !line.contains(QStringLiteral("\"::1\"")))
                    ADD_FAILURE() << "a connection left the machine: " << line.toStdString();
            }
        }
    }

    // The same documents given one after another to one printer of several
    // documents: each PDF is its own document's, and nothing more is reached.
    SCOPED_TRACE("one printer of several documents");
    OwnTempFolder tmp;
    const QString log = dir.path(QStringLiteral("several.log"));
    QString program = pdf_printer_program();
    if (traced) {
        program = dir.write_file(QStringLiteral("traced-several"),
                                 "#!/bin/sh\nexec strace -f -qq -e trace=connect,sendto,sendmsg -o '"
                                     + QFile::encodeName(log) + "' '" + QFile::encodeName(pdf_printer_program())
                                     + "' \"$@\"\n");
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    QByteArray input;
    for (const auto& c : cases)
        input += framed(
            document({QStringLiteral("Перше питання") + c.snippet, QStringLiteral("Друге питання")}).toUtf8());
    const SeveralRun run = run_several(input, program);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.said, QStringList());
    ASSERT_EQ(run.pdfs.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < run.pdfs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QString pdf = dir.write_file(QStringLiteral("several.pdf"), run.pdfs[i]);
        const QString text = pdf_text(pdf);
        EXPECT_EQ(text.count(QStringLiteral("Перше питання")), 1) << text.toStdString();
        EXPECT_GT(text.indexOf(QStringLiteral("Друге питання")), text.indexOf(QStringLiteral("Перше питання")));
        for (const char* foreign : {"FORGED", "SECRET"})
            EXPECT_FALSE(text.contains(QLatin1String(foreign))) << text.toStdString();
        EXPECT_EQ(pdf_pages(pdf), 1);
    }
    wait_for([] { return false; }, 100);
    EXPECT_EQ(connections.load(), 0);
    EXPECT_EQ(readable_leftovers(tmp.path()), QStringList());
    if (traced) {
        const QString trace = QString::fromUtf8(file_bytes(log));
        EXPECT_FALSE(trace.contains(QStringLiteral("htons(53)"))) << "a name was looked up:\n" << trace.toStdString();
        for (const QString& line : trace.split(u'\n')) {
            if (line.contains(QStringLiteral("AF_INET")) && !line.contains(QStringLiteral("\"127.0.0.1\"")))
                ADD_FAILURE() << "a connection left the machine: " << line.toStdString();
            if (line.contains(QStringLiteral("AF_INET6")) && !line.contains(QStringLiteral("\"::1\"")))
                ADD_FAILURE() << "a connection left the machine: " << line.toStdString();
        }
    }
}

// Two questions: the second would straddle the page break, so its block
// starts the next page instead, heading, text and variants together. The
// document given to the printer is the export's own, unchanged.
TEST(PdfPrinter, AQuestionThatFitsOnAPageIsNotCutInTwo)
{
    if (!have(QStringLiteral("pdftotext")))
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    BankDir dir;
    QuestionData one;
    one.text = QStringLiteral("Перше питання<div style=\"height: 600px\"></div>");
    QuestionData two;
    two.text = QStringLiteral("Друге питання<div style=\"height: 400px\"></div>");
    two.variants = {{QStringLiteral("варіант А\n"), SqlValue::integer(1)},
                    {QStringLiteral("варіант Б\n"), SqlValue::integer(2)}};
    const QString html = standard_head() + export_item(1, one) + export_item(2, two) + export_tail();
    const QString target = dir.path(QStringLiteral("two.pdf"));
    const ExportOutcome outcome = export_page(html, target, ExportType::Pdf);
    ASSERT_TRUE(outcome.done) << outcome.text.toStdString();
    EXPECT_EQ(pdf_pages(target), 2);
    const QString page1 = pdf_text(target, 1, 1);
    const QString page2 = pdf_text(target, 2, 2);
    EXPECT_TRUE(page1.contains(QStringLiteral("Питання № 1"))) << page1.toStdString();
    EXPECT_TRUE(page1.contains(QStringLiteral("Перше питання"))) << page1.toStdString();
    EXPECT_FALSE(page1.contains(QStringLiteral("Питання № 2"))) << page1.toStdString();
    for (const char* part : {"Питання № 2", "Друге питання", "варіант А", "варіант Б", "Ответ: не указан"})
        EXPECT_TRUE(page2.contains(QString::fromUtf8(part))) << part << "\n" << page2.toStdString();
}

// A killed export ends its printer and the browser engine's processes with
// it, and leaves no copy of the document in the temporary folder; the old
// target keeps its bytes.
TEST(PdfPrinter, AKilledExportLeavesNoPrinterRunning)
{
    BankDir dir;
    const QString bank = dir.bank_with({1, 2, 3});
    exec_sql(bank, QStringLiteral("insert into main_question values (1, 'перше'), (2, 'друге'), (3, 'третє')"));
    const QString target = dir.write_file(QStringLiteral("exam.pdf"), "old pdf");
    OwnTempFolder tmp;
    QProcess cli;
    cli.start(QStringLiteral(ZORVIK_CLI), {QStringLiteral("export-pdf"), bank, target});
    ASSERT_TRUE(cli.waitForStarted());
    const pid_t cli_pid = pid_t(cli.processId());
    pid_t printer = 0;
    ASSERT_TRUE(wait_for([&] { return (printer = child_named(cli_pid, "zorvik-pdf")) != 0; }, 30000));
    // Give the engine time to start its own processes.
    wait_for([&] { return live_in_group(printer).size() > 1; }, 5000);
    // The file the printer writes is the user's alone until it is complete.
    for (const QString& name : names_in(dir.path(QString()))) {
        if (!name.startsWith(u'.'))
            continue;
        struct stat st { };
        ASSERT_EQ(::stat(QFile::encodeName(dir.path(name)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name.toStdString();
    }
    ::kill(cli_pid, SIGKILL);
    cli.waitForFinished();
    EXPECT_TRUE(wait_for([&] { return live_in_group(printer).isEmpty(); }, 10000))
        << live_in_group(printer).size() << " processes of the printer still run";
    EXPECT_EQ(file_bytes(target), QByteArray("old pdf"));
    EXPECT_EQ(readable_leftovers(tmp.path()), QStringList());
}

// A long PDF is printed in parts side by side and joined: the reader gets
// the very text of the document printed whole, in the same order, and every
// picture, whether the parts are cut by the number of questions or by their
// size; the window is told each part done.
TEST(PdfPrinter, APdfPrintedInPartsReadsAsTheWholeDocumentPrinted)
{
    if (!have(QStringLiteral("pdftotext")) || !have(QStringLiteral("pdfimages")))
        GTEST_SKIP() << "pdftotext and pdfimages (poppler-utils) are not installed";
    BankDir dir;
    const QString bank = dir.bank_with({1, 2, 3, 4, 5, 6, 7});
    QString sql;
    for (int n = 1; n <= 7; ++n) {
        sql += QStringLiteral("insert into main_question values (%1, 'Текст питання %1<br>другий рядок %1');").arg(n);
        sql +=
            QStringLiteral("insert into main_variants values (%1, 'варіант А%1', 1), (%1, 'варіант Б%1', 2);").arg(n);
        sql += QStringLiteral("insert into main_bingo values (%1, %2);").arg(n).arg(n % 2 + 1);
    }
    sql += QStringLiteral("insert into main_picture values (2, '%1'), (5, '%2');")
               .arg(png_tag(320, 200, Qt::yellow), png_tag(200, 400, Qt::cyan));
    exec_sql(bank, sql);
    const QList<qint64> numbers{1, 2, 3, 4, 5, 6, 7};
    const std::atomic<bool> never{false};
    std::vector<ExportStage> stages;
    auto print = [&](const QString& name, PdfParts cut, std::vector<std::pair<int, int>>* told) {
        const PdfParts previous = set_pdf_parts(cut);
        stages.clear();
        ExportReports reports;
        reports.maximum = [](int) {};
        reports.value = [](int) {};
        reports.stage = [&](ExportStage stage) { stages.push_back(stage); };
        reports.parts = [&](int done, int total) {
            if (told)
                told->emplace_back(done, total);
        };
        const QString target = dir.path(name);
        const ExportOutcome o = export_questions(Bank(bank), numbers, target, ExportType::Pdf, reports, never);
        set_pdf_parts(previous);
        EXPECT_TRUE(o.done) << o.text.toStdString();
        return target;
    };
    const QString whole = print(QStringLiteral("whole.pdf"), {100, 1 << 20}, nullptr);
    EXPECT_TRUE(stages.empty());  // one part: printed straight into the target's new file
    const QStringList text = text_lines(whole);
    ASSERT_TRUE(text.contains(QStringLiteral("Питання № 7"))) << text.join(u'\n').toStdString();
    ASSERT_EQ(pictures(whole).size(), 2);

    // Three parts of three questions at most; then parts of about a third of
    // the document's bytes, so that a picture's question stands alone.
    const QString html = dir.path(QStringLiteral("all.html"));
    ExportReports quiet;
    quiet.maximum = [](int) {};
    quiet.value = [](int) {};
    ASSERT_TRUE(export_questions(Bank(bank), numbers, html, ExportType::Html, quiet, never).done);
    const qint64 third = QFileInfo(html).size() / 3;
    QFile::remove(html);
    const struct {
        const char* name;
        PdfParts cut;
    } cuts[] = {
        {"by questions", {3, 1 << 20}},
        {"by size", {100, third}},
    };
    // Each printer is started once and prints its parts one after another.
    const QString starts = dir.path(QStringLiteral("starts"));
    const QString counted = dir.write_file(QStringLiteral("counted-printer"),
                                           "#!/bin/sh\necho \"$@\" >> '" + QFile::encodeName(starts) + "'\nexec '"
                                               + QFile::encodeName(pdf_printer_program()) + "' \"$@\"\n");
    QFile::setPermissions(counted, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const auto previous = set_pdf_converter(several_documents_converter(counted));
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.name);
        QFile::remove(starts);
        std::vector<std::pair<int, int>> told;
        const QString parts = print(QStringLiteral("parts.pdf"), c.cut, &told);
        ASSERT_GE(told.size(), 2u);
        const int total = told.front().second;
        EXPECT_GE(total, 3);
        const QList<QByteArray> started = file_bytes(starts).trimmed().split('\n');
        EXPECT_GE(started.size(), 1);
        EXPECT_LE(started.size(), std::min(pdf_printers(), 2));
        for (const QByteArray& args : started)
            EXPECT_EQ(args, QByteArray("--several"));
        EXPECT_EQ(told.front(), std::make_pair(0, total));
        EXPECT_EQ(told.back(), std::make_pair(total, total));
        EXPECT_EQ(stages, std::vector<ExportStage>{ExportStage::Joining});
        for (size_t i = 1; i < told.size(); ++i)
            EXPECT_GT(told[i].first, told[i - 1].first);
        EXPECT_EQ(text_lines(parts), text);
        EXPECT_EQ(pictures(parts), pictures(whole));
        EXPECT_TRUE(file_bytes(parts).startsWith("%PDF-1.4"));
        EXPECT_GE(pdf_pages(parts), pdf_pages(whole));
    }
    set_pdf_converter(previous);
    QFile::remove(starts);
    QFile::remove(counted);
    EXPECT_EQ(names_in(dir.path(QString())), (QStringList{"bank.sqlite3", "parts.pdf", "whole.pdf"}));
}

// A killed export of a PDF in parts ends every printer and the browser
// engine's processes with them; the parts had no name anywhere, so nothing
// of them is left; the old target keeps its bytes.
TEST(PdfPrinter, AKilledExportLeavesNoPrinterAndNoPartBehind)
{
    BankDir dir;
    const QString bank = dir.bank_with({});
    // Enough questions for more than one part of the program's own cut.
    const int questions = pdf_parts().questions * 2 + 1;
    exec_sql(bank,
             QStringLiteral("with recursive r(n) as (select 1 union all select n + 1 from r where n < %1) "
                            "insert into questions_numbers (uid, discipline) select n, 1 from r;"
                            "with recursive r(n) as (select 1 union all select n + 1 from r where n < %1) "
                            "insert into main_question select n, 'питання ' || n from r;")
                 .arg(questions));
    const QString target = dir.write_file(QStringLiteral("exam.pdf"), "old pdf");
    OwnTempFolder tmp;
    QProcess cli;
    cli.start(QStringLiteral(ZORVIK_CLI), {QStringLiteral("export-pdf"), bank, target});
    ASSERT_TRUE(cli.waitForStarted());
    const pid_t cli_pid = pid_t(cli.processId());
    const int at_once = std::min(pdf_printers(), 3);
    QList<pid_t> printers;
    ASSERT_TRUE(wait_for([&] { return (printers = children_named(cli_pid, "zorvik-pdf")).size() == at_once; }, 60000))
        << printers.size() << " printers run";
    // Give the engines time to start their own processes.
    wait_for([&] { return live_in_group(printers.back()).size() > 1; }, 5000);
    ::kill(cli_pid, SIGKILL);
    cli.waitForFinished();
    for (const pid_t printer : printers)
        EXPECT_TRUE(wait_for([&] { return live_in_group(printer).isEmpty(); }, 10000))
            << live_in_group(printer).size() << " processes of a printer still run";
    EXPECT_EQ(file_bytes(target), QByteArray("old pdf"));
    EXPECT_EQ(readable_leftovers(tmp.path()), QStringList());
    // Beside the target only the new file the next export clears, the
    // user's alone.
    for (const QString& name : names_in(dir.path(QString()))) {
        if (name == QLatin1String("bank.sqlite3") || name == QLatin1String("exam.pdf"))
            continue;
        struct stat st { };
        ASSERT_EQ(::stat(QFile::encodeName(dir.path(name)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name.toStdString();
        EXPECT_TRUE(name.startsWith(u'.')) << name.toStdString();
    }
}

// One printer prints several documents one after another, each into a PDF
// of its own holding that document alone: a meta refresh or a frame that
// names another document's address (the next one's, the one before) gets
// nothing, because each document has its own page, which loads it once and
// is gone before the next document is read.
TEST(PdfPrinter, OnePrinterPrintsSeveralDocumentsEachAsItsOwn)
{
    if (!have(QStringLiteral("pdftotext")))
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const QList<QString> texts{
        QStringLiteral("Перше питання<meta http-equiv=\"refresh\" content=\"0;url=zorvik-print:/document/2\">"),
        QStringLiteral("Друге питання<meta http-equiv=\"refresh\" content=\"0;url=zorvik-print:/document/1\">"),
        QStringLiteral("Третє питання<iframe src=\"zorvik-print:/document/2\"></iframe>"
                       "<iframe src=\"zorvik-print:/document/3\"></iframe>"),
    };
    QByteArray input;
    for (const QString& t : texts)
        input += framed(document({t}).toUtf8());
    const SeveralRun run = run_several(input);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.said, QStringList());
    EXPECT_EQ(run.rest, QByteArray());
    ASSERT_EQ(run.pdfs.size(), 3);
    BankDir dir;
    const char* own[] = {"Перше питання", "Друге питання", "Третє питання"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(own[i]);
        const QString pdf = dir.write_file(QStringLiteral("%1.pdf").arg(i + 1), run.pdfs[i]);
        EXPECT_EQ(pdf_pages(pdf), 1);
        const QString text = pdf_text(pdf);
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(text.count(QString::fromUtf8(own[j])), i == j ? 1 : 0) << text.toStdString();
    }
}

// What comes to a printer of several documents that is not a document ends
// it with a reason, after the PDFs of the whole documents before it; the end
// of the input between documents is the end of the work.
TEST(PdfPrinter, APrinterOfSeveralDocumentsSaysWhatIsNoDocument)
{
    const QByteArray good = framed(document({QStringLiteral("питання")}).toUtf8());
    const struct {
        const char* name;
        QByteArray input;
        int code;
        int pdfs;
        QString said;
    } cases[] = {
        {"nothing at all", "", 0, 0, {}},
        {"one document", good, 0, 1, {}},
        {"a length of letters", "abc\n<p>x</p>", 1, 0,
         QStringLiteral("zorvik-pdf: the input is not a document's length")},
        {"a length of naught", "0\n", 1, 0, QStringLiteral("zorvik-pdf: the input is not a document's length")},
        {"a length too long to be one", "123456789012\n", 1, 0,
         QStringLiteral("zorvik-pdf: the input is not a document's length")},
        {"a length cut short", "12", 1, 0, QStringLiteral("zorvik-pdf: the input ended inside a document's length")},
        {"a document cut short", "100\n<p>short</p>", 1, 0,
         QStringLiteral("zorvik-pdf: the input ended inside a document")},
        {"a document, then what is none", good + "x\n", 1, 1,
         QStringLiteral("zorvik-pdf: the input is not a document's length")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SeveralRun run = run_several(c.input);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.said, c.said.isEmpty() ? QStringList() : QStringList{c.said});
        ASSERT_EQ(run.pdfs.size(), c.pdfs);
        for (const QByteArray& pdf : run.pdfs) {
            EXPECT_TRUE(pdf.startsWith("%PDF-1.4"));
            EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
        }
        EXPECT_EQ(run.rest, QByteArray());
    }
}
