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
#include <QWebEngineScriptCollection>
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

// A photo wider than the pane would push the answers below it out of sight.
// The pane narrows it itself, with a style of its own added to every page
// from the program's isolated world (the page's own scripts stay off): the
// page text is never touched, so what is exported and shown stays the same
// bytes. Added as the document is created, before anything is drawn.
QWebEngineScript fit_pictures_script()
{
    QWebEngineScript script;
    script.setName(QStringLiteral("zorvik-fit-pictures"));
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(QStringLiteral(R"((function () {
    var rule = 'img { max-width: 100% !important; height: auto !important; }';
    var sheet = new CSSStyleSheet();
    sheet.replaceSync(rule);
    document.adoptedStyleSheets = document.adoptedStyleSheets.concat([sheet]);
})();)"));
    return script;
}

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
        p->scripts()->insert(fit_pictures_script());
        return p;
    }();
    return profile;
}

int next_view_id = 0;

QUrl page_url(const QString& key)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(page_scheme));
    url.setPath(key);
    return url;
}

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
    // Every view stays visible, so the ones behind render their pages while
    // the one in front still shows the old page.
    layout->setStackingMode(QStackedLayout::StackAll);
    view_id_ = ++next_view_id;
    // The browser views draw on a GPU surface, and a window made without one
    // is recreated by Qt when the first such view joins it: it vanishes,
    // jumps and loses the focus. This empty surface, made now, gives the
    // window that kind of surface from the start, so that the views (whose
    // engine takes a good part of a second to start) can come after the
    // window is on the screen.
    keeper_ = new QQuickWidget(this);
    keeper_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(keeper_);
}

void WebHtmlView::make_views(int count)
{
    if (made_ >= count)
        return;
    auto* layout = static_cast<QStackedLayout*>(this->layout());
    for (int i = made_; i < count; ++i) {
        auto* v = new QWebEngineView(this);
        v->setPage(new PagesOnly(shared_profile(), v));
        v->setContextMenuPolicy(Qt::NoContextMenu);
        v->setUrl(QUrl(QStringLiteral("about:blank")));
        slots_[i].view = v;
        // Behind the page in front, like every view that is not.
        layout->addWidget(v);
        if (made_ > 0)
            v->lower();
        connect(v->page(), &QWebEnginePage::loadingChanged, this, [this, i](const QWebEngineLoadingInfo& info) {
            if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                loaded(i, info.url(), info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
        });
    }
    const bool first = made_ == 0;
    made_ = count;
    if (!first)
        return;
    layout->setCurrentWidget(slots_[front_].view);
    // Out of sight from now on: the window keeps its kind of surface, and
    // there is one surface less to compose into every frame.
    keeper_->hide();
}

WebHtmlView::~WebHtmlView()
{
    for (const Slot& slot : slots_)
        page_store().remove(slot.key);
}

void WebHtmlView::set_page(const QString& html)
{
    show_page(html, false);
}

void WebHtmlView::set_page_keeping_place(const QString& html)
{
    show_page(html, true);
}

void WebHtmlView::show_page(const QString& html, bool keep_place)
{
    make_views(2);
    html_ = html;
    keep_place_ = keep_place;
    // A page drawn ahead comes forward as it is, at its top; a redraw that
    // keeps the reader's place always loads afresh.
    const int prepared = keep_place ? -1 : prepared_view(html);
    asked_.start();
    if (prepared >= 0) {
        pending_ = prepared;
        const Slot& slot = slots_[prepared];
        // One still loading or being watched comes forward once drawn.
        if (slot.ready || (slot.loaded && !slot.watched))
            bring_forward(prepared);
        return;
    }
    pending_ = view_to_load();
    load_into(pending_, html);
    // Should the engine never report this page (it may drop a navigation),
    // it is asked for again rather than leaving the old page in view.
    const int index = pending_;
    const QString key = slots_[index].key;
    QTimer::singleShot(3000, this, [this, index, key] {
        if (pending_ == index && slots_[index].key == key && !slots_[index].loaded)
            slots_[index].view->setUrl(page_url(key));
    });
}

void WebHtmlView::prepare_pages(const QStringList& pages)
{
    // Drawing ahead takes a view of its own, made for the first window that asks.
    make_views(most_views);
    wanted_ = pages;
    fill_spares();
}

void WebHtmlView::load_into(int index, const QString& html)
{
    Slot& slot = slots_[index];
    // A new address for every page, so the engine never shows a cached one.
    page_store().remove(slot.key);
    slot.key = QStringLiteral("/%1/%2").arg(view_id_).arg(++generation_);
    slot.html = html;
    slot.ready = false;
    slot.loaded = false;
    slot.watched = false;
    page_store().insert(slot.key, html.toUtf8());
    slot.stale = surface_hash(surface_of(slot.view)).value_or(0);
    slot.view->setUrl(page_url(slot.key));
}

int WebHtmlView::prepared_view(const QString& html) const
{
    for (int i = 0; i < made_; ++i) {
        const Slot& slot = slots_[i];
        // A page the teacher scrolled (the one just left) would not open at its top.
        if (i != front_ && !slot.key.isEmpty() && slot.html == html
            && (!slot.ready || slot.view->page()->scrollPosition().isNull()))
            return i;
    }
    return -1;
}

bool WebHtmlView::drawn_ahead(const QString& html) const
{
    const int i = prepared_view(html);
    return i >= 0 && slots_[i].ready;
}

int WebHtmlView::view_to_load() const
{
    // Rather one whose page nobody is waiting for.
    int any = -1;
    for (int i = 0; i < made_; ++i) {
        if (i == front_)
            continue;
        if (!wanted_.contains(slots_[i].html))
            return i;
        any = i;
    }
    return any;
}

void WebHtmlView::fill_spares()
{
    // The page the teacher asked for (an edited question, say) comes first:
    // pages drawn ahead would share the engine with it and hold it up.
    // Drawing ahead resumes once it is in front.
    if (pending_ >= 0)
        return;
    for (const QString& html : wanted_) {
        // The page in front needs no copy: it is what a step away from it leaves behind.
        if (html.isEmpty() || prepared_view(html) >= 0 || slots_[front_].html == html)
            continue;
        int free = -1;
        for (int i = 0; i < made_ && free < 0; ++i)
            if (i != front_ && i != pending_ && !wanted_.contains(slots_[i].html))
                free = i;
        if (free < 0)
            return;
        load_into(free, html);
    }
}

void WebHtmlView::loaded(int index, const QUrl& url, bool ok)
{
    // The blank start page, and a view in front, are not waited for.
    if (index == front_ || url.scheme() != QLatin1String(page_scheme) || slots_[index].key.isEmpty())
        return;
    if (url.path() != slots_[index].key) {
        // An older page of this view finished after a newer one was given to
        // it, and the engine may drop the newer navigation altogether: the
        // view would then show the older page for good. It is asked again.
        slots_[index].view->setUrl(page_url(slots_[index].key));
        return;
    }
    // The same question drawn again after an edit keeps the place the
    // teacher had scrolled to.
    const QPointF at = slots_[front_].view->page()->scrollPosition();
    if (index != pending_ || !keep_place_ || at.isNull()) {
        ready_when_painted(index, ok);
        return;
    }
    const QString script = QStringLiteral("window.scrollTo(%1, %2);").arg(at.x()).arg(at.y());
    QPointer<WebHtmlView> self(this);
    const QString key = slots_[index].key;
    slots_[index].view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                              [self, index, ok, key](const QVariant&) {
                                                  if (self && self->slots_[index].key == key)
                                                      self->ready_when_painted(index, ok);
                                              });
}

