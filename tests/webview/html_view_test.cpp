/*
 * Tests WebHtmlView by showing it for real and reading the live document it ends up with. Each
 * test loads HTML, waits for page_loaded, and only then runs queries through evaluate. evaluate
 * blocks until a script sent with runJavaScript reports its value. A query made before loading
 * finishes would read whichever document is still in front.
 */
#include "widgets/web_html_view.h"
#include "core/picture_tag.h"
#include "support/fixtures.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Draws a solid red w by h picture, encodes it as PNG in memory and wraps the bytes with
// picture_tag. The first test expects the resulting tag to begin with a base64 data URL.
QString png_tag(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return picture_tag(bytes);
}

// Runs a script in the program's own world (the page's scripts stay off).
QVariant evaluate(WebHtmlView& v, const QString& script)
{
    QVariant result;
    bool done = false;
    // runJavaScript returns at once and the callback fills in result later, so the wait below is
    // what makes evaluate synchronous. If the wait times out, the check records a failure and an
    // empty QVariant comes back.
    v.view()->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& r) {
        result = r;
        done = true;
    });
    EXPECT_TRUE(wait_for([&] { return done; }));
    return result;
}

void load(WebHtmlView& v, const QString& html)
{
    // The spy is made before set_page because a page drawn ahead emits page_loaded before set_page
    // returns, and a spy made later would miss it.
    QSignalSpy loaded(&v, &WebHtmlView::page_loaded);
    v.set_page(html);
    // The long timeout covers the first start of the web engine. An ASSERT here ends only this
    // helper, not the calling test.
    ASSERT_TRUE(wait_for([&] { return !loaded.isEmpty(); }, 60000)) << "the page never finished loading";
    // The first argument of the first emission is the load's success flag.
    EXPECT_TRUE(loaded.first().first().toBool());
}

}  // namespace

TEST(WebHtmlView, ShowsDataPicturesAndFetchesNothingElse)
{
    BankDir dir;
    const QString file_pic = dir.write_file(
        QStringLiteral("pic.png"), QByteArray::fromBase64(png_tag(4, 4).section(u',', 1).chopped(3).toLatin1()));
    // The server listens but never accepts, so any request from the page would remain as a pending
    // connection.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString http_pic = QStringLiteral("http://127.0.0.1:%1/x.png").arg(server.serverPort());
    WebHtmlView v;
    v.resize(400, 300);
    v.show();
    load(v,
         QStringLiteral("<html><body><h2>Питання</h2>") + png_tag(17, 9) + QStringLiteral("<img src=\"file://")
             + file_pic + QStringLiteral("\"/>") + QStringLiteral("<img src=\"") + http_pic
             + QStringLiteral("\"/></body></html>"));
    EXPECT_TRUE(v.page().startsWith(QStringLiteral("<html><body><h2>Питання</h2><img src=\"data:image/jpg;base64,")));
    EXPECT_EQ(evaluate(v, QStringLiteral("document.querySelector('h2').textContent")).toString(),
              QStringLiteral("Питання"));
    // complete also turns true for pictures that failed, so this waits until all three have either
    // loaded or been refused.
    ASSERT_TRUE(wait_for(
        [&] { return evaluate(v, QStringLiteral("Array.from(document.images).every(i => i.complete)")).toBool(); }));
    EXPECT_EQ(evaluate(v, QStringLiteral("document.images[0].naturalWidth")).toInt(), 17);
    EXPECT_EQ(evaluate(v, QStringLiteral("document.images[1].naturalWidth")).toInt(), 0);
    EXPECT_EQ(evaluate(v, QStringLiteral("document.images[2].naturalWidth")).toInt(), 0);
    const QStringList blocked = WebHtmlView::blocked_requests();
    EXPECT_TRUE(blocked.contains(QStringLiteral("file://") + file_pic)) << blocked.join(u' ').toStdString();
    // Leaves time for a late request to reach the server before checking.
    QTest::qWait(500);
    EXPECT_FALSE(server.hasPendingConnections()) << "the page reached out to the network";
}

