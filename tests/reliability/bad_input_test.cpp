#include "support/fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <SQLiteCpp/Database.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace zorvik;
using namespace zorvik::test;

// Files a teacher may hand the program by mistake, or that another program
// left in a bad state: each gets a clear message, no crash and no hang, and
// the bank keeps its bytes unless the command was meant to write and did.

namespace {

QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "absent";
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

QByteArray lead(const char* text)
{
    return QByteArray("zorvik: ") + text + '\n';
}

const char* const tables[] = {
    "identify",   "disciplines", "questions_numbers", "main_question", "main_picture", "main_variants",
    "main_bingo", "bilets",      "evaluations",       "duration",      "cover"};

// A bank with three questions of every kind of content and one ticket.
QString full_bank(const BankDir& dir, const QString& name = QStringLiteral("bank.sqlite3"))
{
    const QString bank = dir.bank_with({1, 2, 3}, name);
    exec_sql(bank,
             QStringLiteral("insert into main_question values (1, 'перше\n'), (2, 'друге\n'), (3, 'третє\n');"
                            "insert into main_picture values (1, '<img src=\"data:image/jpg;base64,AAAA\"/>');"
                            "insert into main_variants values (1, 'так\n', 1), (1, 'ні\n', 2);"
                            "insert into main_bingo values (1, 2);"
                            "insert into bilets values (1, 1, 1), (1, 1, 2);"));
    return bank;
}

// One command of the companion on one bad file.
struct Case {
    const char* name;
    std::function<QString(const BankDir&)> fixture;  // the file the command is given
    QStringList args;                                // "BANK" stands for the file
    int status;
    QByteArray err;
    QByteArray out;
    bool writes = false;  // the command was meant to change the file and could
};

QStringList with_bank(const QStringList& args, const QString& bank)
{
    QStringList out = args;
    out.replaceInStrings(QStringLiteral("BANK"), bank);
    return out;
}

const QStringList page = {QStringLiteral("page"), QStringLiteral("preview"), QStringLiteral("BANK"),
                          QStringLiteral("1")};
const QStringList list = {QStringLiteral("tickets"), QStringLiteral("BANK"), QStringLiteral("--list")};
const QStringList generate = {QStringLiteral("tickets"), QStringLiteral("BANK"), QStringLiteral("--size"),
                              QStringLiteral("2")};

void run_case(const Case& c)
{
    SCOPED_TRACE(c.name);
    BankDir dir;
    const QString bank = c.fixture(dir);
    const QByteArray before = digest(bank);
    const CliRun run = run_cli(with_bank(c.args, bank));
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    if (!c.writes) {
        EXPECT_EQ(digest(bank), before) << "the file was changed";
    }
}

}  // namespace

TEST(BadInput, FilesThatAreNoBank)
{
    const auto not_sqlite = [](const BankDir& d) {
        return d.write_file(QStringLiteral("notes.sqlite3"), QByteArray("Це не база питань.\n").repeated(300));
    };
    const auto empty = [](const BankDir& d) { return d.write_file(QStringLiteral("empty.sqlite3"), {}); };
    // A bank cut short, as a full disk or a broken copy leaves it.
    const auto truncated = [](const BankDir& d) {
        const QString bank = full_bank(d);
        QFile f(bank);
        EXPECT_TRUE(f.resize(f.size() / 2));
        return bank;
    };
    const auto without_marker_row = [](const BankDir& d) {
        const QString bank = full_bank(d);
        exec_sql(bank, QStringLiteral("delete from identify"));
        return bank;
    };
    // The question table as another program might have remade it.
    const auto other_columns = [](const BankDir& d) {
        const QString bank = full_bank(d);
        exec_sql(bank,
                 QStringLiteral("drop table main_question; create table main_question (id int, body text);"
                                "insert into main_question values (1, 'перше');"));
        return bank;
    };
    const QByteArray not_db = lead("Не виходить відкрити бд: file is not a database");
    const QByteArray no_identify = lead("Не виходить відкрити бд: no such table: identify");
    const QByteArray malformed = lead("Не виходить відкрити бд: database disk image is malformed");
    const QByteArray no_row = lead("БД не вдалося відкрити...");
    const Case cases[] = {
        {"not SQLite, page", not_sqlite, page, 1, not_db, {}},
        {"not SQLite, list", not_sqlite, list, 1, not_db, {}},
        {"not SQLite, generation", not_sqlite, generate, 1, not_db, {}},
        {"empty file, page", empty, page, 1, no_identify, {}},
        {"empty file, generation", empty, generate, 1, no_identify, {}},
        {"truncated bank, page", truncated, page, 1, malformed, {}},
        {"truncated bank, list", truncated, list, 1, malformed, {}},
        {"truncated bank, generation", truncated, generate, 1, malformed, {}},
        {"a question table with other columns, page",
         other_columns,
         page,
         1,
         lead("no such column: question_text"),
         {}},
        {"empty marker table, page", without_marker_row, page, 1, no_row, {}},
        {"empty marker table, generation", without_marker_row, generate, 1, no_row, {}},
    };
    for (const Case& c : cases)
        run_case(c);
}

