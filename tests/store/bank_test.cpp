/*
 * Tests the integer and real-number text rules, then the Bank store over real SQLite files. Each
 * store test makes a fresh bank in a temporary folder with BankDir::new_bank and acts through Bank
 * methods. It then checks the outcome two ways: through the Bank's own reads, and through raw SQL
 * with query_column and exec_sql, so storage classes, row counts and leftover rows are seen
 * directly. Table-driven cases pair an input with its expected output and tag each failure with
 * the input. Opening failures are compared with SQLite's own error text as OpenResult carries it.
 */
#include "core/real_text.h"
#include "core/text_rules.h"
#include "store/bank.h"
#include "support/fixtures.h"

#include <QFile>
#include <SQLiteCpp/Database.h>
#include <cmath>
#include <limits>
#include <thread>

using namespace zorvik;
using namespace zorvik::test;

// parse_int accepts surrounding whitespace, one optional sign, leading zeros and the whole signed
// 64-bit range. Everything else gives nullopt: one past INT64_MAX, a lone sign, inner spaces, a
// decimal point, a doubled sign and non-ASCII digits.
TEST(TextRules, ParseInt)
{
    const struct {
        const char* text;
        std::optional<qint64> value;
    } cases[] = {
        {"12", 12},
        {" 12 ", 12},
        {"\t-3\n", -3},
        {"+7", 7},
        {"0", 0},
        {"-0", 0},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"12a", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"+", std::nullopt},
        {"1 2", std::nullopt},
        {"2.5", std::nullopt},
        {"--1", std::nullopt},
        {"١٢", std::nullopt},
    };
    // The streamed text names the failing input, since every case shares this one line.
    for (const auto& c : cases)
        EXPECT_EQ(parse_int(QString::fromUtf8(c.text)), c.value) << c.text;
}

// real_text gives the shortest text that reads back to the same double, switching to exponent form
// below 1e-4 and from 1e16 up (0.0001 stays plain, 0.00001 becomes "1e-05"). console_real_text
// differs only where the text looks integral, adding ".0" (3.0 gives "3" against "3.0").
TEST(Values, RealText)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The literal 9007199254740993.0 already rounds to 2^53 when compiled, so the stored double
    // prints as 9007199254740992.
    const struct {
        double v;
        const char* page;
        const char* console;
    } cases[] = {
        {0.0001, "0.0001", "0.0001"},
        {0.00001, "1e-05", "1e-05"},
        {1e16, "1e+16", "1e+16"},
        {1e15, "1000000000000000", "1000000000000000.0"},
        {2.5, "2.5", "2.5"},
        {0.1, "0.1", "0.1"},
        {123456789.25, "123456789.25", "123456789.25"},
        {inf, "inf", "inf"},
        {-inf, "-inf", "-inf"},
        {std::nan(""), "nan", "nan"},
        {3.0, "3", "3.0"},
        {-0.0, "-0", "-0.0"},
        {0.0, "0", "0.0"},
        {-0.00012345, "-0.00012345", "-0.00012345"},
        {1.5e-7, "1.5e-07", "1.5e-07"},
        {1e100, "1e+100", "1e+100"},
        {9007199254740993.0, "9007199254740992", "9007199254740992.0"},
        {1.2345678901234567e17, "1.2345678901234566e+17", "1.2345678901234566e+17"},
        {5e-324, "5e-324", "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308", "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(real_text(c.v), QString::fromUtf8(c.page)) << c.page;
        EXPECT_EQ(console_real_text(c.v), QString::fromUtf8(c.console)) << c.page;
        // A real inside an SqlValue must show exactly as real_text shows the bare double.
        EXPECT_EQ(page_text(SqlValue::real(c.v)), QString::fromUtf8(c.page)) << c.page;
        // NaN never compares equal to itself and infinities are not round-trip cases, so only
        // finite values are read back.
        if (std::isfinite(c.v)) {
            EXPECT_EQ(real_text(c.v).toDouble(), c.v) << c.page;  // reads back to the same value
        }
    }
}

