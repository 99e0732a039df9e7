#include "export/logic/html_pdf_export.h"

#include "core/file_replace.h"
#include "core/write_fully.h"
#include "pages/pages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <mutex>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zorvik {

namespace {

QString system_text(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// The text of a document going to its target as it is built; whatever is
// not committed is dropped. The pieces (a picture among them) are gathered
// and written a megabyte at a time; a piece of a quarter megabyte or more
// goes out as it is, uncopied.
class TextSink {
public:
    explicit TextSink(const QString& target) : file_(prepare_target(target, TargetUse::Document))
    {
        gathered_.reserve(gather);
    }
    void write(const QString& text) { write(QByteArrayView(text.toUtf8())); }
    void write(QByteArrayView bytes)
    {
        if (bytes.size() >= gather / 4) {
            flush();
            file_.write(QByteArray::fromRawData(bytes.data(), bytes.size()));
            return;
        }
        gathered_.append(bytes);
        if (gathered_.size() >= gather)
            flush();
    }
    void commit()
    {
        flush();
        file_.commit();
    }

private:
    static constexpr qsizetype gather = 1 << 20;
    void flush()
    {
        if (gathered_.isEmpty())
            return;
        file_.write(gathered_);
        gathered_.resize(0);
    }
    TargetFile file_;
    QByteArray gathered_;
};

// A file without a name: made in the temporary folder with O_TMPFILE (or, on
// a file system without it, made in a private folder and unlinked at once),
// readable by nobody else and gone with the last descriptor, so that neither
// another user of the machine nor a kill of the export ever finds the
// document in the temporary folder.
class AnonymousFile {
public:
    AnonymousFile()
    {
        const QByteArray dir = QFile::encodeName(QDir::tempPath());
        fd_ = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            return;
        QByteArray folder = dir + "/zorvik-XXXXXX";
        if (!::mkdtemp(folder.data()))
            throw FileError(system_text(errno));
        QByteArray name = folder + "/document";
        fd_ = ::open(name.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        const int err = errno;
        ::unlink(name.constData());
        ::rmdir(folder.constData());
        if (fd_ < 0)
            throw FileError(system_text(err));
    }
    ~AnonymousFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    AnonymousFile(const AnonymousFile&) = delete;
    AnonymousFile& operator=(const AnonymousFile&) = delete;

    void write(const QString& text) { write(text.toUtf8()); }
    void write(const QByteArray& bytes)
    {
        if (const int err = write_fully(fd_, bytes))
            throw FileError(system_text(err));
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Copies a finished PDF into a target written directly.
void copy_into(int from, const QString& target)
{
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw FileError(out.errorString());
    char buffer[1 << 16];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(from, buffer, sizeof buffer, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(system_text(errno));
        }
        if (n == 0)
            break;
        at += n;
        if (out.write(buffer, n) != n)
            throw FileError(out.errorString());
    }
    if (!out.flush())
        throw FileError(out.errorString());
}

// The mode a new file gets from the process's umask, read without changing it.
mode_t mode_for_new_file()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return 0666 & ~mode_t(mask);
            }
        }
    }
    return 0644;
}

// What makes a PDF into an empty file: one printer, or the parts' printers
// and the join.
using PdfMaker = std::function<PdfConverter::Result(int pdf_fd)>;

