#pragma once
#include "exam/logic/exam_core.h"

#include <QString>
#include <QStringList>
#include <memory>

// The examination runner's HTTP side: GNU libmicrohttpd with a small pool of
// epoll threads (many keep-alive connections, no thread per connection),
// feeding exam_api.h. A second thread sweeps deadlines every second.
namespace zorvik::exam {

class HttpServer {
public:
    // listen: "ADDRESS:PORT" ("0.0.0.0:8080", "127.0.0.1:0" for any free port,
    // "[::]:8080"). Starts serving at once; throws ExamError when the address
    // cannot be used (the system's text).
    HttpServer(ExamCore& core, const QString& listen);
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
