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
    const struct {
        const char* sql;
        const char* preview;
        const char* item;
    } cases[] = {
        {"insert into main_question values (1, NULL)", "\n</body>\n</html>", "       <h5>Ответ: не указан</h5> \n"},
        {"insert into main_question values (2, '')", "<h2></h2>\n</body>\n</html>",
         "        <h2></h2> \n"
         "       <h5>Ответ: не указан</h5> \n"},
        {"insert into main_question values (3, ' Що? \n')", "<h2> Що? \n</h2>\n</body>\n</html>",
         "        <h2>Що?</h2> \n"
         "       <h5>Ответ: не указан</h5> \n"},
        {"insert into main_bingo values (4, 4)", "\n</body>\n</html>", "       <h5>Ответ: 4</h5> \n"},
        {"insert into main_bingo values (5, 2.5)", "\n</body>\n</html>", "       <h5>Ответ: 2.5</h5> \n"},
        {"insert into main_bingo values (6, 0.0001)", "\n</body>\n</html>", "       <h5>Ответ: 0.0001</h5> \n"},
        {"insert into main_bingo values (7, 'abc')", "\n</body>\n</html>", "       <h5>Ответ: abc</h5> \n"},
        {"insert into main_bingo values (8, NULL)", "\n</body>\n</html>", "       <h5>Ответ: не указан</h5> \n"},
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

// The export item as the all-questions export writes it (bytes, the picture
// taken as SQLite holds it) is the export item built from the reads, in
// UTF-8, byte for byte, whatever the picture cell holds; a picture that is
// not UTF-8 or begins with a byte order mark reads as the decoding makes it.
TEST(Reading, AnExportItemAsBytesIsTheExportItemInUtf8)
{
    const struct {
        const char* pic;
        QByteArray line;
    } cases[] = {
        {"'<img src=\"data:image/jpg;base64,QUJD\">'", "<img src=\"data:image/jpg;base64,QUJD\">"},
        {"'малюнок'", "малюнок"},
        {"''", ""},
        {"cast(x'EFBBBF3C696D673E' as text)", "<img>"},
        {"cast(x'3C69FF3E' as text)", "<i\xEF\xBF\xBD>"},
        {"cast(x'3CEDA0803E' as text)", "<\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD>"},
        {"cast(x'3C00693E' as text)", QByteArray("<\0i>", 4)},
        {"x'3C696D673E'", "<img>"},
        {"x'FFFE'", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"42", "42"},
        {"2.5", "2.5"},
    };
    BankDir dir;
    const Bank bank(dir.new_bank());
    qint64 n = 0;
    for (const auto& c : cases) {
        ++n;
        exec_sql(bank.path(),
                 QStringLiteral("insert into main_picture values (%1, %2);"
                                "insert into main_question values (%1, ' Питання %1 ');"
                                "insert into main_variants values (%1, 'так', 1), (%1, 'ні', 2);"
                                "insert into main_bingo values (%1, 1);")
                     .arg(n)
                     .arg(QString::fromUtf8(c.pic)));
    }
    exec_sql(bank.path(), QStringLiteral("insert into main_picture values (%1, NULL);").arg(n + 1));
    const BankReader reader(bank.path());
    for (qint64 k = 1; k <= n + 2; ++k) {
        SCOPED_TRACE(k <= n ? cases[k - 1].pic : "no picture");
        const QByteArray expected = export_item(k, read_question(reader, k)).toUtf8();
        EXPECT_EQ(export_item_utf8(reader, k), expected);
        QByteArray pieces;
        write_export_item(reader, k, [&](QByteArrayView piece) { pieces += piece; });
        EXPECT_EQ(pieces, expected);
        if (k <= n) {
            EXPECT_TRUE(expected.contains("</h2> \n        " + cases[k - 1].line + "\n        <ul> \n"))
                << expected.toStdString();
        } else {
            EXPECT_TRUE(expected.contains("</h1> \n       <h5>")) << expected.toStdString();
        }
    }
}
