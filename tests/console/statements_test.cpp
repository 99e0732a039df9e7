/*
 * Tests the console's statement handling: prepare cuts editor text into single statements,
 * run_statements picks what to run by each statement's first word, and exec_select and run_script
 * turn results and errors into HTML. The Statements fixture gives each test a new bank whose table
 * t holds the one value 1. The case loop resets t before every case so one case's writes never
 * reach the next. Expected pages are built with table(), so every page comparison is byte for byte
 * against the same head, styles and closing tags.
 */
#include "console/logic/statements.h"
#include "support/fixtures.h"

#include <QFileInfo>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// The fixed head every select page starts with: the style block, then an opened table and its
// first row. A change to the rendered styles has to be copied here, or every page comparison in
// this file fails.
const QString page_start = QStringLiteral(
    "<html><head><style>"
    "table{ border: 1px solid #eee; table-layout: fixed; width: 100%;\tmargin-bottom: 20px; }"
    "table th { font-weight: bold; padding: 5px; background: #efefef; border: 1px solid #dddddd; }"
    "table td {padding: 5px 10px; border: 1px solid #eee; text-align: left; }"
    "table tbody tr:nth-child(odd){ background: #fff; }"
    "table tbody tr:nth-child(even){ background: #F7F7F7; }"
    "</style></head><body><table><tr>");
const QString page_end = QStringLiteral("</table></body></html>");

// Builds an expected page: the heads go into the row page_start opened, this closes it, then the
// rows and page_end follow. For example, table("<th>x</th>", "<tr><td>1</td></tr>") is the one-row
// page that several cases expect.
QString table(const QString& heads, const QString& rows)
{
    return page_start + heads + QStringLiteral("</tr>") + rows + page_end;
}

// A bank with a small table t holding the one value 1.
class Statements : public ::testing::Test {
protected:
    BankDir dir;
    QString bank = dir.new_bank();
    void SetUp() override { exec_sql(bank, QStringLiteral("create table t (x); insert into t values (1);")); }
    // Ordering by rowid keeps insertion order, so an expected {10, 20} pins both the values left
    // and their order.
    QList<QVariant> t() const { return query_column(bank, QStringLiteral("select x from t order by rowid")); }
};

}  // namespace

