#include "support/fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <chrono>
#include <csignal>
#include <functional>
#include <random>
#include <thread>

using namespace zorvik;
using namespace zorvik::test;

// Every writer of the companion, killed with SIGKILL at random moments of its
// run: afterwards the bank passes SQLite's integrity check and holds exactly
// what it held before or exactly what a whole run leaves; a file the writer
// makes is either the old file byte for byte or the complete new one.
//
// ZORVIK_KILL_RUNS sets the kills per writer (50 by default);
// bench/kill_new.sh runs the same code with more.

namespace {

int runs()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("ZORVIK_KILL_RUNS", &ok);
    return ok && n > 0 ? n : 50;
}

QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "absent";
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

// Every row of a query, as text, one line per row.
QByteArray dump(const QString& path, const char* sql)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Statement st(db, sql);
    QByteArray out;
    while (st.executeStep()) {
        for (int i = 0; i < st.getColumnCount(); ++i)
            out += (st.getColumn(i).isNull() ? QByteArray("NULL")
                                             : QByteArray::fromStdString(st.getColumn(i).getString()))
                + '|';
        out += '\n';
    }
    return out;
}

// Every table of a database, its rows in rowid order, after its schema.
QByteArray dump_all(const QString& path)
{
    QByteArray out = dump(path, "select type, name, sql from sqlite_master order by name");
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Statement tables(db, "select name from sqlite_master where type = 'table' order by name");
    while (tables.executeStep()) {
        const std::string name = tables.getColumn(0).getString();
        out += "-- " + QByteArray::fromStdString(name) + '\n'
            + dump(path, ("select * from \"" + name + "\" order by rowid").c_str());
    }
    return out;
}

// One writer of the companion, as the kill loop drives it.
struct Writer {
    std::string name;
    // Makes the files the run starts from in an empty folder.
    std::function<void(const BankDir&)> prepare;
    std::function<QStringList(const BankDir&)> args;
    // What the files hold, for comparing with the state before and after a
    // whole run; an empty text is a fault, and its reason goes to the message.
    std::function<QByteArray(const BankDir&, std::string& fault)> state;
};

struct Tally {
    int old_state = 0;
    int new_state = 0;
    int leftovers = 0;
};

// Files in the folder that are not the ones a finished run leaves: the new
// file a killed run was building, and its journal.
int extra_files(const BankDir& dir, const QStringList& expected)
{
    int n = 0;
    for (const QString& f : QDir(dir.path(QString())).entryList(QDir::Files | QDir::Hidden))
        if (!expected.contains(f))
            ++n;
    return n;
}

void kill_at_random(const Writer& w, const QStringList& finished_files)
{
    // The state before and after one whole run, and how long that run takes.
    QByteArray before, after;
    qint64 span_us = 0;
    {
        BankDir dir;
        w.prepare(dir);
        std::string fault;
        before = w.state(dir, fault);
        ASSERT_FALSE(before.isEmpty()) << fault;
        QElapsedTimer t;
        t.start();
        const CliRun run = run_cli(w.args(dir));
        span_us = t.nsecsElapsed() / 1000;
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        after = w.state(dir, fault);
        ASSERT_FALSE(after.isEmpty()) << fault;
        ASSERT_NE(before, after) << "a whole run must change something to tell the two apart";
    }

    const std::random_device::result_type seed = std::random_device{}();
    std::mt19937 random(seed);
    // A little past a whole run, so that kills after the end count too.
    std::uniform_int_distribution<qint64> moment(0, span_us * 12 / 10);
    // Every run starts from copies of one prepared folder, which keeps the
    // loop quick.
    BankDir model;
    w.prepare(model);
    const QDir model_dir(model.path(QString()));
    Tally tally;
    for (int i = 0; i < runs(); ++i) {
        BankDir dir;
        for (const QString& f : model_dir.entryList(QDir::Files | QDir::Hidden))
            ASSERT_TRUE(QFile::copy(model_dir.filePath(f), dir.path(f)));
        const qint64 at = moment(random);
        QProcess p;
        p.start(QStringLiteral(ZORVIK_CLI), w.args(dir));
        ASSERT_TRUE(p.waitForStarted());
        std::this_thread::sleep_for(std::chrono::microseconds(at));
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        ASSERT_TRUE(p.waitForFinished(30000));

        const int extra = extra_files(dir, finished_files);
        std::string fault;
        const QByteArray now = w.state(dir, fault);
        ASSERT_FALSE(now.isEmpty()) << w.name << ", killed after " << at << " us (seed " << seed << "): " << fault;
        if (now == before)
            ++tally.old_state;
        else if (now == after)
            ++tally.new_state;
        else
            FAIL() << w.name << ", killed after " << at << " us (seed " << seed
                   << "): neither the old nor the new state:\n"
                   << now.toStdString();
        tally.leftovers += extra ? 1 : 0;
    }
    // The figures of the run, for the reader of the log.
    std::printf("%s: %d kills over 0..%lld us (seed %u): old state %d, new state %d, "
                "a killed run's file left beside the target %d\n",
                w.name.c_str(), runs(), static_cast<long long>(span_us * 12 / 10), seed, tally.old_state,
                tally.new_state, tally.leftovers);
    EXPECT_EQ(tally.old_state + tally.new_state, runs());
}