// The PDF goes into a new file beside the target, readable by the user alone
// until it is complete; it then takes the old target's permissions (or a new
// file's) and is moved over it.
ExportOutcome write_pdf(const QString& target, const std::atomic<bool>& cancelled, const PdfMaker& make)
{
    try {
        const Target place = prepare_target(target, TargetUse::Document);
        const QString& final_path = place.path;
        if (place.direct) {
            AnonymousFile out;
            const PdfConverter::Result r = make(out.fd());
            if (cancelled.load())
                return {false, true, {}};
            if (!r.written)
                return {false, false, r.text};
            copy_into(out.fd(), final_path);
            return {true, false, r.text};
        }
        struct stat old { };
        const bool had_target = ::stat(QFile::encodeName(final_path).constData(), &old) == 0;
        const QString fresh = new_file_beside(final_path);
        const int fd = ::open(QFile::encodeName(fresh).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            throw FileError(system_text(errno));
        const PdfConverter::Result r = make(fd);
        const mode_t mode = had_target ? (old.st_mode & 07777) : mode_for_new_file();
        const bool moded = r.written && !cancelled.load() && ::fchmod(fd, mode) == 0;
        const int chmod_error = errno;
        ::close(fd);
        if (cancelled.load() || !r.written) {
            remove_new_file(fresh);
            return {false, cancelled.load(), cancelled.load() ? QString() : r.text};
        }
        try {
            if (!moded)
                throw FileError(system_text(chmod_error));
            sync_file(fresh);
            move_into_place(fresh, final_path);
        } catch (const FileError&) {
            remove_new_file(fresh);
            throw;
        }
        return {true, false, r.text};
    } catch (const FileError& e) {
        return {false, false, e.text()};
    }
}

// A complete PDF ends with its end-of-file marker, perhaps followed by a
// line break; a file cut short does not.
bool ends_as_pdf(int fd)
{
    struct stat st { };
    if (::fstat(fd, &st) != 0 || st.st_size < 8)
        return false;
    const qint64 tail = std::min<qint64>(st.st_size, 1024);
    QByteArray bytes(tail, '\0');
    if (::pread(fd, bytes.data(), size_t(tail), st.st_size - tail) != tail)
        return false;
    return bytes.trimmed().endsWith("%%EOF");
}

// Free room on the file system the descriptor's file lives on.
bool file_system_full(int fd)
{
    struct statvfs vfs { };
    return ::fstatvfs(fd, &vfs) == 0 && vfs.f_bavail == 0;
}

// What the converter said for the user: its own lines, not the browser
// engine's diagnostics.
QString converter_text(const QByteArray& err, const QString& program)
{
    const QString prefix = QFileInfo(program).fileName() + QStringLiteral(": ");
    QStringList kept;
    for (const QString& line : QString::fromLocal8Bit(err).split(u'\n')) {
        const QString l = line.trimmed();
        if (l.startsWith(prefix))
            kept << l;
    }
    return kept.join(u'\n');
}

class ProgramConverter : public PdfConverter {
public:
    explicit ProgramConverter(QString program) : program_(std::move(program)) { }

    Result convert(int html_fd, int pdf_fd, const std::atomic<bool>& cancelled) override
    {
        if (::lseek(html_fd, 0, SEEK_SET) != 0)
            return {false, system_text(errno)};
        QProcess p;
        p.setProgram(program_);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardInputFile(QProcess::nullDevice());
        // In the child, before the program starts: the document and the PDF
        // become its standard input and output, and it dies with the thread
        // that started it, so a killed export leaves no converter behind.
        // Its own process group lets a cancel end whatever it started too.
        const pid_t parent = ::getpid();
        p.setChildProcessModifier([html_fd, pdf_fd, parent] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            ::setpgid(0, 0);
            ::dup2(html_fd, STDIN_FILENO);
            ::dup2(pdf_fd, STDOUT_FILENO);
        });
        p.start();
        if (!p.waitForStarted(-1))
            return {false, p.errorString()};
        const qint64 pid = p.processId();
        while (!p.waitForFinished(100)) {
            if (p.state() == QProcess::NotRunning)
                break;
            if (cancelled.load()) {
                ::kill(-pid_t(pid), SIGKILL);
                p.kill();
                p.waitForFinished(-1);
                return {false, {}};
            }
        }
        // Whatever the engine left in the group is ended with it.
        ::kill(-pid_t(pid), SIGKILL);
        const QString text = converter_text(p.readAllStandardError(), program_);
        if (p.exitStatus() == QProcess::CrashExit)
            return {false, text.isEmpty() ? p.errorString() : text};
        const int code = p.exitCode();
        const QString exit_text = QStringLiteral("%1: exit code %2").arg(program_).arg(code);
        // Only a file that ends as every PDF ends counts as written: a write
        // that failed part way, whatever the exit code says, does not.
        if (code == 0 && ends_as_pdf(pdf_fd))
            return {true, {}};
        if (file_system_full(pdf_fd))
            return {false, system_text(ENOSPC)};
        if (code == 0)
            return {false, QStringLiteral("%1: the PDF it wrote is incomplete").arg(program_)};
        return {false, text.isEmpty() ? exit_text : text};
    }

protected:
    QString program_;
};

