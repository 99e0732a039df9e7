/*
 * Runs the exam's HTTP API on libmicrohttpd with a listening socket it binds itself and a pool of
 * epoll threads. GET requests are answered on the pool thread. POST requests are suspended and
 * queued to writer threads, which compute the reply and resume the connection so the pool thread
 * can send it. Connection notifications keep a per-address count that on_accept uses to refuse
 * floods. A sweeper thread shuts down connections whose request drags past the deadline and calls
 * core.sweep about once a second. The constructor opens the socket before starting the daemon, and
 * stop() ends the sweeper, drains the writers, then stops the daemon.
 */
#include "exam/server/http_server.h"

#include "exam/logic/exam_api.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <ifaddrs.h>
#include <map>
#include <microhttpd.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <set>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zorvik::exam {

namespace {

// Four epoll threads read and send; the writers wait for the disk instead of
// them. Writers: enough for every answer that can be on its way at once in a
// class of several hundred, each one blocked only until its shared commit.
constexpr unsigned pool_threads = 4;
// Also the upper bound on replies being computed at once; further POSTs wait in the queue.
constexpr unsigned writer_threads = 32;
// hold_back names a given address to the teacher at most once per this many milliseconds.
constexpr qint64 report_every_ms = 60'000;

// Steady clock, so a change of the wall clock cannot shorten or stretch a deadline.
qint64 now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One connection as the server keeps it: whose it is, and since when its
// next request has been arriving (0 while one is being answered).
struct Conn {
    // Copied once at connection start, so the count in per_address can be lowered at close without
    // asking the library again.
    QString address;
    // Kept so the sweeper can shut the socket down; -1 when the library did not report one, and
    // the sweeper skips it.
    int fd = -1;
    // Atomic because pool threads set it without conn_mu, while the sweeper reads and clears it
    // under conn_mu.
    std::atomic<qint64> arriving_since{0};
};

// Lives from the first on_request call of a request to on_completed, which deletes it.
struct RequestContext {
    QByteArray body;
    bool too_big = false;
    bool queued = false;                  // handed to a writer, connection set aside
    // Written by the writer before it resumes the connection, and read by the next on_request
    // call.
    std::optional<ApiResponse> response;  // the writer's reply, once done
};

QString system_text(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Any family other than IPv4 or IPv6 gives an empty string, because the buffer starts zeroed.
QString address_text(const sockaddr* sa)
{
    if (!sa)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (sa->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
    else if (sa->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
    return QString::fromLatin1(text);
}

QString peer_address(MHD_Connection* c)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return info ? address_text(info->client_addr) : QString();
}

// The Conn that on_connection attached at start, or null.
Conn* conn_of(MHD_Connection* c)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Conn*>(info->socket_context) : nullptr;
}

MHD_Result send(MHD_Connection* c, const ApiResponse& r)
{
    // MUST_COPY lets the library keep its own copy, so the ApiResponse may go away as soon as this
    // returns.
    MHD_Response* response = MHD_create_response_from_buffer(
        static_cast<size_t>(r.body.size()), const_cast<char*>(r.body.constData()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    if (!r.content_type.isEmpty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, r.content_type.constData());
    for (const auto& [name, value] : r.headers)
        MHD_add_response_header(response, name.constData(), value.constData());
    const MHD_Result ok = MHD_queue_response(c, static_cast<unsigned>(r.status), response);
    // Queued responses are reference-counted by the library, so releasing ours right after
    // queueing does not cancel the send.
    MHD_destroy_response(response);
    return ok;
}

ApiResponse refusal(int status, const QString& text)
{
    return ApiResponse{status, "application/json; charset=utf-8", error_json(text), {}};
}

// "http://host:port" of an Origin or Referer, lower case, the default port
// left out, so it compares with the Host the browser addressed.
QByteArray site_of(const QByteArray& url)
{
    const QByteArray lower = url.trimmed().toLower();
    if (!lower.startsWith("http://"))
        return {};
    const qsizetype end = lower.indexOf('/', 7);
    QByteArray host = lower.mid(7, end < 0 ? -1 : end - 7);
    if (host.endsWith(":80"))
        host.chop(3);
    return host;
}

QByteArray host_of(const QByteArray& host_header)
{
    QByteArray h = host_header.trimmed().toLower();
    if (h.endsWith(":80"))
        h.chop(3);
    return h;
}

// A page of another site may make a student's browser post here (the cookie
// rides along where the browser allows it): a POST that names its page's
// site must name ours.
bool from_another_site(MHD_Connection* c)
{
    const char* host = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
    const char* origin = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Origin");
    const char* referer = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_REFERER);
    const char* named = origin ? origin : referer;
    if (!named)
        return false;  // no browser page behind it (a script, the load generator)
    const QByteArray site = site_of(named);
    // An Origin or Referer that is not plain http, or a request without Host, counts as another
    // site and is refused.
    return site.isEmpty() || !host || site != host_of(host);
}

void raise_open_files_limit()
{
    static std::once_flag once;
    // The soft limit on open files is raised to the hard one once per process; start() then sizes
    // the connection limit from whatever limit results.
    std::call_once(once, [] {
        rlimit r{};
        if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
            r.rlim_cur = r.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &r);
        }
    });
}

}  // namespace

