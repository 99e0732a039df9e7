#include "real_program/x_server.h"
#include "support/fixtures.h"

#include <QDir>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace zorvik;
using namespace zorvik::test;

// The examination runner's window, its own binary, as a teacher runs it on
// a laptop: as root with nothing prepared in the environment, on a
// 1366x768 screen with a window manager, a class answering over HTTP.

namespace {

// A loopback port nobody listens on now.
quint16 free_port()
{
    // Listening on port 0 lets the system pick an unused port. The probe closes when it goes out
    // of scope, so the port number is handed on unbound, and 0 signals failure to the caller's
    // ASSERT_NE.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// One HTTP/1.0 request on loopback; the status and the body.
std::pair<int, QByteArray> http(quint16 port, const QByteArray& method, const QByteArray& path,
                                const QByteArray& cookie = {}, const QByteArray& body = {},
                                QByteArray* set_cookie = nullptr)
{
    // A failed connection within 10 s gives status 0, which never equals an expected 200 or 401.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(10000))
        return {0, {}};
    // HTTP/1.0 makes the server close the connection after one reply, so the read loop below ends
    // when no more data comes.
    QByteArray req = method + ' ' + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    if (!cookie.isEmpty())
        req += "Cookie: zorvik_exam=" + cookie + "\r\n";
    if (!body.isEmpty())
        req += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    req += "\r\n" + body;
    s.write(req);
    QByteArray reply;
    while (s.waitForReadyRead(10000))
        reply += s.readAll();
    reply += s.readAll();
    // With no blank line, indexOf returns -1, left(-1) keeps the whole reply as the head, and the
    // body returned is empty.
    const qsizetype head_end = reply.indexOf("\r\n\r\n");
    const QByteArray head = reply.left(head_end);
    // The token is cut from the zorvik_exam cookie up to the first ';' or CR, so it can be sent
    // back as the cookie argument of later calls.
    if (set_cookie) {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Set-Cookie: zorvik_exam=([^;\\r]+)"),
                                                             QRegularExpression::CaseInsensitiveOption)
                                              .match(QString::fromLatin1(head));
        *set_cookie = m.captured(1).toLatin1();
    }
    // In "HTTP/1.0 200 OK" the three characters from offset 9 are "200". An empty head parses to
    // 0.
    return {head.mid(9, 3).toInt(), head_end < 0 ? QByteArray() : reply.mid(head_end + 4)};
}

}  // namespace

