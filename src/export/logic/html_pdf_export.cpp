#include "export/logic/html_pdf_export.h"

#include "core/file_replace.h"
#include "core/write_fully.h"
#include "pages/pages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace zorvik {

namespace {

QString system_text(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// The text of a document going to its target as it is built; whatever is
// not committed is dropped.
class TextSink {
public:
    explicit TextSink(const QString& target) : file_(prepare_target(target, TargetUse::Document)) {}
    void write(const QString& text) { file_.write(text.toUtf8()); }
    void commit() { file_.commit(); }

private:
    TargetFile file_;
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

    void write(const QString& text)
    {
        if (const int err = write_fully(fd_, text.toUtf8()))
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

// The converter's output goes into a new file beside the target, readable
// by the user alone until it is complete; it then takes the old target's
// permissions (or a new file's) and is moved over it.
ExportOutcome write_pdf(int html_fd, const QString& target, const std::atomic<bool>& cancelled)
{
    const std::shared_ptr<PdfConverter> converter = pdf_converter();
    try {
        const Target place = prepare_target(target, TargetUse::Document);
        const QString& final_path = place.path;
        if (place.direct) {
            AnonymousFile out;
            const PdfConverter::Result r = converter->convert(html_fd, out.fd(), cancelled);
            if (cancelled.load())
                return {false, true, {}};
            if (!r.written)
                return {false, false, r.text};
            copy_into(out.fd(), final_path);
            return {true, false, r.text};
        }
        struct stat old {};
        const bool had_target = ::stat(QFile::encodeName(final_path).constData(), &old) == 0;
        const QString fresh = new_file_beside(final_path);
        const int fd = ::open(QFile::encodeName(fresh).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            throw FileError(system_text(errno));
        const PdfConverter::Result r = converter->convert(html_fd, fd, cancelled);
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
    struct stat st {};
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
    struct statvfs vfs {};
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
    explicit ProgramConverter(QString program) : program_(std::move(program)) {}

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

private:
    QString program_;
};

std::mutex converter_mutex;
std::shared_ptr<PdfConverter>& installed()
{
    static std::shared_ptr<PdfConverter> c = program_converter(pdf_printer_program());
    return c;
}

}  // namespace

std::shared_ptr<PdfConverter> program_converter(const QString& program)
{
    return std::make_shared<ProgramConverter>(program);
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
    installed() = c ? std::move(c) : program_converter(pdf_printer_program());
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
        return write_pdf(file.fd(), target, never);
    } catch (const FileError& e) {
        return {false, false, e.text()};
    }
}

ExportOutcome export_questions(const Bank& bank, const QList<qint64>& numbers, const QString& target,
                               ExportType type, const ExportReports& reports, const std::atomic<bool>& cancelled)
{
    if (cancelled.load())
        return {false, true, {}};
    reports.maximum(static_cast<int>(numbers.size()));
    try {
        std::unique_ptr<TextSink> sink;
        std::unique_ptr<AnonymousFile> html;
        if (type == ExportType::Html)
            sink = std::make_unique<TextSink>(target);
        else
            html = std::make_unique<AnonymousFile>();
        auto write = [&](const QString& text) {
            if (sink)
                sink->write(text);
            else
                html->write(text);
        };
        write(standard_head());
        int count = 0;
        // One connection in one read transaction for the whole document: a
        // connection per read was most of the export's time, and every page
        // comes from the same state of the bank.
        std::optional<BankReader> reader;
        for (const qint64 n : numbers) {
            try {
                if (!reader)
                    reader.emplace(bank.path());
                write(export_item(n, read_question(*reader, n)));
            } catch (const BankError& e) {
                return {false, false, QStringLiteral("Щось пішло не так...\n") + e.text()};
            }
            ++count;
            if (cancelled.load())
                return {false, true, {}};
            reports.value(count);
        }
        write(export_tail());
        if (cancelled.load())
            return {false, true, {}};
        if (reports.stage)
            reports.stage(sink ? ExportStage::Saving : ExportStage::Printing);
        if (sink) {
            sink->commit();
            return {true, false, {}};
        }
        return write_pdf(html->fd(), target, cancelled);
    } catch (const FileError& e) {
        return {false, false, e.text()};
    }
}

}  // namespace zorvik