// Shared state of the server, reached by libmicrohttpd callbacks through the `this` passed as
// their closure.
struct HttpServer::Impl {
    ExamCore& core;
    ServerLimits limits;
    MHD_Daemon* daemon = nullptr;
    int listen_fd = -1;
    quint16 port = 0;
    QString host;
    // Set by open_socket; urls() lists interface addresses only for a wildcard bind, and start()
    // adds the library's IPv6 flag.
    bool wildcard = false;
    bool ipv6 = false;

    std::thread sweeper;
    std::mutex stop_mu;
    std::condition_variable stop_cv;
    bool stopping = false;

    // Connections by address, and the addresses the teacher was told about.
    std::mutex conn_mu;
    // Every live connection, for the sweeper to scan.
    std::set<Conn*> conns;
    // Open connections per client address, erased at zero, so a key's presence means the address
    // has at least one.
    std::map<QString, int> per_address;
    // Time of the last report about each address, used by hold_back.
    std::map<QString, qint64> reported;

    // The writers' queue. Once `writers_stopped`, a POST is answered on the
    // epoll thread itself: nothing may be set aside when the daemon stops.
    struct Job {
        MHD_Connection* connection;
        RequestContext* ctx;
        ApiRequest request;
    };
    std::mutex jobs_mu;
    std::condition_variable jobs_cv;
    std::deque<Job> jobs;
    bool writers_stopped = false;
    std::vector<std::thread> writers;

    Impl(ExamCore& c, const ServerLimits& l) : core(c), limits(l) { }

    // An exception from handle becomes a JSON 500 reply, so it never unwinds a pool or writer
    // thread.
    ApiResponse answer(const ApiRequest& rq)
    {
        try {
            return handle(core, rq);
        } catch (const std::exception& e) {
            return refusal(500, QString::fromUtf8(e.what()));
        }
    }

    // The teacher hears of an address at most once a minute.
    void hold_back(const QString& address, const QString& why)
    {
        {
            std::lock_guard lock(conn_mu);
            const qint64 t = now_ms();
            // The first report of an address always goes out and records its time. Example:
            // reported at 0 ms, again at 30 000 ms is dropped, at 61 000 ms it goes out and the
            // time moves to 61 000.
            auto [it, fresh] = reported.try_emplace(address, t);
            if (!fresh) {
                if (t - it->second < report_every_ms)
                    return;
                it->second = t;
            }
        }
        // The event is sent after conn_mu is released, so the core is never called with it held.
        ExamEvent e;
        e.kind = ExamEvent::Kind::AddressHeldBack;
        e.detail = QStringLiteral("Адресу ") + address + QStringLiteral(" притримано: ") + why;
        core.report(e);
    }

    static MHD_Result on_accept(void* cls, const sockaddr* addr, socklen_t)
    {
        auto* self = static_cast<Impl*>(cls);
        const QString address = address_text(addr);
        {
            std::lock_guard lock(self->conn_mu);
            const auto it = self->per_address.find(address);
            // Example with limits.per_address 8: an address with 8 open connections has its 9th
            // refused at accept, before any Conn is made.
            if (it == self->per_address.end() || it->second < self->limits.per_address)
                return MHD_YES;
        }
        self->hold_back(address,
                        QStringLiteral("з неї вже %1 з'єднань одночасно, нові відхиляються (пристрою "
                                       "студента вистачає кількох).")
                            .arg(self->limits.per_address));
        return MHD_NO;
    }