TEST(RealProgram, TheExamWindowOpensTheAnalysisAsRootWhileTheClassAnswers)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    const QString wmctrl = QStandardPaths::findExecutable(QStringLiteral("wmctrl"));
    if (xvfb.isEmpty() || xdotool.isEmpty() || xprop.isEmpty() || openbox.isEmpty() || wmctrl.isEmpty())
        GTEST_SKIP() << "the real runner window is not run here: it needs Xvfb, xdotool, xprop, openbox and wmctrl "
                        "(scripts/deps test installs them)";
    XServer display;
    ASSERT_TRUE(display.start(xvfb, QStringLiteral("1366x768")));
    ASSERT_TRUE(display.start_window_manager(openbox)) << display.window_manager_said();

    BankDir dir;
    const QString bank = dir.path(QStringLiteral("bank.sqlite3"));
    const QString work = dir.path(QStringLiteral("work.sqlite3"));
    ASSERT_EQ(run_cli({QStringLiteral("demo"), bank, QStringLiteral("--questions"), QStringLiteral("40"),
                       QStringLiteral("--picture-every"), QStringLiteral("0"), QStringLiteral("--ticket-size"),
                       QStringLiteral("4")})
                  .status,
              0);
    ASSERT_EQ(run_cli({QStringLiteral("export-work"), bank, work}).status, 0);
    // An hour of exam time keeps the exam from ending on its own while the test runs.
    exec_sql(work, QStringLiteral("update duration set duration_in_seconds = 3600"));
    const quint16 port = free_port();
    ASSERT_NE(port, 0);

    // As a teacher's root session starts it: the browser engine's sandbox
    // switches of the test environment are not there.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    QProcess exam;
    exam.setProcessEnvironment(env);
    // Merged channels let each failure message show everything the exam process wrote, through
    // readAll.
    exam.setProcessChannelMode(QProcess::MergedChannels);
    exam.start(QStringLiteral(ZORVIK_EXAM),
               {work, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)});
    ASSERT_TRUE(exam.waitForStarted());
    // Declared after exam, Stop is destroyed first, so the process is terminated, or killed after
    // 10 s, before its QProcess object goes away.
    struct Stop {
        QProcess& p;
        ~Stop()
        {
            p.terminate();
            if (!p.waitForFinished(10000))
                p.kill();
            p.waitForFinished(5000);
        }
    } stop{exam};

    const QString main = display.window(QStringLiteral("Roro Zorvik — іспит"));
    ASSERT_FALSE(main.isEmpty()) << "the window never showed: " << exam.readAll().toStdString();
    const QString results = dir.path(QStringLiteral("work.results.sqlite3"));
    // Without a cookie the API answers 401 only once the server is up and the exam is open; until
    // then the request fails with 0.
    ASSERT_TRUE(wait_for([&] { return http(port, "GET", "/api/state").first == 401; }, 60000))
        << "the exam never opened: " << exam.readAll().toStdString();
    // The join code is read straight from the results file that the exam process writes beside the
    // work file.
    const QByteArray code = query_column(results, QStringLiteral("select code from exam")).value(0).toString().toUtf8();

    // Space on the button the window gives the focus to: "Почати іспит".
    QByteArray token;
    // The join reply sets the student's cookie, which later state requests send back to read that
    // student's view.
    ASSERT_EQ(
        http(port, "POST", "/api/join", {}, R"({"name":"Перевірка","group":"X","code":")" + code + R"("})", &token)
            .first,
        200);
    display.xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main});
    display.xdo({QStringLiteral("key"), QStringLiteral("space")});
    // Once the window's space press has started the exam, this student's state reads "draw".
    ASSERT_TRUE(wait_for(
        [&] {
            return QJsonDocument::fromJson(http(port, "GET", "/api/state", token).second)
                       .object()
                       .value(QStringLiteral("state"))
                == QStringLiteral("draw");
        },
        30000))
        << "the exam was not started from the window";

    // Thirty students answer over HTTP for the rest of the test.
    QProcess load;
    load.start(QStringLiteral(ZORVIK_EXAM_LOAD),
               {QStringLiteral("--port"), QString::number(port), QStringLiteral("--code"), QString::fromUtf8(code),
                QStringLiteral("--students"), QStringLiteral("30"), QStringLiteral("--interval"), QStringLiteral("0.5"),
                QStringLiteral("--seconds"), QStringLiteral("15")});
    ASSERT_TRUE(load.waitForStarted());
    // At least thirty answers stored means the load is under way before the analysis is opened.
    ASSERT_TRUE(wait_for(
        [&] { return query_column(results, QStringLiteral("select count(*) from answers")).value(0).toInt() >= 30; },
        60000));

    // "Аналіз питань" (Ctrl+I) during the exam.
    display.xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main});
    display.xdo({QStringLiteral("key"), QStringLiteral("ctrl+i")});
    const QString analysis = display.window(QStringLiteral("Аналіз результатів іспиту — work.results.sqlite3"));
    // EXPECT rather than ASSERT, so the class's answering is still checked even when the analysis
    // window never appears.
    EXPECT_FALSE(analysis.isEmpty()) << "the analysis never showed: " << exam.readAll().toStdString();
    EXPECT_EQ(exam.state(), QProcess::Running) << exam.readAll().toStdString();

    // The class went on answering through it all.
    ASSERT_TRUE(load.waitForFinished(120000));
    const QByteArray out = load.readAllStandardOutput();
    EXPECT_EQ(load.exitCode(), 0) << out.toStdString() << load.readAllStandardError().toStdString();
    // The load program's summary has to report zero failed requests over its 15 seconds.
    EXPECT_TRUE(out.contains(", failed 0,")) << out.toStdString();
    EXPECT_EQ(exam.state(), QProcess::Running) << exam.readAll().toStdString();
    // A 200 with the joined student's cookie shows the session outlived the load and the analysis.
    EXPECT_EQ(http(port, "GET", "/api/state", token).first, 200);

    // The class as the teacher sees it: the analysis closed, the window with thirty-one students.
    // Closed by its close box, as the teacher closes it; then the window is
    // looked at once it has the keyboard back and has painted the class.
    if (!analysis.isEmpty()) {
        // close_box only works on a managed window, so framing is awaited first.
        EXPECT_TRUE(display.framed(analysis));
        display.close_box(analysis);
        EXPECT_TRUE(display.gone(analysis)) << "the analysis stayed open";
    }
    EXPECT_TRUE(display.focused(main));
    const QString shots = QStringLiteral(ZORVIK_ARTIFACTS);
    QDir().mkpath(shots);
    const QString shot = shots + QStringLiteral("/real_exam_window.png");
    // The screenshot is taken only after two identical captures in a row, so it shows a settled
    // screen.
    EXPECT_TRUE(display.painted()) << "the screen never stood still";
    QProcess import;
    import.setProcessEnvironment(env);
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
    EXPECT_TRUE(import.waitForFinished(30000) && import.exitCode() == 0) << "no screenshot";
    std::printf("screenshot: %s\n", qPrintable(shot));
}
