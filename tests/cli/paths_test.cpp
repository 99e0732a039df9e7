// Every writer of the companion against the names a colleague's folder or a
// typo can hold: a URI, a link, a device, bytes that are not text, the bank
// itself under another spelling.
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zorvik::test;

namespace {

// An unreadable file reads as '<missing>' so that comparing it with earlier bytes fails instead of
// matching an empty read.
QByteArray bytes_of(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Runs the companion in a folder, through the shell so that a word may hold
// any bytes (written as printf escapes).
CliRun run_in(const QString& folder, const QString& words)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    // The program path goes in as the shell's $0 and is never parsed as shell words, while the
    // words themselves are. Exec replaces the shell, so the exit code is the program's own.
    p.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + words, QStringLiteral(ZORVIK_CLI)});
    EXPECT_TRUE(p.waitForFinished(60000)) << words.toStdString();
    // The fields fill CliRun in order: exit code, standard output, then standard error.
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

QStringList listing(const QString& folder)
{
    // Hidden and System bring in dot files and device nodes, so leftover temporary files and a
    // replaced node both show up. Sorting by name lets listings be compared as whole lists.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The writers that make a file of their own at a target, as the shell
// words with OUT where the target goes, and how their complete file starts.
struct Writer {
    const char* name;
    const char* words;
    QByteArray starts;
};

// The last three are the database writers, which begin with the SQLite header. New and demo take
// --replace because their target may already exist.
const Writer writers[] = {
    {"export-html", "export-html bank.sqlite3 OUT", "<html>"},
    {"export-gift", "export-gift bank.sqlite3 OUT", "::1::[html]"},
    {"export-work", "export-work bank.sqlite3 OUT", "SQLite format 3"},
    {"audit --html", "audit bank.sqlite3 --html OUT", "<html>"},
    {"new", "new OUT --code 1 --name x --duration 60 --replace", "SQLite format 3"},
    {"demo", "demo OUT --questions 2 --replace", "SQLite format 3"},
};

// A database writer is known by its expected header, and only these writers are refused on a
// device.
bool is_database_writer(const Writer& w)
{
    return w.starts == "SQLite format 3";
}

QString words_for(const Writer& w, const QString& out)
{
    // The target may itself be shell syntax, such as the printf substitution used for a name that
    // is not text.
    return QString::fromLatin1(w.words).replace(QStringLiteral("OUT"), out);
}

// The members initialise in declaration order, so dir exists before root and bank are taken from
// it. Reordering them would build paths from an unconstructed BankDir.
struct Folder {
    BankDir dir;
    QString root = dir.path(QString());
    QString bank = dir.bank_with({1});
    Folder()
    {
        // The rows give question 1 two variants, an answer and a row in bilets, so every writer
        // has one question to write.
        exec_sql(bank,
                 QStringLiteral("insert into main_question values (1, 'Скільки?');"
                                "insert into main_variants values (1, 'два', 1), (1, 'три', 2);"
                                "insert into main_bingo values (1, 2);"
                                "insert into bilets values (1, 1, 1);"));
    }
};

}  // namespace

