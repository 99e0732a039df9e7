// Values read as stored: one question per case, written by plain SQL (as a
// script would), read through the store and shown through the preview page
// and the export item.
#include "pages/pages.h"
#include "support/fixtures.h"

using namespace zorvik;
using namespace zorvik::test;

TEST(Reading, StoredValuesThroughPreviewAndExportItem)
{
    // What the preview page holds after its head, and the export item's
    // lines between its number heading and its closing rule.
    const struct { const char* sql; const char* preview; const char* item; } cases[] = {
        {"insert into main_question values (1, NULL)",
         "\n</body>\n</html>",
         "       <h5>Ответ: не указан</h5> \n"},
        {"insert into main_question values (2, '')",
         "<h2></h2>\n</body>\n</html>",
         "        <h2></h2> \n"
         "       <h5>Ответ: не указан</h5> \n"},
        {"insert into main_question values (3, ' Що? \n')",
         "<h2> Що? \n</h2>\n</body>\n</html>",
         "        <h2>Що?</h2> \n"
         "       <h5>Ответ: не указан</h5> \n"},
        {"insert into main_bingo values (4, 4)",
         "\n</body>\n</html>",
         "       <h5>Ответ: 4</h5> \n"},
        {"insert into main_bingo values (5, 2.5)",
         "\n</body>\n</html>",
         "       <h5>Ответ: 2.5</h5> \n"},
        {"insert into main_bingo values (6, 0.0001)",
         "\n</body>\n</html>",
         "       <h5>Ответ: 0.0001</h5> \n"},
        {"insert into main_bingo values (7, 'abc')",
         "\n</body>\n</html>",
         "       <h5>Ответ: abc</h5> \n"},
        {"insert into main_bingo values (8, NULL)",
         "\n</body>\n</html>",
         "       <h5>Ответ: не указан</h5> \n"},
    };
    BankDir dir;
    const Bank bank(dir.new_bank());
    qint64 n = 0;
    for (const auto& c : cases) {
        ++n;
        exec_sql(bank.path(), QString::fromUtf8(c.sql));
        const QuestionData q = read_question(bank, n);
        EXPECT_EQ(preview_page(q), preview_head() + QString::fromUtf8(c.preview)) << c.sql;
        EXPECT_EQ(export_item(n, q),
                  QStringLiteral("     <div> \n     <hr width='100%'> \n      <h1> Питання № %1</h1> \n").arg(n)
                      + QString::fromUtf8(c.item) + QStringLiteral("     <hr width='100%'> \n     </div> \n"))
            << c.sql;
    }
}