    static void on_connection(void* cls, MHD_Connection* c, void** socket_context, MHD_ConnectionNotificationCode code)
    {
        auto* self = static_cast<Impl*>(cls);
        // The count rises here, not in on_accept, so it follows connections the library actually
        // started.
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* conn = new Conn;
            conn->address = peer_address(c);
            if (const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD))
                conn->fd = info->connect_fd;
            conn->arriving_since = now_ms();
            *socket_context = conn;
            std::lock_guard lock(self->conn_mu);
            self->conns.insert(conn);
            ++self->per_address[conn->address];
            return;
        }
        // Any other notification is the connection's close.
        auto* conn = static_cast<Conn*>(*socket_context);
        if (!conn)
            return;
        {
            // Before the library closes the socket: the sweeper never shuts
            // down a number the system has given to another connection.
            std::lock_guard lock(self->conn_mu);
            self->conns.erase(conn);
            if (const auto it = self->per_address.find(conn->address);
                it != self->per_address.end() && --it->second <= 0)
                self->per_address.erase(it);
        }
        delete conn;
        *socket_context = nullptr;
    }

    static MHD_Result on_request(void* cls, MHD_Connection* c, const char* url, const char* method, const char* version,
                                 const char* upload_data, size_t* upload_size, void** con_cls)
    {
        auto* self = static_cast<Impl*>(cls);
        // First call of a request: headers only. Returning MHD_YES without queueing a reply lets
        // the library go on reading the body into later calls.
        if (!*con_cls) {
            auto* ctx = new RequestContext;
            *con_cls = ctx;
            // HTTP/1.0 may omit Host; a 1.1 request without it is refused with 400.
            if (version && std::strcmp(version, MHD_HTTP_VERSION_1_1) == 0
                && !MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST))
                return send(c, refusal(400, QStringLiteral("Запит HTTP/1.1 без заголовка Host.")));
            // A body announced over the cap is refused before it is read.
            if (const char* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
                bool ok = false;
                // A Content-Length that is not a number is refused like one over max_body.
                const qlonglong n = QByteArray(length).trimmed().toLongLong(&ok);
                if (!ok || n > max_body)
                    return send(c, too_large());
            }
            if (std::strcmp(method, "POST") == 0 && from_another_site(c))
                return send(c, refusal(403, QStringLiteral("Запит з іншого сайту відхилено.")));
            return MHD_YES;
        }
        auto* ctx = static_cast<RequestContext*>(*con_cls);
        // This is the call that follows MHD_resume_connection from a writer.
        if (ctx->queued) {
            // Resumed by the writer: its reply is ready.
            if (!ctx->response)
                return MHD_NO;
            return send(c, *ctx->response);
        }
        if (*upload_size > 0) {
            if (!ctx->too_big) {
                // Once the body passes max_body it is dropped and further chunks are consumed
                // without storing, so the client finishes sending and then gets too_large.
                if (ctx->body.size() + static_cast<qsizetype>(*upload_size) > max_body) {
                    ctx->too_big = true;
                    ctx->body.clear();
                } else {
                    ctx->body.append(upload_data, static_cast<qsizetype>(*upload_size));
                }
            }
            *upload_size = 0;
            return MHD_YES;
        }
        // The request is whole: its clock stops so the sweeper ignores it while it is answered.
        if (Conn* conn = conn_of(c))
            conn->arriving_since = 0;
        if (ctx->too_big)
            return send(c, too_large());
        ApiRequest rq;
        rq.method = method;
        rq.path = url;
        rq.body = ctx->body;
        rq.cookie_header = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_COOKIE);
        rq.address = peer_address(c);
        // The connection is suspended before the job is pushed, both under jobs_mu, so no writer
        // can resume it before it is suspended.
        if (rq.method == "POST") {
            std::unique_lock lock(self->jobs_mu);
            if (!self->writers_stopped) {
                ctx->queued = true;
                MHD_suspend_connection(c);
                self->jobs.push_back(Job{c, ctx, std::move(rq)});
                lock.unlock();
                self->jobs_cv.notify_one();
                return MHD_YES;
            }
        }
        // GET requests, and POST requests after the writers stop, are answered on this pool
        // thread.
        return send(c, self->answer(rq));
    }

    static void on_completed(void* /*cls*/, MHD_Connection* c, void** con_cls, MHD_RequestTerminationCode)
    {
        // Runs for refused requests too, since each first call made a context.
        delete static_cast<RequestContext*>(*con_cls);
        *con_cls = nullptr;
        // The next request on this connection starts arriving now.
        if (Conn* conn = conn_of(c))
            conn->arriving_since = now_ms();
    }

    // jobs_mu is held only while a job is taken; the reply is computed unlocked, so up to
    // writer_threads replies run at once.
    void writer()
    {
        std::unique_lock lock(jobs_mu);
        for (;;) {
            jobs_cv.wait(lock, [&] { return !jobs.empty() || writers_stopped; });
            // Returns only when stopped and the queue is empty, so every suspended connection gets
            // its reply.
            if (jobs.empty())
                return;  // stopped, and every job answered
            Job job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            // The response is stored before resuming, so the resumed on_request finds it ready.
            job.ctx->response = answer(job.request);
            MHD_resume_connection(job.connection);
            lock.lock();
        }
    }

    // Closes the connections whose request did not arrive whole in time.
    void close_slow_requests()
    {
        // Example with a 10 000 ms deadline: a request arriving since t = 0 is shut down on the
        // first sweep at or after t = 10 000.
        const qint64 t = now_ms();
        std::set<QString> slow;
        {
            std::lock_guard lock(conn_mu);
            for (Conn* conn : conns) {
                const qint64 since = conn->arriving_since;
                if (since == 0 || t - since < limits.request_deadline_ms || conn->fd < 0)
                    continue;
                // Cleared so a connection already shut down is not shut again on the next sweep.
                conn->arriving_since = 0;
                // The library sees the end of the stream and closes it itself.
                ::shutdown(conn->fd, SHUT_RDWR);
                slow.insert(conn->address);
            }
        }
        // Reported after conn_mu is released, because hold_back locks it too; the set names each
        // address once per sweep.
        for (const QString& address : slow)
            hold_back(address,
                      QStringLiteral("її запит не надійшов цілим за %1 с, з'єднання закрито.")
                          .arg(limits.request_deadline_ms / 1000.0, 0, 'g', 3));
    }
    void open_socket(const QString& listen)
    {
        // Split at the last colon so an IPv6 address keeps its own colons; ":8080" has an empty
        // host and is refused.
        const qsizetype colon = listen.lastIndexOf(u':');
        if (colon <= 0)
            throw ExamError(QStringLiteral("Адреса має бути АДРЕСА:ПОРТ, наприклад 0.0.0.0:8080: ") + listen);
        host = listen.left(colon);
        bool ok = false;
        const uint p = listen.mid(colon + 1).toUInt(&ok);
        if (!ok || p > 65535)
            throw ExamError(QStringLiteral("Порт має бути числом від 0 до 65535: ") + listen);
        // Example: "[::1]:8080" gives host "::1" and port 8080.
        if (host.startsWith(u'[') && host.endsWith(u']'))
            host = host.mid(1, host.size() - 2);

        sockaddr_storage addr{};
        socklen_t len = 0;
        auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
        const QByteArray h = host.toLatin1();
        if (::inet_pton(AF_INET, h.constData(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(static_cast<uint16_t>(p));
            len = sizeof(sockaddr_in);
            wildcard = v4->sin_addr.s_addr == htonl(INADDR_ANY);
        } else if (::inet_pton(AF_INET6, h.constData(), &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(static_cast<uint16_t>(p));
            len = sizeof(sockaddr_in6);
            ipv6 = true;
            wildcard = IN6_IS_ADDR_UNSPECIFIED(&v6->sin6_addr);
        } else {
            throw ExamError(QStringLiteral("Це не IP-адреса: ") + host);
        }
        // CLOEXEC keeps the listening socket out of any child process.
        listen_fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listen_fd < 0)
            throw ExamError(QStringLiteral("Не виходить відкрити сокет: ") + system_text(errno));
        // SO_REUSEADDR lets a restarted server bind a port whose old connections are still in
        // TIME_WAIT.
        const int one = 1;
        ::setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // On failure errno is saved before close can overwrite it.
        if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listen_fd, 1024) != 0) {
            const int err = errno;
            ::close(listen_fd);
            listen_fd = -1;
            throw ExamError(QStringLiteral("Не виходить слухати ") + listen + QStringLiteral(": ") + system_text(err));
        }
        sockaddr_storage bound{};
        socklen_t bound_len = sizeof bound;
        ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&bound), &bound_len);
        port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                           : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    }

    void start()
    {
        rlimit files{};
        // Used when the soft limit is unlimited or cannot be read.
        unsigned connection_limit = 4000;
        // Keeps 64 descriptors for everything else and clamps to 16..4000. For example, a soft
        // limit of 1024 gives 960, 65 536 gives 4000, and 50 gives 16.
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
            connection_limit = static_cast<unsigned>(
                std::clamp<rlim_t>(files.rlim_cur > 64 ? files.rlim_cur - 64 : 16, 16, connection_limit));
        unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
        if (ipv6)
            flags |= MHD_USE_IPv6;
        daemon = MHD_start_daemon(
            flags, 0, &Impl::on_accept, this, &Impl::on_request, this, MHD_OPTION_LISTEN_SOCKET,
            static_cast<MHD_socket>(listen_fd), MHD_OPTION_NOTIFY_COMPLETED, &Impl::on_completed, this,
            MHD_OPTION_NOTIFY_CONNECTION, &Impl::on_connection, this, MHD_OPTION_THREAD_POOL_SIZE, pool_threads,
            // A connection quiet for half the deadline is closed
            // here, without a word: a browser's idle keep-alive
            // connection, or a request that stalled. One still
            // trickling in at the deadline is closed, and its
            // address named, by close_slow_requests().
            MHD_OPTION_CONNECTION_TIMEOUT,
            static_cast<unsigned>(std::max<qint64>(1, limits.request_deadline_ms / 2000)), MHD_OPTION_CONNECTION_LIMIT,
            connection_limit,
            // The library's own count backs ours up; ours
            // refuses first and tells the teacher.
            MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(limits.per_address + pool_threads),
            MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(64 * 1024), MHD_OPTION_END);
        if (!daemon) {
            ::close(listen_fd);
            listen_fd = -1;
            throw ExamError(QStringLiteral("Не виходить запустити HTTP-сервер на порту ") + QString::number(port));
        }
        // A POST that arrives before these threads exist just waits in jobs.
        for (unsigned i = 0; i < writer_threads; ++i)
            writers.emplace_back([this] { writer(); });
        sweeper = std::thread([this] {
            // The sweep tick is a quarter of the deadline, kept between 50 and 1000 ms: 10 000 ms
            // gives 1000, and 120 ms gives 50.
            const auto tick = std::chrono::milliseconds(std::clamp<qint64>(limits.request_deadline_ms / 4, 50, 1000));
            qint64 swept = 0;
            std::unique_lock lock(stop_mu);
            while (!stopping) {
                // Woken early by stop(), so shutdown does not wait out a tick.
                stop_cv.wait_for(lock, tick);
                if (stopping)
                    break;
                lock.unlock();
                close_slow_requests();
                // core.sweep runs about once a second, whatever the tick; `swept` starts at 0, so
                // the first tick sweeps.
                if (now_ms() - swept >= 1000) {
                    swept = now_ms();
                    core.sweep();
                }
                lock.lock();
            }
        });
    }

    // A second call finds the sweeper joined, no writers left and no daemon, so the destructor can
    // safely follow an explicit stop().
    void stop()
    {
        {
            std::lock_guard lock(stop_mu);
            stopping = true;
        }
        stop_cv.notify_all();
        if (sweeper.joinable())
            sweeper.join();
        // Every connection set aside is answered and taken back before the
        // daemon stops; a POST arriving meanwhile is answered where it is.
        {
            std::lock_guard lock(jobs_mu);
            // Writers finish the queue and exit; a POST arriving from now on is answered on the
            // pool thread.
            writers_stopped = true;
        }
        jobs_cv.notify_all();
        for (std::thread& w : writers)
            w.join();
        writers.clear();
        if (daemon) {
            // The daemon closes the listening socket itself: closing it again
            // could close a descriptor another thread has opened since.
            MHD_stop_daemon(daemon);
            daemon = nullptr;
            listen_fd = -1;
        }
    }
};