TEST(CliPaths, ABankNameIsAFileNameNeverAUri)
{
    Folder f;
    // This snapshot proves that no URI case writes into the bank, which is also named as every
    // target.
    const QByteArray bank_before = bytes_of(f.bank);
    // A URI that SQLite would resolve to the bank names no file here: every
    // command refuses it, and the bank is never a target.
    const struct {
        const char* words;
        QByteArray err;
    } uri_cases[] = {
        {"export-html file:bank.sqlite3 bank.sqlite3",
         "zorvik: Не виходить відкрити бд: unable to open database file\n"},
        {"export-pdf file:bank.sqlite3 bank.sqlite3",
         "zorvik: Не виходить відкрити бд: unable to open database file\n"},
        {"export-gift file:bank.sqlite3 bank.sqlite3",
         "zorvik: Не виходить відкрити бд: unable to open database file\n"},
        {"export-work file:bank.sqlite3 bank.sqlite3",
         "zorvik: Не виходить відкрити бд: unable to open database file\n"},
        {"tickets file:bank.sqlite3 --size 1", "zorvik: Не виходить відкрити бд: unable to open database file\n"},
        {"page work file:bank.sqlite3 1", "zorvik: Не виходить відкрити бд: unable to open database file\n"},
    };
    // No file called 'file:bank.sqlite3' exists in the folder, so taking the name as a plain file
    // gives SQLite's open error. The bank, named as the target, must keep its bytes.
    for (const auto& c : uri_cases) {
        const CliRun r = run_in(f.root, QString::fromLatin1(c.words));
        EXPECT_EQ(r.status, 1) << c.words;
        EXPECT_EQ(r.err, c.err) << c.words;
        EXPECT_EQ(bytes_of(f.bank), bank_before) << c.words;
    }
    // The audit refusal text is not pinned; only the status and the untouched bank are.
    const CliRun audit = run_in(f.root, QStringLiteral("audit file:bank.sqlite3 --html bank.sqlite3"));
    EXPECT_EQ(audit.status, 1);
    EXPECT_EQ(bytes_of(f.bank), bank_before);

    // A bank whose name merely looks like a URI is that very file, for
    // every command that writes into a bank.
    ASSERT_TRUE(QFile::copy(f.bank, f.dir.path(QStringLiteral("file:exam.sqlite3"))));
    ASSERT_TRUE(QFile::copy(f.bank, f.dir.path(QStringLiteral("exam.sqlite3"))));
    // The script adds bilets row 7, and more.txt holds one question in Aiken format.
    f.dir.write_file(QStringLiteral("add.sql"), "insert into bilets values (7, 1, 1);");
    f.dir.write_file(QStringLiteral("more.txt"), "Два?\nA. так\nB. ні\nANSWER: A\n");
    const QByteArray exam_before = bytes_of(f.dir.path(QStringLiteral("exam.sqlite3")));
    const struct {
        const char* words;
        const char* sql;
        QList<QVariant> rows;
    } named_cases[] = {
        {"tickets file:exam.sqlite3 --size 1", "select num_quest from bilets", {qlonglong(1)}},
        {"sql file:exam.sqlite3 add.sql", "select number from bilets where number=7", {qlonglong(7)}},
        {"import file:exam.sqlite3 more.txt --format aiken",
         "select uid from questions_numbers order by uid",
         {qlonglong(1), qlonglong(2)}},
    };
    // The cases run in turn on the same copy, so each query sees the earlier commands' work, for
    // example the import adding uid 2 after uid 1. Through all of them exam.sqlite3 must stay byte
    // for byte as it was.
    for (const auto& c : named_cases) {
        const CliRun r = run_in(f.root, QString::fromLatin1(c.words));
        EXPECT_EQ(r.status, 0) << c.words << r.err.toStdString();
        EXPECT_EQ(query_column(f.dir.path(QStringLiteral("file:exam.sqlite3")), QString::fromLatin1(c.sql)), c.rows)
            << c.words;
        EXPECT_EQ(bytes_of(f.dir.path(QStringLiteral("exam.sqlite3"))), exam_before) << c.words;
    }
}