// One zorvik-pdf for several documents: started on the first, fed each
// over a socket that is its standard input and output (a socket rather
// than pipes, so that a printer that died never raises SIGPIPE here), its
// reasons gathered in a nameless file that is its standard error.
class SeveralDocumentsPrinter : public PdfConverter::Printer {
public:
    explicit SeveralDocumentsPrinter(QString program) : program_(std::move(program)) { }
    ~SeveralDocumentsPrinter() override { end(); }

    PdfConverter::Result print(int html_fd, int pdf_fd, const std::atomic<bool>& cancelled) override
    {
        if (!process_) {
            if (const std::optional<QString> failed = start())
                return {false, *failed};
        }
        struct stat st { };
        if (::fstat(html_fd, &st) != 0)
            return {false, system_text(errno)};
        if (st.st_size <= 0)
            return {false, QStringLiteral("the document to print is empty")};
        answered_ = false;
        Step step = send(QByteArray::number(qint64(st.st_size)) + '\n', cancelled);
        for (off_t at = 0; step == Step::Done && at < st.st_size;) {
            QByteArray chunk(qsizetype(std::min<off_t>(st.st_size - at, 1 << 20)), '\0');
            const ssize_t n = ::pread(html_fd, chunk.data(), size_t(chunk.size()), at);
            if (n <= 0) {
                const int err = n < 0 ? errno : EIO;
                if (err == EINTR)
                    continue;
                end();
                return {false, system_text(err)};
            }
            chunk.truncate(n);
            at += n;
            step = send(chunk, cancelled);
        }
        if (step == Step::Done)
            step = receive(pdf_fd, cancelled);
        switch (step) {
        case Step::Done:
            // Only a file that ends as every PDF ends counts as written.
            if (ends_as_pdf(pdf_fd))
                return {true, {}};
            end();
            return {false, QStringLiteral("%1: the PDF it wrote is incomplete").arg(program_)};
        case Step::Cancelled:
            end();
            return {false, {}};
        case Step::WriteFailed: {
            const int err = errno;
            end();
            return {false, system_text(err)};
        }
        case Step::PrinterEnded:
            break;
        }
        return {false, ended_text(pdf_fd)};
    }

private:
    enum class Step { Done, Cancelled, PrinterEnded, WriteFailed };