TEST(WebHtmlView, ReplacesItsPageAndFollowsNoLink)
{
    WebHtmlView v;
    v.resize(400, 300);
    v.show();
    load(v, QStringLiteral("<p id='a'>перша</p>"));
    // Each set_page gives the view a new URL, so comparing URLs shows whether the refresh moved
    // the page.
    const QUrl first = v.view()->url();
    // A page that tries to move on by itself stays where it is.
    load(v, QStringLiteral("<meta http-equiv='refresh' content='0; url=http://127.0.0.1:9/'><p id='b'>друга</p>"));
    const QUrl second = v.view()->url();
    EXPECT_NE(first, second);
    // Waits well beyond the refresh's zero-second delay.
    QTest::qWait(1500);
    EXPECT_EQ(v.view()->url(), second);
    EXPECT_EQ(evaluate(v, QStringLiteral("document.body.textContent")).toString(), QStringLiteral("друга"));
    // Scripts of the page itself never run.
    load(v, QStringLiteral("<p id='c'>x</p><script>document.getElementById('c').textContent='y'</script>"));
    // Had the page's script run, the text would read 'y'.
    EXPECT_EQ(evaluate(v, QStringLiteral("document.getElementById('c').textContent")).toString(), QStringLiteral("x"));
}

TEST(WebHtmlView, KeepsTheOldPageInViewUntilTheNewOneLoadedAndKeepsThePlaceOnARedraw)
{
    WebHtmlView v;
    v.resize(400, 300);
    v.show();
    QString tall = QStringLiteral("<p>верх</p>");
    // Two hundred paragraphs make the page far taller than the 300 px view, so it can scroll to
    // 900.
    for (int i = 0; i < 200; ++i)
        tall += QStringLiteral("<p>рядок %1</p>").arg(i);
    load(v, tall);
    // The trailing 0 gives the script a plain value to return.
    evaluate(v, QStringLiteral("window.scrollTo(0, 900); 0"));
    // Scrolling takes effect asynchronously, so the position is polled.
    ASSERT_TRUE(wait_for([&] { return v.view()->page()->scrollPosition().y() > 800; }));

    // Until the new page has loaded, the view in front still shows the old one.
    QSignalSpy loaded(&v, &WebHtmlView::page_loaded);
    // set_page_keeping_place loads into another view and swaps it in only once loading finishes.
    // The front pointer tells the two views apart.
    QWebEngineView* front = v.view();
    v.set_page_keeping_place(tall + QStringLiteral("<p>ще</p>"));
    EXPECT_EQ(v.view(), front);
    // The old page's last paragraph is still the one being shown.
    EXPECT_EQ(evaluate(v, QStringLiteral("document.body.lastChild.textContent")).toString(),
              QStringLiteral("рядок 199"));
    ASSERT_TRUE(wait_for([&] { return !loaded.isEmpty(); }, 60000));
    EXPECT_NE(v.view(), front) << "the new page came forward";
    EXPECT_EQ(evaluate(v, QStringLiteral("document.body.lastChild.textContent")).toString(), QStringLiteral("ще"));
    EXPECT_GT(evaluate(v, QStringLiteral("window.scrollY")).toInt(), 800) << "a redraw keeps the reader's place";

    // Another page starts at its top.
    load(v, tall);
    // Unlike set_page_keeping_place, set_page starts at the top.
    EXPECT_EQ(evaluate(v, QStringLiteral("window.scrollY")).toInt(), 0);
}