TEST(CliPaths, TheBankItselfUnderAnotherSpellingIsNeverATarget)
{
    Folder f;
    // The symlink and the 'sub/../bank.sqlite3' path each reach the bank file under another name.
    ASSERT_TRUE(QFile::link(f.bank, f.dir.path(QStringLiteral("link.sqlite3"))));
    ASSERT_TRUE(QDir(f.root).mkdir(QStringLiteral("sub")));
    const QByteArray before = bytes_of(f.bank);
    const QByteArray html_refusal = "zorvik: Обраний файл - це відкрита БД питань, її не можна замінити експортом.\n"
                                    "Оберіть інший файл...\n";
    // For each spelling, every exporter must refuse with its own message and status 1.
    for (const char* other : {"link.sqlite3", "sub/../bank.sqlite3"}) {
        const QString o = QString::fromLatin1(other);
        const struct {
            QString words;
            QByteArray err;
        } cases[] = {
            {QStringLiteral("export-html bank.sqlite3 ") + o, html_refusal},
            {QStringLiteral("export-pdf bank.sqlite3 ") + o, html_refusal},
            {QStringLiteral("export-gift bank.sqlite3 ") + o,
             "zorvik: " + o.toUtf8() + ": це сам банк питань, його не можна замінити файлом GIFT\n"},
            {QStringLiteral("export-work bank.sqlite3 ") + o,
             "zorvik: " + o.toUtf8() + " is the bank itself; the working database needs a file of its own\n"},
        };
        for (const auto& c : cases) {
            const CliRun r = run_in(f.root, c.words);
            EXPECT_EQ(r.status, 1) << c.words.toStdString();
            EXPECT_EQ(r.err, c.err) << c.words.toStdString();
        }
        // Audit treats the bank as its --html target as a usage error, status 2.
        const CliRun audit = run_in(f.root, QStringLiteral("audit bank.sqlite3 --html ") + o);
        EXPECT_EQ(audit.status, 2) << other;
        EXPECT_TRUE(audit.err.startsWith("zorvik: --html " + o.toUtf8() + " — це сам банк питань\n")) << other;
        // After every refusal the bank keeps its bytes and the link is still a link, not a file
        // put in its place.
        EXPECT_EQ(bytes_of(f.bank), before) << other;
        EXPECT_TRUE(QFileInfo(f.dir.path(QStringLiteral("link.sqlite3"))).isSymLink());
    }
}

TEST(CliPaths, ALinkTargetGetsItsFileReplacedAndStays)
{
    for (const Writer& w : writers) {
        Folder f;
        ASSERT_TRUE(QDir(f.root).mkdir(QStringLiteral("real")));
        const QString file = f.dir.write_file(QStringLiteral("real/out"), "old");
        // The link targets are relative. 'link' points to 'real/out', and 'link2' points to
        // 'link', each resolved against the folder holding the link.
        ASSERT_TRUE(QFile::link(QStringLiteral("real/out"), f.dir.path(QStringLiteral("link"))));
        // A chain of links, the last one relative to its own folder.
        ASSERT_TRUE(QFile::link(QStringLiteral("link"), f.dir.path(QStringLiteral("link2"))));
        // Writing through link2 must replace the content of real/out and leave both links as
        // links. The listing of 'real' holding only 'out' shows no temporary file was left beside
        // it.
        const CliRun r = run_in(f.root, words_for(w, QStringLiteral("link2")));
        EXPECT_EQ(r.status, 0) << w.name << r.err.toStdString();
        EXPECT_TRUE(QFileInfo(f.dir.path(QStringLiteral("link"))).isSymLink()) << w.name;
        EXPECT_TRUE(QFileInfo(f.dir.path(QStringLiteral("link2"))).isSymLink()) << w.name;
        EXPECT_TRUE(bytes_of(file).startsWith(w.starts)) << w.name;
        EXPECT_EQ(listing(f.dir.path(QStringLiteral("real"))), QStringList{QStringLiteral("out")}) << w.name;

        // A link whose file does not exist yet: the file is made where it points.
        ASSERT_TRUE(QFile::link(QStringLiteral("real/fresh"), f.dir.path(QStringLiteral("dangling"))));
        const CliRun d = run_in(f.root, words_for(w, QStringLiteral("dangling")));
        EXPECT_EQ(d.status, 0) << w.name << d.err.toStdString();
        EXPECT_TRUE(QFileInfo(f.dir.path(QStringLiteral("dangling"))).isSymLink()) << w.name;
        EXPECT_TRUE(bytes_of(f.dir.path(QStringLiteral("real/fresh"))).startsWith(w.starts)) << w.name;
    }
}

