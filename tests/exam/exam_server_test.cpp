// The runner over real HTTP on a loopback port, and `zorvik exam` as a
// teacher starts and stops it.
#include "exam/exam_fixture.h"
#include "exam/server/http_server.h"
#include "support/fixtures.h"

#include <QProcess>
#include <SQLiteCpp/Database.h>
#include <cerrno>
#include <mutex>
#include <QRegularExpression>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace zorvik::test {
namespace {

// One parsed reply: status from the status line, head as everything before the blank line that
// ends the headers (without it), body as exactly Content-Length bytes. A reply whose head never
// arrived whole keeps status 0 and empty head and body.
struct HttpReply {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// A plain keep-alive client: one socket, requests one after another.
class Client {
public:
    // from: the client's own loopback address (all of 127.0.0.0/8 is this
    // machine), so one test can be several devices.
    explicit Client(quint16 port, const char* from = nullptr)
    {
        // One socket per Client, closed in the destructor; every request made through this object
        // goes over it, so later requests only get answers if the server keeps the connection
        // alive. SOCK_CLOEXEC closes it in any program the test process executes.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Every recv on this socket gives up after 10 s, so a server that never answers makes
        // read_reply return a status-0 reply and the test fails instead of hanging.
        timeval tv{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // A failed connect is only recorded here; connected() reports it.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { ::close(fd_); }
    bool connected() const { return connected_; }

    // Sends the bytes (as far as the server takes them) and reads one reply.
    HttpReply send(const QByteArray& request)
    {
        // Loops because one send may take only part of a large request, such as the 10 MiB join.
        // MSG_NOSIGNAL turns writing to a closed socket into an error return instead of a SIGPIPE
        // that would end the test run.
        qsizetype sent = 0;
        while (sent < request.size()) {
            const ssize_t n = ::send(fd_, request.constData() + sent, static_cast<size_t>(request.size() - sent),
                                     MSG_NOSIGNAL);
            if (n <= 0)
                break;  // a server that refused the rest closed its side
            sent += n;
        }
        // The reply is read even when the send stopped early, so a 413 the server wrote before
        // closing still reaches the test.
        return read_reply();
    }

    // Sends bytes without waiting for a reply.
    bool put(const QByteArray& bytes)
    {
        // A single send; true only if the kernel took every byte. Pairs with reply(), which
        // collects the answer later.
        return ::send(fd_, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL)
            == static_cast<ssize_t>(bytes.size());
    }
    // Reads the next reply from bytes already buffered or still to come.
    HttpReply reply() { return read_reply(); }
    // Sends a request a byte at a time, as slowly as a device holding the
    // connection open would, until the server closes it (true) or the
    // request is sent whole (false).
    bool trickle_until_closed(const QByteArray& request)
    {
        // The 200 ms timeout paces the trickle: each recv either times out, meaning the server is
        // still waiting, or reports a close. A request of over 4000 bytes at one byte per 200 ms
        // would take more than 800 s, so only a server deadline ends it. The shorter timeout stays
        // on the socket for later calls.
        timeval tv{0, 200'000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        for (char c : request) {
            // A send that fails means the server has already dropped the connection.
            if (::send(fd_, &c, 1, MSG_NOSIGNAL) != 1)
                return true;
            char got;
            const ssize_t n = ::recv(fd_, &got, 1, 0);
            // recv returning 0 is an orderly close; any error other than the timeout, such as
            // ECONNRESET, also counts. A timeout or a received byte lets the loop go on to the
            // next byte.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return true;
        }
        // Every byte went out and the connection is still open.
        return false;
    }
    // Whether the server closed the connection (waits for it, as long as the
    // receive time-out allows).
    bool closed_by_server()
    {
        // A received byte or a timeout gives false; only an orderly close (0) or a reset counts as
        // closed.
        char c;
        const ssize_t n = ::recv(fd_, &c, 1, 0);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

    // Builds a minimal HTTP/1.1 request with a fixed Host. The token goes in the zorvik_exam
    // cookie, the same cookie name cookie_of reads from replies.
    HttpReply request(const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
                      const QByteArray& token = {})
    {
        QByteArray r = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!token.isEmpty())
            r += "Cookie: zorvik_exam=" + token + "\r\n";
        // A POST always carries Content-Length, 0 when empty (as for /api/finish), so the server
        // knows no body follows; a GET without a body gets neither header.
        if (!body.isEmpty() || method == "POST")
            r += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        return send(r + "\r\n" + body);
    }

private:
    // buffer_ lives across calls, so bytes of a following reply that arrive in the same recv are
    // kept for the next call, as keep-alive needs.
    HttpReply read_reply()
    {
        HttpReply out;
        qsizetype end = -1;
        // Reads until the blank line that ends the headers; if the connection ends or times out
        // first, end stays -1 and an empty reply is returned.
        while ((end = buffer_.indexOf("\r\n\r\n")) < 0 && fill()) { }
        if (end < 0)
            return out;
        out.head = buffer_.left(end);
        buffer_.remove(0, end + 4);
        // The status is the three characters after "HTTP/1.1 ", so "HTTP/1.1 413 …" gives 413.
        out.status = out.head.mid(9, 3).toInt();
        // Case-insensitive. The header must follow a CRLF, which excludes the status line; with no
        // Content-Length the body is taken as empty, and chunked bodies are not decoded.
        static const QRegularExpression length(QStringLiteral("(?i)\r\ncontent-length: *(\\d+)"));
        const auto m = length.match(QString::fromLatin1(out.head));
        const qsizetype n = m.hasMatch() ? m.captured(1).toLongLong() : 0;
        // If the connection ends early the body is shorter than n.
        while (buffer_.size() < n && fill()) { }
        out.body = buffer_.left(n);
        buffer_.remove(0, n);
        return out;
    }
    // Appends one recv's worth (up to 64 KiB) to buffer_; false on close, error or timeout.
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

// Matches the whole Set-Cookie line with its exact attributes (Max-Age 43200 s is 12 hours), so
// any other Path, lifetime, HttpOnly or SameSite gives an empty token, and the tests asserting a
// token fail.
QByteArray cookie_of(const HttpReply& r)
{
    static const QRegularExpression cookie(
        QStringLiteral("\r\nSet-Cookie: zorvik_exam=([^;]+); Path=/; Max-Age=43200; HttpOnly; SameSite=Strict"));
    return cookie.match(QString::fromLatin1(r.head)).captured(1).toLatin1();
}

// Port 0 lets the system pick a free port; server.port() reports it, and urls() must list exactly
// the one URL built from it. All requests share one Client, so every reply also proves the
// connection stayed open.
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
    // One right answer out of two gives percent 50 and passed false in the finish reply.
    EXPECT_EQ(c.request("GET", "/api/tickets", {}, token).body, R"({"cards":3})");
    EXPECT_EQ(c.request("POST", "/api/draw", R"({"card":2})", token).status, 200);
    EXPECT_EQ(c.request("POST", "/api/answer", R"({"k":1,"variant":"2"})", token).body, R"({"chosen":"2","k":1})");
    // A variant that does not exist is refused with 400, and so is the unfinished JSON below,
    // without closing the connection.
    EXPECT_EQ(c.request("POST", "/api/answer", R"({"k":1,"variant":"9"})", token).status, 400);
    const HttpReply broken = c.request("POST", "/api/answer", "{\"k\":", token);
    EXPECT_EQ(broken.status, 400);
    EXPECT_EQ(broken.body, R"({"error":"Некоректний JSON."})");
    // Path traversal, raw or percent-encoded, gets 404, and the same connection still carries the
    // finish after it.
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
    // A name of 10 MiB. The server answers 413 before reading it all, and Client::send stops
    // writing once the server stops taking bytes.
    const QByteArray big = "{\"name\":\"" + QByteArray(10 * 1024 * 1024, 'a')
        + "\",\"group\":\"g\",\"code\":\"424242\"}";
    {
        Client c(server.port());
        const HttpReply r = c.request("POST", "/api/join", big);
        EXPECT_EQ(r.status, 413);
        EXPECT_EQ(r.body, R"({"error":"Запит завеликий."})");
    }
    {
        // Without a length given: cut off as it arrives.
        Client c(server.port());
        // Ten chunks of 0x1000 = 4096 bytes, 40960 bytes in all, with no Content-Length for the
        // server to judge by in advance; it still answers 413.
        QByteArray chunked = "POST /api/join HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (int i = 0; i < 10; ++i)
            chunked += "1000\r\n" + QByteArray(0x1000, 'b') + "\r\n";
        chunked += "0\r\n\r\n";
        EXPECT_EQ(c.send(chunked).status, 413);
    }
    // Neither refusal changed the results file.
    EXPECT_EQ(results_dump(f.results), before);
    // The server still serves.
    Client c(server.port());
    EXPECT_EQ(c.request("GET", "/style.css").status, 200);
}

// Keeps only AddressHeldBack events' text. The mutex guards lines between the event callback and
// taken(), which returns a copy for wait_for to poll.
struct Alarms {
    std::mutex mu;
    QStringList lines;
    void attach(exam::ExamCore& core)
    {
        core.set_event_callback([this](const exam::ExamEvent& e) {
            if (e.kind != exam::ExamEvent::Kind::AddressHeldBack)
                return;
            std::lock_guard lock(mu);
            lines << e.line();
        });
    }
    QStringList taken()
    {
        std::lock_guard lock(mu);
        return lines;
    }
};

TEST(ExamHttp, HostileRequestsAreRefusedAndChangeNothing)
{
    ExamFixture f;
    f.open();
    exam::HttpServer server(*f.core, QStringLiteral("127.0.0.1:0"));
    const QByteArray host = "127.0.0.1:" + QByteArray::number(server.port());
    const QByteArray join = R"({"name":"Віра","group":"КН-11","code":"424242"})";
    const auto post = [&](const QByteArray& headers) {
        return "POST /api/join HTTP/1.1\r\n" + headers + "Content-Type: application/json\r\nContent-Length: "
            + QByteArray::number(join.size()) + "\r\n\r\n" + join;
    };
    struct Case {
        const char* what;
        QByteArray request;
        int status;
        QByteArray body;
    };
    const QByteArray other_site = R"({"error":"Запит з іншого сайту відхилено."})";
    const Case cases[] = {
        {"another site's page posts", post("Host: " + host + "\r\nOrigin: http://evil.example\r\n"), 403, other_site},
        {"another port of this machine", post("Host: " + host + "\r\nOrigin: http://127.0.0.1:1\r\n"), 403, other_site},
        {"an opaque origin", post("Host: " + host + "\r\nOrigin: null\r\n"), 403, other_site},
        {"a secure page elsewhere", post("Host: " + host + "\r\nOrigin: https://" + host + "\r\n"), 403, other_site},
        {"no origin, another site's referrer", post("Host: " + host + "\r\nReferer: http://evil.example/page.html\r\n"),
         403, other_site},
        {"HTTP/1.1 without Host", "GET /api/state HTTP/1.1\r\n\r\n", 400,
         R"({"error":"Запит HTTP/1.1 без заголовка Host."})"},
        {"HTTP/1.1 POST without Host",
         "POST /api/join HTTP/1.1\r\nContent-Length: " + QByteArray::number(join.size()) + "\r\n\r\n" + join, 400,
         R"({"error":"Запит HTTP/1.1 без заголовка Host."})"},
    };
    // The dump taken before the refusals must equal the one after, so no refused request wrote
    // anything.
    const QString before = results_dump(f.results);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Client client(server.port());
        const HttpReply r = client.send(c.request);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
    }
    EXPECT_EQ(results_dump(f.results), before);

    // The page's own requests, and requests from no page at all, pass.
    const struct {
        const char* what;
        QByteArray headers;
    } honest[] = {
        {"the page itself", "Host: " + host + "\r\nOrigin: http://" + host + "\r\n"},
        {"the page by its referrer", "Host: " + host + "\r\nReferer: http://" + host + "/\r\n"},
        {"a script with no page", "Host: " + host + "\r\n"},
    };
    // A same-origin Origin, a same-origin Referer, or neither header all let the join through.
    for (const auto& h : honest) {
        SCOPED_TRACE(h.what);
        Client client(server.port());
        EXPECT_EQ(client.send(post(h.headers)).status, 200);
    }
    // HTTP/1.0 needs no Host and is served.
    Client old(server.port());
    EXPECT_EQ(old.send("GET /style.css HTTP/1.0\r\n\r\n").status, 200);
    // The three successful joins with the same name and group leave one student.
    EXPECT_EQ(f.core->snapshot().students.size(), 1);
}

TEST(ExamHttp, OneAddressHoldsOnlyAFewConnectionsAndTheTeacherIsTold)
{
    ExamFixture f;
    f.open();
    Alarms alarms;
    alarms.attach(*f.core);
    exam::ServerLimits limits;
    limits.per_address = 4;
    exam::HttpServer server(*f.core, QStringLiteral("127.0.0.1:0"), limits);
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<Client>(server.port(), "127.0.0.9"));
        ASSERT_EQ(held.back()->request("GET", "/style.css").status, 200);
    }
    // The fifth from the same address is closed at once.
    Client fifth(server.port(), "127.0.0.9");
    EXPECT_TRUE(fifth.closed_by_server());
    ASSERT_TRUE(wait_for([&] { return !alarms.taken().isEmpty(); }));
    EXPECT_EQ(
        alarms.taken(),
        QStringList({QStringLiteral("Адресу 127.0.0.9 притримано: з неї вже 4 з'єднань одночасно, нові відхиляються "
                                    "(пристрою студента вистачає кількох).")}));
    // Students on other addresses are served; the held ones still are too.
    for (const char* from : {"127.0.0.2", "127.0.0.3"}) {
        Client c(server.port(), from);
        EXPECT_EQ(c.request("GET", "/api/state").status, 401);
    }
    EXPECT_EQ(held[0]->request("GET", "/app.js").status, 200);
    // One closed, one more may come.
    held.pop_back();
    ASSERT_TRUE(wait_for([&] {
        Client again(server.port(), "127.0.0.9");
        return again.request("GET", "/style.css").status == 200;
    }));
}

TEST(ExamHttp, ARequestTooSlowToArriveIsClosedAndOthersAreServed)
{
    ExamFixture f;
    f.open();
    Alarms alarms;
    alarms.attach(*f.core);
    exam::ServerLimits limits;
    // With a 2000 ms deadline and one byte per 200 ms, the trickling header is cut off after about
    // ten bytes.
    limits.request_deadline_ms = 2000;
    exam::HttpServer server(*f.core, QStringLiteral("127.0.0.1:0"), limits);
    Client honest(server.port(), "127.0.0.8");
    EXPECT_EQ(honest.request("GET", "/style.css").status, 200);
    // A header sent a byte every 200 ms never arrives whole: the server
    // closes it at the deadline although it is never quiet.
    Client slow(server.port(), "127.0.0.7");
    EXPECT_TRUE(slow.trickle_until_closed("GET / HTTP/1.1\r\nHost: x\r\n" + QByteArray(4000, 'X')));
    ASSERT_TRUE(wait_for([&] { return !alarms.taken().isEmpty(); }));
    EXPECT_EQ(alarms.taken(),
              QStringList({QStringLiteral(
                  "Адресу 127.0.0.7 притримано: її запит не надійшов цілим за 2 с, з'єднання закрито.")}));
    // The honest device's idle connection is closed without a word; it
    // comes back on a new one.
    EXPECT_TRUE(honest.closed_by_server());
    Client again(server.port(), "127.0.0.8");
    EXPECT_EQ(again.request("GET", "/app.js").status, 200);
    EXPECT_EQ(alarms.taken().size(), 1);
}

TEST(ExamHttp, PagesAreReadWhileAnswersWaitForTheDisk)
{
    ExamFixture f;
    f.open();
    exam::HttpServer server(*f.core, QStringLiteral("127.0.0.1:0"));
    // Twelve students join and draw through the fixture, which does not go over HTTP; only the
    // answers and reads below use the server.
    constexpr int students = 12;
    QList<QByteArray> tokens;
    for (int i = 0; i < students; ++i) {
        tokens << f.join(QStringLiteral("Студент %1").arg(i));
        ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", tokens.last()).status, 200);
    }
    std::vector<std::unique_ptr<Client>> answering;
    {
        // Another program holds the file's write lock: every commit waits.
        SQLite::Database other(f.results.toStdString(), SQLite::OPEN_READWRITE);
        // "begin immediate" takes the file's write lock from a separate connection, so the
        // server's answer commits must wait until the rollback below.
        other.exec("begin immediate");
        for (int i = 0; i < students; ++i) {
            answering.push_back(std::make_unique<Client>(server.port()));
            const QByteArray body = R"({"k":1,"variant":"2"})";
            // put sends without waiting, since no answer can be committed while the lock is held.
            ASSERT_TRUE(answering.back()->put("POST /api/answer HTTP/1.1\r\nHost: x\r\nCookie: zorvik_exam=" + tokens[i]
                                              + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                                              + body));
        }
        // Meanwhile every student's page and state are read, on connections
        // of every server thread.
        for (int i = 0; i < students; ++i) {
            // Fresh connections, so reads land wherever the server puts new connections; each must
            // get 200 while twelve answers are still waiting to be written.
            Client reader(server.port());
            EXPECT_EQ(reader.request("GET", "/api/question/1", {}, tokens[i]).status, 200);
            EXPECT_EQ(reader.request("GET", "/api/state", {}, tokens[i]).status, 200);
        }
        // Releasing the lock lets the waiting commits proceed; each held connection then gets its
        // answer.
        other.exec("rollback");
    }
    for (auto& c : answering)
        EXPECT_EQ(c->reply().body, R"({"chosen":"2","k":1})");
    // Destroying the core first, so the count is read from the file alone.
    f.core.reset();
    SQLite::Database db(f.results.toStdString(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("select count(*) from answers").getInt(), students);
}

TEST(ExamHttp, AnAddressInUseIsNamed)
{
    ExamFixture f;
    f.open();
    // Binding a port already in use throws ExamError whose text names the address and gives the
    // system's error message.
    exam::HttpServer first(*f.core, QStringLiteral("127.0.0.1:0"));
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(first.port());
    try {
        exam::HttpServer second(*f.core, listen);
        ADD_FAILURE() << "listened twice";
    } catch (const exam::ExamError& e) {
        EXPECT_EQ(e.text(),
                  QStringLiteral("Не виходить слухати ") + listen + QStringLiteral(": Address already in use"));
    }
    // A bare port, a host name and a port above 65535 each throw.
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
    // --help exits 0 with usage on stdout and nothing on stderr; a missing --results exits 2; a
    // work database that does not exist exits 1 with a message naming the path.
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
              QStringLiteral("zorvik: Робочу БД не знайдено: ") + f.dir.filePath(QStringLiteral("nope.sqlite3"))
                  + u'\n');

    QProcess p;
    p.start(QStringLiteral(ZORVIK_CLI),
            {QStringLiteral("exam"), f.work, QStringLiteral("--results"), f.results, QStringLiteral("--listen"),
             QStringLiteral("127.0.0.1:0"), QStringLiteral("--code"), QStringLiteral("777000")});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray out;
    // Reads stdout until the code line appears or 10 s pass without output; the regex then demands
    // exactly the URL line and the code line, nothing more.
    while (!out.contains("code: ") && p.waitForReadyRead(10000))
        out += p.readAllStandardOutput();
    static const QRegularExpression url(QStringLiteral("^http://127\\.0\\.0\\.1:(\\d+)/\ncode: 777000\n$"));
    const auto m = url.match(QString::fromUtf8(out));
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    {
        Client c(static_cast<quint16>(m.captured(1).toUInt()));
        const HttpReply joined = c.request("POST", "/api/join", R"({"name":"Гліб","group":"ФІ-1","code":"777000"})");
        EXPECT_EQ(c.request("POST", "/api/draw", R"({"card":0})", cookie_of(joined)).status, 200);
    }
    // Waits for four lines: URL, code, then the join and the ticket draw made over HTTP.
    while (out.count('\n') < 4 && p.waitForReadyRead(10000))
        out += p.readAllStandardOutput();
    // terminate() sends SIGTERM; normal exit with code 0 means the runner handles it and stops on
    // its own.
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
    // Opening the same work and results files with the same code continues the stopped exam: one
    // student, still answering.
    f.open();
    EXPECT_TRUE(f.core->continued());
    EXPECT_EQ(f.core->code(), QStringLiteral("777000"));
    ASSERT_EQ(f.core->snapshot().students.size(), 1);
    EXPECT_EQ(f.core->snapshot().students[0].state, exam::AttemptState::Answering);
}

}  // namespace
}  // namespace zorvik::test