TEST(WebHtmlView, APageDrawnAheadComesForwardAtOnceAndOnlyWhenItIsTheOneAskedFor)
{
    WebHtmlView v;
    v.resize(400, 300);
    v.show();
    const QString first = QStringLiteral("<p>перше</p>");
    const QString second = QStringLiteral("<p>друге</p>");
    const QString third = QStringLiteral("<p>третє</p>");
    load(v, first);
    // Pages are drawn in the background; drawn_ahead turns true once each one is ready.
    v.prepare_pages({second, third});
    ASSERT_TRUE(wait_for([&] { return v.drawn_ahead(second) && v.drawn_ahead(third); }, 60000));

    // Asked for, a page drawn ahead is in front before set_page returns.
    QSignalSpy loaded(&v, &WebHtmlView::page_loaded);
    v.set_page(second);
    // Exactly one emission right after the call shows that the drawn-ahead page was swapped in
    // synchronously.
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_TRUE(loaded.first().first().toBool());
    EXPECT_EQ(v.page(), second);
    EXPECT_EQ(evaluate(v, QStringLiteral("document.body.textContent")).toString(), QStringLiteral("друге"));

    // A page that differs in one character is loaded, never swapped for the one drawn ahead.
    loaded.clear();
    // "третя" is not "третє", so no ready page matches. An empty spy right after the call shows
    // the page is loading asynchronously.
    v.set_page(QStringLiteral("<p>третя</p>"));
    EXPECT_TRUE(loaded.isEmpty());
    ASSERT_TRUE(wait_for([&] { return !loaded.isEmpty(); }, 60000));
    EXPECT_EQ(evaluate(v, QStringLiteral("document.body.textContent")).toString(), QStringLiteral("третя"));

    // The page just left is there to go back to.
    v.prepare_pages({second});
    ASSERT_TRUE(wait_for([&] { return v.drawn_ahead(second); }, 60000));
    loaded.clear();
    v.set_page(second);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(evaluate(v, QStringLiteral("document.body.textContent")).toString(), QStringLiteral("друге"));

    // A view given a newer page while an older one still loads there shows
    // the newer one.
    const QString fourth = QStringLiteral("<p>четверте</p>");
    const QString fifth = QStringLiteral("<p>п'яте</p>");
    // Two calls in a row leave only fifth requested, so the test waits for the load instead of
    // expecting a synchronous swap.
    v.prepare_pages({fourth});
    v.prepare_pages({fifth});
    loaded.clear();
    v.set_page(fifth);
    ASSERT_TRUE(wait_for([&] { return !loaded.isEmpty(); }, 60000));
    EXPECT_EQ(evaluate(v, QStringLiteral("document.body.textContent")).toString(), QStringLiteral("п'яте"));

    // Nothing asked ahead any more: every page loads afresh.
    v.prepare_pages({});
    loaded.clear();
    v.set_page(first);
    // With the list emptied, even the first page, shown earlier, must be loaded again.
    EXPECT_TRUE(loaded.isEmpty());
    ASSERT_TRUE(wait_for([&] { return !loaded.isEmpty(); }, 60000));
    EXPECT_EQ(evaluate(v, QStringLiteral("document.body.textContent")).toString(), QStringLiteral("перше"));
}

TEST(WebHtmlView, ALargePhotoIsShownNoWiderThanThePaneAndThePageStaysAsGiven)
{
    WebHtmlView v;
    v.resize(400, 300);
    v.show();
    // The page brings its own style element. The check at 204 counts on it being the only one.
    const QString page = QStringLiteral("<html><head><style>p { color: black; }</style></head><body><h2>Питання</h2>")
        + png_tag(2400, 1600) + QStringLiteral("<p>перший варіант</p></body></html>");
    load(v, page);
    EXPECT_EQ(v.page(), page);
    ASSERT_TRUE(wait_for([&] { return evaluate(v, QStringLiteral("document.images[0].complete")).toBool(); }));
    EXPECT_EQ(evaluate(v, QStringLiteral("document.images[0].naturalWidth")).toInt(), 2400);
    // Widths are read from layout rectangles: the body's rectangle is the pane, the image's
    // rectangle is its shown size.
    const int pane = evaluate(v, QStringLiteral("document.body.getBoundingClientRect().width")).toInt();
    const int shown = evaluate(v, QStringLiteral("document.images[0].getBoundingClientRect().width")).toInt();
    const int high = evaluate(v, QStringLiteral("document.images[0].getBoundingClientRect().height")).toInt();
    EXPECT_GT(pane, 300);
    EXPECT_EQ(shown, pane);
    // A 2400 by 1600 picture scaled to the pane keeps a 2:3 ratio. For example, a 384 px pane
    // gives 256 px, and the tolerance of 1 covers rounding.
    EXPECT_NEAR(high, pane * 2 / 3, 1) << "the picture keeps its proportions";
    // The document holds only what the page brought: the style is the view's own.
    EXPECT_EQ(evaluate(v, QStringLiteral("document.querySelectorAll('style').length")).toInt(), 1);
    // No inline style on the picture: the width limit is not written into the document.
    EXPECT_EQ(evaluate(v, QStringLiteral("document.querySelectorAll('img')[0].getAttribute('style')")).toString(),
              QString());
    // A small picture keeps its own size.
    load(v, QStringLiteral("<p>x</p>") + png_tag(40, 20));
    ASSERT_TRUE(wait_for([&] { return evaluate(v, QStringLiteral("document.images[0].complete")).toBool(); }));
    // At 40 px the picture is narrower than the pane, so it is not enlarged.
    EXPECT_EQ(evaluate(v, QStringLiteral("document.images[0].getBoundingClientRect().width")).toInt(), 40);
}