// Every table the commands read, missing in turn: the message names it; a
// command that does not read the table works as on the whole bank.
TEST(BadInput, ABankMissingEachTable)
{
    const struct {
        QStringList args;
        QList<QByteArray> reads;
    } commands[] = {
        {page, {"identify", "questions_numbers", "main_question", "main_picture", "main_variants", "main_bingo"}},
        {list, {"identify", "bilets"}},
        {generate, {"identify", "questions_numbers", "bilets"}},
    };
    for (const auto& cmd : commands) {
        BankDir whole_dir;
        const CliRun whole = run_cli(with_bank(cmd.args, full_bank(whole_dir)));
        ASSERT_EQ(whole.status, 0) << whole.err.toStdString();
        for (const char* table : tables) {
            const QByteArray t(table);
            SCOPED_TRACE(cmd.args.join(u' ').toStdString() + ", no " + table);
            BankDir dir;
            const QString bank = full_bank(dir);
            exec_sql(bank, QStringLiteral("drop table %1").arg(QLatin1String(table)));
            const QByteArray before = digest(bank);
            const CliRun run = run_cli(with_bank(cmd.args, bank));
            if (!cmd.reads.contains(t)) {
                EXPECT_EQ(run.status, 0) << run.err.toStdString();
                EXPECT_EQ(run.err, QByteArray());
                EXPECT_EQ(run.out, whole.out);
                continue;
            }
            QByteArray err = lead("no such table: " + t);
            if (t == "identify")
                err = lead("Не виходить відкрити бд: no such table: identify");
            else if (cmd.args == generate && t == "bilets")
                err = "Ошибка автоматического формирования билетов:\n no such table: bilets\n";
            else if (cmd.args == generate)
                err = "Помилка автоматичного формування білетів:\n no such table: " + t + '\n';
            EXPECT_EQ(run.err, err);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, QByteArray());
            EXPECT_EQ(digest(bank), before) << "the file was changed";
        }
    }
}

// What a question holds, however odd, reaches the page as it is stored.
TEST(BadInput, OddContentOfAQuestion)
{
    const QByteArray big_picture = "<img src=\"data:image/jpg;base64," + QByteArray(20 * 1024 * 1024, 'A') + "\"/>";
    const QByteArray long_text = QByteArray("Питання без кінця. ").repeated(1024 * 1024 / 19) + '\n';
    const struct {
        const char* name;
        const char* column;
        QByteArray sql_value;
        QByteArray shown;
    } cases[] = {
        // Bytes that are no UTF-8 read as the replacement character; a NUL byte stays.
        {"invalid UTF-8", "question_text", "cast(x'41c32842' as text)", "A\xef\xbf\xbd(B"},
        {"NUL inside the text", "question_text", "cast(x'41004200' as text)", QByteArray("A\0B", 3)},
        {"a BLOB where text belongs", "question_text", "x'd0bfd0b8d182d0b0d0bdd0bd'", "питанн"},
        {"1 MB of question text", "question_text", "'" + long_text + "'", long_text},
        {"a 20 MB picture", "pic", "'" + big_picture + "'", big_picture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BankDir dir;
        const QString bank = full_bank(dir);
        const QString table = QLatin1String(c.column) == QLatin1String("pic") ? QStringLiteral("main_picture")
                                                                              : QStringLiteral("main_question");
        exec_sql(bank,
                 QStringLiteral("update %1 set %2 = %3 where id = 1")
                     .arg(table, QLatin1String(c.column), QString::fromUtf8(c.sql_value)));
        const QByteArray before = digest(bank);
        const CliRun run = run_cli(with_bank(page, bank));
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.err, QByteArray());
        EXPECT_TRUE(run.out.contains(c.shown)) << run.out.left(300).toStdString();
        EXPECT_EQ(digest(bank), before);
    }
}

