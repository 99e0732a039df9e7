/*
 * Tests the balanced dealing of exam tickets from past results through the tickets command,
 * deal_fair_tickets, the audit command and window, and the Fair_Bilets window. Most tests build a
 * KnownFacilities bank and results file in which question i has facility i/40, so every ticket's
 * expected percent can be worked out by hand. In the bank's own order, ticket t holds questions
 * 5t-4 to 5t and expects (5t-2)·2.5 %. Each CLI run writes tickets into the bank, and later --list
 * or audit runs read them back, so the steps within a test depend on the order in which they run.
 */
#include "analysis/logic/simulated_results.h"
#include "audit/audit_window.h"
#include "support/fake_opener.h"
#include "support/fixtures.h"
#include "tickets/fair_bilets.h"
#include "tickets/logic/fair_tickets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include <QRegularExpression>
#include <QSet>
#include <functional>

using namespace zorvik;
using namespace zorvik::analysis;
using namespace zorvik::test;

namespace {

// Forty questions of two variants (key 1) in the bank, and an exam where
// question i was answered right by i of 40 students: facility i / 40.
struct KnownFacilities {
    // Both files live in this directory: bank comes from bank_with and results from path, both
    // called in the constructor.
    BankDir dir;
    QString bank, results;
    KnownFacilities()
    {
        // Question uids 1 to 40, so in any later listing a question's number divided by 40 is its
        // facility.
        QList<qint64> numbers;
        for (qint64 i = 1; i <= 40; ++i)
            numbers << i;
        bank = dir.bank_with(numbers);
        // Variant 1 ('так') is the key in main_bingo for every question; the third test changes
        // this key for question 3 so that it no longer matches the results.
        QString sql;
        for (qint64 i = 1; i <= 40; ++i)
            sql += QStringLiteral(
                       "insert into main_variants (id, variant, number) values (%1, 'так', 1), (%1, 'ні', 2);"
                       "insert into main_bingo (id, bingo) values (%1, 1);")
                       .arg(i);
        exec_sql(bank, sql);
        Results r;
        r.started = QStringLiteral("2026-12-16T09:00:00.000Z");
        // Each question offers answers 1 and 2 with 1 as its key, matching the bank's main_bingo
        // rows.
        for (qint64 i = 1; i <= 40; ++i)
            r.questions << Question{i,
                                    QStringLiteral("питання № %1").arg(i),
                                    {QStringLiteral("1"), QStringLiteral("2")},
                                    QStringLiteral("1"),
                                    std::nullopt};
        // Attempt a (0 to 39) answers question i with 1 exactly when a < i, so i students get
        // question i right: one student for question 1, all forty for question 40.
        for (qint64 a = 0; a < 40; ++a) {
            Attempt t;
            t.id = a + 1;
            t.name = QStringLiteral("Студент %1").arg(a + 1);
            t.ticket = 1;
            t.started = r.started;
            t.finished = r.started;
            t.passed = 0;
            for (qint64 i = 1; i <= 40; ++i)
                t.answers << AttemptAnswer{i, a < i ? QStringLiteral("1") : QStringLiteral("2"), false};
            r.attempts << t;
        }
        // The results file sits next to the bank in the same directory.
        results = dir.path(QStringLiteral("results.sqlite3"));
        write_results(results, r);
    }
};

// Turns a --list listing, one ticket per line as "label: n1 n2 ...", into each ticket's expected
// percent: the mean of n/40 over its numbers, times 100. This holds only for KnownFacilities,
// where uid n has facility n/40; questions 1 to 5 give 15/40/5·100 = 7.5.
QList<double> expected_percents(const QString& listing)
{
    QList<double> out;
    for (const QString& line : listing.split(u'\n', Qt::SkipEmptyParts)) {
        // section(": ", 1) keeps everything after the first ": ", which is the space-separated
        // question numbers.
        const QStringList numbers = line.section(QStringLiteral(": "), 1).split(u' ');
        double sum = 0;
        for (const QString& n : numbers)
            sum += n.toDouble() / 40;
        out << 100 * sum / static_cast<double>(numbers.size());
    }
    return out;
}

}  // namespace

