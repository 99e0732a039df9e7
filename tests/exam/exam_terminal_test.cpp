// `zorvik exam` as a teacher types at it: commands on standard input,
// answers on standard error, and a runner whose input ends keeps serving.
#include "exam/exam_fixture.h"
#include "support/fixtures.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace zorvik::test {
namespace {

// One request on its own connection; the reply's status line and body.
QByteArray http(quint16 port, const QByteArray& method, const QByteArray& path, const QByteArray& body = {})
{
    // A fresh connection per call with Connection: close, so reading until recv returns 0 gathers
    // the whole reply. Content-Type and Content-Length are sent even for a GET.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    QByteArray reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const QByteArray rq = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
            + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
            + body;
        ::send(fd, rq.constData(), static_cast<size_t>(rq.size()), MSG_NOSIGNAL);
        char buf[4096];
        // Stops on close, error, or the 10 s receive timeout.
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
            reply.append(buf, n);
    }
    ::close(fd);
    const qsizetype head_end = reply.indexOf("\r\n\r\n");
    // Status line, a newline, then the body, such as "HTTP/1.1 410 Gone\n{…}". No connection or no
    // reply gives just "\n".
    return reply.left(reply.indexOf("\r\n")) + '\n' + (head_end < 0 ? QByteArray() : reply.mid(head_end + 4));
}

// A running `zorvik exam` whose streams the test reads as they come.
struct Runner {
    // out and err keep everything the process has written so far, so each check searches the whole
    // stream from the start.
    QProcess p;
    QByteArray out;
    QByteArray err;
    quint16 port = 0;

