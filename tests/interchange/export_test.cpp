/*
 * Runs the export-gift command against a bank built to hold every awkward case, then checks the
 * GIFT bytes written, the report per question, the exit status, and that no other file is left in
 * the folder. The round-trip test exports that bank, imports the result into a fresh bank and
 * compares the exported questions field by field. The last test checks that each of these is
 * refused with its message while neither the bank nor an existing output file changes: the bank
 * itself as target, a link to it, a missing folder, a source that is not a database, and a missing
 * argument.
 */
#include "interchange/logic/gift.h"
#include "pages/pages.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Reads a whole file into memory. A failed open is recorded as a test failure naming the path, and
// the empty result then makes the comparison that follows fail as well.
QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// HTML texts, a picture, GIFT's special characters and Ukrainian; then the
// questions that cannot be written as multiple choice, and one of another
// discipline.
QString odd_bank(const BankDir& dir)
{
    // Question 12 is put in discipline 2. It is expected to appear neither in the file nor in the
    // report, while each left-out question of discipline 1 is named. The other rows each break one
    // rule: 8 has no variants, 9's answer 5 points past its 2 variants, 10 has one variant, 11 has
    // an empty variant, 13's answer is 2.5 and 14 has no answer row.
    const QString bank = dir.new_bank(QStringLiteral("odd.sqlite3"));
    exec_sql(
        bank,
        QStringLiteral(
            "insert into questions_numbers values (3,1),(7,1),(8,1),(9,1),(10,1),(11,1),(12,2),(13,1),(14,1);"
            "insert into main_question values (3, '<p>Що таке {x} = ~y # z: 100%?</p>\n'),"
            " (7, 'Рядок 1\n\nРядок 2\n'), (8, 'без варіантів\n'), (9, 'q9\n'), (10, 'q10\n'), (11, 'q11\n'),"
            " (12, 'q12\n'), (13, 'q13\n'), (14, 'q14\n');"
            "insert into main_picture values (3, '<img src=\"data:image/jpg;base64,QUJD+/9=\"/>');"
            "insert into main_variants values (3, '<b>так</b>\n', 1), (3, 'a=b~c#d{e}f:g\\h\n', 2),"
            " (3, '%5% знижка\n', 3), (7, 'один\n', 1), (7, 'два\nрядки\n', 2), (9, 'a\n', 1), (9, 'b\n', 2),"
            " (10, 'a\n', 1), (11, 'a\n', 1), (11, '\n', 2), (12, 'a\n', 1), (13, 'a\n', 1), (13, 'b\n', 2),"
            " (14, 'a\n', 1), (14, 'b\n', 2);"
            "insert into main_bingo values (3, 2), (7, 1), (8, 1), (9, 5), (10, 1), (11, 1), (12, 1), (13, 2.5);"));
    return bank;
}

// Each exported question takes its number as title and the [html] format. GIFT's specials ~ = # {
// } : and the backslash are escaped. Inner line breaks become \n escapes while the trailing one is
// dropped, and the picture is appended to the text. The variant named by the answer is marked =
// and the others ~, so question 3 with answer 2 marks its second variant. A variant starting with
// % gets a leading space so it is not read as a weight, and each left-out question becomes a //
// line in report order.
const QByteArray odd_gift =
    "::3::[html]<p>Що таке \\{x\\} \\= \\~y \\# z\\: 100%?</p><img src\\=\"data\\:image/jpg;base64,QUJD+/9\\=\"/>{\n"
    "~<b>так</b>\n"
    "=a\\=b\\~c\\#d\\{e\\}f\\:g\\\\h\n"
    "~ %5% знижка\n"
    "}\n"
    "\n"
    "::7::[html]Рядок 1\\n\\nРядок 2{\n"
    "=один\n"
    "~два\\nрядки\n"
    "}\n"
    "\n"
    "// питання № 8 не експортовано: у ньому немає варіантів відповіді\n"
    "\n"
    "// питання № 9 не експортовано: його вірна відповідь 5 не вказує на жоден з його 2 варіантів\n"
    "\n"
    "// питання № 10 не експортовано: у ньому лише один варіант, а GIFT читає таке питання як питання з короткою "
    "відповіддю\n"
    "\n"
    "// питання № 11 не експортовано: його варіант 2 без тексту\n"
    "\n"
    "// питання № 13 не експортовано: його вірна відповідь 2.5 не є цілим числом\n"
    "\n"
    "// питання № 14 не експортовано: у ньому не задана вірна відповідь\n"
    "\n";

}  // namespace