// Forty questions in tickets of five make eight tickets; the printed spreads have one decimal
// digit with a comma as separator.
TEST(FairTickets, BalancedTicketsAreEquallyHardWhereShuffledOnesAreNot)
{
    KnownFacilities k;
    // This run writes the balanced tickets into the bank; the --list run below reads them back.
    const CliRun r = run_cli({QStringLiteral("tickets"), k.bank, QStringLiteral("--size"), QStringLiteral("5"),
                              QStringLiteral("--balance"), k.results, QStringLiteral("--seed"), QStringLiteral("7")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QRegularExpressionMatch m =
        QRegularExpression(
            QStringLiteral("^Білетів: 8\\. Розкид очікуваних відсотків: ([0-9]+,[0-9]) \\(перемішані "
                           "білети того самого банку: ([0-9]+,[0-9])\\)\\. Питань без статистики: 0\\.\n$"))
            .match(QString::fromUtf8(r.out));
    ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
    const double spread = m.captured(1).replace(u',', u'.').toDouble();
    const double shuffled = m.captured(2).replace(u',', u'.').toDouble();
    // Balanced tickets must lie within 5 points of each other, while the plain shuffle of the same
    // bank, printed alongside, must exceed 15.
    EXPECT_LE(spread, 5);
    EXPECT_GT(shuffled, 15);

    // The bank's tickets are the ones the spread was told of: eight of five,
    // every question once.
    const CliRun list = run_cli({QStringLiteral("tickets"), k.bank, QStringLiteral("--list")});
    const QList<double> expected = expected_percents(QString::fromUtf8(list.out));
    ASSERT_EQ(expected.size(), 8);
    // The printed spread is rounded to one decimal, so the recomputed max minus min may differ
    // from it by up to 0.05; the 1e-9 absorbs floating-point error at that edge.
    EXPECT_NEAR(*std::max_element(expected.begin(), expected.end())
                    - *std::min_element(expected.begin(), expected.end()),
                spread, 0.05 + 1e-9);
    // Eight lines of five numbers with 40 distinct numbers overall means each question sits on
    // exactly one ticket.
    QSet<QString> seen;
    for (const QString& line : QString::fromUtf8(list.out).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList numbers = line.section(QStringLiteral(": "), 1).split(u' ');
        EXPECT_EQ(numbers.size(), 5) << line.toStdString();
        for (const QString& n : numbers)
            seen.insert(n);
    }
    EXPECT_EQ(seen.size(), 40);

    // The same seed gives the same tickets.
    run_cli({QStringLiteral("tickets"), k.bank, QStringLiteral("--size"), QStringLiteral("5"),
             QStringLiteral("--balance"), k.results, QStringLiteral("--seed"), QStringLiteral("7")});
    // The second balanced run replaced the tickets; an identical listing shows that seed 7
    // reproduces them.
    EXPECT_EQ(run_cli({QStringLiteral("tickets"), k.bank, QStringLiteral("--list")}).out, list.out);
}

// The questions that tell students apart (discrimination at or above the
// analysis's bound, 0.1) are shared out: each ticket gets floor(k/T) or
// ceil(k/T) of them, and the tickets stay equally hard; where the shares
// would cost the tickets' balance, the balance wins.
TEST(FairTickets, EveryTicketGetsItsShareOfTheQuestionsThatTellStudentsApart)
{
    // Question i (from 1) has facility i / 40 (past 40 the count starts
    // again) unless it is one never seen.
    const auto bank = [](qint64 count, const std::function<std::optional<double>(qint64)>& discrimination,
                         QSet<qint64> unknown = {}) {
        // Questions in the unknown set keep a default record without facility or discrimination,
        // like a question with no statistics.
        QList<QuestionRecord> out;
        for (qint64 i = 1; i <= count; ++i) {
            QuestionRecord r;
            if (!unknown.contains(i)) {
                // (i - 1) % 40 + 1 maps 41, 42 and 43 back to 1, 2 and 3, so question 41 again has
                // facility 1/40.
                r.facility = static_cast<double>((i - 1) % 40 + 1) / 40;
                r.discrimination = discrimination(i);
            }
            out << r;
        }
        return out;
    };
    // fewest and most are floor(k/T) and ceil(k/T): for example, 12 telling questions over 8
    // tickets give 1 and 2.
    const struct {
        const char* name;
        QList<QuestionRecord> questions;
        qint64 telling;       // k
        qint64 tickets;       // T
        qint64 fewest, most;  // floor(k/T), ceil(k/T)
    } cases[] = {
        {"the 12 hardest tell students apart", bank(40, [](qint64 i) { return i <= 12 ? 0.45 : 0.02; }), 12, 8, 1, 2},
        // Equal steps of facility apart: a deal blind to them gathers them.
        {"every eighth", bank(40, [](qint64 i) { return i % 8 == 0 ? 0.5 : 0.05; }), 5, 8, 0, 1},
        {"the 8 easiest do", bank(40, [](qint64 i) { return i > 32 ? 0.3 : -0.1; }), 8, 8, 1, 1},
        // Exactly the bound counts, just under it and none do not.
        {"the middle 15, at the bound",
         bank(40,
              [](qint64 i) -> std::optional<double> {
                  // Questions 13 to 27 sit exactly at the bound and count. Other odd questions, at
                  // 0.0999, and even ones with no discrimination do not, which gives k = 15.
                  if (i >= 13 && i <= 27)
                      return 0.1;
                  if (i % 2)
                      return 0.0999;
                  return std::nullopt;
              }),
         15, 8, 1, 2},
        // Nine tickets, the last of three questions; three with no
        // statistics (never telling) go round the tickets first.
        {"a short last ticket and questions never seen",
         bank(43, [](qint64 i) { return i % 2 ? 0.25 : 0.0; }, {5, 20, 41}), 20, 9, 2, 3},
    };
    // In the last case, 43 questions in fives make 9 tickets, the last holding three. Of the 22
    // odd questions, 5 and 41 are unknown, which leaves k = 20 and a share of 2 or 3 per ticket.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // k is recounted with tells_students_apart, so each case's stated count agrees with the
        // analysis's own rule before the deal is judged.
        qint64 k = 0;
        for (const QuestionRecord& q : c.questions)
            k += tells_students_apart(q) ? 1 : 0;
        ASSERT_EQ(k, c.telling);
        // Three seeds, because the share and spread bounds must hold for each of these shuffles,
        // not just one.
        for (quint64 seed : {1ULL, 2ULL, 77ULL}) {
            // 5 is the ticket size; each row holds a question's index into c.questions and its
            // 1-based ticket.
            const FairDeal deal = deal_fair_tickets(c.questions, 5, seed);
            ASSERT_EQ(deal.expected.size(), c.tickets) << seed;
            // share is indexed by ticket - 1 because tickets are numbered from 1.
            QList<qint64> share(deal.expected.size(), 0);
            QSet<qint64> dealt;
            for (const TicketRow& r : deal.rows) {
                dealt.insert(r.question);
                if (tells_students_apart(c.questions[r.question]))
                    ++share[r.ticket - 1];
            }
            // The number of distinct indices dealt equals the question count, so no question is
            // left out.
            EXPECT_EQ(dealt.size(), c.questions.size()) << seed;
            for (qsizetype t = 0; t < share.size(); ++t) {
                EXPECT_GE(share[t], c.fewest) << "seed " << seed << ", ticket " << t + 1;
                EXPECT_LE(share[t], c.most) << "seed " << seed << ", ticket " << t + 1;
            }
            EXPECT_LE(deal.spread, 5) << seed;
            // The reported spread must equal what spread_of recomputes from the rows, so it
            // describes the tickets actually dealt.
            EXPECT_EQ(deal.spread, spread_of(deal.rows, c.questions)) << seed;
            // The same seed, the same tickets.
            EXPECT_EQ(deal_fair_tickets(c.questions, 5, seed).rows, deal.rows) << seed;
        }
    }

    // Where even shares would cost more than share_points of spread, the
    // spread wins: one telling question each would make tickets of 70 and
    // 30 %, both in one ticket makes two of 50 %.
    const auto record = [](double facility, double discrimination) {
        QuestionRecord r;
        r.facility = facility;
        r.discrimination = discrimination;
        return r;
    };
    // Questions 0 and 2 tell students apart (0.5); 1 and 3 do not (0). One telling question per
    // ticket gives {0.9, 0.5} = 70 % and {0.1, 0.5} = 30 %, while both together give {0.9, 0.1}
    // and {0.5, 0.5}, each 50 %.
    const QList<QuestionRecord> costly = {record(0.9, 0.5), record(0.5, 0), record(0.1, 0.5), record(0.5, 0)};
    for (quint64 seed : {1ULL, 2ULL, 77ULL}) {
        const FairDeal deal = deal_fair_tickets(costly, 2, seed);
        // Exactly 50 and 50, for every seed: only the split that pairs both telling questions is
        // accepted.
        EXPECT_EQ(deal.expected, (QList<double>{50, 50})) << seed;
        ASSERT_EQ(deal.rows.size(), 4);
        // Maps each question index to its ticket, so questions 0 and 2 can be compared.
        QList<qint64> ticket_of(4);
        for (const TicketRow& r : deal.rows)
            ticket_of[r.question] = r.ticket;
        EXPECT_EQ(ticket_of[0], ticket_of[2]) << seed;
    }
}

TEST(FairTickets, ChangedAndUnseenQuestionsCountAtTheMeanAndAreSpread)
{
    KnownFacilities k;
    // Question 3's key mended since the exam, question 41 new: neither has
    // statistics; they go to different tickets.
    exec_sql(k.bank,
             QStringLiteral("update main_bingo set bingo = 2 where id = 3;"
                            "insert into questions_numbers (uid, discipline) values (41, 1);"));
    // The questions of discipline 1 in the bank's order; records come back in the same order, so
    // stored[i] gives the uid of records[i].
    const QList<SqlValue> stored = read_generation_questions(k.bank, 1);
    // Statistics come from the results file. Question 3's bank key is now 2 while the results
    // record 1, and 41 was never asked, so neither gets a facility.
    const QList<QuestionRecord> records = question_records(k.bank, stored, {k.results});
    ASSERT_EQ(records.size(), 41);
    qint64 unknown = 0;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const qint64 uid = stored[i].as_integer();
        if (uid == 3 || uid == 41) {
            EXPECT_FALSE(records[i].facility) << uid;
            ++unknown;
        } else {
            ASSERT_TRUE(records[i].facility) << uid;
            // Every other question keeps its KnownFacilities facility of uid/40.
            EXPECT_DOUBLE_EQ(*records[i].facility, static_cast<double>(uid) / 40) << uid;
        }
    }
    EXPECT_EQ(unknown, 2);
    // 41 questions in fives make eight full tickets and a ninth holding the one left over.
    const FairDeal deal = deal_fair_tickets(records, 5, 1);
    EXPECT_EQ(deal.without_statistics, 2);
    EXPECT_EQ(deal.expected.size(), 9);  // the last ticket takes the one left over
    // Collects the tickets of the questions without a facility; the two must land on different
    // tickets.
    QList<qint64> tickets_of_unknown;
    for (const TicketRow& r : deal.rows)
        if (!records[r.question].facility)
            tickets_of_unknown << r.ticket;
    ASSERT_EQ(tickets_of_unknown.size(), 2);
    EXPECT_NE(tickets_of_unknown[0], tickets_of_unknown[1]);
    // spread_of is given the records including both unknowns and must match the deal's own spread.
    EXPECT_EQ(deal.spread, spread_of(deal.rows, records));
}

