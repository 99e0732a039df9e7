// A classroom of simulated students against a running examination runner on
// this machine: each joins, draws a card and then answers one question every
// INTERVAL seconds over a keep-alive connection, as a student clicking through
// a ticket would. Readers only read their question pages, and a hostile
// device may hold many slow connections from one address beside them. It
// reports the answer and read latency (p50, p99, max) and every request that
// failed. Used by scripts/bench and the kill test, never as a figure in a
// test.
//
// libcurl's multi interface keeps every student's connection in one thread,
// so the generator's own scheduling does not compete with the server for the
// machine's cores more than a browser would.

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <arpa/inet.h>
#include <cerrno>
#include <curl/curl.h>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <queue>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// SIGINT or SIGTERM ends the run early, with its report: the kill test stops
// the class when its kills are done.
volatile std::sig_atomic_t stop_requested = 0;
// Only sets the flag. The main loop checks it on every turn and pulls the end time forward, so
// requests already in flight still finish and the report still prints.
void request_stop(int)
{
    stop_requested = 1;
}

// Upper bound for both --students and --readers. The range error message quotes it.
constexpr int max_students = 2000;
// Upper bound for --seconds, which is measured in seconds. The range error message quotes it.
constexpr double max_seconds = 3600;

// Printed on stdout for --help and on stderr after any parse error.
const char usage[] = "usage: zorvik-exam-load --port PORT --code CODE [--host 127.0.0.1] [--students 300]\n"
                     "                        [--interval 2] [--seconds 30] [--name PREFIX] [--group GROUP]\n"
                     "                        [--ack-log FILE] [--ride-out-outages] [--seed N]\n"
                     "                        [--readers N] [--slow N] [--slow-from ADDRESS]\n"
                     "Simulated students against an examination runner on this machine (loopback only).\n"
                     "Each joins, draws a card and answers one question every INTERVAL seconds for\n"
                     "SECONDS seconds. Prints the answer latency and the failed requests; exits 1 when\n"
                     "a request failed.\n"
                     "  --ack-log FILE        appends one line per answer the server acknowledged:\n"
                     "                        answer<TAB>name<TAB>group<TAB>k<TAB>variant (and draw lines)\n"
                     "  --ride-out-outages    a refused or broken connection is not a failure: the\n"
                     "                        student waits, joins again with its cookie and goes on\n"
                     "  --readers N           N more students who only read their question pages,\n"
                     "                        one every INTERVAL seconds\n"
                     "  --slow N              a hostile device beside the class: N connections from\n"
                     "                        one address (--slow-from, 127.0.0.1 by default), each\n"
                     "                        sending its request one byte every 4 s, reopened\n"
                     "                        whenever the server closes one\n";

// The defaults here hold unless parse() overrides them. A port of 0 or an empty code means the
// option was not given, and parse() rejects both.
struct Options {
    QString host = QStringLiteral("127.0.0.1");
    int port = 0;
    QString code;
    int students = 300;
    double interval = 2.0;
    double seconds = 30.0;
    QString name = QStringLiteral("Студент");
    QString group = QStringLiteral("Навантаження");
    QString ack_log;
    bool ride_out = false;
    // Seeds the one generator that picks both cards and answer variants. A seed repeats the same
    // choices only while replies come back in the same order, because every student draws from the
    // shared generator.
    unsigned seed = 1;
    int readers = 0;
    int slow = 0;
    QString slow_from = QStringLiteral("127.0.0.1");
};

// The request in flight, which done() uses to decide how to read the reply. pause means nothing is
// in flight. step_name() indexes its table by this order, so a new step must go in both places at
// the same position.
enum class Step { join, tickets, draw, question, answer, pause };
// Where a student stands between requests.
enum class Phase { join, draw, answering };

