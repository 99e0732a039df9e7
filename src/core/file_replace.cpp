#include "core/file_replace.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik {

namespace {

FileError system_error(int err)
{
    return FileError(QString::fromLocal8Bit(std::strerror(err)));
}

void sync_path(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        throw system_error(errno);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0)
        throw system_error(err);
}

QString folder_of(const QString& target)
{
    return QFileInfo(target).absolutePath();
}

}  // namespace

QString new_file_beside(const QString& target)
{
    static const char chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const QFileInfo info(target);
    for (;;) {
        QString tag;
        for (int i = 0; i < 8; ++i)
            tag += QLatin1Char(chars[QRandomGenerator::global()->bounded(int(sizeof chars - 1))]);
        const QString name = info.absolutePath() + QStringLiteral("/.") + info.fileName().left(100) +
                             QStringLiteral(".new-") + tag;
        if (!QFileInfo::exists(name) && !QFileInfo::exists(name + QStringLiteral("-journal")))
            return name;
    }
}

void remove_new_file(const QString& path)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        ::unlink(QFile::encodeName(path + QLatin1String(suffix)).constData());
}

void sync_file(const QString& path)
{
    sync_path(path, O_RDONLY);
}

void move_into_place(const QString& new_file, const QString& target)
{
    if (::rename(QFile::encodeName(new_file).constData(), QFile::encodeName(target).constData()) != 0)
        throw system_error(errno);
    try {
        sync_path(folder_of(target), O_RDONLY | O_DIRECTORY);
    } catch (const FileError&) {
        // The file is in place; a folder that cannot be synced is no reason to report it lost.
    }
}

bool is_same_file(const QString& a, const QString& b)
{
    struct stat sa {};
    struct stat sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool is_sqlite_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3", 16);
}

void require_writable_folder(const QString& target)
{
    if (::access(QFile::encodeName(folder_of(target)).constData(), W_OK) != 0)
        throw system_error(errno);
}

}  // namespace zorvik
