/*
 * Runs the command-line companion's tickets subcommand as a separate process through run_cli,
 * against banks from BankDir, and checks bilets with SQL afterwards. The tests cover generation in
 * the bank's order against a listing sorted by number, a seeded shuffle that repeats and keeps the
 * question set, and failures (status 1, exact stderr) and misuse (status 2, message plus usage).
 * After every failing or misused call the hand-made tickets must still be there.
 */
#include "support/fixtures.h"

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Builds "tickets BANK ..." and splits the rest on single spaces. An empty rest adds nothing,
// which is how the no-option case is made; a doubled space would give an empty argument.
QStringList args(const QString& bank, const char* rest)
{
    QStringList out = {QStringLiteral("tickets"), bank};
    const QString r = QString::fromUtf8(rest);
    if (!r.isEmpty())
        out += r.split(u' ');
    return out;
}

}  // namespace

TEST(CliTickets, GeneratesAndListsInNumericOrder)
{
    BankDir dir;
    // Created out of order: generation keeps the bank's order, the listing sorts.
    const QString bank = dir.bank_with({10, 2, 7, 1, 30, 4, 5});
    // Generation is silent on success and replaces the previous tickets with no question asked.
    // With size 3, ticket 1 holds 10, 2 and 7 in the bank's order, and the listing prints them
    // sorted as "2 7 10".
    const struct {
        const char* rest;
        QByteArray listing;
    } cases[] = {
        {"--size 3", "1: 2 7 10\n2: 1 4 30\n3: 5\n"},
        {"--size +7", "1: 1 2 4 5 7 10 30\n"},
        {"--size 2", "1: 2 10\n2: 1 7\n3: 4 30\n4: 5\n"},
    };
    for (const auto& c : cases) {
        const CliRun gen = run_cli(args(bank, c.rest));
        EXPECT_EQ(gen.status, 0) << c.rest << gen.err.toStdString();
        EXPECT_TRUE(gen.out.isEmpty());
        EXPECT_TRUE(gen.err.isEmpty());
        const CliRun list = run_cli(args(bank, "--list"));
        EXPECT_EQ(list.status, 0);
        EXPECT_EQ(list.out, c.listing) << c.rest;
        EXPECT_TRUE(list.err.isEmpty());
    }
    // Ticket 10 after ticket 2; other disciplines are not listed; no tickets, no lines.
    exec_sql(
        bank,
        QStringLiteral("delete from bilets; insert into bilets values (10, 1, 4), (2, 1, 30), (2, 1, 5), (1, 2, 7);"));
    // Tickets are ordered by number, so 10 comes after 2 rather than in text order, and questions
    // within a ticket rise. Only discipline 1 is listed, so the row of discipline 2 is absent.
    EXPECT_EQ(run_cli(args(bank, "--list")).out, QByteArray("2: 5 30\n10: 4\n"));
    exec_sql(bank, QStringLiteral("delete from bilets"));
    const CliRun empty = run_cli(args(bank, "--list"));
    EXPECT_EQ(empty.status, 0);
    EXPECT_TRUE(empty.out.isEmpty());
}