// One per simulated student or reader. Run owns it through unique_ptr, so its address stays fixed
// while curl holds it as write data and as the private pointer.
struct Student {
    int index = 0;
    QString name;
    // Reused for every request, so the student's cookie store and keep-alive connection last the
    // whole run.
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    QByteArray source;    // the student's own loopback address, see main()
    QByteArray body;      // the request body; curl reads it in place
    QByteArray response;  // the reply being received
    Step step = Step::pause;
    Phase phase = Phase::join;
    // Set once the draw is confirmed, either by the draw reply or by a join reply whose state is
    // "answer". After a rejoin it decides whether the student draws again.
    bool drawn = false;
    // Card count from /api/tickets. The drawn card index lies in [0, cards).
    int cards = 0;
    // Question count from the draw or question reply. While it is 0, k stays at 1.
    int total = 0;
    // One-based question number. It cycles 1..total.
    int k = 1;
    bool reader = false;         // reads its pages, never answers
    QJsonValue variant;          // the answer being sent
    // Slot k-1 holds the variants of question k. A missing or empty slot means the question has
    // not been asked since the last join.
    QList<QJsonArray> variants;  // per question, once asked
    // Taken just before the handle goes to curl, so latency includes connecting and queueing
    // inside curl.
    Clock::time_point sent;
};

// All state of the run. Only the main thread touches it; SlowDevice works on its own copy of the
// options.
struct Run {
    Options o;
    CURLM* multi = nullptr;
    std::vector<std::unique_ptr<Student>> students;
    // (due, student index) of students waiting for their next step
    std::priority_queue<std::pair<Clock::time_point, int>, std::vector<std::pair<Clock::time_point, int>>,
                        std::greater<>>
        due;
    // Latency in milliseconds of each answer the server acknowledged with 200.
    std::vector<double> answer_ms;
    // Latency of each successful question page, including the pages that students fetch before
    // answering.
    std::vector<double> read_ms;
    // Holds at most the first 20 descriptions, while failed counts every failure.
    QStringList failures;
    long failed = 0;
    // Transport failures ridden out under --ride-out-outages. These are not counted in failed.
    long outages = 0;
    long requests = 0;
    FILE* ack = nullptr;
    // After stop no new request starts. The loop may still run up to 15 s past it for replies in
    // flight.
    Clock::time_point start, stop;
    std::mt19937 rng;
};

// curl write callback that appends each chunk to the student's reply. Returning the full size
// tells curl every byte was taken; any other value would abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* user)
{
    static_cast<Student*>(user)->response.append(data, qsizetype(size * n));
    return size * n;
}

QString base_url(const Options& o)
{
    const QHostAddress a(o.host);
    const QString host = a.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + o.host + u']' : o.host;
    return QStringLiteral("http://%1:%2").arg(host).arg(o.port);
}

// Sets up the student's handle for one request and adds it to the multi handle. The reply is
// handled in done() once curl reports the transfer finished. s.body must stay unchanged until
// then; the next send happens only from done() or a later resume().
void send(Run& r, Student& s, Step step, const QString& path, const QJsonObject* body)
{
    s.step = step;
    s.response.clear();
    // The URL buffer is local. This works because libcurl copies string options passed to
    // curl_easy_setopt.
    const QByteArray url = (base_url(r.o) + path).toUtf8();
    curl_easy_setopt(s.easy, CURLOPT_URL, url.constData());
    if (body) {
        s.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        curl_easy_setopt(s.easy, CURLOPT_POST, 1L);
        curl_easy_setopt(s.easy, CURLOPT_POSTFIELDS, s.body.constData());
        curl_easy_setopt(s.easy, CURLOPT_POSTFIELDSIZE, long(s.body.size()));
    } else {
        // Switches the reused handle back from the POST that an earlier request may have set.
        curl_easy_setopt(s.easy, CURLOPT_HTTPGET, 1L);
    }
    s.sent = Clock::now();
    ++r.requests;
    curl_multi_add_handle(r.multi, s.easy);
}

// Marks the student idle and queues it. The main loop calls resume() once the time comes.
void later(Run& r, Student& s, Clock::time_point when)
{
    s.step = Step::pause;
    r.due.emplace(when, s.index);
}

const char* step_name(Step s)
{
    static const char* names[] = {"join", "tickets", "draw", "question", "answer", "pause"};
    return names[int(s)];
}

// Records an HTTP-level failure with the status and up to 200 bytes of the reply body. The
// 20-entry cap keeps stderr short.
void fail(Run& r, Student& s, long status)
{
    ++r.failed;
    if (r.failures.size() < 20)
        r.failures << QStringLiteral("%1 %2: %3 %4")
                          .arg(s.name, QLatin1String(step_name(s.step)))
                          .arg(status)
                          .arg(QString::fromUtf8(s.response.left(200)));
}

