/*
 * Replaces files the user names by writing a complete new file beside the target and renaming it
 * over the target, and reads named input files whole within a size limit. prepare_target resolves
 * the name, through links or to a device or pipe written directly, checks that the folder and file
 * can take a replacement, and removes new files left by dead writers. TargetFile then creates the
 * hidden new file with new_file_beside and takes writes; commit syncs it, closes it and calls
 * move_into_place. An uncommitted TargetFile removes its new file when destroyed. Failures are
 * thrown as FileError with strerror's text, and the input limit is one process-wide atomic read by
 * read_input_file.
 */
#include "core/file_replace.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <linux/fs.h>
#include <sys/ioctl.h>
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
    // strerror's text in the locale's encoding; callers pass an errno saved before any later call
    // could change it.
    return FileError(QString::fromLocal8Bit(std::strerror(err)));
}

void sync_path(const QString& path, int flags)
{
    // Opened read-only only to get a descriptor for fsync; for a folder the caller adds
    // O_DIRECTORY, so a path that is not a folder fails here.
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        throw system_error(errno);
    const int rc = ::fsync(fd);
    // errno is saved before close, which may overwrite it, so the thrown text names the fsync
    // failure.
    const int err = errno;
    ::close(fd);
    if (rc != 0)
        throw system_error(err);
}

QString folder_of(const QString& target)
{
    // An absolute folder even for a bare name: "a.db" gives the current folder.
    return QFileInfo(target).absolutePath();
}

}  // namespace

QString new_file_beside(const QString& target)
{
    // 36 characters; the -1 keeps the literal's terminating NUL out of bounded's range.
    static const char chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const QFileInfo info(target);
    for (;;) {
        QString tag;
        for (int i = 0; i < 8; ++i)
            tag += QLatin1Char(chars[QRandomGenerator::global()->bounded(int(sizeof chars - 1))]);
        // E.g. target /home/u/report.html and pid 1234 give
        // /home/u/.report.html.new-1234-k3x9a0qz; the leading dot hides it, the target's name is
        // cut to its first 100 characters, and remove_leftovers_beside parses exactly this shape.
        const QString name = info.absolutePath() + QStringLiteral("/.") + info.fileName().left(100)
            + QStringLiteral(".new-") + QString::number(::getpid()) + u'-' + tag;
        // A name is also refused when its SQLite journal exists; a name taken between this check
        // and its creation makes TargetFile's O_EXCL open fail.
        if (!QFileInfo::exists(name) && !QFileInfo::exists(name + QStringLiteral("-journal")))
            return name;
    }
}

void remove_new_file(const QString& path)
{
    // Errors are ignored, including for side files that never existed.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        ::unlink(QFile::encodeName(path + QLatin1String(suffix)).constData());
}

void sync_file(const QString& path)
{
    sync_path(path, O_RDONLY);
}

void move_into_place(const QString& new_file, const QString& target)
{
    // rename replaces the target in one step within a folder, and new_file_beside always puts the
    // new file in the target's folder.
    if (::rename(QFile::encodeName(new_file).constData(), QFile::encodeName(target).constData()) != 0)
        throw system_error(errno);
    try {
        // The folder is synced so the changed directory entry reaches the disk too.
        sync_path(folder_of(target), O_RDONLY | O_DIRECTORY);
    } catch (const FileError&) {
        // The file is in place; a folder that cannot be synced is no reason to report it lost.
    }
}