HttpServer::HttpServer(ExamCore& core, const QString& listen, const ServerLimits& limits)
    : d(std::make_unique<Impl>(core, limits))
{
    // Raised before start(), which sizes the connection limit from the open-file limit.
    raise_open_files_limit();
    d->open_socket(listen);
    d->start();
}

HttpServer::~HttpServer()
{
    d->stop();
}

void HttpServer::stop()
{
    d->stop();
}

quint16 HttpServer::port() const
{
    return d->port;
}

QStringList HttpServer::urls() const
{
    const QString suffix = u':' + QString::number(d->port) + u'/';
    // A specific bind has one URL, with an IPv6 host in brackets.
    if (!d->wildcard)
        return {QStringLiteral("http://") + (d->ipv6 ? u'[' + d->host + u']' : d->host) + suffix};
    // For a wildcard bind, the URLs are every IPv4 address of an interface that is up: outside
    // addresses first, loopback last, duplicates dropped.
    QStringList outside;
    QStringList loopback;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
                continue;
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
            const QString url = QStringLiteral("http://") + QString::fromLatin1(text) + suffix;
            QStringList& to = (i->ifa_flags & IFF_LOOPBACK) ? loopback : outside;
            if (!to.contains(url))
                to.append(url);
        }
        ::freeifaddrs(list);
    }
    if (loopback.isEmpty())
        loopback.append(QStringLiteral("http://127.0.0.1") + suffix);
    return outside + loopback;
}

}  // namespace zorvik::exam
