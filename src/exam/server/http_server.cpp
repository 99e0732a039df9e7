#include "exam/server/http_server.h"

#include "exam/logic/exam_api.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ifaddrs.h>
#include <microhttpd.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace zorvik::exam {

namespace {

// Four epoll threads: an answer waits for its commit to reach the disk, and
// the other students' page requests must not queue behind it.
constexpr unsigned pool_threads = 4;
constexpr unsigned idle_timeout_s = 120;

struct RequestContext {
    QByteArray body;
    bool too_big = false;
};

QString system_text(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString peer_address(MHD_Connection* c)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr* sa = info->client_addr;
    if (sa->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
    else if (sa->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
    return QString::fromLatin1(text);
}

MHD_Result send(MHD_Connection* c, const ApiResponse& r)
{
    MHD_Response* response = MHD_create_response_from_buffer(static_cast<size_t>(r.body.size()),
                                                              const_cast<char*>(r.body.constData()),
                                                              MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    if (!r.content_type.isEmpty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, r.content_type.constData());
    for (const auto& [name, value] : r.headers)
        MHD_add_response_header(response, name.constData(), value.constData());
    const MHD_Result ok = MHD_queue_response(c, static_cast<unsigned>(r.status), response);
    MHD_destroy_response(response);
    return ok;
}

}  // namespace

struct HttpServer::Impl {
    ExamCore& core;
    MHD_Daemon* daemon = nullptr;
    int listen_fd = -1;
    quint16 port = 0;
    QString host;
    bool wildcard = false;
    bool ipv6 = false;

    std::thread sweeper;
    std::mutex stop_mu;
    std::condition_variable stop_cv;
    bool stopping = false;

    explicit Impl(ExamCore& c) : core(c) {}

    static MHD_Result on_request(void* cls, MHD_Connection* c, const char* url, const char* method,
                                 const char* /*version*/, const char* upload_data, size_t* upload_size,
                                 void** con_cls)
    {
        auto* self = static_cast<Impl*>(cls);
        if (!*con_cls) {
            auto* ctx = new RequestContext;
            *con_cls = ctx;
            // A body announced over the cap is refused before it is read.
            if (const char* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
                bool ok = false;
                const qlonglong n = QByteArray(length).trimmed().toLongLong(&ok);
                if (!ok || n > max_body)
                    return send(c, too_large());
            }
            return MHD_YES;
        }
        auto* ctx = static_cast<RequestContext*>(*con_cls);
        if (*upload_size > 0) {
            if (!ctx->too_big) {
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
        if (ctx->too_big)
            return send(c, too_large());
        ApiRequest rq;
        rq.method = method;
        rq.path = url;
        rq.body = ctx->body;
        rq.cookie_header = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_COOKIE);
        rq.address = peer_address(c);
        ApiResponse r;
        try {
            r = handle(self->core, rq);
        } catch (const std::exception& e) {
            r = ApiResponse{500, "application/json; charset=utf-8", error_json(QString::fromUtf8(e.what())), {}};
        }
        return send(c, r);
    }

    static void on_completed(void* /*cls*/, MHD_Connection* /*c*/, void** con_cls, MHD_RequestTerminationCode)
    {
        delete static_cast<RequestContext*>(*con_cls);
        *con_cls = nullptr;
    }

    void open_socket(const QString& listen)
    {
        const qsizetype colon = listen.lastIndexOf(u':');
        if (colon <= 0)
            throw ExamError(QStringLiteral("Адреса має бути АДРЕСА:ПОРТ, наприклад 0.0.0.0:8080: ") + listen);
        host = listen.left(colon);
        bool ok = false;
        const uint p = listen.mid(colon + 1).toUInt(&ok);
        if (!ok || p > 65535)
            throw ExamError(QStringLiteral("Порт має бути числом від 0 до 65535: ") + listen);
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
        listen_fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listen_fd < 0)
            throw ExamError(QStringLiteral("Не виходить відкрити сокет: ") + system_text(errno));
        const int one = 1;
        ::setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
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
        unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL;
        if (ipv6)
            flags |= MHD_USE_IPv6;
        daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Impl::on_request, this,
                                  MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(listen_fd),
                                  MHD_OPTION_NOTIFY_COMPLETED, &Impl::on_completed, this,
                                  MHD_OPTION_THREAD_POOL_SIZE, pool_threads,
                                  MHD_OPTION_CONNECTION_TIMEOUT, idle_timeout_s,
                                  MHD_OPTION_CONNECTION_LIMIT, 4000u,
                                  MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(64 * 1024),
                                  MHD_OPTION_END);
        if (!daemon) {
            ::close(listen_fd);
            listen_fd = -1;
            throw ExamError(QStringLiteral("Не виходить запустити HTTP-сервер на порту ") + QString::number(port));
        }
        sweeper = std::thread([this] {
            std::unique_lock lock(stop_mu);
            while (!stopping) {
                stop_cv.wait_for(lock, std::chrono::seconds(1));
                if (stopping)
                    break;
                lock.unlock();
                core.sweep();
                lock.lock();
            }
        });
    }

    void stop()
    {
        {
            std::lock_guard lock(stop_mu);
            stopping = true;
        }
        stop_cv.notify_all();
        if (sweeper.joinable())
            sweeper.join();
        if (daemon) {
            MHD_stop_daemon(daemon);
            daemon = nullptr;
        }
        if (listen_fd >= 0) {
            ::close(listen_fd);
            listen_fd = -1;
        }
    }
};

HttpServer::HttpServer(ExamCore& core, const QString& listen) : d(std::make_unique<Impl>(core))
{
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
    if (!d->wildcard)
        return {QStringLiteral("http://") + (d->ipv6 ? u'[' + d->host + u']' : d->host) + suffix};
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