// Every refusal leaves the bank byte for byte as it was: a misuse with the
// usage after its line (status 2), a bad size or results file with its
// message (status 1).
TEST(FairTickets, RefusalsChangeNothing)
{
    KnownFacilities k;
    // A ticket row gives the bank existing tickets, so any write by a refused run would show in
    // its bytes.
    exec_sql(k.bank, QStringLiteral("insert into bilets (number, discipline, num_quest) values (1, 1, 40);"));
    // Reads a whole file; a failed open is recorded as a test failure instead of silently
    // comparing empty bytes.
    const auto bytes = [](const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return f.readAll();
    };
    const QByteArray before = bytes(k.bank);
    // The usage text from --help, which every misuse (status 2) must print on stderr after its
    // message line.
    const QByteArray usage = run_cli({QStringLiteral("--help")}).out;
    ASSERT_TRUE(usage.startsWith("usage:\n"));
    // A hundred 'x' bytes, which is not SQLite at all.
    const QString notes = k.dir.write_file(QStringLiteral("notes.txt"), QByteArray(100, 'x'));
    // Another bank is no results file either.
    const QString other = k.dir.path(QStringLiteral("other.sqlite3"));
    // A copy of the bank is a SQLite file without an exam table, so it must be refused as results.
    ASSERT_TRUE(QFile::copy(k.bank, other));
    const QString missing = k.dir.path(QStringLiteral("missing.sqlite3"));
    // Despite its name, copy is no copy: it reaches the bank file itself by way of ../ and its own
    // directory's name, to test detecting the bank under a different path.
    const QString copy = k.dir.path(QStringLiteral("../") + QFileInfo(k.bank).dir().dirName() + u'/'
                                    + QFileInfo(k.bank).fileName());
    const QString size = QStringLiteral("--size"), balance = QStringLiteral("--balance");
    const struct {
        QStringList args;  // after "tickets BANK"
        int status;
        QString message;  // the first line; after a misuse the usage follows
    } cases[] = {
        {{size, QStringLiteral("5"), balance, k.results, QStringLiteral("--shuffle")},
         2,
         QStringLiteral("zorvik: --balance takes no --shuffle or --list")},
        {{balance, k.results, QStringLiteral("--list")},
         2,
         QStringLiteral("zorvik: --balance takes no --shuffle or --list")},
        {{balance, k.results}, 2, QStringLiteral("zorvik: --balance needs --size N")},
        {{size, QStringLiteral("5"), balance, k.results, QStringLiteral("--seed"), QStringLiteral("x")},
         2,
         QStringLiteral("zorvik: --seed: \"x\" не є цілим числом")},
        // The bank itself, under its own name or another way to it, first or among others.
        {{size, QStringLiteral("5"), balance, k.bank},
         2,
         QStringLiteral("zorvik: --balance %1 is the bank itself").arg(k.bank)},
        {{size, QStringLiteral("5"), balance, k.results, copy},
         2,
         QStringLiteral("zorvik: --balance %1 is the bank itself").arg(copy)},
        {{size, QStringLiteral("0"), balance, k.results},
         1,
         QStringLiteral("Кількість питань в білеті повинна бути не менше 1:\n введено 0")},
        {{size, QStringLiteral("5"), balance, notes},
         1,
         QStringLiteral("Файл «%1» не є базою даних SQLite — це не файл результатів іспиту.").arg(notes)},
        {{size, QStringLiteral("5"), balance, k.results, other},
         1,
         QStringLiteral("Файл «%1» — не файл результатів іспиту: у ньому немає таблиці exam.").arg(other)},
        {{size, QStringLiteral("5"), balance, missing},
         1,
         QStringLiteral("Файл результатів «%1» не знайдено.").arg(missing)},
    };
    // Every case runs against the same bank, and the byte comparison after each run shows that no
    // refusal, even after earlier ones, changed it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliRun r = run_cli(QStringList{QStringLiteral("tickets"), k.bank} + c.args);
        EXPECT_EQ(r.status, c.status);
        // stderr holds the message line, followed by the full usage only for misuse; stdout stays
        // empty.
        EXPECT_EQ(QString::fromUtf8(r.err), c.message + u'\n' + (c.status == 2 ? QString::fromUtf8(usage) : QString()));
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_EQ(bytes(k.bank), before);
    }
}

