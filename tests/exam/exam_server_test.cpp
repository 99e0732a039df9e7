// The runner over real HTTP on a loopback port, and `zorvik exam` as a
// teacher starts and stops it.
#include "exam/exam_fixture.h"
#include "exam/server/http_server.h"
#include "support/fixtures.h"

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

struct HttpReply {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// A plain keep-alive client: one socket, requests one after another.
class Client {
public:
    explicit Client(quint16 port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval tv{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { ::close(fd_); }
    bool connected() const { return connected_; }

    // Sends the bytes (as far as the server takes them) and reads one reply.
    HttpReply send(const QByteArray& request)
    {
        qsizetype sent = 0;
        while (sent < request.size()) {
            const ssize_t n = ::send(fd_, request.constData() + sent, static_cast<size_t>(request.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;  // a server that refused the rest closed its side
            sent += n;
        }
        return read_reply();
    }

    HttpReply request(const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
                      const QByteArray& token = {})
    {
        QByteArray r = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!token.isEmpty())
            r += "Cookie: zorvik_exam=" + token + "\r\n";
        if (!body.isEmpty() || method == "POST")
            r += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        return send(r + "\r\n" + body);
    }

private:
    HttpReply read_reply()
    {
        HttpReply out;
        qsizetype end = -1;
        while ((end = buffer_.indexOf("\r\n\r\n")) < 0 && fill()) {
        }
        if (end < 0)
            return out;
        out.head = buffer_.left(end);
        buffer_.remove(0, end + 4);
        out.status = out.head.mid(9, 3).toInt();
        static const QRegularExpression length(QStringLiteral("(?i)\r\ncontent-length: *(\\d+)"));
        const auto m = length.match(QString::fromLatin1(out.head));
        const qsizetype n = m.hasMatch() ? m.captured(1).toLongLong() : 0;
        while (buffer_.size() < n && fill()) {
        }
        out.body = buffer_.left(n);
        buffer_.remove(0, n);
        return out;
    }
    bool fill()
    {
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer_.append(chunk, n);
        return true;
    }
    int fd_ = -1;
    bool connected_ = false;
    QByteArray buffer_;
};

QByteArray cookie_of(const HttpReply& r)
{
    static const QRegularExpression cookie(QStringLiteral("\r\nSet-Cookie: zorvik_exam=([^;]+); Path=/; Max-Age=43200; HttpOnly; SameSite=Strict"));
    return cookie.match(QString::fromLatin1(r.head)).captured(1).toLatin1();
}

TEST(ExamHttp, ServesThePageAndTheApiOverKeepAlive)
{
    ExamFixture f;
    f.open();
    exam::HttpServer server(*f.core, QStringLiteral("127.0.0.1:0"));
    ASSERT_GT(server.port(), 0);
    EXPECT_EQ(server.urls(), QStringList({QStringLiteral("http://127.0.0.1:%1/").arg(server.port())}));
    Client c(server.port());
    ASSERT_TRUE(c.connected());

    const HttpReply page = c.request("GET", "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.head.contains("\r\nContent-Security-Policy: default-src 'none'; script-src 'self'; style-src "
                                   "'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; base-uri "
                                   "'none'; form-action 'none'; frame-ancestors 'none'\r\n"));
    EXPECT_TRUE(page.head.contains("\r\nX-Content-Type-Options: nosniff\r\n"));
    EXPECT_TRUE(page.body.contains("<div id=\"question\" class=\"content\"></div>"));
    EXPECT_EQ(c.request("GET", "/app.js").status, 200);
    const HttpReply cover = c.request("GET", "/cover/active");
    EXPECT_EQ(cover.body, "ACTIVE");

    // The same connection carries a whole attempt.
    const HttpReply joined = c.request("POST", "/api/join", R"({"name":"Віра","group":"КН-11","code":"424242"})");
    EXPECT_EQ(joined.status, 200);
    const QByteArray token = cookie_of(joined);
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(c.request("GET", "/api/tickets", {}, token).body, R"({"cards":3})");
    EXPECT_EQ(c.request("POST", "/api/draw", R"({"card":2})", token).status, 200);
    EXPECT_EQ(c.request("POST", "/api/answer", R"({"k":1,"variant":"2"})", token).body, R"({"chosen":"2","k":1})");
    EXPECT_EQ(c.request("POST", "/api/answer", R"({"k":1,"variant":"9"})", token).status, 400);
    const HttpReply broken = c.request("POST", "/api/answer", "{\"k\":", token);
    EXPECT_EQ(broken.status, 400);
    EXPECT_EQ(broken.body, R"({"error":"Некоректний JSON."})");
    EXPECT_EQ(c.request("GET", "/../../../etc/passwd").status, 404);
    EXPECT_EQ(c.request("GET", "/%2e%2e/%2e%2e/etc/passwd").status, 404);
    EXPECT_EQ(c.request("POST", "/api/finish", {}, token).body,
              R"({"grade":"незадовільно","passed":false,"percent":50,"right":1,"total":2})");
}

TEST(ExamHttp, ABodyOfTenMegabytesIsRefusedUnreadAndChangesNothing)
{
    ExamFixture f;
    f.open();
    exam::HttpServer server(*f.core, QStringLiteral("127.0.0.1:0"));
    const QString before = results_dump(f.results);
    const QByteArray big = "{\"name\":\"" + QByteArray(10 * 1024 * 1024, 'a') + "\",\"group\":\"g\",\"code\":\"424242\"}";
    {
        Client c(server.port());
        const HttpReply r = c.request("POST", "/api/join", big);
        EXPECT_EQ(r.status, 413);
        EXPECT_EQ(r.body, R"({"error":"Запит завеликий."})");
    }
    {
        // Without a length given: cut off as it arrives.
        Client c(server.port());
        QByteArray chunked = "POST /api/join HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (int i = 0; i < 10; ++i)
            chunked += "1000\r\n" + QByteArray(0x1000, 'b') + "\r\n";
        chunked += "0\r\n\r\n";
        EXPECT_EQ(c.send(chunked).status, 413);
    }
    EXPECT_EQ(results_dump(f.results), before);
    // The server still serves.
    Client c(server.port());
    EXPECT_EQ(c.request("GET", "/style.css").status, 200);
}

TEST(ExamHttp, AnAddressInUseIsNamed)
{
    ExamFixture f;
    f.open();
    exam::HttpServer first(*f.core, QStringLiteral("127.0.0.1:0"));
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(first.port());
    try {
        exam::HttpServer second(*f.core, listen);
        ADD_FAILURE() << "listened twice";
    } catch (const exam::ExamError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Не виходить слухати ") + listen + QStringLiteral(": Address already in use"));
    }
    for (const char* bad : {"8080", "localhost:8080", "127.0.0.1:70000"}) {
        try {
            exam::HttpServer s(*f.core, QString::fromLatin1(bad));
            ADD_FAILURE() << bad;
        } catch (const exam::ExamError&) {
        }
    }
}

TEST(ExamCommand, HelpRefusalsAndACleanStop)
{
    const CliRun help = run_cli({QStringLiteral("exam"), QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith("usage:\n  zorvik exam WORKDB --results RESULTS [--listen ADDRESS:PORT]"));
    EXPECT_TRUE(help.err.isEmpty());

    ExamFixture f;
    const CliRun no_results = run_cli({QStringLiteral("exam"), f.work});
    EXPECT_EQ(no_results.status, 2);
    EXPECT_TRUE(no_results.err.startsWith("zorvik: exam needs --results RESULTS\n"));
    const CliRun missing = run_cli({QStringLiteral("exam"), f.dir.filePath(QStringLiteral("nope.sqlite3")),
                                    QStringLiteral("--results"), f.results});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(QString::fromUtf8(missing.err),
              QStringLiteral("zorvik: Робочу БД не знайдено: ") + f.dir.filePath(QStringLiteral("nope.sqlite3")) + u'\n');

    QProcess p;
    p.start(QStringLiteral(ZORVIK_CLI), {QStringLiteral("exam"), f.work, QStringLiteral("--results"), f.results,
                                         QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                         QStringLiteral("--code"), QStringLiteral("777000")});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray out;
    while (!out.contains("code: ") && p.waitForReadyRead(10000))
        out += p.readAllStandardOutput();
    static const QRegularExpression url(QStringLiteral("^http://127\\.0\\.0\\.1:(\\d+)/\ncode: 777000\n$"));
    const auto m = url.match(QString::fromUtf8(out));
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    {
        Client c(static_cast<quint16>(m.captured(1).toUInt()));
        const HttpReply joined =
            c.request("POST", "/api/join", R"({"name":"Гліб","group":"ФІ-1","code":"777000"})");
        EXPECT_EQ(c.request("POST", "/api/draw", R"({"card":0})", cookie_of(joined)).status, 200);
    }
    while (out.count('\n') < 4 && p.waitForReadyRead(10000))
        out += p.readAllStandardOutput();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(10000));
    out += p.readAllStandardOutput();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    static const QRegularExpression ticket(QStringLiteral("joined: Гліб \\(ФІ-1\\)\nticket [123]: Гліб \\(ФІ-1\\)\n$"));
    EXPECT_TRUE(ticket.match(QString::fromUtf8(out)).hasMatch()) << out.toStdString();
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.endsWith(QStringLiteral("Іспит зупинено; незавершених спроб: 1 (їх можна продовжити, запустивши "
                                            "іспит з тим самим файлом результатів).\n")))
        << err.toStdString();

    // Started again, it continues the same exam.
    f.code = QStringLiteral("777000");
    f.open();
    EXPECT_TRUE(f.core->continued());
    EXPECT_EQ(f.core->code(), QStringLiteral("777000"));
    ASSERT_EQ(f.core->snapshot().students.size(), 1);
    EXPECT_EQ(f.core->snapshot().students[0].state, exam::AttemptState::Answering);
}

}  // namespace
}  // namespace zorvik::test
