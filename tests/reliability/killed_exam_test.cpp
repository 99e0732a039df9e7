#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <csignal>
#include <cstdio>
#include <random>
#include <thread>

using namespace zorvik::test;

// The examination runner killed with SIGKILL at random moments while a class
// of 100 simulated students answers, and started again on the same results
// file each time: every answer a student was told is saved is in the file,
// in the order given; every attempt keeps its deadline and goes on answering
// after the last restart; SQLite finds the file sound after every kill.
//
// ZORVIK_EXAM_KILLS sets the kills (5 by default); bench/kill_exam.sh runs
// the same code with 20.

namespace {

const QString code = QStringLiteral("271828");

int kills()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("ZORVIK_EXAM_KILLS", &ok);
    return ok && n > 0 ? n : 5;
}

bool has_exam_runner()
{
    return run_cli({QStringLiteral("--help")}).out.contains("zorvik exam ");
}

// A loopback port nobody listens on now; the runner takes it on every start,
// so the students' address stays the same across the kills.
quint16 free_port()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// name -> deadline of every attempt that has drawn a ticket.
QMap<QString, QString> deadlines(const QString& results)
{
    QMap<QString, QString> out;
    SQLite::Database db(results.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement st(db, "select name, deadline from attempts where deadline is not null");
    while (st.executeStep())
        out.insert(QString::fromStdString(st.getColumn(0).getString()),
                   QString::fromStdString(st.getColumn(1).getString()));
    return out;
}

// "name|k" -> the variants the file holds for that question, oldest first.
QMap<QString, QStringList> saved_answers(const QString& results)
{
    QMap<QString, QStringList> out;
    SQLite::Database db(results.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement st(db,
                         "select t.name, q.k, a.variant from answers a join attempts t on t.id = a.attempt "
                         "join attempt_questions q on q.attempt = a.attempt and q.question = a.question order by a.id");
    while (st.executeStep())
        out[QString::fromStdString(st.getColumn(0).getString()) + u'|' + QString::number(st.getColumn(1).getInt64())]
            << QString::fromStdString(st.getColumn(2).getString());
    return out;
}

struct Runner {
    QString work, results;
    quint16 port = 0;
    QProcess p;

    // Started and serving once it has printed its code.
    bool start()
    {
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(QStringLiteral(ZORVIK_CLI),
                {QStringLiteral("exam"), work, QStringLiteral("--results"), results, QStringLiteral("--listen"),
                 QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--code"), code});
        QByteArray seen;
        auto code_shown = [&] {
            for (const QByteArray& line : seen.split('\n'))
                if (line.trimmed().endsWith(code.toUtf8()))
                    return true;
            return false;
        };
        return wait_for(
                   [&] {
                       seen += p.readAllStandardOutput();
                       return code_shown() || p.state() == QProcess::NotRunning;
                   },
                   30000)
            && p.state() == QProcess::Running;
    }
    void kill()
    {
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished(10000);
    }
};

}  // namespace

TEST(KilledExam, EveryAcknowledgedAnswerSurvivesAndEveryAttemptResumes)
{
    if (!has_exam_runner())
        GTEST_SKIP() << "this build's zorvik has no exam command";
    BankDir dir;
    const QString bank = dir.path(QStringLiteral("bank.sqlite3"));
    const QString work = dir.path(QStringLiteral("work.sqlite3"));
    ASSERT_EQ(run_cli({QStringLiteral("demo"), bank, QStringLiteral("--questions"), QStringLiteral("40"),
                       QStringLiteral("--picture-every"), QStringLiteral("0"), QStringLiteral("--ticket-size"),
                       QStringLiteral("4")})
                  .status,
              0);
    ASSERT_EQ(run_cli({QStringLiteral("export-work"), bank, work}).status, 0);
    exec_sql(work, QStringLiteral("update duration set duration_in_seconds = 3600"));

    Runner runner;
    runner.work = work;
    runner.results = dir.path(QStringLiteral("results.sqlite3"));
    runner.port = free_port();
    ASSERT_TRUE(runner.start()) << runner.p.readAllStandardError().toStdString();

    const QString acks = dir.path(QStringLiteral("acks.tsv"));
    QProcess students;
    students.start(QStringLiteral(ZORVIK_EXAM_LOAD),
                   {QStringLiteral("--port"), QString::number(runner.port), QStringLiteral("--code"), code,
                    QStringLiteral("--students"), QStringLiteral("100"), QStringLiteral("--interval"),
                    QStringLiteral("0.5"), QStringLiteral("--seconds"), QStringLiteral("600"),
                    QStringLiteral("--ack-log"), acks, QStringLiteral("--ride-out-outages")});
    ASSERT_TRUE(students.waitForStarted());

    std::mt19937 rng(24);
    std::uniform_int_distribution<int> moment(200, 1500);
    QMap<QString, QString> first_deadline;
    for (int i = 0; i < kills(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(rng)));
        runner.kill();
        ASSERT_EQ(integrity(runner.results), QStringLiteral("ok")) << "after kill " << i + 1;
        // A deadline, once set, is the attempt's for good.
        const QMap<QString, QString> now = deadlines(runner.results);
        for (auto it = now.begin(); it != now.end(); ++it) {
            if (first_deadline.contains(it.key()))
                EXPECT_EQ(it.value(), first_deadline[it.key()]) << it.key().toStdString() << " after kill " << i + 1;
            else
                first_deadline.insert(it.key(), it.value());
        }
        ASSERT_TRUE(runner.start()) << "restart " << i + 1 << ": " << runner.p.readAllStandardError().toStdString();
    }

    // After the last restart every student who had drawn answers again.
    const qint64 mark = QFileInfo(acks).size();
    auto answered_since_mark = [&] {
        QFile f(acks);
        f.open(QIODevice::ReadOnly);
        f.seek(mark);
        QSet<QString> names;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("answer\t"))
                names.insert(QString::fromUtf8(line.split('\t')[1]));
        return names;
    };
    const bool all_resumed = wait_for([&] { return answered_since_mark().size() >= first_deadline.size(); }, 30000);
    students.terminate();
    ASSERT_TRUE(students.waitForFinished(30000));
    const QByteArray report = students.readAllStandardOutput() + students.readAllStandardError();
    EXPECT_EQ(students.exitCode(), 0) << report.toStdString();
    EXPECT_TRUE(all_resumed) << answered_since_mark().size() << " of " << first_deadline.size()
                             << " attempts answered after the last restart";
    EXPECT_FALSE(first_deadline.isEmpty()) << "no student had drawn a ticket before the last kill";

    runner.kill();
    ASSERT_EQ(integrity(runner.results), QStringLiteral("ok"));
    // Every acknowledged answer is there, and in the order it was given.
    const QMap<QString, QStringList> saved = saved_answers(runner.results);
    QMap<QString, QStringList> acked;
    QFile f(acks);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 5 && fields[0] == "answer")
            acked[QString::fromUtf8(fields[1]) + u'|' + QString::fromUtf8(fields[3])] << QString::fromUtf8(fields[4]);
    }
    ASSERT_FALSE(acked.isEmpty());
    qsizetype acknowledged = 0;
    for (const QStringList& v : acked)
        acknowledged += v.size();
    int lost = 0;
    for (auto it = acked.begin(); it != acked.end(); ++it) {
        const QStringList& file = saved.value(it.key());
        qsizetype at = 0;
        for (const QString& v : it.value()) {
            while (at < file.size() && file[at] != v)
                ++at;
            if (at == file.size()) {
                ++lost;
                ADD_FAILURE() << it.key().toStdString() << ": acknowledged " << it.value().join(u',').toStdString()
                              << ", the file holds " << file.join(u',').toStdString();
                break;
            }
            ++at;
        }
    }
    EXPECT_EQ(lost, 0);
    std::printf(
        "%d kills of the runner under 100 students: %lld acknowledged answers, %d lost; %lld attempts with a ticket, "
        "%lld answered again after the last restart\n",
        kills(), qlonglong(acknowledged), lost, qlonglong(first_deadline.size()),
        qlonglong(answered_since_mark().size()));
    // The deadlines did not move after the last restart either.
    const QMap<QString, QString> last = deadlines(runner.results);
    for (auto it = first_deadline.begin(); it != first_deadline.end(); ++it)
        EXPECT_EQ(last.value(it.key()), it.value()) << it.key().toStdString();
}