// The student's next request once a pause ends.
void resume(Run& r, Student& s)
{
    // A student past the end is simply not queued again. Once nothing is in flight, the main loop
    // can stop.
    if (Clock::now() >= r.stop)
        return;
    switch (s.phase) {
    case Phase::join: {
        QJsonObject join{{"name", s.name}, {"group", r.o.group}, {"code", r.o.code}};
        send(r, s, Step::join, QStringLiteral("/api/join"), &join);
        return;
    }
    case Phase::draw:
        send(r, s, Step::tickets, QStringLiteral("/api/tickets"), nullptr);
        return;
    case Phase::answering:
        break;
    }
    // The question is asked once to learn its variants, then answered; a
    // reader asks for its pages one after another.
    if (s.reader || s.variants.size() < s.k || s.variants[s.k - 1].isEmpty()) {
        send(r, s, Step::question, QStringLiteral("/api/question/%1").arg(s.k), nullptr);
        return;
    }
    const QJsonArray& v = s.variants[s.k - 1];
    // v is never empty, because the question step stores only non-empty arrays.
    s.variant = v[int(r.rng() % unsigned(v.size()))];
    QJsonObject answer{{"k", s.k}, {"variant", s.variant}};
    send(r, s, Step::answer, QStringLiteral("/api/answer"), &answer);
}

// Strings pass through as-is. Any other value is serialised as compact JSON by wrapping it in an
// array and stripping the brackets, because a QJsonDocument needs an array or object. For example,
// 3 gives 3 and [1,2] gives [1,2].
QString text(const QJsonValue& v)
{
    return v.isString()
        ? v.toString()
        : QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
}

// Flushes after each line, so a run killed midway still leaves every acknowledged line in the
// file.
void log_ack(Run& r, const QString& line)
{
    if (!r.ack)
        return;
    const QByteArray b = line.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), r.ack);
    std::fflush(r.ack);
}

