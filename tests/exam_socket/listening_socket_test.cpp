// The runner's listening socket is closed once, by the library that serves
// it. A second close of the same number after that is a close of whatever
// descriptor another thread opened meanwhile (a student's connection, the
// results file SQLite holds locks on). This program counts the closes of
// that number itself: every close of the process comes through here.
#include "exam/exam_fixture.h"
#include "exam/server/http_server.h"

#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<int> watched{-1};
std::atomic<int> closes_of_watched{0};

}  // namespace

// Stands in for the C library's close for the whole program, the serving
// library's calls included; only counts, then closes as the system does.
extern "C" int close(int fd)
{
    if (fd >= 0 && fd == watched.load())
        closes_of_watched.fetch_add(1);
    return static_cast<int>(::syscall(SYS_close, fd));
}

namespace zorvik::test {
namespace {

// The process's descriptors that listen on this TCP port.
std::vector<int> listening_on(quint16 port)
{
    std::vector<int> out;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return out;
    const int own = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        struct stat st { };
        if (e->d_name[0] == '.' || fd == own || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        int accepting = 0;
        socklen_t len = sizeof accepting;
        sockaddr_storage addr{};
        socklen_t addr_len = sizeof addr;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) != 0 || !accepting
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addr_len) != 0 || addr.ss_family != AF_INET)
            continue;
        if (ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port) == port)
            out.push_back(fd);
    }
    ::closedir(dir);
    return out;
}

// One request on loopback, read to its end; whether an answer came.
bool served(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    const char request[] = "GET /style.css HTTP/1.0\r\n\r\n";
    ok = ok && ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == ssize_t(sizeof request - 1);
    char buf[4096];
    ssize_t got = 0;
    ssize_t n = 0;
    while (ok && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        got += n;
    ::close(fd);
    return ok && got > 0;
}

TEST(ListeningSocket, StoppingTheServerClosesItsSocketExactlyOnce)
{
    ExamFixture f;
    f.open();
    exam::HttpServer server(*f.core, QStringLiteral("127.0.0.1:0"));
    ASSERT_TRUE(served(server.port()));
    const std::vector<int> listening = listening_on(server.port());
    ASSERT_EQ(listening.size(), 1u);
    const int fd = listening.front();

    watched = fd;
    server.stop();
    watched = -1;

    EXPECT_EQ(closes_of_watched.load(), 1) << "closes of the listening socket's number " << fd;
    EXPECT_TRUE(listening_on(server.port()).empty());
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the listening socket is still open";
    // Stopping again (the destructor does) closes nothing more.
    watched = fd;
    server.stop();
    watched = -1;
    EXPECT_EQ(closes_of_watched.load(), 1);
}

}  // namespace
}  // namespace zorvik::test