namespace {

// Runs the companion on a copy of the bank inside a small file system of its
// own (a tmpfs in a private mount namespace, so no root is needed where user
// namespaces are allowed): read-only, or filled to the last byte. The copy's
// digest after the run goes to `after`.
struct FsRun {
    QString unavailable;  // why the small file system could not be made
    CliRun run;
    QByteArray after;
};

// Empty when this machine grants a private user and mount namespace; else
// why not. A chroot or a container often refuses them (unshare then fails
// with "Operation not permitted"), and that is the machine, not the program.
QString namespaces_refused(const QString& unshare)
{
    if (unshare.isEmpty())
        return QStringLiteral("unshare is not installed");
    QProcess p;
    p.start(unshare, {QStringLiteral("-rm"), QStringLiteral("true")});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        p.waitForFinished();
        return QStringLiteral("unshare -rm true did not finish");
    }
    if (p.exitCode() != 0)
        return QStringLiteral("namespaces are refused here: unshare -rm true said \"%1\"")
            .arg(QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
    return {};
}

FsRun run_in_small_fs(const BankDir& dir, const QString& bank, const char* kind, const QStringList& args)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (const QString why = namespaces_refused(unshare); !why.isEmpty())
        return {why, {}, {}};
    const QString mnt = dir.path(QStringLiteral("fs"));
    QDir().mkpath(mnt);
    const QString inner = mnt + QStringLiteral("/bank.sqlite3");
    const QString script = QStringLiteral("set -e\n"
                                          "m=\"$1\"\n"
                                          "mount -t tmpfs -o size=256k tmpfs \"$m\" || exit 90\n"
                                          "cp \"$2\" \"$m/bank.sqlite3\"\n"
                                          "case \"$3\" in\n"
                                          "  ro) mount -o remount,ro \"$m\" ;;\n"
                                          "  full) dd if=/dev/zero of=\"$m/filler\" bs=1k 2>/dev/null || true ;;\n"
                                          "esac\n"
                                          "shift 3\n"
                                          "status=0\n"
                                          "\"$@\" || status=$?\n"
                                          "sha256sum <\"$m/bank.sqlite3\" | cut -d' ' -f1 >\"$DIGEST\"\n"
                                          "exit $status\n");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DIGEST"), dir.path(QStringLiteral("digest")));
    p.setProcessEnvironment(env);
    QStringList command = with_bank(args, inner);
    command.replaceInStrings(QStringLiteral("FSDIR"), mnt);
    p.start(unshare,
            QStringList{QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                        mnt, bank, QString::fromLatin1(kind), QStringLiteral(ZORVIK_CLI)}
                + command);
    EXPECT_TRUE(p.waitForFinished(30000));
    if (p.exitStatus() != QProcess::NormalExit)
        return {QStringLiteral("the shell in the namespace did not end normally"), {}, {}};
    if (p.exitCode() == 90)
        return {QStringLiteral("a tmpfs cannot be mounted in the namespace: ")
                    + QString::fromLocal8Bit(p.readAllStandardError()).trimmed(),
                {},
                {}};
    QFile d(dir.path(QStringLiteral("digest")));
    d.open(QIODevice::ReadOnly);
    return {{}, {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()}, d.readAll().trimmed()};
}

}  // namespace

