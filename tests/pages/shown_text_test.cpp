// The plain text a question's HTML shows, for the item analysis's report.
#include "pages/shown_text.h"

#include <gtest/gtest.h>

using namespace zorvik;

// Each case passes one HTML fragment to shown_text and compares the whole result with the expected
// text. The what label is streamed into the failure message, so a failing case names itself.
TEST(ShownText, WhatAPageShowsAsPlainText)
{
    const struct {
        const char* what;
        // The html is passed as written. In the reference case &#0; and the lone surrogate
        // &#xD800; each become U+FFFD, while the unknown &bogus; and a bare & are kept as they
        // stand.
        QString html;
        QString text;
    } cases[] = {
        {"inline markup goes, its words stay", QStringLiteral("Яка <b>сила</b> <i>діє</i>?"),
         QStringLiteral("Яка сила діє?")},
        {"white space collapses as a page collapses it", QStringLiteral("  два\n\tслова  "),
         QStringLiteral("два слова")},
        {"blocks and <br> break lines",
         QStringLiteral("<p>Перший</p><p>другий<br>третій</p><ul><li>а</li><li>б</li></ul>"),
         QStringLiteral("Перший\nдругий\nтретій\nа\nб")},
        {"references decoded, an unknown one kept",
         QStringLiteral("a &lt;b&gt; &amp; &quot;c&quot; &#39;d&#x27; &laquo;e&raquo; &nbsp;f &bogus; & g"),
         QStringLiteral("a <b> & \"c\" 'd' «e» f &bogus; & g")},
        {"a reference to no character", QStringLiteral("x&#0;y&#xD800;z"), QStringLiteral("x\uFFFDy\uFFFDz")},
        {"head, style, script, title and comments show nothing",
         QStringLiteral("<html><head><title>T</title><style>h2 { x: 1; }</style></head><body><!-- note <b>x</b> -->"
                        "<script>alert('<p>')</script><h2>Питання</h2></body></html>"),
         QStringLiteral("Питання")},
        {"a picture shows no text; a quoted > does not end its tag",
         QStringLiteral("До <img alt=\"a > b\" src='data:image/jpg;base64,AAAA'/> рисунка"),
         QStringLiteral("До рисунка")},
        {"<pre> keeps its lines and spaces",
         QStringLiteral("Що виведе код?<pre>for i in range(2):\n    print(i)</pre>"),
         QStringLiteral("Що виведе код?\nfor i in range(2):\n    print(i)")},
        {"a < that starts no tag is text", QStringLiteral("h(A) < h(B), 3<4"), QStringLiteral("h(A) < h(B), 3<4")},
        {"control characters go", QStringLiteral("a\u0001b\u001b[31mc\u0085d"), QStringLiteral("ab[31mcd")},
        {"a tag left open swallows the rest, as on the page", QStringLiteral("x <b"), QStringLiteral("x")},
        {"table cells apart", QStringLiteral("<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>"),
         QStringLiteral("1 2\n3")},
        {"nothing", QString(), QString()},
    };
    // The cases share no state, so their order does not matter; the last one checks that an empty
    // input gives an empty text.
    for (const auto& c : cases)
        EXPECT_EQ(shown_text(c.html), c.text) << c.what;
}
