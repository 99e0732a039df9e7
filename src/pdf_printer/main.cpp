// zorvik-pdf: prints one HTML document to PDF with the browser engine the
// editor's panes use, without a window. It reads the document from standard
// input and writes the PDF to standard output, so it never opens a file by
// name; the editor and the companion run it as a child process, which keeps
// the browser engine (and its start-up cost) out of the companion and out of
// the editor's own process.
//
// What a page may reach is what the preview lets it reach: the document
// itself and the data: pictures inside it. Every other request is refused,
// no navigation leaves the document, host names are never resolved and
// every connection attempt is sent to a local port nobody listens on.

#include "core/write_fully.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray scheme = "zorvik-print";

// Each document has an address of its own, so that nothing of one document
// (a late navigation, a cached reply) can stand for the next one's.
QUrl document_url(int number)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(scheme));
    url.setPath(QStringLiteral("/document/%1").arg(number));
    return url;
}

void say(const QByteArray& text)
{
    const QByteArray line = "zorvik-pdf: " + text + '\n';
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
}

bool read_all(int fd, QByteArray& out)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out.append(buffer, n);
    }
}

// Reads up to size bytes; fewer only at the end of the input. -1 on an error.
qint64 read_exactly(int fd, char* into, qint64 size)
{
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, into + got, size_t(std::min<qint64>(size - got, 1 << 20)));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        got += n;
    }
    return got;
}

// The several-documents channel: each document comes as its length in
// decimal digits and a line break, then its bytes; each PDF goes back the
// same way. The end of the input after a whole document is the end of the
// work. Returns false with the reason said, or true with the document (an
// empty one meaning no more documents).
bool next_document(QByteArray& html)
{
    html.clear();
    QByteArray digits;
    for (;;) {
        char c = 0;
        const qint64 n = read_exactly(STDIN_FILENO, &c, 1);
        if (n < 0) {
            say(QByteArray("cannot read the document: ") + std::strerror(errno));
            return false;
        }
        if (n == 0) {
            if (digits.isEmpty())
                return true;
            say("the input ended inside a document's length");
            return false;
        }
        if (c == '\n')
            break;
        if (c < '0' || c > '9' || digits.size() >= 10) {
            say("the input is not a document's length");
            return false;
        }
        digits += c;
    }
    bool ok = false;
    const qint64 size = digits.toLongLong(&ok);
    if (!ok || size <= 0 || size > std::numeric_limits<int>::max()) {
        say("the input is not a document's length");
        return false;
    }
    html.resize(qsizetype(size));
    const qint64 got = read_exactly(STDIN_FILENO, html.data(), size);
    if (got < 0) {
        say(QByteArray("cannot read the document: ") + std::strerror(errno));
        return false;
    }
    if (got != size) {
        say("the input ended inside a document");
        return false;
    }
    return true;
}

// Serves the one document being printed, under its own address; any other
// address (an earlier document's included) is not found.
class DocumentHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void serve(const QUrl& url, QByteArray html)
    {
        url_ = url;
        html_ = std::move(html);
    }
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        if (url_.isEmpty() || job->requestUrl() != url_) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* buffer = new QBuffer(job);
        buffer->setData(html_);
        buffer->open(QIODevice::ReadOnly);
        job->reply("text/html;charset=utf-8", buffer);
    }
    const QUrl& url() const { return url_; }

private:
    QUrl url_;
    QByteArray html_;
};

class OnlyTheDocument : public QWebEngineUrlRequestInterceptor {
public:
    OnlyTheDocument(const DocumentHandler* document, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), document_(document)
    {
    }
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        if (url == document_->url() || url.scheme() == QLatin1String("data"))
            return;
        info.block(true);
    }

private:
    const DocumentHandler* document_;
};

// Every document gets a page of its own, which loads that document once; a
// meta refresh, a link or a frame asking to go anywhere else (data: and the
// document itself included) is refused, so the PDF is always the teacher's
// document. The page goes before the next document comes.
class StayOnTheDocument : public QWebEnginePage {
public:
    StayOnTheDocument(QUrl url, QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent), url_(std::move(url))
    {
    }
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (!isMainFrame || url != url_ || started_)
            return false;
        started_ = true;
        return true;
    }

private:
    const QUrl url_;
    bool started_ = false;
};

// The print style belongs to the PDF alone: the document's bytes stay as the
// HTML export writes them, and the rule is added to the page once it is
// parsed, from the application's own script world (page scripts stay off).
// A question's block (each <div> of the body) starts a new page rather than
// being cut, as long as it fits on one; a longer one is cut where it must.
const char print_style_script[] = R"(
(function () {
  var style = document.createElement('style');
  style.textContent =
    '@media print {' +
    ' body > div { break-inside: avoid; page-break-inside: avoid; }' +
    ' h1, h2, h3, h4, h5 { break-after: avoid; page-break-after: avoid; break-inside: avoid; }' +
    ' img { break-inside: avoid; max-width: 100%; }' +
    ' li { break-inside: avoid; }' +
    '}';
  (document.head || document.documentElement).appendChild(style);
})();
)";