TEST(GiftExport, WritesEveryQuestionOrWhyNot)
{
    BankDir dir;
    const QString bank = odd_bank(dir);
    const QString out = dir.path(QStringLiteral("out.gift"));
    const CliRun r = run_cli({QStringLiteral("export-gift"), bank, out});
    // The file is written all the same, but a question left out fails the export.
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    // Skipped questions are reported on standard output after the count, not on standard error,
    // which stays empty even though the status is 1.
    EXPECT_EQ(r.err, "");
    // The count of 2 covers questions 3 and 7. The six lines that follow match the file's comment
    // lines word for word, without the // prefix.
    EXPECT_EQ(r.out,
              "експортовано питань з вибором відповіді: 2\n"
              "питання № 8 не експортовано: у ньому немає варіантів відповіді\n"
              "питання № 9 не експортовано: його вірна відповідь 5 не вказує на жоден з його 2 варіантів\n"
              "питання № 10 не експортовано: у ньому лише один варіант, а GIFT читає таке питання як питання з "
              "короткою відповіддю\n"
              "питання № 11 не експортовано: його варіант 2 без тексту\n"
              "питання № 13 не експортовано: його вірна відповідь 2.5 не є цілим числом\n"
              "питання № 14 не експортовано: у ньому не задана вірна відповідь\n");
    EXPECT_EQ(file_bytes(out), odd_gift);
    // Built beside the target and renamed: nothing else is left in the folder.
    EXPECT_EQ(QDir(dir.path(QString())).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("odd.sqlite3"), QStringLiteral("out.gift")}));
}

TEST(GiftExport, RoundTripGivesTheSameQuestions)
{
    BankDir dir;
    const QString bank = odd_bank(dir);
    const QString out = dir.path(QStringLiteral("out.txt"));
    // Status 1 is expected because six questions are left out. The .txt name makes import decide
    // the format from the content.
    ASSERT_EQ(run_cli({QStringLiteral("export-gift"), bank, out}).status, 1);
    const QString copy = dir.new_bank(QStringLiteral("copy.sqlite3"));
    const CliRun r = run_cli({QStringLiteral("import"), copy, out});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "імпортовано питань: 2 (№ 1 2)\n");
    const Bank from(bank);
    const Bank to(copy);
    // In the empty copy the two exported questions get numbers 1 and 2 in file order, so each pair
    // maps a source number to its new one.
    const std::pair<qint64, qint64> pairs[] = {{3, 1}, {7, 2}};
    for (const auto& [n, m] : pairs) {
        const QuestionData a = read_question(from, n);
        const QuestionData b = read_question(to, m);
        EXPECT_EQ(b.text, a.text) << n;
        EXPECT_EQ(b.pic, a.pic) << n;
        EXPECT_EQ(b.variants, a.variants) << n;
        EXPECT_EQ(b.answer, a.answer) << n;
    }
    // Both new questions land in discipline 1.
    EXPECT_EQ(to.get_question_numbers(1), (QList<qint64>{1, 2}));
}

TEST(GiftExport, RefusesTheBankAndReportsFailures)
{
    BankDir dir;
    const QString bank = odd_bank(dir);
    // Raw bytes of the bank before any attempt. Every case below must leave them unchanged,
    // including the cases that name the bank as the target.
    const QByteArray before = file_bytes(bank);
    const QString link = dir.path(QStringLiteral("link.gift"));
    // The link case expects the same refusal as the bank path itself, so a path that resolves to
    // the bank counts as the bank.
    ASSERT_TRUE(QFile::link(bank, link));
    const QString old_out = dir.write_file(QStringLiteral("old.gift"), "old\n");
    const QString missing = dir.path(QStringLiteral("no/such/folder/out.gift"));
    // err is matched as a prefix because the usage case goes on with the help text after "usage:".
    // Status 2 marks a wrong command line, and 1 marks a failure while running.
    const struct {
        QStringList args;
        QByteArray err;
        int status;
    } cases[] = {
        {{QStringLiteral("export-gift"), bank, bank},
         "zorvik: " + bank.toUtf8() + ": це сам банк питань, його не можна замінити файлом GIFT\n",
         1},
        {{QStringLiteral("export-gift"), bank, link},
         "zorvik: " + link.toUtf8() + ": це сам банк питань, його не можна замінити файлом GIFT\n",
         1},
        {{QStringLiteral("export-gift"), bank, missing},
         "zorvik: " + missing.toUtf8() + ": No such file or directory\n",
         1},
        {{QStringLiteral("export-gift"), old_out, old_out},
         "zorvik: Не виходить відкрити бд: file is not a database\n",
         1},
        {{QStringLiteral("export-gift"), bank}, "zorvik: export-gift потребує банк і файл, куди писати\nusage:", 2},
    };
    // The old_out-to-old_out case fails on opening the source as a database, and old.gift must
    // still hold its old contents afterwards.
    for (const auto& c : cases) {
        const CliRun r = run_cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(c.err)) << r.err.toStdString();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(file_bytes(bank), before);
        EXPECT_EQ(file_bytes(old_out), "old\n");
    }
    const CliRun help = run_cli({QStringLiteral("--help")});
    // The help text lists both commands with their argument forms.
    EXPECT_TRUE(help.out.contains("zorvik import BANK FILE [--format gift|aiken]\n"));
    EXPECT_TRUE(help.out.contains("zorvik export-gift BANK OUT\n"));
}
