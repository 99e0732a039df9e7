#pragma once
#include "exam/logic/exam_core.h"

#include <QString>
#include <QStringList>
#include <memory>

// The examination runner's HTTP side: GNU libmicrohttpd with a small pool of
// epoll threads (many keep-alive connections, no thread per connection),
// feeding exam_api.h. The epoll threads never wait for the disk: a request
// that writes (every POST) is handed to a pool of writers and its connection
// set aside until the commit holding it is done, so pages and states are read
// meanwhile. A second thread sweeps deadlines every second and closes
// connections whose request is too slow to arrive.
//
// What one device can hold: `per_address` connections at once (more are
// refused as they come, and the teacher is told the address), each request
// arriving whole within `request_deadline_ms` of the connection's opening or
// of the reply before it.
namespace zorvik::exam {

struct ServerLimits {
    int per_address = 32;  // a browser needs 6, a few tabs a few more
    qint64 request_deadline_ms = 20'000;
};

class HttpServer {
public:
    // listen: "ADDRESS:PORT" ("0.0.0.0:8080", "127.0.0.1:0" for any free port,
    // "[::]:8080"). Starts serving at once; throws ExamError when the address
    // cannot be used (the system's text). Raises the limit of open files to
    // what the system allows, once per process.
    HttpServer(ExamCore& core, const QString& listen, const ServerLimits& limits = {});
    ~HttpServer();  // stops accepting, ends the threads; the core stays
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    quint16 port() const;
    // The addresses students type ("http://192.168.1.20:8080/"): every IPv4
    // address of the machine's interfaces for a wildcard listen (loopback
    // last), else the one listened on.
    QStringList urls() const;
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace zorvik::exam