// A bank on a read-only or a full file system: reading works, writing is
// refused with SQLite's message, and the bank keeps every byte.
TEST(BadInput, ReadOnlyAndFullFileSystems)
{
    BankDir dir;
    const QString bank = full_bank(dir);
    const QByteArray before = digest(bank);
    const QStringList replace = {QStringLiteral("new"),        QStringLiteral("BANK"),   QStringLiteral("--code"),
                                 QStringLiteral("2"),          QStringLiteral("--name"), QStringLiteral("Нова"),
                                 QStringLiteral("--duration"), QStringLiteral("60"),     QStringLiteral("--replace")};
    const QStringList work = {QStringLiteral("export-work"), QStringLiteral("BANK"),
                              QStringLiteral("FSDIR/work.sqlite3")};
    const QStringList pdf = {QStringLiteral("export-pdf"), QStringLiteral("BANK"), QStringLiteral("FSDIR/all.pdf")};
    const QStringList html = {QStringLiteral("export-html"), QStringLiteral("BANK"), QStringLiteral("FSDIR/all.html")};
    const QStringList gift = {QStringLiteral("export-gift"), QStringLiteral("BANK"), QStringLiteral("FSDIR/all.gift")};
    const QStringList audit_page = {QStringLiteral("audit"), QStringLiteral("BANK"), QStringLiteral("--html"),
                                    QStringLiteral("FSDIR/audit.html")};
    const struct {
        const char* name;
        const char* kind;
        QStringList args;
        int status;
        QByteArray err;
    } cases[] = {
        {"read-only, page", "ro", page, 0, {}},
        {"read-only, list", "ro", list, 0, {}},
        {"read-only, generation", "ro", generate, 1,
         "Ошибка автоматического формирования билетов:\n attempt to write a readonly database\n"},
        {"read-only, new bank over it", "ro", replace, 1,
         "БД не створена...\nstep - remove old file \nRead-only file system\n"},
        // Known before the first step: a folder that takes no new file.
        {"read-only, working database beside it", "ro", work, 1,
         "Робоча БД не створена...\nstep - remove old file \nRead-only file system\nЕкспорт закінчився невдало...\n"},
        {"read-only, GIFT beside it", "ro", gift, 1, "zorvik: FSDIR/all.gift: Read-only file system\n"},
        {"read-only, HTML beside it", "ro", html, 1, "zorvik: FSDIR/all.html: Read-only file system\n"},
        {"full, page", "full", page, 0, {}},
        {"full, generation", "full", generate, 1,
         "Ошибка автоматического формирования билетов:\n database or disk is full\n"},
        {"full, new bank over it", "full", replace, 1, "БД не створена...\nstep 1 \ndatabase or disk is full\n"},
        {"full, working database beside it", "full", work, 1,
         "Робоча БД не створена...\nstep 1 \ndatabase or disk is full\nЕкспорт закінчився невдало...\n"},
        {"full, PDF beside it", "full", pdf, 1, "zorvik: No space left on device\n"},
        {"full, HTML beside it", "full", html, 1, "zorvik: No space left on device\n"},
        {"full, GIFT beside it", "full", gift, 1, "zorvik: FSDIR/all.gift: No space left on device\n"},
        {"full, audit page beside it", "full", audit_page, 1,
         "zorvik: не вдалося записати FSDIR/audit.html: No space left on device\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FsRun r = run_in_small_fs(dir, bank, c.kind, c.args);
        if (!r.unavailable.isEmpty())
            GTEST_SKIP() << "no small file system of its own for the bank (unshare -rm and a tmpfs are needed): "
                         << r.unavailable.toStdString();
        EXPECT_EQ(QByteArray(r.run.err).replace(QFile::encodeName(dir.path(QStringLiteral("fs"))), "FSDIR"), c.err);
        EXPECT_EQ(r.run.status, c.status);
        EXPECT_EQ(r.after, before) << "the bank was changed";
        // The audit's report goes to standard output whatever became of its page.
        if (c.args.first() != QLatin1String("audit")) {
            EXPECT_EQ(r.run.out.isEmpty(), c.status != 0) << r.run.out.left(200).toStdString();
        }
    }
    EXPECT_EQ(digest(bank), before);
}

// Another program holds the bank longer than the busy timeout.
TEST(BadInput, ALockedBankIsReportedNotWaitedForForever)
{
    BankDir dir;
    const QString bank = full_bank(dir);
    // Read before the lock is taken: closing any descriptor of the file
    // would drop this process's POSIX locks on it.
    const QByteArray before = digest(bank);
    {
        SQLite::Database holder(bank.toStdString(), SQLite::OPEN_READWRITE);
        holder.exec("begin exclusive");
        for (const QStringList& args : {page, list, generate}) {
            const CliRun run = run_cli(with_bank(args, bank));
            EXPECT_EQ(run.err, lead("Не виходить відкрити бд: database is locked"));
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, QByteArray());
        }
        holder.exec("rollback");
    }
    EXPECT_EQ(digest(bank), before);
}