TEST(FairTickets, TheAuditNamesTicketsFarFromTheMean)
{
    // Tickets in the bank's order: ticket 1 holds questions 1-5 (facilities
    // 0.025-0.125), ticket 8 questions 36-40 (0.9-1.0); the mean is 51.25.
    KnownFacilities k;
    // Writes tickets of five in the bank's order: ticket t holds questions 5t-4 to 5t.
    run_cli({QStringLiteral("tickets"), k.bank, QStringLiteral("--size"), QStringLiteral("5")});
    const CliRun r = run_cli({QStringLiteral("audit"), k.bank, QStringLiteral("--results"), k.results});
    const QString out = QString::fromUtf8(r.out);
    // Ticket 1 expects 7.5 %, printed as 8; the mean of 51.25 prints as 51, and the gap of 43.75
    // as 44.
    EXPECT_TRUE(out.contains(QStringLiteral(
        "білет № 1: очікуваний відсоток 8 — нижче за середній по білетах 51 на 44 пункти (за результатами попередніх "
        "іспитів), тож витягнути його — невдача. Сформуйте білети рівноцінними (zorvik tickets --balance) або замініть "
        "у ньому питання.")))
        << out.toStdString();
    // Ticket 8: (36+37+38+39+40)/40/5·100 = 95, also 43.75 from the mean.
    EXPECT_TRUE(out.contains(QStringLiteral("білет № 8: очікуваний відсоток 95 — вище за середній по білетах 51 на 44 "
                                            "пункти")))
        << out.toStdString();
    // Balanced, no ticket is named.
    run_cli({QStringLiteral("tickets"), k.bank, QStringLiteral("--size"), QStringLiteral("5"),
             QStringLiteral("--balance"), k.results, QStringLiteral("--seed"), QStringLiteral("1")});
    // After seed 1's balanced deal, the audit names no ticket for its expected percent.
    const CliRun fair = run_cli({QStringLiteral("audit"), k.bank, QStringLiteral("--results"), k.results});
    EXPECT_FALSE(QString::fromUtf8(fair.out).contains(QStringLiteral("очікуваний відсоток")));
}