TEST(CliPaths, ADeviceIsWrittenThroughOrRefusedForADatabase)
{
    Folder f;
    const QString device = f.dir.path(QStringLiteral("null"));
    // A device node of our own, so that nothing here can ever replace /dev/null.
    if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "no device node can be made here (mknod needs CAP_MKNOD)";
    // This is the text the database writers must give when their target is a device.
    const QByteArray database_refusal =
        "not a regular file (a device, a pipe or a socket); a database is written only into a regular file\n";
    // Lstat, not stat, is used on the node, so a node replaced by a regular file would fail the
    // S_ISCHR check. Database writers must refuse with status 1; the others write into the device
    // and succeed.
    for (const Writer& w : writers) {
        const CliRun r = run_in(f.root, words_for(w, QStringLiteral("null")));
        struct stat st { };
        ASSERT_EQ(::lstat(QFile::encodeName(device).constData(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << w.name;
        if (is_database_writer(w)) {
            EXPECT_EQ(r.status, 1) << w.name;
            EXPECT_TRUE(r.err.contains(database_refusal)) << w.name << r.err.toStdString();
        } else {
            EXPECT_EQ(r.status, 0) << w.name << r.err.toStdString();
        }
    }
    // Straight through: the bytes reach a pipe whole.
    const CliRun piped = run_in(f.root, QStringLiteral("export-gift bank.sqlite3 /dev/stdout | cat"));
    EXPECT_EQ(piped.status, 0);
    EXPECT_TRUE(piped.out.startsWith("::1::[html]")) << piped.out.toStdString();
    EXPECT_TRUE(piped.out.endsWith("експортовано питань з вибором відповіді: 1\n")) << piped.out.toStdString();
    EXPECT_EQ(listing(f.root), (QStringList{QStringLiteral("bank.sqlite3"), QStringLiteral("null")}));
}

TEST(CliPaths, ANameThatIsNotTextIsRefusedAsGiven)
{
    Folder f;
    // The shell substitution yields a name holding byte 0xFF, which is not valid UTF-8. The
    // refusal quotes it as the escape \xff.
    const QString bad = QStringLiteral("\"$(printf 'out\\377.x')\"");
    const QByteArray refusal = "zorvik: \"out\\xff.x\" is not valid UTF-8 text; zorvik takes names and values only as "
                               "text (rename the file)\n";
    QStringList all;
    for (const Writer& w : writers)
        all << words_for(w, bad);
    // Commands that read a bank or a file get the same refusal as the writers.
    all << QStringLiteral("tickets %1 --size 1").arg(bad) << QStringLiteral("sql %1 x.sql").arg(bad)
        << QStringLiteral("import %1 x.gift").arg(bad) << QStringLiteral("export-pdf bank.sqlite3 %1").arg(bad)
        << QStringLiteral("check %1").arg(bad) << QStringLiteral("page work %1 1").arg(bad);
    // Each command must give status 2 and the exact message, and must create nothing in the
    // folder.
    for (const QString& words : all) {
        const CliRun r = run_in(f.root, words);
        EXPECT_EQ(r.status, 2) << words.toStdString();
        EXPECT_EQ(r.err, refusal) << words.toStdString();
        EXPECT_EQ(listing(f.root), QStringList{QStringLiteral("bank.sqlite3")}) << words.toStdString();
    }
}

TEST(CliPaths, InputsMustBeRegularFiles)
{
    Folder f;
    ASSERT_TRUE(QDir(f.root).mkdir(QStringLiteral("folder")));
    // A fifo, like /dev/zero, is a non-regular input that must be refused with the message below.
    ASSERT_EQ(::mkfifo(QFile::encodeName(f.dir.path(QStringLiteral("fifo"))).constData(), 0600), 0);
    const QByteArray not_regular = "not a regular file (a device, a pipe or a socket); only a regular file is read";
    const struct {
        const char* words;
        QByteArray err;
    } cases[] = {
        {"import bank.sqlite3 folder --format gift", "zorvik: folder: Is a directory\n"},
        {"import bank.sqlite3 fifo --format gift", "zorvik: fifo: " + not_regular + "\n"},
        {"import bank.sqlite3 /dev/zero --format gift", "zorvik: /dev/zero: " + not_regular + "\n"},
        {"sql bank.sqlite3 folder", "zorvik: Помилка при відкритті файлу: folder: Is a directory\n"},
        {"sql bank.sqlite3 fifo", "zorvik: Помилка при відкритті файлу: fifo: " + not_regular + "\n"},
        {"sql bank.sqlite3 /dev/zero", "zorvik: Помилка при відкритті файлу: /dev/zero: " + not_regular + "\n"},
    };
    // A refused input must leave the bank unchanged.
    const QByteArray before = bytes_of(f.bank);
    for (const auto& c : cases) {
        const CliRun r = run_in(f.root, QString::fromLatin1(c.words));
        EXPECT_EQ(r.status, 1) << c.words;
        EXPECT_EQ(r.err, c.err) << c.words;
        EXPECT_EQ(bytes_of(f.bank), before) << c.words;
    }
}

TEST(CliPaths, EveryCommandAnswersHelpWithItsOwnUsage)
{
    // Each case gives a command and how its usage must begin; export-html and export-pdf share two
    // lines.
    const struct {
        const char* command;
        const char* first;
    } cases[] = {
        {"page", "  zorvik page preview|item|test|work BANK N\n"},
        {"new", "  zorvik new BANK --code C --name NAME"},
        {"tickets", "  zorvik tickets BANK --size N [--shuffle [--seed S]]\n"},
        {"demo", "  zorvik demo BANK --questions N"},
        {"import", "  zorvik import BANK FILE [--format gift|aiken]\n"},
        {"export-gift", "  zorvik export-gift BANK OUT\n"},
        {"sql", "  zorvik sql BANK SCRIPTFILE\n"},
        {"export-work", "  zorvik export-work BANK OUT\n"},
        {"audit", "  zorvik audit BANK [--html OUT] [--results RESULTS [RESULTS...]]\n"},
        {"export-html", "  zorvik export-html BANK OUT\n  zorvik export-pdf BANK OUT\n"},
        {"export-pdf", "  zorvik export-html BANK OUT\n  zorvik export-pdf BANK OUT\n"},
        {"check", "  zorvik check BANK\n"},
    };
    for (const auto& c : cases) {
        for (const char* flag : {"--help", "-h"}) {
            const CliRun r = run_cli({QString::fromLatin1(c.command), QString::fromLatin1(flag)});
            EXPECT_EQ(r.status, 0) << c.command << flag;
            EXPECT_TRUE(r.err.isEmpty()) << c.command << r.err.toStdString();
            EXPECT_TRUE(r.out.startsWith(QByteArray("usage:\n") + c.first)) << c.command << r.out.toStdString();
            // Its own usage only (export-html and export-pdf share theirs).
            for (const QByteArray& line : r.out.split('\n')) {
                if (!line.startsWith("  zorvik "))
                    continue;
                // The nine characters of '  zorvik ' are skipped to take the command word. For
                // export-pdf, the line '  zorvik export-html BANK OUT' gives 'export-html', and
                // c.first holds 'export-html BANK', so the line counts as shared.
                const bool shared = QByteArray(c.first).contains(line.mid(9, line.indexOf(' ', 9) - 9) + " BANK");
                EXPECT_TRUE(line.startsWith(QByteArray("  zorvik ") + c.command + ' ') || shared)
                    << c.command << ": " << line.toStdString();
            }
        }
    }
    // After other words too, and the whole text still for the program itself.
    const CliRun late = run_cli({QStringLiteral("tickets"), QStringLiteral("bank.sqlite3"), QStringLiteral("--help")});
    EXPECT_EQ(late.status, 0);
    EXPECT_TRUE(late.out.startsWith("usage:\n  zorvik tickets BANK --size N"));
}

namespace {

// chattr +i for the life of the object; the reason when the file system or
// the user may not set it.
struct Immutable {
    QString path;
    // Refused stays empty only when chattr +i succeeded. Otherwise it holds the reason used to
    // skip the test.
    QString refused;
    explicit Immutable(const QString& p) : path(p)
    {
        QProcess c;
        c.start(QStringLiteral("chattr"), {QStringLiteral("+i"), path});
        // A run counts as refused when chattr does not finish within 10 s, crashes or exits
        // nonzero. The reason joins chattr's standard error with QProcess's error string.
        if (!c.waitForFinished(10000) || c.exitStatus() != QProcess::NormalExit || c.exitCode() != 0)
            refused = QStringLiteral("chattr +i is refused here: ") + QString::fromLocal8Bit(c.readAllStandardError())
                + c.errorString();
    }
    // The attribute is cleared only when it was set. The lock is declared after the Folder, so it
    // is destroyed first and the file is mutable again when the Folder goes.
    ~Immutable()
    {
        if (refused.isEmpty())
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    }
};

}  // namespace

TEST(CliPaths, ATargetThatCannotBeReplacedIsRefusedBeforeAnyWork)
{
    // In the first setup 'out' itself is immutable. In the second the 'locked' folder is
    // immutable, so it takes no new file.
    for (const char* where : {"out", "locked/out"}) {
        for (const Writer& w : writers) {
            Folder f;
            ASSERT_TRUE(QDir(f.root).mkdir(QStringLiteral("locked")));
            const QString out = f.dir.write_file(QString::fromLatin1(where), "old");
            // An immutable file, or a folder that takes no new file.
            const Immutable lock(QByteArray(where) == "out" ? out : f.dir.path(QStringLiteral("locked")));
            // Skipping here ends the whole test, not just this writer.
            if (!lock.refused.isEmpty())
                GTEST_SKIP() << lock.refused.toStdString();
            const QString o = QString::fromLatin1(where);
            const QByteArray denied = "Operation not permitted";
            // Export-work and new report a step name before the system error. Audit and the
            // remaining writers name the target with the system error.
            const QByteArray expected = QByteArray(w.name) == "export-work"
                ? "Робоча БД не створена...\nstep - remove old file \n" + denied + "\nЕкспорт закінчився невдало...\n"
                : QByteArray(w.name) == "new" ? "БД не створена...\nstep - remove old file \n" + denied + "\n"
                : QByteArray(w.name) == "audit --html"
                ? "zorvik: не вдалося записати " + o.toUtf8() + ": " + denied + "\n"
                : "zorvik: " + o.toUtf8() + ": " + denied + "\n";
            const CliRun r = run_in(f.root, words_for(w, o));
            EXPECT_EQ(r.status, 1) << w.name << ' ' << where;
            // The reason is all that is said: no step reported done before it.
            EXPECT_EQ(r.err, expected) << w.name << ' ' << where;
            EXPECT_EQ(bytes_of(out), "old") << w.name << ' ' << where;
            // With 'out' at the root, 'locked' stays empty. With 'locked/out', only the old file
            // remains, so no temporary file was made in it.
            EXPECT_EQ(listing(f.dir.path(QStringLiteral("locked"))),
                      o == QLatin1String("out") ? QStringList() : QStringList{QStringLiteral("out")})
                << w.name;
            // No temporary '.new-' file may be left in the root either.
            EXPECT_EQ(listing(f.root).filter(QStringLiteral(".new-")), QStringList()) << w.name;
        }
    }
}

TEST(CliPaths, EveryWriterClearsLeftoversOfItsKilledRuns)
{
    // The child exits at once and is reaped, which leaves a process id that belongs to no running
    // process.
    const pid_t gone = [] {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        ::waitpid(child, nullptr, 0);
        return child;
    }();
    for (const Writer& w : writers) {
        Folder f;
        // The leftovers follow the pattern '.out.new-PID-suffix', along with the journal file that
        // goes with them.
        const QString dead = QStringLiteral(".out.new-%1-abcdefgh").arg(gone);
        const QString dead_journal = dead + QStringLiteral("-journal");
        // The test itself stands for another writer still at work.
        const QString live = QStringLiteral(".out.new-%1-abcdefgh").arg(::getpid());
        // Each of the three is a small file, so removing the right ones is what the listing
        // checks.
        for (const QString& name : {dead, dead_journal, live})
            f.dir.write_file(name, "x");
        const CliRun r = run_in(f.root, words_for(w, QStringLiteral("out")));
        EXPECT_EQ(r.status, 0) << w.name << r.err.toStdString();
        // The dead run's file and its journal must be gone, while the live one stays. It sorts
        // first because its name starts with a dot.
        EXPECT_EQ(listing(f.root), (QStringList{live, QStringLiteral("bank.sqlite3"), QStringLiteral("out")}))
            << w.name;
    }
}