const QStringList new_args = {QStringLiteral("--code"), QStringLiteral("2"),          QStringLiteral("--name"),
                              QStringLiteral("Нова"),   QStringLiteral("--duration"), QStringLiteral("60")};

void make_bank(const QString& path, const QStringList& options)
{
    const CliRun run = run_cli(QStringList{QStringLiteral("new"), path} + options);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
}

// A new bank's file: its bytes tell old from new, and it must pass the check.
QByteArray bank_file_state(const QString& path, bool may_be_absent, std::string& fault)
{
    const QByteArray sum = digest(path);
    if (sum == "absent") {
        if (!may_be_absent)
            fault = "the bank is gone";
        return may_be_absent ? sum : QByteArray();
    }
    const QString verdict = integrity(path);
    if (verdict != QLatin1String("ok")) {
        fault = "integrity check: " + verdict.toStdString();
        return {};
    }
    return sum;
}

// A bank with questions and tickets, small enough to keep the loop quick.
void bank_with_tickets(const BankDir& dir)
{
    QList<qint64> numbers;
    for (qint64 n = 1; n <= 40; ++n)
        numbers << n;
    const QString bank = dir.bank_with(numbers);
    const CliRun run = run_cli({QStringLiteral("tickets"), bank, QStringLiteral("--size"), QStringLiteral("7")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
}

// A file the writer makes from the bank: absent, or a whole database; the
// bank it reads from keeps its bytes.
QByteArray made_database_state(const BankDir& dir, const QByteArray& bank_digest, std::string& fault)
{
    if (digest(dir.path(QStringLiteral("bank.sqlite3"))) != bank_digest) {
        fault = "the bank it read from was changed";
        return {};
    }
    const QString out = dir.path(QStringLiteral("work.sqlite3"));
    if (!QFile::exists(out))
        return "absent";
    const QString verdict = integrity(out);
    if (verdict != QLatin1String("ok")) {
        fault = "integrity check of the working database: " + verdict.toStdString();
        return {};
    }
    return dump_all(out);
}

QByteArray edited_bank_state(const QString& bank, const char* sql, std::string& fault)
{
    if (!QFile::exists(bank)) {
        fault = "the bank is gone";
        return {};
    }
    const QString verdict = integrity(bank);
    if (verdict != QLatin1String("ok")) {
        fault = "integrity check: " + verdict.toStdString();
        return {};
    }
    return dump(bank, sql);
}

}  // namespace

TEST(KilledWriters, NewReplacingABank)
{
    const Writer w{
        "new --replace",
        [](const BankDir& dir) {
            make_bank(dir.path(QStringLiteral("bank.sqlite3")),
                      {QStringLiteral("--code"), QStringLiteral("1"), QStringLiteral("--name"), QStringLiteral("Стара"),
                       QStringLiteral("--duration"), QStringLiteral("600"), QStringLiteral("--five-point")});
        },
        [](const BankDir& dir) {
            return QStringList{QStringLiteral("new"), dir.path(QStringLiteral("bank.sqlite3"))} + new_args
                + QStringList{QStringLiteral("--replace")};
        },
        [](const BankDir& dir, std::string& fault) {
            return bank_file_state(dir.path(QStringLiteral("bank.sqlite3")), false, fault);
        },
    };
    kill_at_random(w, {QStringLiteral("bank.sqlite3")});
}

TEST(KilledWriters, NewWhereNoFileWas)
{
    const Writer w{
        "new",
        [](const BankDir&) {},
        [](const BankDir& dir) {
            return QStringList{QStringLiteral("new"), dir.path(QStringLiteral("bank.sqlite3"))} + new_args;
        },
        [](const BankDir& dir, std::string& fault) {
            return bank_file_state(dir.path(QStringLiteral("bank.sqlite3")), true, fault);
        },
    };
    kill_at_random(w, {QStringLiteral("bank.sqlite3")});
}

TEST(KilledWriters, TicketsReplacingEveryTicket)
{
    const Writer w{
        "tickets --size",
        bank_with_tickets,
        [](const BankDir& dir) {
            return QStringList{QStringLiteral("tickets"),   dir.path(QStringLiteral("bank.sqlite3")),
                               QStringLiteral("--size"),    QStringLiteral("3"),
                               QStringLiteral("--shuffle"), QStringLiteral("--seed"),
                               QStringLiteral("5")};
        },
        [](const BankDir& dir, std::string& fault) {
            return edited_bank_state(dir.path(QStringLiteral("bank.sqlite3")),
                                     "select rowid, number, discipline, num_quest from bilets order by rowid", fault);
        },
    };
    kill_at_random(w, {QStringLiteral("bank.sqlite3")});
}

// The working database over an older one made from another bank.
TEST(KilledWriters, ExportWorkReplacingAnOlderOne)
{
    static QByteArray bank_digest;
    const Writer w{
        "export-work",
        [](const BankDir& dir) {
            bank_with_tickets(dir);
            const QString bank = dir.path(QStringLiteral("bank.sqlite3"));
            exec_sql(bank,
                     QStringLiteral(
                         "insert into main_question select uid, 'питання ' || uid || char(10) from questions_numbers;"
                         "insert into main_variants select uid, 'так' || char(10), 1 from questions_numbers;"
                         "insert into main_bingo select uid, 1 from questions_numbers;"));
            const QString older = dir.bank_with({1}, QStringLiteral("older.sqlite3"));
            const CliRun run = run_cli(
                {QStringLiteral("export-work"), older, dir.path(QStringLiteral("work.sqlite3"))});
            ASSERT_EQ(run.status, 0) << run.err.toStdString();
            bank_digest = digest(bank);
        },
        [](const BankDir& dir) {
            return QStringList{QStringLiteral("export-work"), dir.path(QStringLiteral("bank.sqlite3")),
                               dir.path(QStringLiteral("work.sqlite3"))};
        },
        [](const BankDir& dir, std::string& fault) { return made_database_state(dir, bank_digest, fault); },
    };
    kill_at_random(w,
                   {QStringLiteral("bank.sqlite3"), QStringLiteral("older.sqlite3"), QStringLiteral("work.sqlite3")});
}

// One update over every question: the statement is all there or not at all.
TEST(KilledWriters, SqlUpdatingEveryQuestion)
{
    const Writer w{
        "sql with an update script",
        [](const BankDir& dir) {
            bank_with_tickets(dir);
            exec_sql(
                dir.path(QStringLiteral("bank.sqlite3")),
                QStringLiteral(
                    "insert into main_question select uid, 'питання ' || uid || char(10) from questions_numbers;"));
            dir.write_file(QStringLiteral("script.sql"),
                           "update main_question set question_text = 'змінене питання ' || id || char(10);\n");
        },
        [](const BankDir& dir) {
            return QStringList{QStringLiteral("sql"), dir.path(QStringLiteral("bank.sqlite3")),
                               dir.path(QStringLiteral("script.sql"))};
        },
        [](const BankDir& dir, std::string& fault) {
            return edited_bank_state(dir.path(QStringLiteral("bank.sqlite3")),
                                     "select rowid, id, question_text from main_question order by rowid", fault);
        },
    };
    kill_at_random(w, {QStringLiteral("bank.sqlite3"), QStringLiteral("script.sql")});
}

// Questions of a GIFT file, all written in one transaction.
TEST(KilledWriters, ImportAddingQuestions)
{
    const Writer w{
        "import",
        [](const BankDir& dir) {
            bank_with_tickets(dir);
            QByteArray gift;
            for (int i = 1; i <= 30; ++i)
                gift += "::Q" + QByteArray::number(i) + ":: Скільки буде " + QByteArray::number(i)
                    + "+1? {=" + QByteArray::number(i + 1) + " ~0 ~1000}\n\n";
            dir.write_file(QStringLiteral("questions.gift"), gift);
        },
        [](const BankDir& dir) {
            return QStringList{QStringLiteral("import"), dir.path(QStringLiteral("bank.sqlite3")),
                               dir.path(QStringLiteral("questions.gift"))};
        },
        [](const BankDir& dir, std::string& fault) {
            const QString bank = dir.path(QStringLiteral("bank.sqlite3"));
            const QByteArray state = edited_bank_state(
                bank, "select uid, discipline from questions_numbers order by rowid", fault);
            return state.isEmpty() ? state : state + dump_all(bank);
        },
    };
    kill_at_random(w, {QStringLiteral("bank.sqlite3"), QStringLiteral("questions.gift")});
}

// A text file written beside its target and renamed over it.
TEST(KilledWriters, ExportGiftReplacingAnOlderFile)
{
    const Writer w{
        "export-gift",
        [](const BankDir& dir) {
            bank_with_tickets(dir);
            exec_sql(dir.path(QStringLiteral("bank.sqlite3")),
                     QStringLiteral(
                         "insert into main_question select uid, 'питання ' || uid || char(10) from questions_numbers;"
                         "insert into main_variants select uid, 'так' || char(10), 1 from questions_numbers;"
                         "insert into main_variants select uid, 'ні' || char(10), 2 from questions_numbers;"
                         "insert into main_bingo select uid, 1 from questions_numbers;"));
            dir.write_file(QStringLiteral("out.gift"), "// an older export\n");
        },
        [](const BankDir& dir) {
            return QStringList{QStringLiteral("export-gift"), dir.path(QStringLiteral("bank.sqlite3")),
                               dir.path(QStringLiteral("out.gift"))};
        },
        [](const BankDir& dir, std::string&) { return digest(dir.path(QStringLiteral("out.gift"))); },
    };
    kill_at_random(w, {QStringLiteral("bank.sqlite3"), QStringLiteral("out.gift")});
}