bool is_same_file(const QString& a, const QString& b)
{
    struct stat sa { };
    struct stat sb { };
    // stat follows links, so a link and its end compare equal; any stat failure reads as
    // different.
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool is_sqlite_file(const QString& path)
{
    QFile f(path);
    // SQLite's 16-byte header, its terminating NUL included by the explicit length; a shorter or
    // unopenable file gives false.
    return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3", 16);
}

void require_writable_folder(const QString& target)
{
    if (::access(QFile::encodeName(folder_of(target)).constData(), W_OK) != 0)
        throw system_error(errno);
}

// ---- Paths the user names ----

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Shared by input_limit, set_input_limit and read_input_file; atomic so a store from one thread is
// seen whole by another.
std::atomic<qint64> limit{default_input_limit};

// The folder part of a path as it was written (no cleaning: "link/.." is
// the link target's parent, not the link's).
QByteArray folder_bytes(const QByteArray& path)
{
    // E.g. "x/y/z" gives "x/y", "a" gives ".", "/a" gives "/".
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    if (slash == 0)
        return "/";
    return path.left(slash);
}

// The last name a chain of links leads to when its end does not exist yet:
// the new file is made there, so the links then lead to it.
QByteArray end_of_links(QByteArray path)
{
    // At most 40 hops, then ELOOP, so a cycle of links ends.
    for (int i = 0; i < 40; ++i) {
        struct stat st { };
        // A name that is missing or is no link ends the chain; a dangling link's target is where
        // the new file will be created.
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(path.constData(), buf, sizeof buf - 1);
        if (n <= 0)
            return path;
        const QByteArray next(buf, n);
        // A relative link target is read against the link's own folder as written: link d/l
        // pointing to x gives d/x.
        path = next.startsWith('/') ? next : folder_bytes(path) + '/' + next;
    }
    throw system_error(ELOOP);
}

// A "folder" that is a file is left to the writer's own first step, which
// names it in its own words.
void require_folder_takes_files(const QByteArray& path)
{
    const QByteArray folder = folder_bytes(path);
    struct stat st { };
    if (::stat(folder.constData(), &st) != 0)
        throw system_error(errno);
    if (!S_ISDIR(st.st_mode))
        return;
    // Making and renaming files in a folder needs both write and search rights.
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        throw system_error(errno);
}

// A file the system lets nobody replace, root included.
void require_not_immutable(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return;  // unreadable: the rename decides, and it needs no read
    int flags = 0;
    // Where the flags ioctl is not supported, known stays false and the check passes.
    const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    // Either flag would make the rename fail, so EPERM is reported before any work.
    if (known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)))
        throw system_error(EPERM);
}