// A reply arrived (or the connection failed): the student's next step.
void done(Run& r, Student& s, CURLcode result)
{
    long status = 0;
    curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &status);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - s.sent).count();
    // For example, an interval of 2 gives now plus 2000 ms.
    const auto next_tick = Clock::now() + std::chrono::milliseconds(qint64(r.o.interval * 1000));

    if (result != CURLE_OK) {
        if (r.o.ride_out) {
            // The server is down for a moment: come back with the cookie
            // and pick the attempt up where it was.
            ++r.outages;
            // The next resume() joins again. The handle keeps its cookie store, so the server can
            // match the student to its attempt.
            s.phase = Phase::join;
            later(r, s, Clock::now() + std::chrono::milliseconds(200));
            return;
        }
        ++r.failed;
        if (r.failures.size() < 20)
            r.failures << QStringLiteral("%1 %2: %3")
                              .arg(s.name, QLatin1String(step_name(s.step)),
                                   QString::fromUtf8(curl_easy_strerror(result)));
        // The phase is unchanged, so the next resume() repeats that phase's request. While
        // answering, it repeats the question or answer for the same k.
        later(r, s, next_tick);
        return;
    }
    // A body that is not a JSON object yields an empty object, so every value read from it comes
    // out as its default.
    const QJsonObject reply = QJsonDocument::fromJson(s.response).object();
    switch (s.step) {
    case Step::join:
        if (status != 200) {
            fail(r, s, status);
            later(r, s, next_tick);
            return;
        }
        // Cleared so that every question is fetched again after a rejoin.
        s.variants.clear();
        // A draw the server committed but whose reply was lost to an outage:
        // the attempt already has its ticket.
        if (reply.value(QStringLiteral("state")).toString() == QLatin1String("answer"))
            s.drawn = true;
        s.phase = s.drawn ? Phase::answering : Phase::draw;
        // Goes on at once: the join itself is the click that starts the attempt.
        later(r, s, Clock::now());
        return;
    case Step::tickets:
        s.cards = reply.value(QStringLiteral("cards")).toInt();
        // A positive card count is required, since the card index is taken modulo it.
        if (status != 200 || s.cards <= 0) {
            fail(r, s, status);
            later(r, s, next_tick);
            return;
        }
        {
            // Sends the draw straight away, with no pause, as a click on the card list just shown.
            QJsonObject draw{{"card", int(r.rng() % unsigned(s.cards))}};
            send(r, s, Step::draw, QStringLiteral("/api/draw"), &draw);
        }
        return;
    case Step::draw:
        if (status != 200) {
            fail(r, s, status);
            later(r, s, next_tick);
            return;
        }
        s.drawn = true;
        s.phase = Phase::answering;
        s.total = reply.value(QStringLiteral("total")).toInt();
        // The draw line carries name, group, ticket and seconds_left. toVariant().toString()
        // prints the numbers as text.
        log_ack(r,
                QStringLiteral("draw\t%1\t%2\t%3\t%4")
                    .arg(s.name, r.o.group, reply.value(QStringLiteral("ticket")).toVariant().toString(),
                         reply.value(QStringLiteral("seconds_left")).toVariant().toString()));
        // The first question waits one full interval after the draw.
        later(r, s, next_tick);
        return;
    case Step::question: {
        const QJsonArray v = reply.value(QStringLiteral("variants")).toArray();
        if (status != 200 || v.isEmpty()) {
            fail(r, s, status);
            later(r, s, next_tick);
            return;
        }
        // Counted for readers and students alike, whenever the page came back with variants.
        r.read_ms.push_back(ms);
        if (s.reader) {
            // Keeps the earlier total if the reply carries none.
            s.total = reply.value(QStringLiteral("total")).toInt(s.total);
            // Wraps around the ticket. With total 5, k=5 becomes 1 and k=2 becomes 3.
            s.k = s.total > 0 ? s.k % s.total + 1 : 1;
            later(r, s, next_tick);
            return;
        }
        s.total = reply.value(QStringLiteral("total")).toInt(s.total);
        // Pads the list so that slot k-1 exists.
        while (s.variants.size() < s.k)
            s.variants.append(QJsonArray());
        s.variants[s.k - 1] = v;
        // The slot is now filled, so resume() sends the answer rather than asking again.
        resume(r, s);  // the answer follows at once, as a click on the page just shown
        return;
    }
    case Step::answer:
        if (status != 200) {
            fail(r, s, status);
        } else {
            r.answer_ms.push_back(ms);
            log_ack(r, QStringLiteral("answer\t%1\t%2\t%3\t%4").arg(s.name, r.o.group).arg(s.k).arg(text(s.variant)));
        }
        // k advances even after a rejected answer, so that answer is not retried.
        s.k = s.total > 0 ? s.k % s.total + 1 : 1;
        later(r, s, next_tick);
        return;
    case Step::pause:
        // No request was in flight, so there is nothing to handle.
        return;
    }
}

// Takes the vector by value, so sorting leaves the caller's copy untouched. It picks the nearest
// rank by rounding. With 200 values, p 0.99 gives index 197 and p 0.5 gives index 100. A single
// value is always the result.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