// The page of a question that points outside the bank is written as it is;
// writing it reaches for nothing it names.
TEST(BadInput, AQuestionPointingAtFilesAndAddresses)
{
    BankDir dir;
    const QString bank = full_bank(dir);
    const QString secret = dir.write_file(QStringLiteral("secret.png"), "not to be read");
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString html = QStringLiteral("<img src=\"file://%1\"/><img src=\"http://127.0.0.1:%2/x.png\"/>"
                                        "<link rel=\"stylesheet\" href=\"http://127.0.0.1:%2/s.css\">\n")
                             .arg(secret)
                             .arg(server.serverPort());
    exec_sql(bank, QStringLiteral("update main_question set question_text = '%1' where id = 1").arg(html));
    // Any opening of the file from now on is told by the kernel.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(secret).constData(), IN_OPEN | IN_ACCESS), 0);
    const CliRun work = run_cli({QStringLiteral("export-work"), bank, dir.path(QStringLiteral("work.sqlite3"))});
    EXPECT_EQ(work.status, 0) << work.err.toStdString();
    for (const char* layout : {"preview", "item", "test", "work"}) {
        const CliRun run = run_cli({QStringLiteral("page"), QString::fromLatin1(layout), bank, QStringLiteral("1")});
        EXPECT_EQ(run.status, 0) << layout;
        // Some layouts drop the text's closing line break.
        EXPECT_TRUE(run.out.contains(html.chopped(1).toUtf8())) << layout;
    }
    EXPECT_FALSE(server.waitForNewConnection(200)) << "something reached out to the network";
    char events[4096];
    EXPECT_LE(read(watch, events, sizeof events), 0) << "the file was opened";
    close(watch);
}

// Files the user hands the companion whose bytes are not UTF-8 text: refused
// before anything is written.
TEST(BadInput, ScriptAndQuestionFilesThatAreNotUtf8)
{
    BankDir dir;
    const QString bank = full_bank(dir);
    const QString script = dir.write_file(QStringLiteral("update.sql"),
                                          "update main_question set question_text = '\xe9t\xe9';\n");
    const QString gift = dir.write_file(QStringLiteral("questions.gift"), "Q1{=a ~b}\n\nQ2{=\xff ~b}\n");
    const QByteArray before = digest(bank);
    const struct {
        QStringList args;
        QByteArray err;
    } cases[] = {
        {{QStringLiteral("sql"), bank, script},
         "zorvik: Помилка при відкритті файлу: " + script.toUtf8()
             + ": файл не є текстом UTF-8: байт 0xe9 у позиції 42\n"},
        {{QStringLiteral("import"), bank, gift},
         "zorvik: " + gift.toUtf8() + ", рядок 3: файл не є текстом UTF-8; нічого не імпортовано\n"},
    };
    for (const auto& c : cases) {
        const CliRun run = run_cli(c.args);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(digest(bank), before) << c.args.first().toStdString();
    }
}