    std::optional<QString> start()
    {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return system_text(errno);
        socket_ = pair[0];
        errors_ = std::make_unique<AnonymousFile>();
        process_ = std::make_unique<QProcess>();
        process_->setProgram(program_);
        process_->setArguments({QStringLiteral("--several")});
        process_->setStandardInputFile(QProcess::nullDevice());
        process_->setStandardOutputFile(QProcess::nullDevice());
        process_->setStandardErrorFile(QProcess::nullDevice());
        // As for a printer of one document: it dies with the thread that
        // started it (even a SIGKILLed one) and leads a group of its own.
        const pid_t parent = ::getpid();
        const int channel = pair[1];
        const int errors = errors_->fd();
        process_->setChildProcessModifier([channel, errors, parent] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            ::setpgid(0, 0);
            ::dup2(channel, STDIN_FILENO);
            ::dup2(channel, STDOUT_FILENO);
            ::dup2(errors, STDERR_FILENO);
        });
        process_->start();
        ::close(pair[1]);
        if (!process_->waitForStarted(-1)) {
            const QString text = process_->errorString();
            end();
            return text;
        }
        pid_ = pid_t(process_->processId());
        ::fcntl(socket_, F_SETFL, ::fcntl(socket_, F_GETFL) | O_NONBLOCK);
        return std::nullopt;
    }

    // Ends the printer with whatever it started; the next document, if
    // any, starts a new one.
    void end()
    {
        if (pid_ > 0)
            ::kill(-pid_, SIGKILL);
        if (process_) {
            process_->kill();
            process_->waitForFinished(-1);
            exit_code_ = process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
            process_.reset();
        }
        if (socket_ >= 0)
            ::close(socket_);
        socket_ = -1;
        pid_ = 0;
    }

    // Waits (a tenth of a second at a time, looking at the cancel and at
    // the printer) until the socket is ready for events.
    Step wait_for(short events, const std::atomic<bool>& cancelled)
    {
        for (;;) {
            if (cancelled.load())
                return Step::Cancelled;
            pollfd p{socket_, events, 0};
            const int n = ::poll(&p, 1, 100);
            if (n > 0)
                return Step::Done;
            if (n < 0 && errno != EINTR)
                return Step::PrinterEnded;
            if (n == 0 && process_->waitForFinished(0))
                return Step::PrinterEnded;
        }
    }

    Step send(const QByteArray& bytes, const std::atomic<bool>& cancelled)
    {
        qsizetype at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(socket_, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n > 0) {
                at += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (const Step s = wait_for(POLLOUT, cancelled); s != Step::Done)
                    return s;
                continue;
            }
            return Step::PrinterEnded;
        }
        return Step::Done;
    }

    // The PDF's length, a line break and its bytes, into pdf_fd.
    Step receive(int pdf_fd, const std::atomic<bool>& cancelled)
    {
        QByteArray digits;
        qint64 left = -1;
        char buffer[1 << 16];
        while (left != 0) {
            const size_t want = left < 0 ? 1 : size_t(std::min<qint64>(left, sizeof buffer));
            const ssize_t n = ::recv(socket_, buffer, want, 0);
            if (n == 0)
                return Step::PrinterEnded;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    return Step::PrinterEnded;
                if (const Step s = wait_for(POLLIN, cancelled); s != Step::Done)
                    return s;
                continue;
            }
            answered_ = true;
            if (left < 0) {
                if (buffer[0] != '\n') {
                    digits += buffer[0];
                    if (digits.size() > 12)
                        return Step::PrinterEnded;
                    continue;
                }
                bool ok = false;
                left = digits.toLongLong(&ok);
                if (!ok || left <= 0)
                    return Step::PrinterEnded;
                continue;
            }
            if (const int err = write_fully(pdf_fd, QByteArray::fromRawData(buffer, n))) {
                errno = err;
                return Step::WriteFailed;
            }
            left -= n;
        }
        return Step::Done;
    }

    // What a printer that ended (or broke the channel) leaves to say.
    QString ended_text(int pdf_fd)
    {
        end();
        QByteArray said;
        struct stat st { };
        if (errors_ && ::fstat(errors_->fd(), &st) == 0 && st.st_size > 0) {
            const qint64 tail = std::min<qint64>(st.st_size, 1 << 20);
            said.resize(qsizetype(tail));
            if (::pread(errors_->fd(), said.data(), size_t(tail), st.st_size - tail) != tail)
                said.clear();
        }
        const QString text = converter_text(said, program_);
        if (!text.isEmpty())
            return text;
        if (file_system_full(pdf_fd))
            return system_text(ENOSPC);
        // A PDF begun and never finished, or a length that is none.
        if (answered_)
            return QStringLiteral("%1: the PDF it wrote is incomplete").arg(program_);
        if (exit_code_ < 0)
            return QStringLiteral("%1: crashed").arg(program_);
        return QStringLiteral("%1: exit code %2").arg(program_).arg(exit_code_);
    }

    QString program_;
    std::unique_ptr<QProcess> process_;
    std::unique_ptr<AnonymousFile> errors_;
    int socket_ = -1;
    pid_t pid_ = 0;
    int exit_code_ = 0;
    bool answered_ = false;  // some of this document's answer came
};

class SeveralDocumentsConverter : public ProgramConverter {
public:
    using ProgramConverter::ProgramConverter;
    std::unique_ptr<Printer> printer() override { return std::make_unique<SeveralDocumentsPrinter>(program_); }
};

std::mutex converter_mutex;
std::shared_ptr<PdfConverter>& installed()
{
    static std::shared_ptr<PdfConverter> c = several_documents_converter(pdf_printer_program());
    return c;
}

// Measured on the benchmark bank's questions (a 100 KB picture in every
// fifth): a printer's time grows faster than its document, while each new
// printer costs its start; parts of this size keep both small (README, "The
// PDF engine").
constexpr PdfParts default_parts{250, qint64(12) * 1024 * 1024};
std::mutex parts_mutex;
PdfParts parts_in_force = default_parts;

// What one printer (the browser engine's processes together) takes at most
// for a part of default_parts; measured peak with some room.
constexpr qint64 memory_per_printer = qint64(450) * 1024 * 1024;

qint64 memory_available()
{
    QFile info(QStringLiteral("/proc/meminfo"));
    if (!info.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : info.readAll().split('\n')) {
        if (line.startsWith("MemAvailable:")) {
            bool ok = false;
            const qint64 kb = line.mid(13).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? kb * 1024 : -1;
        }
    }
    return -1;
}