TEST(Values, PageTextAndDisplayedNumber)
{
    const struct {
        SqlValue v;
        const char* page;
        const char* shown;
    } cases[] = {
        {SqlValue::integer(3), "3", "3"},
        {SqlValue::integer(-12), "-12", "-12"},
        {SqlValue::real(2.5), "2.5", "2"},
        {SqlValue::real(-2.5), "-2.5", "-2"},
        {SqlValue::real(0.1), "0.1", "0"},
        {SqlValue::real(1e20), "1e+20", "100000000000000000000"},
        {SqlValue::text(QStringLiteral(" 7 ")), " 7 ", "7"},
        {SqlValue::text(QStringLiteral("a")), "a", "a"},
        {SqlValue::text(QString()), "", ""},
        {SqlValue(), "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(page_text(c.v), QString::fromUtf8(c.page)) << c.page;
        EXPECT_EQ(displayed_number(c.v), QString::fromUtf8(c.shown)) << c.page;
    }
}

// new_variant stores the typed number by its form: "3" and "3.0" become integer 3, "2.5" a real,
// and "b" and the empty string stay text. typeof() checks the class in the table itself, and
// get_main_variants must return the same SqlValue kinds in insertion order.
TEST(BankStore, VariantNumbersKeepTheirStorageClass)
{
    BankDir dir;
    const Bank bank(dir.new_bank());
    const char* entries[] = {"3", "3.0", "2.5", "b", ""};
    for (const char* e : entries)
        bank.new_variant(5, QString::fromUtf8(e), QStringLiteral("текст\n"));
    // Ordering by rowid lines the rows up with the order of the inserts above.
    EXPECT_EQ(query_column(bank.path(), QStringLiteral("select typeof(number) from main_variants order by rowid")),
              (QList<QVariant>{"integer", "integer", "real", "text", "text"}));
    const QList<Variant> read = bank.get_main_variants(5);
    const QList<SqlValue> numbers = {SqlValue::integer(3), SqlValue::integer(3), SqlValue::real(2.5),
                                     SqlValue::text(QStringLiteral("b")), SqlValue::text(QString())};
    ASSERT_EQ(read.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(read[i].number, numbers[i]) << i;
        EXPECT_EQ(read[i].text, QStringLiteral("текст\n"));
    }
}

// edit_variant rewrites number and text in place by rowid, so the edited row keeps its first
// place; the number "9" is read back as integer 9. del_variant removes one row, and
// del_all_variants clears only question 1, leaving question 2's variant.
TEST(BankStore, EditingANumberKeepsInsertionOrder)
{
    BankDir dir;
    const Bank bank(dir.new_bank());
    bank.new_variant(1, QStringLiteral("1"), QStringLiteral("a\n"));
    bank.new_variant(1, QStringLiteral("2"), QStringLiteral("b\n"));
    bank.new_variant(2, QStringLiteral("1"), QStringLiteral("other\n"));
    // These rowids, taken before any change, still address the same rows after the edit.
    const auto rows = bank.get_variants(1, false);
    ASSERT_EQ(rows.size(), 2);
    bank.edit_variant(rows[0].rowid, QStringLiteral("9"), QStringLiteral("a2\n"));
    const QList<Variant> read = bank.get_main_variants(1);
    EXPECT_EQ(read,
              (QList<Variant>{{QStringLiteral("a2\n"), SqlValue::integer(9)},
                              {QStringLiteral("b\n"), SqlValue::integer(2)}}));
    bank.del_variant(rows[1].rowid);
    EXPECT_EQ(bank.get_main_variants(1).size(), 1);
    bank.del_all_variants(1);
    EXPECT_TRUE(bank.get_main_variants(1).isEmpty());
    EXPECT_EQ(bank.get_main_variants(2).size(), 1);
}

// delete_question removes the number from the discipline's list only. Text, picture, variants,
// bingo and the ticket row stay stored, so adding number 5 again brings all of them back.
TEST(BankStore, ADeletedQuestionComesBackWithItsContent)
{
    BankDir dir;
    const Bank bank(dir.new_bank());
    bank.new_question(5, 1);
    bank.save_main_question(5, QStringLiteral("текст\n"));
    bank.save_main_pic(5, QStringLiteral("<img src=\"data:image/jpg;base64,AA==\"/>"));
    bank.new_variant(5, QStringLiteral("1"), QStringLiteral("так\n"));
    bank.set_bingo(5, 1);
    // A ticket row naming question 5 in its num_quest column, written by raw SQL.
    exec_sql(bank.path(), QStringLiteral("insert into bilets values (1, 1, 5)"));

    bank.delete_question(1, 5);
    EXPECT_TRUE(bank.get_question_numbers(1).isEmpty());
    EXPECT_EQ(query_column(bank.path(), QStringLiteral("select num_quest from bilets")), QList<QVariant>{5});

    bank.new_question(5, 1);
    EXPECT_EQ(bank.get_question_numbers(1), QList<qint64>{5});
    EXPECT_EQ(bank.get_main_question(5), QStringLiteral("текст\n"));
    EXPECT_EQ(bank.get_main_pic(5), QStringLiteral("<img src=\"data:image/jpg;base64,AA==\"/>"));
    EXPECT_EQ(bank.get_main_variants(5).size(), 1);
    EXPECT_EQ(bank.get_main_bingo(5), SqlValue::integer(1));
}

// A repeated number makes new_question throw BankError carrying SQLite's UNIQUE constraint
// message, and the table still holds a single row with uid 3.
TEST(BankStore, DuplicateNumberFailsAndChangesNothing)
{
    BankDir dir;
    const Bank bank(dir.new_bank());
    bank.new_question(3, 1);
    try {
        bank.new_question(3, 1);
        FAIL() << "a duplicate number was accepted";
    } catch (const BankError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("UNIQUE constraint failed: questions_numbers.uid"));
    }
    EXPECT_EQ(query_column(bank.path(), QStringLiteral("select uid from questions_numbers")), QList<QVariant>{3});
}