TEST(CliTickets, ASeededShuffleRepeatsAndKeepsTheSet)
{
    BankDir dir;
    const QString bank = dir.bank_with({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    const auto all_questions = [&] {
        return query_column(bank, QStringLiteral("select num_quest from bilets order by rowid"));
    };
    // The same seed must write the same rowid order twice.
    ASSERT_EQ(run_cli(args(bank, "--size 4 --shuffle --seed 7")).status, 0);
    const QList<QVariant> seven = all_questions();
    ASSERT_EQ(run_cli(args(bank, "--size 4 --shuffle --seed 7")).status, 0);
    EXPECT_EQ(all_questions(), seven);
    // The bank was made as 1 to 10 in order, so the unshuffled run's rowid order equals the sorted
    // order; comparing it with the seeded run shows that the seed really reordered.
    ASSERT_EQ(run_cli(args(bank, "--size 4")).status, 0);
    const QList<QVariant> in_order = all_questions();
    EXPECT_NE(seven, in_order);
    EXPECT_EQ(query_column(bank, QStringLiteral("select num_quest from bilets order by num_quest")), in_order);
    // A shuffled run keeps the same set of questions, because sorting its rows gives the
    // unshuffled list.
    ASSERT_EQ(run_cli(args(bank, "--size 4 --shuffle --seed 7")).status, 0);
    EXPECT_EQ(query_column(bank, QStringLiteral("select num_quest from bilets order by num_quest")), in_order);
}

TEST(CliTickets, FailuresAndMisuse)
{
    BankDir dir;
    const QString bank = dir.bank_with({1, 2, 3, 4, 5, 6});
    // With six questions and size 2, the trigger aborts when ticket 2's first row is written,
    // partway through generation; the old rows 3:6 and 1:2 must survive that.
    exec_sql(bank,
             QStringLiteral("insert into bilets values (3, 1, 6), (1, 1, 2);"
                            "create trigger fail_midway after insert on bilets when new.number = 2 "
                            "begin select raise(abort, 'disk full'); end;"));
    const QString not_bank = dir.write_file(QStringLiteral("notes.txt"), "just some notes, not a database at all....");
    const struct {
        QStringList args;
        int status;
        QByteArray err;
        bool whole;
    } cases[] = {
        {args(bank, "--size abc"), 1, "Кількість питань повинно бути числом:\n \"abc\" не є цілим числом\n", true},
        {args(bank, "--size 0"), 1, "Кількість питань в білеті повинна бути не менше 1:\n введено 0\n", true},
        {args(bank, "--size 2"), 1, "Ошибка автоматического формирования билетов:\n disk full\n", true},
        {args(not_bank, "--size 2"), 1, "zorvik: Не виходить відкрити бд: file is not a database\n", true},
        {args(bank, ""), 2, "zorvik: tickets takes either --size N or --list\n", false},
        {args(bank, "--size 2 --list"), 2, "zorvik: tickets takes either --size N or --list\n", false},
        {args(bank, "--list --shuffle"), 2, "zorvik: --list takes no --shuffle or --seed\n", false},
        {args(bank, "--size 2 --seed 4"), 2, "zorvik: --seed needs --shuffle\n", false},
        {args(bank, "--size 2 --shuffle --seed x"), 2, "zorvik: --seed: \"x\" не є цілим числом\n", false},
        {args(bank, "--size"), 2, "zorvik: --size needs a value\n", false},
        {args(bank, "--size 2 --sort"), 2, "zorvik: unknown option: --sort\n", false},
        {{QStringLiteral("tickets"), QStringLiteral("--size"), QStringLiteral("2")},
         2,
         "zorvik: tickets takes one bank path\n",
         false},
    };
    for (const auto& c : cases) {
        const CliRun r = run_cli(c.args);
        const std::string what = c.args.join(u' ').toStdString();
        EXPECT_EQ(r.status, c.status) << what;
        // Runtime failures print exactly one message line. Usage errors start with their message
        // and go on to usage text, so only the prefix and "usage:" are checked.
        if (c.whole)
            EXPECT_EQ(r.err, c.err) << what;
        else
            EXPECT_TRUE(r.err.startsWith(c.err) && r.err.contains("usage:")) << what << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << what;
        // The old tickets are still there.
        EXPECT_EQ(query_column(bank, QStringLiteral("select number||':'||num_quest from bilets order by rowid")),
                  (QList<QVariant>{QStringLiteral("3:6"), QStringLiteral("1:2")}))
            << what;
    }
    // --help prints to standard output and shows both forms of the tickets command.
    const CliRun help = run_cli({QStringLiteral("--help")});
    EXPECT_TRUE(help.out.contains("zorvik tickets BANK --size N [--shuffle [--seed S]]"));
    EXPECT_TRUE(help.out.contains("zorvik tickets BANK --list"));
}