void WebHtmlView::ready_when_painted(int index, bool ok)
{
    // The engine reports a page loaded before it has drawn it, and its
    // surface may show a white pane for a frame or more before the page:
    // brought forward at once, the view shows that white frame between two
    // questions. It is ready once its surface holds more than one colour and
    // no longer the page it showed before. A page that is all one colour never
    // passes that test: the page asked for comes forward anyway once it has
    // been waited for a while; one drawn ahead stops being watched and comes
    // forward as it is when asked for.
    QPointer<WebHtmlView> self(this);
    const QString key = slots_[index].key;
    slots_[index].loaded = true;
    slots_[index].watched = true;
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    auto attempt = std::make_shared<std::function<void()>>();
    *attempt = [self, index, ok, key, waited, attempt] {
        if (!self || self->slots_[index].key != key) {
            *attempt = nullptr;  // ends the cycle of the function holding itself
            return;
        }
        Slot& slot = self->slots_[index];
        const bool asked = index == self->pending_;
        bool one_colour = false;
        const std::optional<size_t> hash = surface_hash(surface_of(slot.view), &one_colour);
        const bool drawn = !hash || (*hash != slot.stale && !one_colour);
        const bool waited_enough = asked && std::min(waited->elapsed(), self->asked_.elapsed()) >= 300;
        if (drawn || waited_enough || (!asked && waited->elapsed() >= 3000)) {
            slot.ready = drawn || waited_enough;
            slot.ok = ok;
            slot.watched = false;
            WebHtmlView* const view = self;
            const int at = index;
            // Clearing ends this very closure: nothing captured is used after it.
            *attempt = nullptr;
            if (at == view->pending_ && view->slots_[at].ready)
                view->bring_forward(at);
            return;
        }
        QTimer::singleShot(5, self, *attempt);
    };
    (*attempt)();
}

void WebHtmlView::bring_forward(int index)
{
    front_ = index;
    pending_ = -1;
    static_cast<QStackedLayout*>(layout())->setCurrentWidget(slots_[index].view);
    slots_[index].view->raise();
    emit page_loaded(slots_[index].ok);
    emit page_shown(slots_[index].html);
    // The pages wanted next start drawing once this frame is out.
    QTimer::singleShot(0, this, [this] { fill_spares(); });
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

void set_html_view_factory(HtmlViewFactory f)
{
    factory() = std::move(f);
}

}  // namespace zorvik