// A sink for qpdf's writer: the joined PDF goes into fd in large writes,
// and a failed write throws with the system's text ("No space left on
// device"), which stdio would have kept to itself until the close.
class FdPipeline : public Pipeline {
public:
    explicit FdPipeline(int fd) : Pipeline("joined PDF", nullptr), fd_(fd) { buffer_.reserve(capacity); }
    void write(unsigned char const* data, size_t len) override
    {
        buffer_.append(reinterpret_cast<const char*>(data), qsizetype(len));
        if (buffer_.size() >= capacity)
            flush();
    }
    void finish() override { flush(); }

private:
    static constexpr qsizetype capacity = 1 << 20;
    void flush()
    {
        if (const int err = write_fully(fd_, buffer_))
            throw FileError(system_text(err));
        buffer_.clear();
    }
    int fd_;
    QByteArray buffer_;
};

// Joins the parts' PDFs, every page in the parts' order, into pdf_fd (an
// empty file). The pages are copied as they were printed, their content and
// pictures byte for byte; each part keeps its own subset of each font (qpdf
// copies objects, it does not merge fonts).
PdfConverter::Result join_parts(const std::vector<std::unique_ptr<AnonymousFile>>& parts, int pdf_fd)
{
    try {
        QPDF whole;
        whole.setSuppressWarnings(true);
        whole.emptyPDF();
        QPDFPageDocumentHelper pages(whole);
        // The parts' files are read again while the whole is written.
        std::vector<std::unique_ptr<QPDF>> sources;
        for (size_t i = 0; i < parts.size(); ++i) {
            const int fd = ::dup(parts[i]->fd());
            FILE* file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
            if (!file) {
                const int err = errno;
                if (fd >= 0)
                    ::close(fd);
                return {false, system_text(err)};
            }
            auto source = std::make_unique<QPDF>();
            source->setSuppressWarnings(true);
            const std::string name = "part " + std::to_string(i + 1);
            source->processFile(name.c_str(), file, true);
            for (const QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*source).getAllPages())
                pages.addPage(page, false);
            if (i == 0) {
                // The printer's name and date, as a document printed whole has them.
                QPDFObjectHandle info = source->getTrailer().getKey("/Info");
                if (info.isIndirect())
                    whole.getTrailer().replaceKey("/Info", whole.copyForeignObject(info));
            }
            sources.push_back(std::move(source));
        }
        FdPipeline out(pdf_fd);
        QPDFWriter writer(whole);
        writer.setOutputPipeline(&out);
        // Streams go over as the printer compressed them: nothing decoded,
        // nothing compressed again.
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(false);
        writer.setMinimumPDFVersion("1.4");
        writer.write();
        return {true, {}};
    } catch (const FileError& e) {
        return {false, e.text()};
    } catch (const std::exception& e) {
        return {false, QStringLiteral("the PDF's parts could not be joined: ") + QString::fromLocal8Bit(e.what())};
    }
}

