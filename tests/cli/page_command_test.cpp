/*
 * Runs the companion's page command as a separate process through run_cli and checks its exit
 * status, the exact bytes on standard output and its standard error. One test stores a full
 * question in a new bank and compares the page of each of the four layouts byte for byte. The
 * other tests cover usage errors, files that open as no bank, question numbers the bank does not
 * hold, and a standard output on which writes fail. Each test makes its own bank through a
 * BankDir.
 */
#include "pages/pages.h"
#include "support/fixtures.h"

using namespace zorvik;
using namespace zorvik::test;

TEST(CliPage, WritesEachLayoutByteForByte)
{
    BankDir dir;
    const QString bank = dir.new_bank();
    // Question 4 is stored in discipline 1. Its text ends in a newline, and the first variant
    // keeps spaces around it. The layouts differ on both: preview prints ' так \n' as stored while
    // the other layouts print 'так', and the newline after the question stays in preview and test
    // but not in item and work.
    exec_sql(bank,
             QStringLiteral("insert into questions_numbers values (4, 1);"
                            "insert into main_question values (4, 'Що <b>це</b>?\n');"
                            "insert into main_picture values (4, '<img src=\"data:image/jpg;base64,AA==\"/>');"
                            "insert into main_variants values (4, ' так \n', '3'), (4, 'ні\n', '2.5');"
                            "insert into main_bingo values (4, 3);"));
    // The picture and variants blocks are shared by item, test and work. Each variant is printed
    // as its stored value ('3', '2.5'), a period and its trimmed text.
    const QByteArray pic = "        <img src=\"data:image/jpg;base64,AA==\"/>\n";
    const QByteArray variants = "        <ul> \n"
                                "           <li> \n"
                                "                3. так\n"
                                "           </li> \n"
                                "           <li> \n"
                                "                2.5. ні\n"
                                "           </li> \n"
                                "        </ul> \n";
    // Test and work open with the standard head, while preview opens with its own preview_head.
    const QByteArray head = standard_head().toUtf8();
    // Each layout name is paired with the complete page it must print, so a single changed space
    // fails the comparison.
    const struct {
        const char* layout;
        QByteArray page;
    } cases[] = {
        {"preview",
         preview_head().toUtf8()
             + "<h2>Що <b>це</b>?\n</h2><img src=\"data:image/jpg;base64,AA==\"/>"
               "<ul><li>3.  так \n</li><li>2.5. ні\n</li></ul>\n</body>\n</html>"},
        {"item",
         "     <div> \n     <hr width='100%'> \n      <h1> Питання № 4</h1> \n"
         "        <h2>Що <b>це</b>?</h2> \n"
             + pic + variants + "       <h5>Ответ: 3</h5> \n     <hr width='100%'> \n     </div> \n"},
        {"test",
         head + "     <div> \n        <h2>Що <b>це</b>?\n</h2> \n" + pic + variants
             + "      </div> \n   </body> \n</html> \n"},
        {"work", head + "        <h2>Що <b>це</b>?</h2> \n" + pic + variants},
    };
    // Each layout is its own run of 'page LAYOUT BANK 4'. It passes only with status 0, the exact
    // page and nothing on standard error.
    for (const auto& c : cases) {
        const CliRun r = run_cli({QStringLiteral("page"), QString::fromLatin1(c.layout), bank, QStringLiteral("4")});
        EXPECT_EQ(r.status, 0) << c.layout << r.err.toStdString();
        EXPECT_EQ(r.out, c.page) << c.layout;
        EXPECT_TRUE(r.err.isEmpty()) << c.layout;
    }
}