// On an empty bank every read reports absence rather than failing: nullopt for text and picture, a
// null SqlValue for bingo, an empty variant list.
TEST(BankStore, ReadsAbsentWhereNothingIsStored)
{
    BankDir dir;
    const Bank bank(dir.new_bank());
    EXPECT_EQ(bank.get_main_question(1), std::nullopt);
    EXPECT_EQ(bank.get_main_pic(1), std::nullopt);
    EXPECT_TRUE(bank.get_main_bingo(1).is_null());
    EXPECT_TRUE(bank.get_main_variants(1).isEmpty());
    bank.save_main_pic(1, std::nullopt);  // a cleared picture: the row holds NULL
    EXPECT_EQ(query_column(bank.path(), QStringLiteral("select pic from main_picture")), QList<QVariant>{QVariant()});
    EXPECT_EQ(bank.get_main_pic(1), std::nullopt);
    // Question numbers come back ascending and only for the discipline asked.
    exec_sql(bank.path(), QStringLiteral("insert into questions_numbers values (7,1),(2,1),(4,2)"));
    // Discipline 2's number 4 is left out, and 7 inserted before 2 still comes back after it.
    EXPECT_EQ(bank.get_question_numbers(1), (QList<qint64>{2, 7}));
}

// Under integer affinity, '7' and 3.0 are stored as integers, while 2.5 and 1e20 (too large for 64
// bits) stay real, 'abc' and '' stay text and x'05' stays a blob. Only the integers come back,
// sorted: -4, 3, 7.
TEST(BankStore, QuestionNumbersAreTheOnesStoredAsIntegers)
{
    BankDir dir;
    const Bank bank(dir.new_bank());
    // The column's integer affinity makes '7' and 3.0 integers; what stays a
    // text, a real or a blob names no question the program can address.
    exec_sql(
        bank.path(),
        QStringLiteral(
            "insert into questions_numbers values ('abc',1),(2.5,1),('7',1),(3.0,1),(1e20,1),(x'05',1),(-4,1),('',1)"));
    EXPECT_EQ(bank.get_question_numbers(1), (QList<qint64>{-4, 3, 7}));
}

// set_bingo replaces rather than appends: the second call's -7 is the only row for id 4.
TEST(BankStore, SetBingoTwiceLeavesOneRow)
{
    BankDir dir;
    const Bank bank(dir.new_bank());
    bank.set_bingo(4, 2);
    bank.set_bingo(4, -7);
    EXPECT_EQ(query_column(bank.path(), QStringLiteral("select bingo from main_bingo where id=4")),
              QList<QVariant>{-7});
}

