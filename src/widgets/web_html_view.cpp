#include "widgets/web_html_view.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPointer>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <QStackedLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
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

namespace {

// The surface the engine draws a view's page on. The engine may replace it
// when the view moves to a new page, so it is looked up afresh every time.
QQuickWidget* surface_of(QWebEngineView* view)
{
    QQuickWidget* found = nullptr;
    for (QQuickWidget* w : view->findChildren<QQuickWidget*>())
        if (w->quickWindow() && (!found || w->isVisible()))
            found = w;
    return found;
}

// A hash of the surface's pixels; absent when it has none to give (no
// graphics context, as on the offscreen platform).
std::optional<size_t> surface_hash(QQuickWidget* surface, bool* one_colour = nullptr)
{
    if (!surface)
        return std::nullopt;
    const QImage img = surface->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    if (img.isNull())
        return std::nullopt;
    if (one_colour) {
        *one_colour = true;
        const QRgb first = img.pixel(0, 0);
        for (int y = 0; y < img.height() && *one_colour; y += 4) {
            const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < img.width(); x += 4)
                if (line[x] != first) {
                    *one_colour = false;
                    break;
                }
        }
    }
    return qHashBits(img.constBits(), size_t(img.sizeInBytes()));
}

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

WebHtmlView::WebHtmlView(QWidget* parent) : HtmlView(parent)
{
    auto* layout = new QStackedLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Both views stay visible, so the one behind renders its page while the
    // one in front still shows the old page.
    layout->setStackingMode(QStackedLayout::StackAll);
    view_id_ = ++next_view_id;
    for (int i = 0; i < 2; ++i) {
        auto* v = new QWebEngineView(this);
        v->setPage(new PagesOnly(shared_profile(), v));
        v->setContextMenuPolicy(Qt::NoContextMenu);
        // The engine's own paint surface is made now, before any window is
        // shown: making it later would recreate the top-level native window.
        v->setUrl(QUrl(QStringLiteral("about:blank")));
        views_[i] = v;
        layout->addWidget(v);
        connect(v->page(), &QWebEnginePage::loadingChanged, this, [this, i](const QWebEngineLoadingInfo& info) {
            if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                loaded(i, info.url(), info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
        });
    }
    layout->setCurrentWidget(views_[front_]);
}

WebHtmlView::~WebHtmlView()
{
    for (const QString& k : keys_)
        page_store().remove(k);
}

void WebHtmlView::set_page(const QString& html)
{
    keep_place_ = false;
    load(html);
}

void WebHtmlView::set_page_keeping_place(const QString& html)
{
    keep_place_ = true;
    load(html);
}

void WebHtmlView::load(const QString& html)
{
    html_ = html;
    const int back = 1 - front_;
    // A new address for every page, so the engine never shows a cached one.
    page_store().remove(keys_[back]);
    keys_[back] = QStringLiteral("/%1/%2").arg(view_id_).arg(++generation_);
    page_store().insert(keys_[back], html.toUtf8());
    stale_[back] = surface_hash(surface_of(views_[back])).value_or(0);
    QUrl url;
    url.setScheme(QString::fromLatin1(page_scheme));
    url.setPath(keys_[back]);
    views_[back]->setUrl(url);
}

void WebHtmlView::loaded(int index, const QUrl& url, bool ok)
{
    // Only the newest page comes forward; one overtaken by a later page (or
    // the blank start page) stays behind.
    if (index == front_ || url.scheme() != QLatin1String(page_scheme) || url.path() != keys_[index])
        return;
    const int generation = generation_;
    // The same question drawn again after an edit keeps the place the
    // teacher had scrolled to.
    const QPointF at = views_[front_]->page()->scrollPosition();
    if (!keep_place_ || at.isNull()) {
        forward_when_painted(index, ok, generation);
        return;
    }
    const QString script = QStringLiteral("window.scrollTo(%1, %2);").arg(at.x()).arg(at.y());
    QPointer<WebHtmlView> self(this);
    views_[index]->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self, index, ok, generation](const QVariant&) {
        if (self && generation == self->generation_)
            self->forward_when_painted(index, ok, generation);
    });
}

void WebHtmlView::forward_when_painted(int index, bool ok, int generation)
{
    // The engine reports a page loaded before it has drawn it, and its
    // surface may show a white pane for a frame or more before the page:
    // brought forward at once, the view shows that white frame between two
    // questions. It comes forward once its surface holds more than one colour
    // and no longer the page it showed before, or after a while, for a page
    // that is all one colour.
    QPointer<WebHtmlView> self(this);
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    auto attempt = std::make_shared<std::function<void()>>();
    *attempt = [self, index, ok, generation, waited, attempt] {
        if (!self || generation != self->generation_) {
            *attempt = nullptr;  // ends the cycle of the function holding itself
            return;
        }
        bool one_colour = false;
        const std::optional<size_t> hash = surface_hash(surface_of(self->views_[index]), &one_colour);
        const bool drawn = !hash || (*hash != self->stale_[index] && !one_colour);
        if (drawn || waited->elapsed() >= 300) {
            self->bring_forward(index, ok);
            *attempt = nullptr;
            return;
        }
        QTimer::singleShot(5, self, *attempt);
    };
    (*attempt)();
}

void WebHtmlView::bring_forward(int index, bool ok)
{
    front_ = index;
    static_cast<QStackedLayout*>(layout())->setCurrentWidget(views_[index]);
    views_[index]->raise();
    emit page_loaded(ok);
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