// A local port bound and never listened on: the proxy every connection is
// sent to, refused at once without a packet leaving the machine. It stays
// bound while the engine runs, so nothing else can take it.
int closed_port(int& fd)
{
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

}  // namespace

int main(int argc, char** argv)
{
    // The engine's own processes go with this one; this one goes with the
    // program that started it, even after a SIGKILL of that program.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        return 1;
    bool several = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--help" || a == "-h") {
            std::fputs("usage: zorvik-pdf < DOCUMENT.html > DOCUMENT.pdf\n"
                       "       zorvik-pdf --several < DOCUMENTS > PDFS\n"
                       "  prints the HTML document on standard input to a PDF (A4) on standard output;\n"
                       "  nothing but the document and its data: pictures is read. Status 0 when the\n"
                       "  whole PDF was written, 1 otherwise, with the reason on standard error.\n"
                       "  With --several, each document comes as its length in bytes (decimal, then a\n"
                       "  line break) and its bytes, and each PDF goes out the same way, in turn, until\n"
                       "  the input ends; the first failure ends the program with status 1.\n",
                       stdout);
            return 0;
        }
        if (a == "--several")
            several = true;
    }
    if (::isatty(STDOUT_FILENO)) {
        say("standard output is a terminal; redirect it to a PDF file");
        return 2;
    }

    QByteArray first;
    if (!several && !read_all(STDIN_FILENO, first)) {
        say(QByteArray("cannot read the document: ") + std::strerror(errno));
        return 1;
    }

    int port_fd = -1;
    const int port = closed_port(port_fd);
    if (port == 0) {
        say(QByteArray("cannot reserve a local port: ") + std::strerror(errno));
        return 1;
    }
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --host-resolver-rules=\"MAP * ~NOTFOUND\""
             " --proxy-server=http://127.0.0.1:"
        + QByteArray::number(port)
        + " --proxy-bypass-list=\"<-loopback>\""
          " --dns-prefetch-disable --disable-background-networking --no-pings"
          " --disable-gpu";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    QWebEngineUrlScheme own(scheme);
    own.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    own.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme
                 | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(own);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);

    auto* profile = new QWebEngineProfile(&app);  // off the record: nothing on disk
    auto* handler = new DocumentHandler(profile);
    profile->installUrlSchemeHandler(scheme, handler);
    profile->setUrlRequestInterceptor(new OnlyTheDocument(handler, profile));
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    auto* s = profile->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);

    QWebEngineScript style;
    style.setName(QStringLiteral("print style"));
    style.setSourceCode(QString::fromLatin1(print_style_script));
    style.setWorldId(QWebEngineScript::ApplicationWorld);
    style.setInjectionPoint(QWebEngineScript::DocumentReady);
    style.setRunsOnSubFrames(false);
    profile->scripts()->insert(style);

    const QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                             QPageLayout::Millimeter);
    int status = 1;
    int number = 0;
    StayOnTheDocument* page = nullptr;
    auto finish = [&](int code) {
        status = code;
        app.exit(code);
    };
    std::function<void()> next;
    auto print = [&](QByteArray html) {
        const QUrl url = document_url(++number);
        handler->serve(url, std::move(html));
        page = new StayOnTheDocument(url, profile, &app);
        auto printing = std::make_shared<bool>(false);
        QObject::connect(page, &QWebEnginePage::loadFinished, page, [&, printing, current = page](bool ok) {
            if (*printing)
                return;
            if (!ok) {
                say("the document could not be loaded");
                finish(1);
                return;
            }
            *printing = true;
            current->printToPdf(
                [&](const QByteArray& pdf) {
                    if (pdf.isEmpty()) {
                        say("the browser engine made no PDF");
                        finish(1);
                        return;
                    }
                    const int err = several ? zorvik::write_fully(STDOUT_FILENO, QByteArray::number(pdf.size()) + '\n')
                                            : 0;
                    if (err != 0 || zorvik::write_fully(STDOUT_FILENO, pdf) != 0) {
                        say(QByteArray("cannot write the PDF: ") + std::strerror(err ? err : errno));
                        finish(1);
                        return;
                    }
                    if (!several) {
                        finish(0);
                        return;
                    }
                    // The next document is read once this page's work is
                    // over, outside its callback.
                    QTimer::singleShot(0, &app, next);
                },
                layout);
        });
        page->load(url);
    };
    next = [&] {
        // The page printed goes, and its document with it, before the next
        // document is read.
        delete page;
        page = nullptr;
        handler->serve({}, {});
        QByteArray html;
        if (!next_document(html)) {
            finish(1);
            return;
        }
        if (html.isEmpty()) {
            finish(0);
            return;
        }
        print(std::move(html));
    };
    if (several)
        QTimer::singleShot(0, &app, next);
    else
        print(std::move(first));
    app.exec();
    delete page;
    delete profile;
    ::close(port_fd);
    return status;
}