TEST(CliPage, UsageAndFailures)
{
    BankDir dir;
    const QString bank = dir.new_bank();
    // not_bank is 2048 bytes of 'x', which SQLite rejects as not a database. no_identify is a real
    // SQLite file that has no identify table.
    const QString not_bank = dir.write_file(QStringLiteral("x.txt"), QByteArray(2048, 'x'));
    const QString no_identify = dir.path(QStringLiteral("plain.sqlite3"));
    exec_sql(no_identify, QStringLiteral("create table t (x)"));
    // Status 2 marks a usage error and status 1 a bank that cannot be opened. Only the start of
    // standard error is compared because usage errors go on with the usage text. '1x' shows that a
    // number with trailing junk is a usage error.
    const struct {
        QStringList args;
        int status;
        QByteArray err_start;
    } cases[] = {
        {{}, 2, "zorvik: no command given\nusage:"},
        {{QStringLiteral("frobnicate")}, 2, "zorvik: unknown command: frobnicate\nusage:"},
        {{QStringLiteral("page"), QStringLiteral("poster"), bank, QStringLiteral("1")},
         2,
         "zorvik: unknown page layout: poster\n"},
        {{QStringLiteral("page"), QStringLiteral("test"), bank, QStringLiteral("1x")}, 2, "zorvik: question number: "},
        {{QStringLiteral("page"), QStringLiteral("test"), bank}, 2, "zorvik: page takes"},
        {{QStringLiteral("page"), QStringLiteral("test"), not_bank, QStringLiteral("1")},
         1,
         "zorvik: Не виходить відкрити бд: file is not a database\n"},
        {{QStringLiteral("page"), QStringLiteral("test"), no_identify, QStringLiteral("1")},
         1,
         "zorvik: Не виходить відкрити бд: no such table: identify\n"},
    };
    // Every failure must leave standard output empty.
    for (const auto& c : cases) {
        const CliRun r = run_cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(c.err_start)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    // Help goes to standard output with status 0, and it must list the page command's form.
    const CliRun help = run_cli({QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains("zorvik page preview|item|test|work BANK N"));
}

TEST(CliPage, OnlyAQuestionOfTheBankHasAPage)
{
    BankDir dir;
    const QString bank = dir.bank_with({5});
    // Numbers a script stored as a text or a real name no question (the text
    // once read as question 0, the real as question 2).
    exec_sql(bank, QStringLiteral("insert into questions_numbers values ('abc', 1), (2.5, 1), (6, 2)"));
    // 99 is absent, and 0 and 2 are exactly what the text and real rows above must not turn into.
    // Each must fail with status 1 and a message naming the number and the bank path.
    for (const char* n : {"99", "0", "2"}) {
        const CliRun r = run_cli({QStringLiteral("page"), QStringLiteral("work"), bank, QString::fromLatin1(n)});
        EXPECT_EQ(r.status, 1) << n;
        EXPECT_EQ(r.err, "zorvik: question " + QByteArray(n) + " is not in the bank " + bank.toUtf8() + "\n");
        EXPECT_TRUE(r.out.isEmpty()) << n;
    }
    // A question of the bank with nothing stored has the empty page, in
    // discipline 1 or any other.
    for (const char* n : {"5", "6"}) {
        const CliRun empty = run_cli({QStringLiteral("page"), QStringLiteral("work"), bank, QString::fromLatin1(n)});
        EXPECT_EQ(empty.status, 0) << n;
        EXPECT_EQ(empty.out, standard_head().toUtf8()) << n;
    }
}

TEST(CliPage, AFailedWriteToStandardOutputFails)
{
    BankDir dir;
    const QString bank = dir.bank_with({1});
    const struct {
        QStringList args;
        int status;
        QByteArray err;
    } cases[] = {
        {{QStringLiteral("page"), QStringLiteral("work"), bank, QStringLiteral("1")},
         1,
         "zorvik: cannot write to standard output: No space left on device\n"},
        {{QStringLiteral("--help")}, 1, "zorvik: cannot write to standard output: No space left on device\n"},
        // Nothing to write: nothing fails.
        {{QStringLiteral("new"), dir.path(QStringLiteral("new.sqlite3")), QStringLiteral("--code"), QStringLiteral("1"),
          QStringLiteral("--name"), QStringLiteral("x"), QStringLiteral("--duration"), QStringLiteral("60")},
         0,
         ""},
    };
    for (const auto& c : cases) {
        // Standard output is pointed at /dev/full, where every write fails with ENOSPC. The
        // expected messages show that the failed write turns into status 1 and this exact text,
        // even for --help.
        const CliRun r = run_cli(c.args, QStringLiteral("/dev/full"));
        EXPECT_EQ(r.status, c.status) << c.args.join(u' ').toStdString();
        EXPECT_EQ(r.err, c.err) << c.args.join(u' ').toStdString();
    }
}