// args[0] is the program name and is skipped. Each valued option consumes the next argument, and
// its range is checked right after its branch.
bool parse(const QStringList& args, Options& o, QString& error)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Advances i past the value, so the loop does not read the value as an option.
        auto value = [&](QString& out) {
            if (i + 1 >= args.size()) {
                error = a + QStringLiteral(" needs a value");
                return false;
            }
            out = args[++i];
            return true;
        };
        QString v;
        bool ok = true;
        if (a == QLatin1String("--host")) {
            if (!value(o.host))
                return false;
        } else if (a == QLatin1String("--port")) {
            if (!value(v))
                return false;
            o.port = v.toInt(&ok);
            ok = ok && o.port > 0 && o.port < 65536;
        } else if (a == QLatin1String("--code")) {
            if (!value(o.code))
                return false;
        } else if (a == QLatin1String("--students")) {
            if (!value(v))
                return false;
            o.students = v.toInt(&ok);
            ok = ok && o.students > 0 && o.students <= max_students;
        } else if (a == QLatin1String("--interval")) {
            if (!value(v))
                return false;
            o.interval = v.toDouble(&ok);
            ok = ok && o.interval >= 0.01 && o.interval <= 60;
        } else if (a == QLatin1String("--seconds")) {
            if (!value(v))
                return false;
            o.seconds = v.toDouble(&ok);
            ok = ok && o.seconds > 0 && o.seconds <= max_seconds;
        } else if (a == QLatin1String("--name")) {
            if (!value(o.name))
                return false;
        } else if (a == QLatin1String("--group")) {
            if (!value(o.group))
                return false;
        } else if (a == QLatin1String("--ack-log")) {
            if (!value(o.ack_log))
                return false;
        } else if (a == QLatin1String("--seed")) {
            if (!value(v))
                return false;
            // Any unsigned number is accepted.
            o.seed = v.toUInt(&ok);
        } else if (a == QLatin1String("--readers")) {
            if (!value(v))
                return false;
            o.readers = v.toInt(&ok);
            ok = ok && o.readers >= 0 && o.readers <= max_students;
        } else if (a == QLatin1String("--slow")) {
            if (!value(v))
                return false;
            o.slow = v.toInt(&ok);
            ok = ok && o.slow >= 0 && o.slow <= 10000;
        } else if (a == QLatin1String("--slow-from")) {
            if (!value(o.slow_from))
                return false;
            const QHostAddress from(o.slow_from);
            // Must be IPv4 loopback, because SlowDevice binds an AF_INET socket to it.
            ok = from.protocol() == QAbstractSocket::IPv4Protocol && from.isLoopback();
        } else if (a == QLatin1String("--ride-out-outages")) {
            o.ride_out = true;
        } else {
            error = QStringLiteral("unknown argument ") + a;
            return false;
        }
        if (!ok) {
            error = QStringLiteral("%1 %2 is out of range (students 1..%3, interval 0.01..60, seconds up to %4)")
                        .arg(a, v)
                        .arg(max_students)
                        .arg(max_seconds);
            return false;
        }
    }
    // Port and code are the two options without a usable default.
    if (o.port == 0 || o.code.isEmpty()) {
        error = QStringLiteral("--port and --code are needed");
        return false;
    }
    // The generator is a load on this machine only, never on a network.
    const QHostAddress host(o.host);
    // isNull() catches text that is not an address literal, so a name such as localhost is refused
    // as well.
    if (host.isNull() || !host.isLoopback()) {
        error = QStringLiteral("--host must be a loopback address (127.0.0.1 or ::1), not ") + o.host;
        return false;
    }
    return true;
}

// The hostile device: its connections send a request's bytes one every 4 s,
// so none ever arrives whole; whatever the server closes is opened again.
// Returns how many were open at the end.
struct SlowDevice {
    Options o;
    std::atomic<bool> stop{false};
    std::atomic<long> opened{0};
    std::atomic<long> open_at_end{0};
    std::thread thread;

    // The socket is non-blocking, so connect returns EINPROGRESS and the loop never waits on it.
    // Binding to slow_from makes every connection come from that one address.
    int connect_one() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return -1;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, o.slow_from.toLatin1().constData(), &local.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(o.port));
        ::inet_pton(AF_INET, o.host.toLatin1().constData(), &to.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    void run()
    {
        static const QByteArray request = "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: " + QByteArray(100000, 'a');
        struct C {
            int fd = -1;
            qsizetype sent = 0;
        };
        // Every slot starts at -1, so the first pass opens all N connections.
        std::vector<C> conns(size_t(o.slow));
        while (!stop) {
            for (C& c : conns) {
                if (c.fd >= 0) {
                    char b;
                    // A zero-byte read means the server closed the connection. Errors other than
                    // would-block or not-yet-connected mean it was reset.
                    const ssize_t n = ::recv(c.fd, &b, 1, MSG_DONTWAIT);
                    const bool closed = n == 0
                        || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN);
                    // Sends one byte per connection on each pass. Passes are about 4 s apart (40
                    // steps of 100 ms).
                    if (!closed
                        && ::send(c.fd, request.constData() + c.sent % request.size(), 1, MSG_NOSIGNAL | MSG_DONTWAIT)
                            == 1) {
                        ++c.sent;
                        continue;
                    }
                    // The byte could not go because the socket is full or still connecting. The
                    // connection is kept for the next pass.
                    if (!closed && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN))
                        continue;  // still connecting
                    ::close(c.fd);
                    c.fd = -1;
                }
                // Also reached for an empty slot or a connect that failed last pass, so lost
                // connections are reopened every pass.
                c.fd = connect_one();
                c.sent = 0;
                if (c.fd >= 0)
                    ++opened;
            }
            // Sleeps in 100 ms steps, so a stop is seen within about 100 ms.
            for (int i = 0; i < 40 && !stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Counts the connections the server still held open when the run ended, using the same
        // closed test as the loop.
        long open = 0;
        for (C& c : conns) {
            if (c.fd < 0)
                continue;
            char b;
            const ssize_t n = ::recv(c.fd, &b, 1, MSG_DONTWAIT);
            if (!(n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)))
                ++open;
            ::close(c.fd);
        }
        open_at_end = open;
    }
};

}  // namespace