TEST(FairTickets, TheAuditWindowNamesUnevenTicketsOnceResultsAreAdded)
{
    KnownFacilities k;
    // Tickets in the bank's order, plus the command's audit text, kept to compare with the
    // window's findings.
    run_cli({QStringLiteral("tickets"), k.bank, QStringLiteral("--size"), QStringLiteral("5")});
    const QString printed = QString::fromUtf8(
        run_cli({QStringLiteral("audit"), k.bank, QStringLiteral("--results"), k.results}).out);
    ScriptedPrompts prompts;
    FakeOpener opener(k.bank);
    // A QPointer, because w is later reassigned to a second window.
    QPointer<Audit_Window> w = new Audit_Window(&opener);
    ASSERT_TRUE(wait_for([&] { return w->finished(); }));
    // Collects the findings that mention an expected percent, which are the sentences about uneven
    // tickets.
    const auto uneven = [&] {
        QStringList out;
        for (int i = 0; i < w->lstFindings->count(); ++i)
            if (w->lstFindings->item(i)->text().contains(QStringLiteral("очікуваний відсоток")))
                out << w->lstFindings->item(i)->text();
        return out;
    };
    // Without results there is nothing to judge the tickets by.
    EXPECT_TRUE(uneven().isEmpty());
    // The open dialog's filter list, with results files first and all files second.
    const QString filters = QStringLiteral("Результати іспиту|*.sqlite3\nУсі файли|*");

    prompts.answer_file(k.results);
    w->btnResults_Click();
    // Adding results asks for a file exactly once, with an empty title and the filters as the
    // box's text.
    EXPECT_EQ(prompts.take(), (QList<Box>{{QStringLiteral("open_file"), QString(), filters}}));
    ASSERT_TRUE(wait_for([&] { return w->finished(); }));
    EXPECT_EQ(w->results(), QStringList{k.results});
    EXPECT_EQ(w->windowTitle(), w->title + QStringLiteral(" — results.sqlite3"));
    // Tickets expect (5t-2)·2.5 %: 7.5, 20, 32.5, 45, 57.5, 70, 82.5 and 95. Tickets 4 and 5 lie
    // 6.25 from 51.25 and are not named; the rest, 18.75 or more away, are.
    const QStringList named = uneven();
    // Tickets 1-3 and 6-8 of the bank's order (7.5 to 32.5 and 70 to 95
    // against a mean of 51.25): the same sentences as the command prints.
    ASSERT_EQ(named.size(), 6) << named.join(u'\n').toStdString();
    EXPECT_EQ(named.front(),
              QStringLiteral("[увага] білет № 1: очікуваний відсоток 8 — нижче за середній по білетах 51 на 44 пункти "
                             "(за результатами попередніх іспитів), тож витягнути його — невдача. Сформуйте білети "
                             "рівноцінними (zorvik tickets --balance) або замініть у ньому питання."));
    // Each finding, without its "[увага] " mark, must appear in the command's output as its own
    // line indented by two spaces.
    for (const QString& n : named)
        EXPECT_TRUE(printed.contains(QStringLiteral("  ") + n.mid(QStringLiteral("[увага] ").size()) + u'\n'))
            << n.toStdString();
    EXPECT_TRUE(w->html.contains(QStringLiteral("білет № 8: очікуваний відсоток 95")));
    // Snapshot of the report, compared after each refusal below.
    const QString report = w->html;

    // The bank itself, the same file again and a file that is no results are
    // refused, and the report stays as it was.
    const QString bad = k.dir.path(QStringLiteral("notes.sqlite3"));
    {
        // Plain text under a .sqlite3 name, to be refused as not being a results database.
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a database");
    }
    const struct {
        QString file;
        QString warning;  // its start
    } refusals[] = {
        {k.bank, QStringLiteral("Обраний файл - це сам банк питань, а не результати іспиту...")},
        {k.results, QStringLiteral("Цей файл результатів уже додано...")},
        {bad, QStringLiteral("Результати не додано...\n")},
    };
    // Each refusal records the open box and then a warning under the window's title; the wait also
    // covers the warning being recorded, not only the window finishing.
    for (const auto& r : refusals) {
        prompts.answer_file(r.file);
        w->btnResults_Click();
        ASSERT_TRUE(wait_for([&] { return w->finished() && prompts.boxes.size() >= 2; })) << r.file.toStdString();
        const QList<Box> boxes = prompts.take();
        ASSERT_EQ(boxes.size(), 2) << r.file.toStdString();
        EXPECT_EQ(boxes[1].kind, QStringLiteral("warning"));
        EXPECT_EQ(boxes[1].title, w->title);
        EXPECT_TRUE(boxes[1].text.startsWith(r.warning)) << boxes[1].text.toStdString();
        // After the refusal, the results list, report, findings and the enabled button are exactly
        // as before the try.
        EXPECT_EQ(w->results(), QStringList{k.results});
        EXPECT_EQ(w->html, report);
        EXPECT_EQ(uneven(), named);
        EXPECT_TRUE(w->btnResults->isEnabled());
    }

    // Balanced, no ticket is named any more.
    run_cli({QStringLiteral("tickets"), k.bank, QStringLiteral("--size"), QStringLiteral("5"),
             QStringLiteral("--balance"), k.results, QStringLiteral("--seed"), QStringLiteral("1")});
    // The window is closed and a fresh one opened, so its findings come from the rebalanced bank
    // rather than the earlier report.
    w->btnClose_Click();
    w = new Audit_Window(&opener);
    ASSERT_TRUE(wait_for([&] { return w->finished(); }));
    prompts.answer_file(k.results);
    w->btnResults_Click();
    ASSERT_TRUE(wait_for([&] { return w->finished(); }));
    // Discards the open_file box of the addition.
    prompts.take();
    EXPECT_EQ(w->results(), QStringList{k.results});
    EXPECT_TRUE(uneven().isEmpty());
    w->btnClose_Click();
}