// open_and_check reports the identify table's version, an "Ok" text and a failed flag. A changed
// version is reported as it stands. An empty identify table is no failure but gives neither
// version nor text. A database without the table, 2048 bytes of 'x', a zero-length file, a bank
// cut short and a missing path each fail with SQLite's message.
TEST(BankStore, OpenAndCheckOutcomes)
{
    BankDir dir;
    const QString good = dir.new_bank(QStringLiteral("good.sqlite3"));
    const QString other = dir.new_bank(QStringLiteral("other.sqlite3"));
    exec_sql(other, QStringLiteral("update identify set version='2.7'"));
    const QString empty_identify = dir.new_bank(QStringLiteral("empty.sqlite3"));
    exec_sql(empty_identify, QStringLiteral("delete from identify"));
    const QString no_identify = dir.path(QStringLiteral("plain.sqlite3"));
    exec_sql(no_identify, QStringLiteral("create table t (x)"));
    const QString not_sqlite = dir.write_file(QStringLiteral("notes.txt"), QByteArray(2048, 'x'));
    const QString empty_file = dir.write_file(QStringLiteral("zero.sqlite3"), {});
    QFile g(good);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    // The first 1500 bytes of a real bank give a truncated database file.
    const QString truncated = dir.write_file(QStringLiteral("cut.sqlite3"), g.read(1500));

    const struct {
        QString path;
        std::optional<QString> version;
        QString text;
        bool failed;
    } cases[] = {
        {good, QStringLiteral("1.0"), QStringLiteral("Ok"), false},
        {other, QStringLiteral("2.7"), QStringLiteral("Ok"), false},
        {empty_identify, std::nullopt, QString(), false},
        {no_identify, std::nullopt, QStringLiteral("no such table: identify"), true},
        {not_sqlite, std::nullopt, QStringLiteral("file is not a database"), true},
        {empty_file, std::nullopt, QStringLiteral("no such table: identify"), true},
        {truncated, std::nullopt, QStringLiteral("database disk image is malformed"), true},
        {dir.path(QStringLiteral("missing.sqlite3")), std::nullopt, QStringLiteral("unable to open database file"),
         true},
    };
    for (const auto& c : cases) {
        const OpenResult r = Bank::open_and_check(c.path);
        EXPECT_EQ(r.version, c.version) << c.path.toStdString();
        EXPECT_EQ(r.text, c.text) << c.path.toStdString();
        EXPECT_EQ(r.failed, c.failed) << c.path.toStdString();
    }
    // The missing path must still be missing afterwards, so opening uses no create flag.
    EXPECT_FALSE(QFile::exists(dir.path(QStringLiteral("missing.sqlite3")))) << "opening must not create a file";
}

// In the first block another connection holds an exclusive transaction for 300 ms, and
// new_question must wait it out instead of throwing. In the second the lock lasts throughout, so
// open_and_check fails with "database is locked".
TEST(BankStore, WaitsForAMomentaryLockButReportsALastingOne)
{
    BankDir dir;
    const Bank bank(dir.new_bank());
    {
        SQLite::Database other(bank.path().toStdString(), SQLite::OPEN_READWRITE);
        other.exec("begin exclusive");
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            other.exec("commit");
        });
        EXPECT_NO_THROW(bank.new_question(1, 1));
        // The thread captures other by reference, so it is joined before other leaves the block.
        release.join();
    }
    SQLite::Database holder(bank.path().toStdString(), SQLite::OPEN_READWRITE);
    holder.exec("begin exclusive");
    const OpenResult r = Bank::open_and_check(bank.path());
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.text, QStringLiteral("database is locked"));
    // Ends the exclusive transaction so holder closes with no pending lock.
    holder.exec("rollback");
}

// Questions are counted over every discipline: 3, though one belongs to discipline 2. The six
// ticket rows hold two distinct values in their first column, which gives 2 tickets.
TEST(BankStore, InfoCountsAllDisciplinesAndDistinctTickets)
{
    BankDir dir;
    const Bank bank(dir.new_bank());
    exec_sql(bank.path(),
             QStringLiteral("insert into questions_numbers values (1,1),(2,1),(3,2);"
                            "insert into bilets values (1,1,1),(1,1,2),(1,1,3),(2,1,1),(2,1,2),(2,1,3);"));
    // A line of 36 underscores separates the sections of info's text.
    const QString rule(36, u'_');
    const InfoResult r = bank.info();
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_EQ(r.text,
              QStringLiteral("файл БД\n") + bank.path() + u'\n' + rule
                  + QStringLiteral("\nкод дисципліни: 1\nдисципліна: Фізика\nопис: опис\n") + rule
                  + QStringLiteral("\nкільк. питань: 3\n") + rule + QStringLiteral("\nкільк. білетів: 2\n"));

    // With disciplines emptied and bilets dropped, info still returns the text built so far, with
    // empty discipline fields and no ticket line. SQLite's error is reported separately in error.
    exec_sql(bank.path(), QStringLiteral("delete from disciplines; drop table bilets;"));
    const InfoResult cut = bank.info();
    EXPECT_EQ(cut.error, QStringLiteral("no such table: bilets"));
    EXPECT_EQ(cut.text,
              QStringLiteral("файл БД\n") + bank.path() + u'\n' + rule
                  + QStringLiteral("\nкод дисципліни: \nдисципліна: \nопис: \n") + rule
                  + QStringLiteral("\nкільк. питань: 3\n"));
}