// Exits with 2 for bad arguments, 1 for a failed run, and 0 for a run that succeeded.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        std::fputs(usage, stdout);
        return 0;
    }
    Run r;
    QString error;
    if (!parse(args, r.o, error)) {
        std::fprintf(stderr, "zorvik-exam-load: %s\n%s", qPrintable(error), usage);
        return 2;
    }
    if (!r.o.ack_log.isEmpty()) {
        r.ack = std::fopen(QFile::encodeName(r.o.ack_log).constData(), "a");
        if (!r.ack) {
            std::fprintf(stderr, "zorvik-exam-load: cannot write %s\n", qPrintable(r.o.ack_log));
            return 2;
        }
    }
    r.rng.seed(r.o.seed);
    // A thousand slow connections and a class of students need more than the
    // usual 1,024 descriptors.
    rlimit files{};
    // Raises the soft limit to the hard one. If the limit cannot be raised, the run goes on with
    // what it has.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    SlowDevice slow;
    // The thread works on this copy, so it shares no options with the main loop.
    slow.o = r.o;
    if (r.o.slow > 0) {
        // Captures by reference. slow lives until it is joined near the end of main.
        slow.thread = std::thread([&] { slow.run(); });
        // The hostile device is in place before the class arrives.
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    r.multi = curl_multi_init();
    // Room for every student's connection, so none is closed and reopened.
    curl_multi_setopt(r.multi, CURLMOPT_MAXCONNECTS, long(r.o.students + r.o.readers + 16));

    r.start = Clock::now();
    // For example, --seconds 30 gives start plus 30000 ms.
    r.stop = r.start + std::chrono::milliseconds(qint64(r.o.seconds * 1000));
    const int everyone = r.o.students + r.o.readers;
    for (int i = 0; i < everyone; ++i) {
        auto s = std::make_unique<Student>();
        s->index = i;
        // Readers take the indices after the students, and their numbering starts again at 001.
        s->reader = i >= r.o.students;
        s->name = s->reader ? QStringLiteral("Читач %1").arg(i - r.o.students + 1, 3, 10, QLatin1Char('0'))
                            : QStringLiteral("%1 %2").arg(r.o.name).arg(i + 1, 3, 10, QLatin1Char('0'));
        s->easy = curl_easy_init();
        s->headers = curl_slist_append(nullptr, "Content-Type: application/json");
        // The empty Expect header keeps curl from sending Expect: 100-continue and waiting before
        // a POST body.
        s->headers = curl_slist_append(s->headers, "Expect:");
        curl_easy_setopt(s->easy, CURLOPT_HTTPHEADER, s->headers);
        // The cookie set by the join rides on later requests, and on a rejoin after an outage.
        curl_easy_setopt(s->easy, CURLOPT_COOKIEFILE, "");  // this student's own cookie store
        curl_easy_setopt(s->easy, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(s->easy, CURLOPT_WRITEDATA, s.get());
        // Lets the main loop map a finished handle back to its student.
        curl_easy_setopt(s->easy, CURLOPT_PRIVATE, s.get());
        // A stalled request ends after 10 s (5 s to connect) as a transport failure.
        curl_easy_setopt(s->easy, CURLOPT_TIMEOUT_MS, 10000L);
        curl_easy_setopt(s->easy, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
        // Keeps proxy environment variables from routing loopback requests.
        curl_easy_setopt(s->easy, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(s->easy, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(s->easy, CURLOPT_TCP_KEEPALIVE, 1L);
        // A source address of its own per student (all of 127.0.0.0/8 is this
        // machine): curl then never hands one student's connection to
        // another, so each keeps its own keep-alive connection as a browser
        // does, and the server sees a class of addresses rather than one.
        if (QHostAddress(r.o.host).protocol() == QAbstractSocket::IPv4Protocol) {
            s->source = QStringLiteral("host!127.1.%1.%2").arg(i / 250).arg(i % 250 + 1).toLatin1();
            curl_easy_setopt(s->easy, CURLOPT_INTERFACE, s->source.constData());
        }
        // Spread the class over one interval, as students do not click in step.
        r.due.emplace(r.start + std::chrono::microseconds(qint64(r.o.interval * 1e6 * i / everyone)), i);
        r.students.push_back(std::move(s));
    }

    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    int running = 0;
    for (;;) {
        // Pulling stop forward makes resume() start nothing new. Requests in flight still finish.
        if (stop_requested && r.stop > Clock::now())
            r.stop = Clock::now();
        const auto now = Clock::now();
        // Starts every student whose time has come, earliest first.
        while (!r.due.empty() && r.due.top().first <= now) {
            Student& s = *r.students[size_t(r.due.top().second)];
            r.due.pop();
            resume(r, s);
        }
        // Drives all transfers and moves the finished ones onto the message queue.
        curl_multi_perform(r.multi, &running);
        while (CURLMsg* m = curl_multi_info_read(r.multi, &running)) {
            if (m->msg != CURLMSG_DONE)
                continue;
            Student* s = nullptr;
            curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&s));
            const CURLcode result = m->data.result;
            // The handle is removed before done(), since done() may add it again through send().
            // An easy handle can belong to the multi handle only once at a time.
            curl_multi_remove_handle(r.multi, m->easy_handle);
            done(r, *s, result);
        }
        // Starts the requests that done() has just added.
        curl_multi_perform(r.multi, &running);
        const auto after = Clock::now();
        if (after >= r.stop && running == 0)
            break;
        if (after >= r.stop + std::chrono::seconds(15))  // a request that never ends is a failure
            break;
        // The wait is at most 100 ms, so the stop flag is seen quickly. It is shorter when the
        // next student is due sooner.
        int wait_ms = 100;
        if (!r.due.empty())
            wait_ms = int(std::clamp<qint64>(
                std::chrono::duration_cast<std::chrono::milliseconds>(r.due.top().first - after).count(), 0, 100));
        // Wakes early on socket activity.
        curl_multi_poll(r.multi, nullptr, 0, wait_ms, nullptr);
    }
    // Each request still in flight counts as one failure.
    if (running > 0) {
        r.failed += running;
        r.failures << QStringLiteral("%1 requests had no reply 15 s after the end").arg(running);
    }
    for (auto& s : r.students) {
        curl_multi_remove_handle(r.multi, s->easy);
        curl_easy_cleanup(s->easy);
        curl_slist_free_all(s->headers);
    }
    curl_multi_cleanup(r.multi);
    curl_global_cleanup();
    if (r.ack)
        std::fclose(r.ack);

    // The device is stopped only after the class, so its connections stay in place for the whole
    // run and its final count is taken at the end.
    if (slow.thread.joinable()) {
        slow.stop = true;
        slow.thread.join();
    }
    for (const QString& f : r.failures)
        std::fprintf(stderr, "failed: %s\n", qPrintable(f));
    // A run with no answers reports 0 for every answer figure.
    std::printf(
        "students %d, requests %ld, answers %zu, p50 %.2f ms, p99 %.2f ms, max %.2f ms, failed %ld, outages ridden out "
        "%ld\n",
        r.o.students, r.requests, r.answer_ms.size(), percentile(r.answer_ms, 0.5), percentile(r.answer_ms, 0.99),
        r.answer_ms.empty() ? 0.0 : *std::max_element(r.answer_ms.begin(), r.answer_ms.end()), r.failed, r.outages);
    // Read figures apart, worded so a reader of the line above finds one p50.
    std::printf("reads %zu, median %.2f ms, 99th percentile %.2f ms, max %.2f ms\n", r.read_ms.size(),
                percentile(r.read_ms, 0.5), percentile(r.read_ms, 0.99),
                r.read_ms.empty() ? 0.0 : *std::max_element(r.read_ms.begin(), r.read_ms.end()));
    if (r.o.slow > 0)
        std::printf("slow connections: %ld opened from %s, %ld of %d open at the end\n", long(slow.opened),
                    qPrintable(r.o.slow_from), long(slow.open_at_end), r.o.slow);
    // Exits with 0 only when nothing failed and at least one answer was acknowledged, so a run of
    // readers alone exits with 1.
    return r.failed == 0 && !r.answer_ms.empty() ? 0 : 1;
}