bool process_gone(long pid)
{
    // Ids 0 and below, which kill reads as process groups, and this process itself are never taken
    // as gone, so this run's own new files stay.
    if (pid <= 0 || pid == ::getpid())
        return false;
    // Signal 0 only checks existence; EPERM means the process lives under another user, so only
    // ESRCH counts as gone.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string sqlite_file_name(const QString& path)
{
    require_valid_name(path);
    const QByteArray bytes = native(path);
    // No name (no bank open) stays SQLite's empty private database, where
    // the first read fails with the table it misses.
    if (bytes.isEmpty() || bytes.startsWith('/'))
        return bytes.toStdString();
    return "./" + bytes.toStdString();
}

QString trimmed_file_name(const QString& path)
{
    const QString whole = path.trimmed();
    const qsizetype slash = whole.lastIndexOf(u'/');
    // E.g. " /dir/  a.html " gives "/dir/a.html"; with no slash, slash is -1 and the whole trimmed
    // name is kept. Spaces inside folder names stay.
    return whole.left(slash + 1) + whole.mid(slash + 1).trimmed();
}

QString shown_bytes(const QByteArray& raw)
{
    QString out;
    qsizetype i = 0;
    while (i < raw.size()) {
        const auto b = static_cast<unsigned char>(raw[i]);
        // The lead byte gives the sequence length; 0x80–0xc1 and 0xf5–0xff start no valid sequence
        // and get length 0.
        const int length = b < 0x80    ? 1
            : (b >= 0xc2 && b <= 0xdf) ? 2
            : (b >= 0xe0 && b <= 0xef) ? 3
            : (b >= 0xf0 && b <= 0xf4) ? 4
                                       : 0;
        const QByteArray piece = raw.mid(i, length);
        // A piece counts as text only when it is whole and survives a UTF-8 round trip without
        // U+FFFD, which turns away bad continuation bytes and other invalid sequences.
        if (length > 0 && piece.size() == length && QString::fromUtf8(piece).toUtf8() == piece
            && !QString::fromUtf8(piece).contains(QChar::ReplacementCharacter)) {
            out += QString::fromUtf8(piece);
            i += length;
        } else {
            // Only the lead byte is escaped and scanning resumes at the next byte: bytes 61 ff
            // show as "a\xff".
            out += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
            ++i;
        }
    }
    return out;
}

void require_valid_name(const QString& path)
{
    if (path.contains(QChar::ReplacementCharacter))
        throw FileError(QStringLiteral("the name \"%1\" is not valid UTF-8 text (a byte of it was lost); "
                                       "rename the file and give the new name")
                            .arg(path));
}

Target prepare_target(const QString& named, TargetUse use)
{
    require_valid_name(named);
    if (named.isEmpty())
        throw FileError(QStringLiteral("no file name given"));
    const QByteArray bytes = native(named);
    Target t;
    struct stat st { };
    // stat follows links, so a link to a device or pipe is treated as that device or pipe.
    if (::stat(bytes.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            throw system_error(EISDIR);
        if (!S_ISREG(st.st_mode)) {
            // Database refuses every kind that is not a regular file; Document takes only
            // character devices and FIFOs, refusing sockets and block devices.
            if (use == TargetUse::Database || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)))
                throw FileError(QStringLiteral("not a regular file (a device, a pipe or a socket); "
                                               "a database is written only into a regular file"));
            // A direct target needs only write access to itself; it gets no folder check and no
            // cleanup.
            if (::access(bytes.constData(), W_OK) != 0)
                throw system_error(errno);
            t.path = named;
            t.direct = true;
            return t;
        }
        // An existing file, reached through any links: replaced where it is.
        char real[PATH_MAX];
        // realpath resolves every link and "..", so the rename replaces the file itself and any
        // links keep leading to it.
        if (!::realpath(bytes.constData(), real))
            throw system_error(errno);
        t.path = QFile::decodeName(real);
        require_not_immutable(real);
    } else {
        // For a missing name the end of its links is used, so the file is created where a dangling
        // link points.
        t.path = QFile::decodeName(end_of_links(bytes));
    }
    // Both steps use the resolved path, whose folder is the one the new file is made in.
    require_folder_takes_files(native(t.path));
    remove_leftovers_beside(t.path);
    return t;
}