    bool start(const QStringList& args)
    {
        p.start(QStringLiteral(ZORVIK_CLI), args);
        if (!p.waitForStarted())
            return false;
        // The port comes from the URL line on stdout, since --listen asks for port 0.
        static const QRegularExpression url(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/\ncode: "));
        // The commands' line on standard error is the runner's last word at start.
        if (!wait_out(
                [&] { return url.match(QString::fromUtf8(out)).hasMatch() && err.contains("Команди викладача: "); }))
            return false;
        port = static_cast<quint16>(url.match(QString::fromUtf8(out)).captured(1).toUInt());
        return true;
    }
    // Polls for up to 30 s and fails at once if the process has exited. waitForReadyRead only
    // waits on the current read channel, which is stdout here, so the wait is capped at 200 ms so
    // that stderr is read too.
    template <typename F> bool wait_out(F done)
    {
        QDeadlineTimer deadline(30000);
        for (;;) {
            out += p.readAllStandardOutput();
            err += p.readAllStandardError();
            if (done())
                return true;
            if (deadline.hasExpired() || p.state() == QProcess::NotRunning)
                return false;
            p.waitForReadyRead(200);
        }
    }
    // Types a line and waits for the answer's text on standard error.
    bool type(const QByteArray& line, const QString& answer)
    {
        // The answer is searched for in all of err, so it must be text that no earlier output
        // already contains.
        p.write(line + '\n');
        return wait_out([&] { return QString::fromUtf8(err).contains(answer); });
    }
};

TEST(ExamTerminal, TheTeachersCommandsRunTheExamAndTheEndOfInputIsNoStop)
{
    ExamFixture f;
    const QStringList args = {QStringLiteral("exam"),      f.work,
                              QStringLiteral("--results"), f.results,
                              QStringLiteral("--listen"),  QStringLiteral("127.0.0.1:0"),
                              QStringLiteral("--code"),    QStringLiteral("424242")};
    {
        Runner r;
        ASSERT_TRUE(r.start(args)) << r.err.toStdString();
        // The runner lists its commands on stderr at start.
        EXPECT_TRUE(r.err.contains("Команди викладача: list, open, approve R, void N, finish, reopen, help.\n"))
            << r.err.toStdString();
        EXPECT_TRUE(http(r.port, "POST", "/api/join", R"({"name":"Гліб","group":"ФІ-1","code":"424242"})")
                        .startsWith("HTTP/1.1 200"));
        ASSERT_TRUE(
            r.type("list", QStringLiteral("Видача білетів відкрита.\nспроба 1: Гліб (ФІ-1) — чекає на білет\n")))
            << r.err.toStdString();
        ASSERT_TRUE(r.type("void 1",
                           QStringLiteral("Спробу 1 (Гліб (ФІ-1)) скасовано: її не буде оцінено, студент може "
                                          "почати спочатку.\n")))
            << r.err.toStdString();
        // A voided attempt is also logged on stdout.
        EXPECT_TRUE(r.wait_out([&] { return r.out.contains("voided: attempt 1 Гліб (ФІ-1)\n"); }))
            << r.out.toStdString();
        // The voided attempt is neither graded nor counted as closed without a ticket: both counts
        // are 0.
        ASSERT_TRUE(r.type("finish", QStringLiteral("Іспит завершено: оцінено спроб 0, закрито без білета 0.\n")))
            << r.err.toStdString();
        ASSERT_TRUE(r.type("nonsense", QStringLiteral("Невідома команда «nonsense».")));
        // A script that ends its input leaves the runner serving.
        r.p.closeWriteChannel();
        ASSERT_TRUE(r.wait_out([&] {
            return r.err.contains("Введення команд закінчилося; іспит триває до Ctrl+C.\n");
        })) << r.err.toStdString();
        EXPECT_EQ(http(r.port, "POST", "/api/join", R"({"name":"Віра","group":"ФІ-1","code":"424242"})"),
                  QByteArray("HTTP/1.1 410 Gone\n{\"error\":\"Іспит завершено.\"}"));
        EXPECT_EQ(r.p.state(), QProcess::Running);
        r.p.terminate();
        ASSERT_TRUE(r.p.waitForFinished(10000));
        EXPECT_EQ(r.p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(r.p.exitCode(), 0);
    }
    // After the runner exits, the results file records the exam's end and the voided attempt.
    SQLite::Database db(f.results.toStdString(), SQLite::OPEN_READONLY);
    EXPECT_FALSE(db.execAndGet("select ended from exam").isNull());
    EXPECT_FALSE(db.execAndGet("select voided from attempts where id = 1").isNull());

    // The same command again shows the ended exam; reopen and open let students in.
    Runner again;
    // Started again with the same arguments, the runner reports the ended exam, and students get
    // 410 until reopen and then open.
    ASSERT_TRUE(again.start(args)) << again.err.toStdString();
    EXPECT_TRUE(again.err.contains("Цей іспит уже завершено: студенти бачать «Іспит завершено.». Відновити його: "
                                   "команда reopen, потім open.\n"))
        << again.err.toStdString();
    EXPECT_TRUE(http(again.port, "GET", "/api/tickets").startsWith("HTTP/1.1 410"));
    ASSERT_TRUE(again.type("reopen", QStringLiteral("Іспит відновлено")));
    ASSERT_TRUE(again.type("open", QStringLiteral("Видачу білетів відкрито.\n")));
    // The voided name starts afresh.
    const QByteArray joined = http(again.port, "POST", "/api/join",
                                   R"({"name":"Гліб","group":"ФІ-1","code":"424242"})");
    // The name whose attempt was voided joins afresh and is back at drawing a ticket.
    EXPECT_TRUE(joined.startsWith("HTTP/1.1 200")) << joined.toStdString();
    EXPECT_TRUE(joined.contains("\"state\":\"draw\"")) << joined.toStdString();
    again.p.terminate();
    ASSERT_TRUE(again.p.waitForFinished(10000));
    EXPECT_EQ(again.p.exitCode(), 0);
}

TEST(ExamTerminal, AClassListThatCannotBeReadStartsNothing)
{
    ExamFixture f;
    const QString roster = f.dir.filePath(QStringLiteral("class.csv"));
    {
        QFile w(roster);
        ASSERT_TRUE(w.open(QIODevice::WriteOnly));
        w.write("\xb2\xe2\xe0\xed,\xca\xcd-11\n");  // Windows-1251
    }
    // A roster that is not UTF-8 and one that does not exist each exit 1 with their own message,
    // and neither run creates the results file.
    for (const QString& path : {roster, f.dir.filePath(QStringLiteral("none.csv"))}) {
        const CliRun run = run_cli({QStringLiteral("exam"), f.work, QStringLiteral("--results"), f.results,
                                    QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                    QStringLiteral("--roster"), path});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(QString::fromUtf8(run.err),
                  path == roster ? QStringLiteral("zorvik: Список групи не в кодуванні UTF-8: ") + roster
                          + QStringLiteral(" (збережіть його як «CSV UTF-8»)\n")
                                 : QStringLiteral("zorvik: Список групи не знайдено: ") + path + u'\n');
        EXPECT_FALSE(QFile::exists(f.results));
    }

    // A readable one admits only its students.
    {
        QFile w(roster);
        ASSERT_TRUE(w.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A header row and two students; the runner counts 2.
        w.write("ім'я,група\nІваненко Петро,КН-11\nКоваль Ян,КН-11\n");
    }
    Runner r;
    ASSERT_TRUE(
        r.start({QStringLiteral("exam"), f.work, QStringLiteral("--results"), f.results, QStringLiteral("--listen"),
                 QStringLiteral("127.0.0.1:0"), QStringLiteral("--code"), QStringLiteral("424242"),
                 QStringLiteral("--roster"), roster, QStringLiteral("--results-after-end")}))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("У списку групи студентів: 2; увійти можуть лише вони.\n")) << r.err.toStdString();
    // A name not in the roster gets 403. A listed name typed in lower case is let in, so the match
    // ignores case.
    EXPECT_EQ(http(r.port, "POST", "/api/join", R"({"name":"p1","group":"КН-11","code":"424242"})"),
              QByteArray("HTTP/1.1 403 Forbidden\n{\"error\":\"Вас немає у списку групи. Зверніться до викладача.\"}"));
    EXPECT_TRUE(http(r.port, "POST", "/api/join", R"({"name":"іваненко петро","group":"КН-11","code":"424242"})")
                    .startsWith("HTTP/1.1 200"));
    // list names the one roster student who has not joined.
    ASSERT_TRUE(r.type("list", QStringLiteral("Не увійшли (1): Коваль Ян (КН-11)\n"))) << r.err.toStdString();
    r.p.terminate();
    ASSERT_TRUE(r.p.waitForFinished(10000));
}

}  // namespace
}  // namespace zorvik::test
