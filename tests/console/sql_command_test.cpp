/*
 * Tests the command-line "sql" command, which runs a script file against a bank by the console's
 * rules and prints the console's page on stdout, with errors on stderr. All cases share one bank
 * and run in order, so each case's expected numbers include what earlier cases left. A second test
 * covers refusals: a missing script argument, a script that is not UTF-8, a file that is not a
 * database, and a missing bank.
 */
#include "support/fixtures.h"

#include <QFileInfo>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// The fixed head of every select result page; each case appends its header cells and rows after
// the opening tr.
const QByteArray page_start =
    "<html><head><style>"
    "table{ border: 1px solid #eee; table-layout: fixed; width: 100%;\tmargin-bottom: 20px; }"
    "table th { font-weight: bold; padding: 5px; background: #efefef; border: 1px solid #dddddd; }"
    "table td {padding: 5px 10px; border: 1px solid #eee; text-align: left; }"
    "table tbody tr:nth-child(odd){ background: #fff; }"
    "table tbody tr:nth-child(even){ background: #F7F7F7; }"
    "</style></head><body><table><tr>";

}  // namespace

TEST(CliSql, RunsAScriptFileAsTheConsoleDoes)
{
    BankDir dir;
    const QString bank = dir.bank_with({1, 2});
    const struct {
        const char* name;
        QByteArray script;
        int status;
        QByteArray out;
        QByteArray err;
        QList<QVariant> numbers_after;
    } cases[] = {
        {"a select, after a byte-order mark and CRLF lines",
         "\xef\xbb\xbf# numbers\r\nselect uid, 'ї' as \"б\"\r\n  from questions_numbers;\r\n",
         0,
         page_start
             + "<th>uid</th><th>б</th></tr><tr><td>1</td><td>ї</td></tr><tr><td>2</td><td>ї</td></tr>"
               "</table></body></html>",
         "",
         {1, 2}},
        {"an insert before a select is skipped with the warning",
         "insert into questions_numbers values (3, 1);\nselect count(*) n from questions_numbers;",
         0,
         page_start + "<th>n</th></tr><tr><td>2</td></tr></table></body></html>",
         "Інші команди не виконувались. Виконується перший SELECT:\n",
         {1, 2}},
        {"modifying statements",
         "insert into questions_numbers values (3, 1);\ndelete from questions_numbers where uid=1;",
         0,
         "<p>Ok script.</p>",
         "",
         {2, 3}},
        {"a failing statement keeps those before it",
         "insert into questions_numbers values (4, 1);\ninsert into questions_numbers values (4, 1);\n"
         "delete from questions_numbers;",
         1,
         "<p>Помилка виконання скріпта - UNIQUE constraint failed: questions_numbers.uid</p>",
         "zorvik: UNIQUE constraint failed: questions_numbers.uid\n",
         {2, 3, 4}},
        {"a failing select",
         "select nosuch;",
         1,
         "<p>Помилка виконання select - no such column: nosuch</p>",
         "zorvik: no such column: nosuch\n",
         {2, 3, 4}},
        {"nothing to run", "SELECT 1;\ndrop table questions_numbers;", 0, "", "", {2, 3, 4}},
    };
    for (const auto& c : cases) {
        // The same s.sql is rewritten for every case.
        const QString script = dir.write_file(QStringLiteral("s.sql"), c.script);
        const CliRun r = run_cli({QStringLiteral("sql"), bank, script});
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(query_column(bank, QStringLiteral("select uid from questions_numbers order by uid")), c.numbers_after)
            << c.name;
    }
}

TEST(CliSql, RefusesWhatItCannotRun)
{
    BankDir dir;
    const QString bank = dir.new_bank();
    const QString script = dir.write_file(QStringLiteral("s.sql"), "delete from questions_numbers;\n");
    const QString latin1 = dir.write_file(QStringLiteral("l.sql"), "select '\xe9';\n");
    const QString not_bank = dir.write_file(QStringLiteral("plain.txt"), "hello");

    // Without a script argument the command fails as a usage error, status 2, and prints its usage
    // text.
    CliRun r = run_cli({QStringLiteral("sql"), bank});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.startsWith("zorvik: sql takes a bank and a script file\nusage:\n")) << r.err.toStdString();

    // 0xe9 is a Latin-1 byte, invalid on its own in UTF-8; it follows the 8 bytes of "select '",
    // and the message names the script's path.
    r = run_cli({QStringLiteral("sql"), bank, latin1});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              ("zorvik: Помилка при відкритті файлу: " + latin1 + ": файл не є текстом UTF-8: байт 0xe9 у позиції 8\n")
                  .toUtf8());

    r = run_cli({QStringLiteral("sql"), not_bank, script});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, QByteArray("zorvik: Не виходить відкрити бд: file is not a database\n"));
    EXPECT_EQ(r.out, QByteArray());

    const QString missing = dir.path(QStringLiteral("missing.sqlite3"));
    r = run_cli({QStringLiteral("sql"), missing, script});
    EXPECT_EQ(r.status, 1);
    // A bank path that does not exist is not created by the failed open.
    EXPECT_FALSE(QFileInfo::exists(missing));
}
