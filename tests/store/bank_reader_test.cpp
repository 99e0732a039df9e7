#include "pages/pages.h"
#include "store/bank.h"
#include "support/fixtures.h"

#include <QFile>
#include <cstdio>
#include <limits>

using namespace zorvik;
using namespace zorvik::test;

namespace {

bool same(const QuestionData& a, const QuestionData& b)
{
    return a.text == b.text && a.pic == b.pic && a.variants == b.variants && a.answer == b.answer;
}

}  // namespace

// A whole-bank task reads through one connection; what it reads must be
// exactly what the editor's own reads give, whatever a script stored.
TEST(BankReader, ReadsWhatTheBanksOwnReadsRead)
{
    BankDir dir;
    const QString path = dir.new_bank();
    exec_sql(path,
             QStringLiteral(
                 "insert into main_question values (1, 'перше\n'), (2, NULL), (3, '');"
                 "insert into main_picture values (1, '<img src=\"data:image/jpg;base64,AAAA\"/>'), (2, NULL);"
                 "insert into main_variants values (1, 'a\n', 3), (1, NULL, 2.5), (1, 'c\n', 'b'), (1, 'd\n', NULL), "
                 "(1, 'e\n', '');"
                 "insert into main_variants values (3, 'x\n', 1);"
                 // Rows of one question between another's, and ids a script stored
                 // as a real, a text or a blob: only what equals the bound integer counts.
                 "insert into main_variants values (1, 'f\n', 6), (2.0, 'g\n', 1), (2.5, 'h\n', 1), ('3', 'i\n', 2),"
                 " ('x3', 'j\n', 3), (X'03', 'k\n', 4), (-9223372036854775808, 'm\n', 1);"
                 "insert into main_bingo values (1, 2), (2, NULL), (3, 'text');"));
    const Bank bank(path);
    const BankReader reader(path);
    for (qint64 n : std::initializer_list<qint64>{4, 3, 2, 1, std::numeric_limits<qint64>::min()}) {
        EXPECT_TRUE(same(read_question(reader, n), read_question(bank, n))) << n;
    }
    const QuestionData first = read_question(reader, 1);
    EXPECT_EQ(first.text, QStringLiteral("перше\n"));
    EXPECT_EQ(first.variants.size(), 6);
    EXPECT_EQ(first.variants[1].number, SqlValue::real(2.5));
    EXPECT_EQ(first.variants[5].text, QStringLiteral("f\n"));
    EXPECT_EQ(read_question(reader, 2).variants, (QList<Variant>{{QStringLiteral("g\n"), SqlValue::integer(1)}}));
    const QList<Variant> third = reader.get_main_variants(3);
    ASSERT_EQ(third.size(), 2);
    EXPECT_EQ(third[1].text, QStringLiteral("i\n"));
    EXPECT_EQ(read_question(reader, 2).pic, std::nullopt);
}

// The question list comes through the same connection as the questions: a
// bank replaced after the list was read cannot lend its questions to it.
TEST(BankReader, ListAndQuestionsComeFromOneStateOfOneFile)
{
    BankDir dir;
    const QString path = dir.new_bank();
    exec_sql(path,
             QStringLiteral("insert into questions_numbers values (2, 1), (1, 1), ('x', 1), (5, 2);"
                            "insert into main_question values (1, 'старе\n');"));
    const QString other = dir.path(QStringLiteral("other.sqlite3"));
    ASSERT_TRUE(QFile::copy(path, other));
    exec_sql(other,
             QStringLiteral("delete from questions_numbers; update main_question set question_text = 'нове\n';"));
    const BankReader reader(path);
    EXPECT_EQ(reader.get_question_numbers(1), (QList<qint64>{1, 2}));
    EXPECT_EQ(reader.get_question_numbers(1), Bank(path).get_question_numbers(1));
    ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    EXPECT_EQ(Bank(path).get_question_numbers(1), QList<qint64>{});
    EXPECT_EQ(reader.get_main_question(1), QStringLiteral("старе\n"));
    EXPECT_EQ(reader.get_question_numbers(2), QList<qint64>{5});
}

TEST(BankReader, AFileThatIsNoBankFailsWithSQLitesText)
{
    BankDir dir;
    const QString notes = dir.write_file(QStringLiteral("notes.sqlite3"), "just some notes, not a database at all....");
    try {
        const BankReader reader(notes);
        reader.get_main_question(1);
        FAIL() << "read a file that is no database";
    } catch (const BankError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("file is not a database"));
    }
}
