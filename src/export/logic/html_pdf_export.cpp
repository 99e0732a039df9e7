#include "export/logic/html_pdf_export.h"

#include "core/file_replace.h"
#include "pages/pages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

// The HTML a PDF is made from, in a private temporary file (removed with
// the object).
class HtmlFile {
public:
    HtmlFile() : file_(QDir::tempPath() + QStringLiteral("/zorvik-export-XXXXXX.html"))
    {
        if (!file_.open())
            throw FileError(file_.errorString());
    }
    void write(const QString& text)
    {
        const QByteArray bytes = text.toUtf8();
        if (file_.write(bytes) != bytes.size())
            throw FileError(file_.errorString());
    }
    // Flushes the text and gives the file's path.
    QString finish()
    {
        if (!file_.flush())
            throw FileError(file_.errorString());
        return file_.fileName();
    }

private:
    QTemporaryFile file_;
};

// Copies a finished file into a target written directly.
void copy_into(const QString& from, const QString& target)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        throw FileError(in.errorString());
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw FileError(out.errorString());
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 16);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            throw FileError(in.errorString());
        if (out.write(chunk) != chunk.size())
            throw FileError(out.errorString());
    }
    if (!out.flush())
        throw FileError(out.errorString());
}

// The converter's output, given as an absolute path of a new file beside the
// target and moved over it only when a PDF was written.
ExportOutcome write_pdf(const QString& html_path, const QString& target, const std::atomic<bool>& cancelled)
{
    const std::shared_ptr<PdfConverter> converter = pdf_converter();
    try {
        const Target place = prepare_target(target, TargetUse::Document);
        const QString& final_path = place.path;
        if (place.direct) {
            QTemporaryFile out(QDir::tempPath() + QStringLiteral("/zorvik-export-XXXXXX.pdf"));
            if (!out.open())
                throw FileError(out.errorString());
            out.close();
            const PdfConverter::Result r =
                converter->convert(html_path, QFileInfo(out.fileName()).absoluteFilePath(), cancelled);
            if (cancelled.load())
                return {false, true, {}};
            if (!r.written)
                return {false, false, r.text};
            copy_into(out.fileName(), final_path);
            return {true, false, r.text};
        }
        const QString fresh = new_file_beside(final_path);
        {
            QFile f(fresh);
            if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                throw FileError(f.errorString());
        }
        const PdfConverter::Result r = converter->convert(html_path, QFileInfo(fresh).absoluteFilePath(), cancelled);
        if (cancelled.load() || !r.written) {
            remove_new_file(fresh);
            return {false, cancelled.load(), cancelled.load() ? QString() : r.text};
        }
        try {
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

// A local port bound and never listened on: a connection to it is refused
// at once. The converter's proxy points there, so every network address of
// a page fails without a packet leaving the machine. The port stays ours
// until the object dies, so nothing else can listen on it meanwhile.
class ClosedPort {
public:
    ClosedPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            error_ = system_text(errno);
            return;
        }
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            error_ = system_text(errno);
            return;
        }
        port_ = ntohs(a.sin_port);
    }
    ~ClosedPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int port() const { return port_; }
    const QString& error() const { return error_; }

private:
    int fd_ = -1;
    int port_ = 0;
    QString error_;
};

// wkhtmltopdf's standard error as the user is shown it, without the line its
// Qt prints about a missing runtime folder.
QString converter_text(const QByteArray& err)
{
    QStringList kept;
    for (const QString& line : QString::fromLocal8Bit(err).split(u'\n')) {
        const QString l = line.trimmed();
        if (!l.isEmpty() && !l.startsWith(QLatin1String("QStandardPaths:")))
            kept << l;
    }
    return kept.join(u'\n');
}

// A complete PDF ends with its end-of-file marker, perhaps followed by a
// line break; a file cut short does not.
bool ends_as_pdf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 8)
        return false;
    const qint64 tail = std::min<qint64>(f.size(), 1024);
    if (!f.seek(f.size() - tail))
        return false;
    return f.read(tail).trimmed().endsWith("%%EOF");
}