// Prints each part's document into the nameless file beside it in pdfs,
// `printers` at a time, and tells each part done. A cancel, or the first
// part that fails, stops every printer at once.
PdfConverter::Result print_parts(PdfConverter& converter, const std::vector<std::unique_ptr<AnonymousFile>>& html,
                                 const std::vector<std::unique_ptr<AnonymousFile>>& pdfs, int printers,
                                 const ExportReports& reports, const std::atomic<bool>& cancelled)
{
    const int total = int(html.size());
    std::atomic<bool> stop{false};
    std::mutex m;
    std::condition_variable changed;
    int next = 0;
    int done = 0;
    int ended = 0;
    std::optional<QString> failure;
    auto printer = [&] {
        // Started once, on this thread's first part, and ended with the
        // thread's last (or at a cancel or a failure).
        std::unique_ptr<PdfConverter::Printer> own;
        for (;;) {
            int k = 0;
            {
                std::lock_guard lock(m);
                if (stop.load() || next == total)
                    break;
                k = next++;
            }
            PdfConverter::Result r;
            try {
                if (!own)
                    own = converter.printer();
                r = own->print(html[size_t(k)]->fd(), pdfs[size_t(k)]->fd(), stop);
            } catch (const std::exception& e) {
                r = {false, QString::fromLocal8Bit(e.what())};
            }
            {
                std::lock_guard lock(m);
                if (r.written) {
                    ++done;
                } else if (!stop.load()) {
                    failure = r.text;
                    stop = true;
                }
            }
            changed.notify_all();
        }
        own.reset();
        {
            std::lock_guard lock(m);
            ++ended;
        }
        changed.notify_all();
    };
    const int count = std::clamp(printers, 1, total);
    std::vector<std::thread> threads;
    threads.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        threads.emplace_back(printer);
    // This thread tells the progress (the caller told 0 already) and
    // watches for the cancel, which the printers' waits see within a tenth
    // of a second.
    int told = 0;
    {
        std::unique_lock lock(m);
        for (;;) {
            if (cancelled.load())
                stop = true;
            if (done != told && !stop.load()) {
                told = done;
                lock.unlock();
                if (reports.parts)
                    reports.parts(told, total);
                lock.lock();
                continue;
            }
            if (ended == count)
                break;
            changed.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
    for (std::thread& t : threads)
        t.join();
    if (cancelled.load())
        return {false, {}};
    if (failure)
        return {false, *failure};
    return {true, {}};
}

}  // namespace

PdfParts pdf_parts()
{
    std::lock_guard lock(parts_mutex);
    return parts_in_force;
}

PdfParts set_pdf_parts(PdfParts parts)
{
    std::lock_guard lock(parts_mutex);
    const PdfParts previous = parts_in_force;
    parts_in_force = parts.questions > 0 && parts.bytes > 0 ? parts : default_parts;
    return previous;
}

int pdf_printers()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    if (cores <= 0)
        cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const qint64 available = memory_available();
    if (available > 0)
        cores = int(std::min<qint64>(cores, available / memory_per_printer));
    return std::max(cores, 1);
}

std::shared_ptr<PdfConverter> program_converter(const QString& program)
{
    return std::make_shared<ProgramConverter>(program);
}

std::shared_ptr<PdfConverter> several_documents_converter(const QString& program)
{
    return std::make_shared<SeveralDocumentsConverter>(program);
}

namespace {

// Each document printed by a convert of its own.
class OneConvertEach : public PdfConverter::Printer {
public:
    explicit OneConvertEach(PdfConverter& converter) : converter_(converter) { }
    PdfConverter::Result print(int html_fd, int pdf_fd, const std::atomic<bool>& cancelled) override
    {
        return converter_.convert(html_fd, pdf_fd, cancelled);
    }

private:
    PdfConverter& converter_;
};

}  // namespace

std::unique_ptr<PdfConverter::Printer> PdfConverter::printer()
{
    return std::make_unique<OneConvertEach>(*this);
}

QString pdf_printer_program()
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString dir = QFileInfo(self).absolutePath();
    // The build tree keeps it beside the programs (and one folder above the
    // test programs); the package under libexec.
    for (const QString& candidate : {dir + QStringLiteral("/zorvik-pdf"), dir + QStringLiteral("/../zorvik-pdf"),
                                     dir + QStringLiteral("/../libexec/roro-zorvik/zorvik-pdf")}) {
        if (QFileInfo(candidate).isExecutable())
            return QFileInfo(candidate).canonicalFilePath();
    }
    return QStringLiteral("/usr/libexec/roro-zorvik/zorvik-pdf");
}

std::shared_ptr<PdfConverter> pdf_converter()
{
    std::lock_guard lock(converter_mutex);
    return installed();
}

std::shared_ptr<PdfConverter> set_pdf_converter(std::shared_ptr<PdfConverter> c)
{
    std::lock_guard lock(converter_mutex);
    auto previous = installed();
    installed() = c ? std::move(c) : several_documents_converter(pdf_printer_program());
    return previous;
}

std::optional<QString> refuse_target(const QString& bank_path, const QString& target)
{
    if (!bank_path.isEmpty() && is_same_file(bank_path, target))
        return QStringLiteral("Обраний файл - це відкрита БД питань, її не можна замінити експортом.\n"
                              "Оберіть інший файл...");
    // What would fail only after the whole document was made fails here.
    try {
        prepare_target(target, TargetUse::Document);
    } catch (const FileError& e) {
        return target + QStringLiteral(": ") + e.text();
    }
    return std::nullopt;
}