TargetFile::TargetFile(const Target& target) : target_(target)
{
    if (target_.direct) {
        // A pipe without a reader fails at once instead of waiting forever.
        fd_ = ::open(native(target_.path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0)
            throw system_error(errno);
        // Non-blocking mode was needed only for the open; it is cleared so writes wait for a slow
        // reader instead of failing with EAGAIN.
        const int flags = ::fcntl(fd_, F_GETFL);
        ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
        return;
    }
    fresh_ = new_file_beside(target_.path);
    // O_EXCL refuses a name made since new_file_beside checked it; 0666 is narrowed by the umask.
    fd_ = ::open(native(fresh_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        const int err = errno;
        fresh_.clear();
        throw system_error(err);
    }
    // A report kept private stays private when a new one replaces it.
    struct stat old { };
    // Only the permission bits of an existing regular target are copied, and a failing fchmod is
    // ignored.
    if (::stat(native(target_.path).constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd_, old.st_mode & 07777);
}

TargetFile::~TargetFile()
{
    // fd_ is -1 after commit, so close runs only on a descriptor still open.
    if (fd_ >= 0)
        ::close(fd_);
    // fresh_ is cleared only once move_into_place succeeds, so a throw from write or commit
    // removes the new file and any SQLite side files.
    if (!fresh_.isEmpty())
        remove_new_file(fresh_);
}

void TargetFile::write(const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked; the loop advances by n and retries on EINTR.
        const ssize_t n = ::write(fd_, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw system_error(errno);
        }
        p += n;
        left -= n;
    }
}

void TargetFile::commit()
{
    if (target_.direct) {
        // A direct target gets no fsync; only close's error is reported, and fd_ is reset first so
        // the destructor never closes it again.
        const int rc = ::close(fd_);
        fd_ = -1;
        if (rc != 0)
            throw system_error(errno);
        return;
    }
    // A full disk may show only now, on the sync or the close.
    if (::fsync(fd_) != 0)
        throw system_error(errno);
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0)
        throw system_error(errno);
    // Only a synced and closed file is moved; if the rename throws, fresh_ is still set and the
    // destructor removes it.
    move_into_place(fresh_, target_.path);
    fresh_.clear();
}

void write_document(const QString& named, const QByteArray& bytes)
{
    // If write or commit throws, f's destructor removes the new file and the target stays as it
    // was.
    TargetFile f(prepare_target(named, TargetUse::Document));
    f.write(bytes);
    f.commit();
}

void remove_leftovers_beside(const QString& target)
{
    const QFileInfo info(target);
    // A writer that builds its file with another writer's help (the demo
    // bank is made as a new bank is) leaves a new file of its new file.
    const QString prefix = u'.' + info.fileName().left(100) + QStringLiteral(".new-");
    static const QRegularExpression tail(
        QStringLiteral("^([0-9]+)-[a-z0-9]{8}(\\.new-[0-9]+-[a-z0-9]{8})?(-journal|-wal|-shm)?$"));
    const QDir folder(info.absolutePath());
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        // A new file of a new file starts with one more dot ("..report.html.new-"), which is
        // skipped before comparing.
        const qsizetype dots = name.startsWith(u'.' + prefix) ? 1 : 0;
        if (name.mid(dots, prefix.size()) != prefix)
            continue;
        const QRegularExpressionMatch m = tail.match(name.mid(dots + prefix.size()));
        if (!m.hasMatch())
            continue;
        bool ok = false;
        // Only the first pid is tested; a name whose pid does not parse is kept.
        const long pid = m.captured(1).toLong(&ok);
        if (!ok || !process_gone(pid))
            continue;
        const QByteArray path = native(folder.filePath(name));
        struct stat st { };
        // lstat ensures that only a regular file is removed, never a link or folder of that name.
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(path.constData());
    }
}

// ---- Files the program reads ----

qint64 input_limit()
{
    return limit.load();
}

void set_input_limit(qint64 bytes)
{
    limit.store(bytes);
}

QByteArray read_input_file(const QString& path)
{
    require_valid_name(path);
    // O_NONBLOCK keeps the open from waiting for a FIFO's writer; O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw system_error(errno);
    // Closes the descriptor on every throw and on return.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // fstat on the open descriptor, so type and size belong to the file actually read.
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        throw system_error(errno);
    if (S_ISDIR(st.st_mode))
        throw system_error(EISDIR);
    if (!S_ISREG(st.st_mode))
        throw FileError(
            QStringLiteral("not a regular file (a device, a pipe or a socket); only a regular file is read"));
    const qint64 most = input_limit();
    const auto too_large = [&] {
        return FileError(
            QStringLiteral("larger than %1 bytes, the most this program reads from a file; nothing was read")
                .arg(most));
    };
    if (st.st_size > most)
        throw too_large();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QByteArray bytes;
    // Sized to the reported size; a file that reports 0 bytes still grows its buffer through the
    // loop.
    bytes.resize(static_cast<qsizetype>(st.st_size));
    qint64 have = 0;
    for (;;) {
        // One byte past the limit tells a file that grew meanwhile.
        if (have == bytes.size()) {
            if (have > most)
                throw too_large();
            // Growth doubles, is at least 4096 and at most most + 1: have 0 with the default limit
            // gives 4096; a buffer filled to most + 1 throws on the next pass.
            bytes.resize(static_cast<qsizetype>(std::min<qint64>(most + 1, std::max<qint64>(have * 2, 4096))));
        }
        const ssize_t n = ::read(fd, bytes.data() + have, static_cast<size_t>(bytes.size() - have));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw system_error(errno);
        }
        // 0 is end of file; the buffer is then cut to the bytes actually read.
        if (n == 0)
            break;
        have += n;
    }
    if (have > most)
        throw too_large();
    bytes.truncate(static_cast<qsizetype>(have));
    return bytes;
}

}  // namespace zorvik