// Each case pins one rule of the splitter: lines starting with "#" or "//" and blank lines are
// dropped, the other lines are trimmed and joined with single spaces, a "--" line stays and runs
// into the next, and every ";" ends a statement wherever it stands, even inside quotes. Text after
// a ";" on the same line begins the next statement, so a "#" there is kept. Input with no
// statement text gives an empty list.
TEST(Prepare, CutsTheEditorTextIntoStatements)
{
    const struct {
        const char* name;
        QString text;
        QStringList statements;
    } cases[] = {
        {"comments and blank lines",
         QStringLiteral("  # a remark\n\n// another\n\t\nselect 1\n  from t ;  \n"),
         {QStringLiteral("select 1 from t;")}},
        {"a \"--\" line is joined to the next one",
         QStringLiteral("-- remark\nselect 1;\nupdate t set x=2;\n"),
         {QStringLiteral("-- remark select 1;"), QStringLiteral("update t set x=2;")}},
        {"\";\" inside a quoted string cuts it",
         QStringLiteral("insert into t values ('a;b');"),
         {QStringLiteral("insert into t values ('a;"), QStringLiteral("b');")}},
        {"text after \";\" on a line is a statement of its own",
         QStringLiteral("delete from t; # all of it\nselect 2;"),
         {QStringLiteral("delete from t;"), QStringLiteral("# all of it select 2;")}},
        {"a literal spanning lines loses its line breaks and indents",
         QStringLiteral("insert into t values ('one\n    two   \nthree');"),
         {QStringLiteral("insert into t values ('one two three');")}},
        {"only \";\" and spaces", QStringLiteral(" ; ;;\n;"), {}},
        {"an empty script", QString(), {}},
        {"just a line break", QStringLiteral("\n"), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(prepare(c.text), c.statements) << c.name;
}

// The cases show that only lower-case select, with, insert, update and delete are acted on. When a
// select is present, only it runs, and others_skipped is set only when a writing statement comes
// before it. Otherwise the writing statements run as one script, in order, and stop at the first
// error; rows written before the error stay.
TEST_F(Statements, ChoosesWhatRunsByTheLowerCaseFirstWord)
{
    const QString one_row = table(QStringLiteral("<th>x</th>"), QStringLiteral("<tr><td>1</td></tr>"));
    const struct {
        const char* name;
        QString script;
        std::optional<QString> page;  // absent: nothing ran
        // Whether the outcome reports that other statements were left out for the select.
        bool skipped;
        // The values of t after the run, read in rowid order.
        QList<QVariant> t_after;
    } cases[] = {
        {"capitals are ignored",
         QStringLiteral("SELECT x FROM t;\nINSERT INTO t VALUES (5);\nDelete from t;"),
         std::nullopt,
         false,
         {1}},
        {"other first words are ignored",
         QStringLiteral("create table u (a);\ndrop table t;\nalter table t add y;\npragma user_version=3;\n"
                        "replace into t values (7);\nbegin;\n"),
         std::nullopt,
         false,
         {1}},
        {"a with that reads is a select",
         QStringLiteral("insert into t values (3);\nwith q as (select x from t) select x from q;"),
         one_row,
         true,
         {1}},
        {"a with that writes is no select and not run",
         QStringLiteral("with q as (select 9) insert into t select * from q;"),
         std::nullopt,
         false,
         {1}},
        {"a with that cannot be prepared shows its error",
         QStringLiteral("with q as (select x from nowhere) select * from q;"),
         QStringLiteral("<p>Помилка виконання select - no such table: nowhere</p>"),
         false,
         {1}},
        {"an insert before a select: only the select, with the warning",
         QStringLiteral("insert into t values (3);\nselect x from t;"),
         one_row,
         true,
         {1}},
        {"a select before an insert: only the select, no warning",
         QStringLiteral("select x from t;\ninsert into t values (3);"),
         one_row,
         false,
         {1}},
        {"modifying statements run in order",
         QStringLiteral("insert into t values (2);\nupdate t set x = x * 10;\ndelete from t where x = 10;"),
         QStringLiteral("<p>Ok script.</p>"),
         false,
         {20}},
        {"a failing statement after two good ones: the two stay, the rest never runs",
         QStringLiteral("insert into t values (2);\nupdate t set x = x * 10;\ninsert into nowhere values (1);\n"
                        "delete from t;"),
         QStringLiteral("<p>Помилка виконання скріпта - no such table: nowhere</p>"),
         false,
         {10, 20}},
        {"a \";\" in a string sends half a statement",
         QStringLiteral("insert into t values ('a;b');"),
         QStringLiteral("<p>Помилка виконання скріпта - unrecognized token: \"'a;\"</p>"),
         false,
         {1}},
    };
    for (const auto& c : cases) {
        // Restores t to the single value 1 and removes u, so each case starts from the fixture's
        // state whatever the previous case did.
        exec_sql(bank, QStringLiteral("delete from t; insert into t values (1); drop table if exists u;"));
        const StatementsOutcome out = run_statements(bank, prepare(c.script));
        // No result at all is expected when nothing ran, for example when every first word is
        // capitalised or unknown.
        ASSERT_EQ(out.result.has_value(), c.page.has_value()) << c.name;
        if (c.page) {
            EXPECT_EQ(out.result->html, *c.page) << c.name;
        }
        EXPECT_EQ(out.others_skipped, c.skipped) << c.name;
        EXPECT_EQ(t(), c.t_after) << c.name;
        // u never exists afterwards, because "create table u" is one of the ignored statements and
        // is never run.
        EXPECT_EQ(query_column(bank, QStringLiteral("select count(*) from sqlite_master where name='u'")),
                  QList<QVariant>{0})
            << c.name;
    }
    EXPECT_EQ(query_column(bank, QStringLiteral("pragma user_version")), QList<QVariant>{0});
}

// Each storage class is rendered as text with no HTML escaping. Integers print as is. A real keeps
// its decimal point or uses an exponent: 0.0001 and 1e15 print plainly, while 1e-05 and 1e+16 use
// exponents. Overflowing reals print as inf and -inf, and NULL prints as None. A blob prints as b
// plus a quoted byte literal: single quotes, unless the bytes hold a single quote and no double
// quote. Backslash, tab, newline and return are escaped, and bytes outside 0x20–0x7e are written
// as \x with two hex digits.
TEST_F(Statements, CellTextOfEveryStorageClass)
{
    const struct {
        const char* expression;
        const char* text;
    } cases[] = {
        {"'текст <b>як є</b>'", "текст <b>як є</b>"},
        {"-42", "-42"},
        {"9223372036854775807", "9223372036854775807"},
        {"2.0", "2.0"},
        {"0.1", "0.1"},
        {"1e-05", "1e-05"},
        {"0.0001", "0.0001"},
        {"1e+16", "1e+16"},
        {"1e15", "1000000000000000.0"},
        {"123456789012345680.0", "1.2345678901234568e+17"},
        {"-1e999", "-inf"},
        {"1e999", "inf"},
        {"null", "None"},
        {"x''", "b''"},
        {"x'275c09ff'", "b\"'\\\\\\t\\xff\""},
        {"x'2722'", "b'\\'\"'"},
        {"x'410a0d007e7f80'", "b'A\\n\\r\\x00~\\x7f\\x80'"},
    };
    for (const auto& c : cases) {
        // Every expression is aliased v, so the expected header is always <th>v</th>.
        const RunResult r = exec_select(bank, QStringLiteral("select %1 as v;").arg(QString::fromUtf8(c.expression)));
        EXPECT_EQ(r.error, std::nullopt) << c.expression;
        EXPECT_EQ(r.html,
                  table(QStringLiteral("<th>v</th>"),
                        QStringLiteral("<tr><td>") + QString::fromUtf8(c.text) + QStringLiteral("</td></tr>")))
            << c.expression;
    }
}

TEST_F(Statements, SelectPageByteForByte)
{
    // Adds a text row after the fixture's 1, so the typeof query below shows one integer row and
    // one text row in rowid order.
    exec_sql(bank, QStringLiteral("insert into t values ('<i>два</i>');"));
    // A query with no rows still gives the page with its header row and no data rows.
    EXPECT_EQ(exec_select(bank, QStringLiteral("select x, x as again from t where 0;")).html,
              table(QStringLiteral("<th>x</th><th>again</th>"), QString()));
    EXPECT_EQ(exec_select(bank, QStringLiteral("select x, typeof(x) \"<u>тип</u>\" from t order by rowid;")).html,
              table(QStringLiteral("<th>x</th><th><u>тип</u></th>"),
                    QStringLiteral("<tr><td>1</td><td>integer</td></tr><tr><td><i>два</i></td><td>text</td></tr>")));

    // A failed select puts the paragraph in html and SQLite's bare message in error.
    const RunResult failed = exec_select(bank, QStringLiteral("select nosuch from t;"));
    EXPECT_EQ(failed.html, QStringLiteral("<p>Помилка виконання select - no such column: nosuch</p>"));
    EXPECT_EQ(failed.error, QStringLiteral("no such column: nosuch"));
}

// The path names no file. Both runners must open it without creating it, report SQLite's open
// error with their own prefix, and leave no file behind.
TEST(ConsoleConnection, ABankThatVanishedIsNeverCreated)
{
    BankDir dir;
    const QString gone = dir.path(QStringLiteral("gone.sqlite3"));
    EXPECT_EQ(exec_select(gone, QStringLiteral("select 1;")).html,
              QStringLiteral("<p>Помилка виконання select - unable to open database file</p>"));
    EXPECT_EQ(run_script(gone, QStringLiteral("delete from t;")).html,
              QStringLiteral("<p>Помилка виконання скріпта - unable to open database file</p>"));
    EXPECT_FALSE(QFileInfo::exists(gone));
}