class Wkhtmltopdf : public PdfConverter {
public:
    explicit Wkhtmltopdf(QString program) : program_(std::move(program)) {}

    Result convert(const QString& html_path, const QString& output, const std::atomic<bool>& cancelled) override
    {
        const ClosedPort port;
        if (port.port() == 0)
            return {false, port.error()};
        QProcess p;
        p.setProgram(program_);
        p.setArguments(wkhtmltopdf_arguments(output, port.port()));
        p.setStandardInputFile(html_path);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start();
        if (!p.waitForStarted(-1))
            return {false, p.errorString()};
        while (!p.waitForFinished(100)) {
            if (p.state() == QProcess::NotRunning)
                break;
            if (cancelled.load()) {
                p.kill();
                p.waitForFinished(-1);
                return {false, {}};
            }
        }
        QString text = converter_text(p.readAllStandardError());
        if (p.exitStatus() == QProcess::CrashExit)
            return {false, text.isEmpty() ? p.errorString() : p.errorString() + u'\n' + text};
        const int code = p.exitCode();
        const QString exit_text = QStringLiteral("%1: exit code %2").arg(program_).arg(code);
        if (code != 0 && code != 1)
            return {false, text.isEmpty() ? exit_text : text};
        // wkhtmltopdf ends with 1 when a resource of the page failed and
        // still writes the PDF: its text is told and the file kept. A write
        // that failed on a full disk does not change its exit code, so only
        // a file that ends as every PDF ends counts as written.
        if (!ends_as_pdf(output)) {
            QStringList said;
            if (!text.isEmpty())
                said << text;
            if (QStorageInfo(QFileInfo(output).absolutePath()).bytesAvailable() == 0)
                said << system_text(ENOSPC);
            else if (code == 0 || QFileInfo(output).size() > 0)
                said << QStringLiteral("%1: the PDF it wrote is incomplete").arg(program_);
            return {false, said.isEmpty() ? exit_text : said.join(u'\n')};
        }
        if (code == 0)
            return {true, {}};
        return {true, text.isEmpty() ? exit_text : text};
    }

private:
    QString program_;
};

std::mutex converter_mutex;
std::shared_ptr<PdfConverter>& installed()
{
    static std::shared_ptr<PdfConverter> c = wkhtmltopdf_converter();
    return c;
}

}  // namespace

std::shared_ptr<PdfConverter> wkhtmltopdf_converter(const QString& program)
{
    return std::make_shared<Wkhtmltopdf>(program);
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
    installed() = c ? std::move(c) : wkhtmltopdf_converter();
    return previous;
}

QStringList wkhtmltopdf_arguments(const QString& output, int closed_port)
{
    return {
        // Warnings and errors only: the text shown when a conversion fails,
        // without the progress bars.
        QStringLiteral("--log-level"), QStringLiteral("warn"),
        // The preview reads no file and no address and runs no script; the
        // PDF of the same page must not either.
        QStringLiteral("--disable-local-file-access"),
        QStringLiteral("--disable-javascript"),
        QStringLiteral("--proxy"), QStringLiteral("http://127.0.0.1:%1").arg(closed_port),
        QStringLiteral("-"),
        QFileInfo(output).absoluteFilePath(),
    };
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
        HtmlFile file;
        file.write(html);
        const std::atomic<bool> never{false};
        return write_pdf(file.finish(), target, never);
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
        std::unique_ptr<HtmlFile> html;
        if (type == ExportType::Html)
            sink = std::make_unique<TextSink>(target);
        else
            html = std::make_unique<HtmlFile>();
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
        if (sink) {
            sink->commit();
            return {true, false, {}};
        }
        return write_pdf(html->finish(), target, cancelled);
    } catch (const FileError& e) {
        return {false, false, e.text()};
    }
}

}  // namespace zorvik