ExportOutcome export_page(const QString& html, const QString& target, ExportType type)
{
    try {
        if (type == ExportType::Html) {
            TextSink sink(target);
            sink.write(html);
            sink.commit();
            return {true, false, {}};
        }
        AnonymousFile file;
        file.write(html);
        const std::atomic<bool> never{false};
        const std::shared_ptr<PdfConverter> converter = pdf_converter();
        return write_pdf(target, never, [&](int pdf_fd) { return converter->convert(file.fd(), pdf_fd, never); });
    } catch (const FileError& e) {
        return {false, false, e.text()};
    }
}

ExportOutcome export_questions(const Bank& bank, const QList<qint64>& numbers, const QString& target, ExportType type,
                               const ExportReports& reports, const std::atomic<bool>& cancelled)
{
    if (cancelled.load())
        return {false, true, {}};
    reports.maximum(static_cast<int>(numbers.size()));
    try {
        std::unique_ptr<TextSink> sink;
        // A PDF's document, cut into parts between questions' blocks: each
        // part a whole export document of its own questions.
        std::vector<std::unique_ptr<AnonymousFile>> parts;
        const PdfParts cut = pdf_parts();
        const QByteArray head = standard_head().toUtf8();
        const QByteArray tail = export_tail().toUtf8();
        int in_part = 0;
        qint64 part_bytes = 0;
        auto start_part = [&] {
            parts.push_back(std::make_unique<AnonymousFile>());
            parts.back()->write(head);
            in_part = 0;
            part_bytes = head.size();
        };
        if (type == ExportType::Html) {
            sink = std::make_unique<TextSink>(target);
            sink->write(standard_head());
        } else {
            start_part();
        }
        int count = 0;
        // One connection in one read transaction for the whole document: a
        // connection per read was most of the export's time, and every page
        // comes from the same state of the bank.
        std::optional<BankReader> reader;
        for (const qint64 n : numbers) {
            QByteArray bytes;
            try {
                if (!reader)
                    reader.emplace(bank.path());
                if (sink)
                    write_export_item(*reader, n, [&](QByteArrayView piece) { sink->write(piece); });
                else
                    bytes = export_item_utf8(*reader, n);
            } catch (const BankError& e) {
                return {false, false, QStringLiteral("Щось пішло не так...\n") + e.text()};
            }
            if (!sink) {
                if (in_part > 0 && (in_part >= cut.questions || part_bytes + bytes.size() > cut.bytes)) {
                    parts.back()->write(tail);
                    start_part();
                }
                parts.back()->write(bytes);
                ++in_part;
                part_bytes += bytes.size();
            }
            ++count;
            if (cancelled.load())
                return {false, true, {}};
            reports.value(count);
        }
        if (sink) {
            sink->write(export_tail());
            if (cancelled.load())
                return {false, true, {}};
            if (reports.stage)
                reports.stage(ExportStage::Saving);
            sink->commit();
            return {true, false, {}};
        }
        parts.back()->write(tail);
        reader.reset();
        if (cancelled.load())
            return {false, true, {}};
        const std::shared_ptr<PdfConverter> converter = pdf_converter();
        const int total = int(parts.size());
        if (reports.parts)
            reports.parts(0, total);
        if (total == 1) {
            // One part: printed straight into the target's new file.
            return write_pdf(target, cancelled, [&](int pdf_fd) {
                const PdfConverter::Result r = converter->convert(parts[0]->fd(), pdf_fd, cancelled);
                if (r.written && reports.parts)
                    reports.parts(1, 1);
                return r;
            });
        }
        std::vector<std::unique_ptr<AnonymousFile>> pdfs;
        for (int i = 0; i < total; ++i)
            pdfs.push_back(std::make_unique<AnonymousFile>());
        return write_pdf(target, cancelled, [&](int pdf_fd) {
            const PdfConverter::Result printed = print_parts(*converter, parts, pdfs, pdf_printers(), reports,
                                                             cancelled);
            if (!printed.written || cancelled.load())
                return printed;
            // The parts' documents are no longer needed: their room goes back now.
            parts.clear();
            if (reports.stage)
                reports.stage(ExportStage::Joining);
            return join_parts(pdfs, pdf_fd);
        });
    } catch (const FileError& e) {
        return {false, false, e.text()};
    }
}

}  // namespace zorvik
