#include "widgets/web_html_view.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <unistd.h>

namespace zorvik {

namespace {

const QByteArray page_scheme = "zorvik-page";

// Pages waiting to be served, by the key in their URL.
QHash<QString, QByteArray>& page_store()
{
    static QHash<QString, QByteArray> store;
    return store;
}

QMutex blocked_mutex;
QStringList blocked;

class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const auto it = page_store().constFind(job->requestUrl().path());
        if (it == page_store().constEnd()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* buffer = new QBuffer(job);
        buffer->setData(*it);
        buffer->open(QIODevice::ReadOnly);
        job->reply("text/html;charset=utf-8", buffer);
    }
};

class OnlyOwnPages : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QString scheme = info.requestUrl().scheme();
        if (scheme == QLatin1String(page_scheme) || scheme == QLatin1String("data"))
            return;
        info.block(true);
        QMutexLocker lock(&blocked_mutex);
        blocked << info.requestUrl().toString();
    }
};

// Links in a teacher's page are shown, never followed.
class PagesOnly : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        return url.scheme() == QLatin1String(page_scheme);
    }
};

QWebEngineProfile* shared_profile()
{
    static QWebEngineProfile* profile = [] {
        auto* p = new QWebEngineProfile(QCoreApplication::instance());  // off the record
        p->installUrlSchemeHandler(page_scheme, new PageSchemeHandler(p));
        p->setUrlRequestInterceptor(new OnlyOwnPages(p));
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        auto* s = p->settings();
        s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
        return p;
    }();
    return profile;
}

int next_view_id = 0;

}  // namespace

void prepare_web_engine()
{
    QWebEngineUrlScheme scheme(page_scheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme
                    | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
    // Chromium refuses to start its sandbox for root.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QStringList WebHtmlView::blocked_requests()
{
    QMutexLocker lock(&blocked_mutex);
    return blocked;
}

WebHtmlView::WebHtmlView(QWidget* parent) : HtmlView(parent), view_(new QWebEngineView(this))
{
    view_->setPage(new PagesOnly(shared_profile(), view_));
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    connect(view_, &QWebEngineView::loadFinished, this, &WebHtmlView::page_loaded);
    view_id_ = ++next_view_id;
}

WebHtmlView::~WebHtmlView()
{
    page_store().remove(key_);
}

void WebHtmlView::set_page(const QString& html)
{
    html_ = html;
    // A new address for every page, so the engine never shows a cached one.
    page_store().remove(key_);
    key_ = QStringLiteral("/%1/%2").arg(view_id_).arg(++generation_);
    page_store().insert(key_, html.toUtf8());
    QUrl url;
    url.setScheme(QString::fromLatin1(page_scheme));
    url.setPath(key_);
    view_->setUrl(url);
}

namespace {
HtmlViewFactory& factory()
{
    static HtmlViewFactory f;
    return f;
}
}  // namespace

HtmlView* make_html_view(QWidget* parent)
{
    if (factory())
        return factory()(parent);
    return new WebHtmlView(parent);
}

void set_html_view_factory(HtmlViewFactory f) { factory() = std::move(f); }

}  // namespace zorvik
