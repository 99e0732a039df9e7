/*
 * Checks that the page builders turn a QuestionData into exact HTML text. One fixture feeds every
 * builder, and each test compares the whole output with literals built from the two heads and the
 * shared variants block. The preview page keeps variant texts and the question text as stored. The
 * export, test and work pages use the indented standard head and trim variant texts, and
 * export_item and work_page also drop the question's trailing break.
 */
#include "pages/pages.h"

#include <gtest/gtest.h>

using namespace zorvik;

namespace {

// Passed through unchanged: each expected page splices this same string in right after the
// question heading.
const QString pic = QStringLiteral("<img src=\"data:image/jpg;base64,iVBORw0KGgo=\"/>");

// Text with markup and its trailing line break; variants numbered 3, 2.5,
// the empty text and NULL, with untidy white space to strip.
QuestionData fixture()
{
    QuestionData q;
    q.text = QStringLiteral("Скільки <b>два</b>?\n");
    q.pic = pic;
    // The four numbers are integer, real, empty text and NULL, which come out as "3.", "2.5.", a
    // bare "." and no prefix at all.
    q.variants = {
        {QStringLiteral("три\n"), SqlValue::integer(3)},
        {QStringLiteral("  два з половиною \n"), SqlValue::real(2.5)},
        {QStringLiteral("порожній\n"), SqlValue::text(QString())},
        {QStringLiteral("\tбез номера\u00a0\n"), SqlValue()},
    };
    // Integer 3 makes export_item print "Ответ: 3"; a default answer prints "не указан" instead.
    q.answer = SqlValue::integer(3);
    return q;
}

// Every line ends in a space before its break, and the expected text keeps those spaces, so
// trimming them in the builder would fail the export, test and work pages alike.
const char* const standard_head_text = "<html> \n"
                                       "  <head> \n"
                                       "    <meta content='text/html;charset=UTF-8' http-equiv='content-type' /> \n"
                                       "    <style> \n"
                                       "        ul,ol,dl,p { \n"
                                       "            font-size: 1.5rem; \n"
                                       "        } \n"
                                       "        li, p { \n"
                                       "            line-height: 1.5; \n"
                                       "        } \n"
                                       "        h2 { \n"
                                       "            font-size: 2rem; \n"
                                       "        } \n"
                                       "    </style> \n"
                                       "  </head> \n"
                                       "  <body> \n";

// Starts with a bare line break and ends with eight spaces and no break, so the question heading
// follows on the same line.
const char* const preview_head_text =
    "\n"
    "           <html>\n"
    "              <head>\n"
    "                 <meta content='text/html;charset=UTF-8' http-equiv='content-type' />\n"
    "                 <style>\n"
    "                   ul,ol,dl,p {\n"
    "                      font-size: 1.5rem;\n"
    "                   }\n"
    "\n"
    "                   li, p {\n"
    "                      line-height: 1.5;\n"
    "                   }\n"
    "\n"
    "                   h2 {\n"
    "                      font-size: 2rem;\n"
    "                   }\n"
    "                 </style>\n"
    "             </head>\n"
    "             <body>\n"
    "        ";

// Shared by the export, test and work pages: variant texts lose surrounding spaces, tabs, the
// no-break space and the trailing break, while the preview keeps them raw.
const char* const variants_block = "        <ul> \n"
                                   "           <li> \n"
                                   "                3. три\n"
                                   "           </li> \n"
                                   "           <li> \n"
                                   "                2.5. два з половиною\n"
                                   "           </li> \n"
                                   "           <li> \n"
                                   "                . порожній\n"
                                   "           </li> \n"
                                   "           <li> \n"
                                   "                без номера\n"
                                   "           </li> \n"
                                   "        </ul> \n";

// Decoded as UTF-8 so the Cyrillic literals compare equal to the builders' QString output.
QString u(const char* s)
{
    return QString::fromUtf8(s);
}

}  // namespace

TEST(Pages, Heads)
{
    EXPECT_EQ(preview_head(), u(preview_head_text));
    // Pins the length at 494 characters, so an edit made to both the builder and the literal above
    // still fails.
    EXPECT_EQ(preview_head().size(), 494);
    EXPECT_EQ(standard_head(), u(standard_head_text));
}

TEST(Pages, PreviewPage)
{
    EXPECT_EQ(preview_page(fixture()),
              u(preview_head_text) + u("<h2>Скільки <b>два</b>?\n</h2>") + pic
                  + u("<ul><li>3. три\n</li><li>2.5.   два з половиною \n</li><li>. порожній\n</li>"
                      "<li>\tбез номера\u00a0\n</li></ul>\n</body>\n</html>"));
    // An empty QuestionData gives no heading, picture or list: the head is followed directly by
    // the closing tags.
    EXPECT_EQ(preview_page({}), u(preview_head_text) + u("\n</body>\n</html>"));
}

TEST(Pages, ExportItemAndDocument)
{
    // The number goes into the h1, and the question text loses its trailing break here, unlike on
    // the test page.
    EXPECT_EQ(export_item(12, fixture()),
              u("     <div> \n"
                "     <hr width='100%'> \n"
                "      <h1> Питання № 12</h1> \n"
                "        <h2>Скільки <b>два</b>?</h2> \n"
                "        ")
                  + pic + u("\n") + u(variants_block)
                  + u("       <h5>Ответ: 3</h5> \n"
                      "     <hr width='100%'> \n"
                      "     </div> \n"));
    QuestionData only_break;
    only_break.text = QStringLiteral("\n");
    // A text of only a line break gives an empty h2; with no picture and no variants those lines
    // are left out, and a negative number is printed as given.
    EXPECT_EQ(export_item(-1, only_break),
              u("     <div> \n"
                "     <hr width='100%'> \n"
                "      <h1> Питання № -1</h1> \n"
                "        <h2></h2> \n"
                "       <h5>Ответ: не указан</h5> \n"
                "     <hr width='100%'> \n"
                "     </div> \n"));
    EXPECT_EQ(export_tail(), u("  </body> \n</html> \n"));
}

TEST(Pages, TestPage)
{
    // test_page keeps the question's trailing break inside the h2 and closes the div, body and
    // html itself.
    EXPECT_EQ(test_page(fixture()),
              u(standard_head_text)
                  + u("     <div> \n"
                      "        <h2>Скільки <b>два</b>?\n</h2> \n"
                      "        ")
                  + pic + u("\n") + u(variants_block)
                  + u("      </div> \n"
                      "   </body> \n"
                      "</html> \n"));
    EXPECT_EQ(test_page({}), u(standard_head_text) + u("     <div> \n      </div> \n   </body> \n</html> \n"));
}

TEST(Pages, WorkingDatabasePage)
{
    // work_page gives the head, heading, picture and variants but no closing tags and no answer
    // line.
    EXPECT_EQ(work_page(fixture()),
              u(standard_head_text) + u("        <h2>Скільки <b>два</b>?</h2> \n        ") + pic + u("\n")
                  + u(variants_block));
    EXPECT_EQ(work_page({}), u(standard_head_text));
}