TEST(FairTickets, TheWindowShowsBeforeAndAfterAndWritesOnlyOnCreate)
{
    KnownFacilities k;
    // Tickets in the bank's order; their listing is kept to show later that showing writes nothing
    // and that No leaves the bank as it was.
    run_cli({QStringLiteral("tickets"), k.bank, QStringLiteral("--size"), QStringLiteral("5")});
    const QByteArray before = run_cli({QStringLiteral("tickets"), k.bank, QStringLiteral("--list")}).out;
    ScriptedPrompts prompts;
    FakeOpener opener(k.bank);
    QPointer<Fair_Bilets> w = new Fair_Bilets(&opener, k.bank);
    // Seed 7 matches the --seed 7 run at the end, so the tickets the window writes can be compared
    // with the command's.
    w->seed = 7;
    w->txtCount->setText(QStringLiteral("5"));
    // Nothing to go by yet.
    w->btnShow_Click();
    EXPECT_EQ(prompts.take(),
              (QList<Box>{{QStringLiteral("warning"), w->title,
                           QStringLiteral("Додайте хоча б один файл результатів іспиту.")}}));
    prompts.answer_file(k.results);
    w->btnAdd_Click();
    prompts.take();
    EXPECT_EQ(w->files(), QStringList{k.results});
    // With a results file added, showing computes before and after without raising any box.
    w->btnShow_Click();
    EXPECT_EQ(prompts.take(), QList<Box>{});
    ASSERT_EQ(w->plot->before.size(), 8);
    ASSERT_EQ(w->plot->after.size(), 8);
    EXPECT_NEAR(w->plot->before.front(), 7.5, 1e-9);  // ticket 1: questions 1-5 as the bank's order dealt them
    EXPECT_TRUE(w->lblSpread->text().startsWith(QStringLiteral("Рівноцінних білетів: 8, розкид очікуваних відсотків ")))
        << w->lblSpread->text().toStdString();
    // "Зараз" reports the present tickets: 8 of them, with spread 95 - 7.5 = 87.5.
    EXPECT_TRUE(w->lblSpread->text().contains(QStringLiteral(" Зараз: 8 білетів, розкид 87,5.")))
        << w->lblSpread->text().toStdString();
    // Shown, not written.
    EXPECT_EQ(run_cli({QStringLiteral("tickets"), k.bank, QStringLiteral("--list")}).out, before);
    // The present tickets counted in Ukrainian: two of twenty questions.
    run_cli({QStringLiteral("tickets"), k.bank, QStringLiteral("--size"), QStringLiteral("20")});
    // Two tickets of twenty: questions 1-20 expect 26.25 % and 21-40 expect 76.25 %, so the spread
    // is 50.0; the count 2 takes the form "білети" where 8 took "білетів".
    w->btnShow_Click();
    EXPECT_TRUE(w->lblSpread->text().contains(QStringLiteral(" Зараз: 2 білети, розкид 50,0.")))
        << w->lblSpread->text().toStdString();
    // Dealing fives in order again restores exactly the listing taken before, so the checks below
    // start from it.
    run_cli({QStringLiteral("tickets"), k.bank, QStringLiteral("--size"), QStringLiteral("5")});
    ASSERT_EQ(run_cli({QStringLiteral("tickets"), k.bank, QStringLiteral("--list")}).out, before);
    // The bank's tickets go only when the teacher says so (No preset); what
    // was made is told.
    const Box question{QStringLiteral("yes_no"), w->title, QStringLiteral("У БД уже є 8 білетів. Замінити їх?")};
    // Answering No keeps the bank and the window as they were; the last preset recorded shows that
    // the box offered No as its default.
    prompts.answer_yes(false);
    w->btnOk_Click();
    EXPECT_EQ(prompts.take(), QList<Box>{question});
    EXPECT_EQ(prompts.presets.value(prompts.presets.size() - 1), Prompts::Preset::No);
    EXPECT_FALSE(closed(w));
    EXPECT_EQ(run_cli({QStringLiteral("tickets"), k.bank, QStringLiteral("--list")}).out, before);
    // Answering Yes writes the tickets, reports how many were made and closes the window.
    prompts.answer_yes(true);
    w->btnOk_Click();
    EXPECT_EQ(prompts.take(),
              (QList<Box>{question,
                          {QStringLiteral("information"), w->title,
                           QStringLiteral("Білети сформовано: 8, у них питань разом: 40.")}}));
    EXPECT_TRUE(closed(w));
    // What "Створити" wrote is what the command line deals with the same seed.
    const QByteArray written = run_cli({QStringLiteral("tickets"), k.bank, QStringLiteral("--list")}).out;
    // The written tickets differ from the bank-order ones, and the --balance run with the same
    // size and seed 7 reproduces them exactly.
    EXPECT_NE(written, before);
    run_cli({QStringLiteral("tickets"), k.bank, QStringLiteral("--size"), QStringLiteral("5"),
             QStringLiteral("--balance"), k.results, QStringLiteral("--seed"), QStringLiteral("7")});
    EXPECT_EQ(run_cli({QStringLiteral("tickets"), k.bank, QStringLiteral("--list")}).out, written);
}
