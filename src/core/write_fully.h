#pragma once
#include <QByteArray>
#include <cerrno>
#include <unistd.h>

namespace zorvik {

// Writes every byte to fd, going on after a write cut short or interrupted by
// a signal. 0 when all is written, else the errno of the failure. Header-only:
// the PDF printer, which links nothing of ours, writes its output with it too.
inline int write_fully(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        left -= n;
    }
    return 0;
}

}  // namespace zorvik
