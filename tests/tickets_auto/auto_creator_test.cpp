/*
 * Tests ticket generation in two ways: the helpers cut_into_tickets and parse_group_size are
 * called directly, and the Bilets_Auto_Creator window is opened from the editor's menu against a
 * real SQLite bank in a temporary folder. The AutoTickets fixture builds the main window with
 * scripted prompts and recording views, opens a bank from BankDir, and drives the dialog through
 * its text field, check box and buttons. Results are read back with plain SQL from bilets in rowid
 * order. generate() sets aside the replacement question and the success notice, so most tests
 * compare only rows and warnings. SeededShuffle installs a fixed shuffler, so a twin
 * UniformShuffle with the same seed can predict shuffled runs.
 */
#include "app/make_question.h"
#include "tickets/bilets_auto_creator.h"
#include "tickets/logic/generation.h"
#include "support/fixtures.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <limits>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Title shared by the window and every box it shows; expected Box values are built with it.
const QString title = QStringLiteral("Roro Zorvik... Автоматичне створення білетів");

// Expected warning box, compared with what ScriptedPrompts::take() returns.
Box warning(const QString& text)
{
    return {QStringLiteral("warning"), title, text};
}

// A fixed shuffle for the window, installed for the lifetime of the object.
struct SeededShuffle {
    // shuffle is declared before previous, so it exists when its address is installed;
    // set_shuffler's return value is kept so the destructor can put the earlier shuffler back.
    explicit SeededShuffle(quint64 seed) : shuffle(seed), previous(set_shuffler(&shuffle)) { }
    ~SeededShuffle() { set_shuffler(previous); }
    UniformShuffle shuffle;
    Shuffler* previous;
};

// prompts, views and dir are declared before w, so they exist when the window is built and are
// destroyed after it.
class AutoTickets : public ::testing::Test {
protected:
    ScriptedPrompts prompts;
    UseRecordingViews views;
    BankDir dir;
    Make_Question w;
    QString bank;

    // A bank whose questions were created in this order (which is the order
    // SQLite returns them: generation does not sort).
    void open_bank(const QList<qint64>& numbers)
    {
        // bank_with creates the questions in exactly this order under discipline 1; open_and_check
        // must report success in its first member.
        bank = dir.bank_with(numbers);
        ASSERT_TRUE(w.open_and_check(bank).first);
    }

    // Opens the generator from the main window's menu entry.
    QPointer<Bilets_Auto_Creator> open_creator()
    {
        // Triggering the menu entry should leave exactly one generator window open; value(0)
        // yields null when none is open, so callers check the pointer.
        w.find_action(QStringLiteral("Автоматичне формування білетів"))->trigger();
        const auto windows = open_windows<Bilets_Auto_Creator>();
        EXPECT_EQ(windows.size(), 1);
        return windows.value(0);
    }

    // Types the size, sets the check box, presses "Створити білети"; true
    // when the window closed.
    bool generate(const QString& size, bool shuffled = false)
    {
        QPointer<Bilets_Auto_Creator> c = open_creator();
        if (!c)
            return false;
        c->txtCount->setText(size);
        c->chkRandom->setChecked(shuffled);
        // Existing tickets are replaced only when the teacher says so, and
        // what was made is told: both have a test of their own, so here the
        // question is answered yes and both boxes are set aside.
        const bool asks = parse_group_size(size).size && count_tickets(bank).tickets > 0;
        // An unscripted question fails the test, so a yes is queued only when the window will ask:
        // the size parses and the bank already holds tickets.
        if (asks)
            prompts.answer_yes(true);
        c->btnOk_Click();
        // Every box is taken out of prompts, and all but the replacement question and the success
        // notice are put back, so a caller's take() still sees warnings.
        QList<Box> kept;
        for (const Box& b : prompts.take())
            if (!(b.kind == QStringLiteral("yes_no") && b.text.startsWith(QStringLiteral("У БД уже є")))
                && !(b.kind == QStringLiteral("information") && b.text.startsWith(QStringLiteral("Білети сформовано"))))
                kept.append(b);
        prompts.boxes = kept;
        // A window that closed itself means the generation succeeded; otherwise it is closed here
        // so that the next open_creator finds exactly one window.
        if (closed(c))
            return true;
        c->close();
        settle();
        return false;
    }

    // Every row of bilets as "number:discipline:question", in table order.
    QList<QVariant> rows() const
    {
        // SQLite's || makes each row a text such as "2:1:4"; ordering by rowid shows the order in
        // which the rows were written.
        return query_column(
            bank, QStringLiteral("select number||':'||discipline||':'||num_quest from bilets order by rowid"));
    }

    // The question numbers of the rows in table order.
    QList<qint64> questions() const
    {
        QList<qint64> out;
        for (const QVariant& v : query_column(bank, QStringLiteral("select num_quest from bilets order by rowid")))
            out.append(v.toLongLong());
        return out;
    }
};

// Turns (ticket, question) pairs into the texts rows() returns, e.g. {2, 4} with discipline 1
// becomes "2:1:4".
QList<QVariant> expected(const QList<std::pair<int, int>>& pairs, int discipline = 1)
{
    QList<QVariant> out;
    for (const auto& [ticket, question] : pairs)
        out.append(QStringLiteral("%1:%2:%3").arg(ticket).arg(discipline).arg(question));
    return out;
}

}  // namespace

// Groups keep the input order, not the numbers' order. Ten questions by 3 give tickets 1 to 4,
// with only question 9 in the last. A size of qint64's maximum puts everything in one ticket, size
// 1 gives one ticket per question, and an empty list gives no rows.
TEST(TicketGroups, CutIntoConsecutiveGroupsNumberedFromOne)
{
    const QList<qint64> ten = {7, 3, 10, 1, 2, 4, 5, 6, 8, 9};
    const struct {
        QList<qint64> questions;
        qint64 size;
        QList<TicketRow> rows;
    } cases[] = {
        {ten, 3, {{1, 7}, {1, 3}, {1, 10}, {2, 1}, {2, 2}, {2, 4}, {3, 5}, {3, 6}, {3, 8}, {4, 9}}},
        {ten, 10, {{1, 7}, {1, 3}, {1, 10}, {1, 1}, {1, 2}, {1, 4}, {1, 5}, {1, 6}, {1, 8}, {1, 9}}},
        {{4, 2}, std::numeric_limits<qint64>::max(), {{1, 4}, {1, 2}}},
        {{4, 2, 9}, 1, {{1, 4}, {2, 2}, {3, 9}}},
        {{}, 3, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cut_into_tickets(c.questions, c.size), c.rows) << c.size;
}

// Surrounding whitespace and a leading plus are accepted. Any text that is not an integer, the
// empty text included, gets the "not an integer" message. Integers below one get the "at least 1"
// message quoting the value. Whenever a message is set, size is empty.
TEST(TicketGroups, SizeFollowsTheIntegerRuleAndMustBeAtLeastOne)
{
    const struct {
        const char* typed;
        std::optional<qint64> size;
        const char* message;
    } cases[] = {
        {"3", 3, ""},
        {" +3 ", 3, ""},
        {"\t12\n", 12, ""},
        {"abc", std::nullopt, "Кількість питань повинно бути числом:\n \"abc\" не є цілим числом"},
        {"3a", std::nullopt, "Кількість питань повинно бути числом:\n \"3a\" не є цілим числом"},
        {"", std::nullopt, "Кількість питань повинно бути числом:\n \"\" не є цілим числом"},
        {"0", std::nullopt, "Кількість питань в білеті повинна бути не менше 1:\n введено 0"},
        {" -2", std::nullopt, "Кількість питань в білеті повинна бути не менше 1:\n введено -2"},
    };
    for (const auto& c : cases) {
        const GroupSize g = parse_group_size(QString::fromUtf8(c.typed));
        EXPECT_EQ(g.size, c.size) << c.typed;
        EXPECT_EQ(g.message, QString::fromUtf8(c.message)) << c.typed;
    }
}

// Checks the window's look as opened and that the check box updates random_choice at once. Cancel
// closes the window without a box and without touching bilets.
TEST_F(AutoTickets, WindowAsOpened)
{
    open_bank({1});
    QPointer<Bilets_Auto_Creator> c = open_creator();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->windowTitle(), title);
    EXPECT_EQ(c->size(), QSize(600, 200));
    EXPECT_EQ(c->parentWidget(), &w);
    EXPECT_EQ(c->dbfile, bank);
    EXPECT_EQ(c->lblCount->text(), QStringLiteral("Кількість питань в білеті"));
    EXPECT_EQ(c->lblRandom->text(), QStringLiteral("Випадковий выбір питань"));
    EXPECT_EQ(c->btnOk->text(), QStringLiteral("Створити білети"));
    EXPECT_EQ(c->btnCancel->text(), QStringLiteral("Відмовитись"));
    EXPECT_TRUE(c->txtCount->text().isEmpty());
    EXPECT_FALSE(c->chkRandom->isChecked());
    EXPECT_FALSE(c->random_choice);
    c->chkRandom->setChecked(true);
    EXPECT_TRUE(c->random_choice);
    // A row added behind the window's back must survive Cancel, which shows that Cancel neither
    // clears nor regenerates.
    exec_sql(bank, QStringLiteral("insert into bilets values (5, 1, 1)"));
    c->btnCancel_Click();
    EXPECT_TRUE(closed(c));
    EXPECT_EQ(rows(), expected({{5, 1}}));
    EXPECT_TRUE(prompts.take().isEmpty());
}

TEST_F(AutoTickets, GroupsInTheBanksOrder)
{
    // Created out of order: the tickets follow the bank's order, not the numbers'.
    open_bank({7, 3, 10, 1, 2, 4, 5, 6, 8, 9});
    const QList<std::pair<int, int>> by_three = {{1, 7}, {1, 3}, {1, 10}, {2, 1}, {2, 2},
                                                 {2, 4}, {3, 5}, {3, 6},  {3, 8}, {4, 9}};
    QList<std::pair<int, int>> one_ticket;
    for (qint64 q : {7, 3, 10, 1, 2, 4, 5, 6, 8, 9})
        one_ticket.append({1, int(q)});
    // Running "3" twice shows that an unchanged bank gives the same tickets. "10" and "11" both
    // give one ticket, because a size at or above the question count takes everything.
    const struct {
        const char* size;
        QList<std::pair<int, int>> tickets;
    } cases[] = {
        {"3", by_three},    {"3", by_three},  // an unchanged bank without shuffling: the same tickets again
        {" +3 ", by_three}, {"10", one_ticket}, {"11", one_ticket},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(generate(QString::fromUtf8(c.size))) << c.size;
        EXPECT_EQ(rows(), expected(c.tickets)) << c.size;
    }
    EXPECT_TRUE(prompts.take().isEmpty());
}

TEST_F(AutoTickets, RefusedSizesKeepTheWindowAndTheTickets)
{
    // Two hand-made tickets exist, so the later successful run asks the replacement question.
    open_bank({1, 2, 3});
    exec_sql(bank, QStringLiteral("insert into bilets values (2, 1, 3), (1, 1, 2)"));
    const QList<QVariant> before = rows();
    const struct {
        const char* typed;
        const char* message;
    } cases[] = {
        {"abc", "Кількість питань повинно бути числом:\n \"abc\" не є цілим числом"},
        {"", "Кількість питань повинно бути числом:\n \"\" не є цілим числом"},
        {"0", "Кількість питань в білеті повинна бути не менше 1:\n введено 0"},
        {"-3", "Кількість питань в білеті повинна бути не менше 1:\n введено -3"},
    };
    QPointer<Bilets_Auto_Creator> c = open_creator();
    ASSERT_TRUE(c);
    // Each refused size gives exactly one warning, keeps the window open with the typed text, and
    // leaves the hand-made rows as they were.
    for (const auto& k : cases) {
        c->txtCount->setText(QString::fromUtf8(k.typed));
        c->btnOk_Click();
        EXPECT_FALSE(closed(c)) << k.typed;
        EXPECT_EQ(c->txtCount->text(), QString::fromUtf8(k.typed));
        EXPECT_EQ(prompts.take(), QList<Box>{warning(QString::fromUtf8(k.message))});
        EXPECT_EQ(rows(), before) << k.typed;
    }
    // After a failure the generation can run again.
    c->txtCount->setText(QStringLiteral("2"));
    // The hand-made tickets still exist, so the replacement question comes and is answered yes.
    prompts.answer_yes(true);
    c->btnOk_Click();
    EXPECT_TRUE(closed(c));
    prompts.take();
    // Three questions cut by 2: questions 1 and 2 form ticket 1, and question 3 forms ticket 2.
    EXPECT_EQ(rows(), expected({{1, 1}, {1, 2}, {2, 3}}));
}

TEST_F(AutoTickets, ShuffledRunsSpreadTheSameQuestionsAnew)
{
    const QList<qint64> numbers = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    open_bank(numbers);
    // The installed shuffler keeps its state between runs, so the first generation gets the twin's
    // first order and the second gets its second.
    SeededShuffle seeded(20261215);
    // What the same seed gives, run by run.
    UniformShuffle twin(20261215);
    QList<qint64> first = numbers, second = numbers;
    twin.shuffle(first);
    twin.shuffle(second);
    // These guards make sure that the seed really reorders the questions and that the two runs
    // differ; otherwise the loop below would prove nothing.
    ASSERT_NE(first, numbers);
    ASSERT_NE(first, second);

    for (const QList<qint64>& order : {first, second}) {
        ASSERT_TRUE(generate(QStringLiteral("5"), true));
        EXPECT_EQ(questions(), order);
        QList<qint64> sorted = questions();
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, numbers);
        // Twelve questions in tickets of 5 give counts 5, 5 and 2.
        EXPECT_EQ(query_column(bank, QStringLiteral("select count(*) from bilets group by number order by number")),
                  (QList<QVariant>{5LL, 5LL, 2LL}));
    }
    // Without the check box the bank's order comes back.
    ASSERT_TRUE(generate(QStringLiteral("5"), false));
    EXPECT_EQ(questions(), numbers);
    EXPECT_TRUE(prompts.take().isEmpty());
}

TEST_F(AutoTickets, EveryDisciplinesTicketsAreReplaced)
{
    // Rows of disciplines 1, 2 and 7 are present, and question 50 belongs to discipline 2. After a
    // run with size 1, every old row is gone, and only discipline 1's two questions are written,
    // each as its own ticket.
    open_bank({1, 2});
    exec_sql(bank,
             QStringLiteral("insert into questions_numbers values (50, 2);"
                            "insert into bilets values (1, 2, 50), (9, 1, 1), (3, 7, 2);"));
    EXPECT_TRUE(Bank(bank).info().text.endsWith(QStringLiteral("кільк. білетів: 3\n")));
    ASSERT_TRUE(generate(QStringLiteral("1")));
    // Only discipline 1's questions, all rows under discipline 1.
    EXPECT_EQ(rows(), expected({{1, 1}, {2, 2}}));
    // The main window's information counts the new tickets.
    EXPECT_TRUE(Bank(bank).info().text.endsWith(QStringLiteral("кільк. білетів: 2\n")));
}

TEST_F(AutoTickets, ABankWithoutQuestionsEndsWithoutTickets)
{
    // An empty bank with one old ticket row: the old row is still removed, and nothing is written
    // in its place.
    open_bank({});
    exec_sql(bank, QStringLiteral("insert into bilets values (1, 1, 4)"));
    ASSERT_TRUE(generate(QStringLiteral("3")));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(prompts.take().isEmpty());
}

TEST_F(AutoTickets, AFailureLeavesTheOldTicketsExactlyAsTheyWere)
{
    open_bank({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // Hand-made tickets in an order of their own.
    exec_sql(bank, QStringLiteral("insert into bilets values (2, 1, 9), (1, 1, 4), (2, 1, 1), (5, 3, 7);"));
    // rowids are compared as well, so the old rows must be the very same rows, not deleted and
    // written again.
    const QList<QVariant> before = query_column(
        bank, QStringLiteral("select rowid||':'||number||':'||discipline||':'||num_quest from bilets order by rowid"));
    const struct {
        const char* sql;
        const char* message;
    } cases[] = {
        // The fifth new row fails: committing row by row would have lost the old tickets
        // and kept four new rows.
        {"create trigger fail_midway after insert on bilets when (select count(*) from bilets) >= 5 "
         "begin select raise(abort, 'disk full'); end;",
         "Ошибка автоматического формирования билетов:\n disk full"},
        {"drop trigger fail_midway; create trigger fail_clear before delete on bilets "
         "begin select raise(abort, 'no clearing'); end;",
         "Ошибка автоматического формирования билетов:\n no clearing"},
        {"drop trigger fail_clear; alter table questions_numbers rename to questions_gone;",
         "Помилка автоматичного формування білетів:\n no such table: questions_numbers"},
    };
    // Each case fails at a different step: writing the fifth new row, clearing the old rows, and
    // reading the questions. The window stays open, shows one warning with the failing step's
    // error text, and leaves bilets exactly as before, so the clearing and the writing succeed or
    // fail together.
    for (const auto& c : cases) {
        exec_sql(bank, QString::fromUtf8(c.sql));
        EXPECT_FALSE(generate(QStringLiteral("3"))) << c.sql;
        EXPECT_EQ(prompts.take(), QList<Box>{warning(QString::fromUtf8(c.message))});
        EXPECT_EQ(
            query_column(bank,
                         QStringLiteral(
                             "select rowid||':'||number||':'||discipline||':'||num_quest from bilets order by rowid")),
            before)
            << c.sql;
    }
}

// Tickets composed by hand are replaced only when the teacher says so (No
// preset), and what was made is told.
TEST_F(AutoTickets, ExistingTicketsAreReplacedOnlyWhenTheTeacherSaysSo)
{
    open_bank({1, 2, 3, 4, 5});
    const Box question{QStringLiteral("yes_no"), title, QStringLiteral("У БД уже є 2 білети. Замінити їх?")};
    // The question says 2 tickets for three rows, because two rows share ticket 1. With No, the
    // rows and the window stay. With yes, the discipline 2 row goes too. The notice counts 3
    // tickets and 5 questions.
    const struct {
        const char* name;
        const char* tickets;
        std::optional<bool> yes;
        QList<Box> after;
    } cases[] = {
        {"no tickets: no question",
         "",
         std::nullopt,
         {{QStringLiteral("information"), title, QStringLiteral("Білети сформовано: 3, у них питань разом: 5.")}}},
        {"hand-made tickets kept", "insert into bilets values (1, 1, 5), (1, 1, 4), (8, 2, 1)", false, {question}},
        {"hand-made tickets replaced",
         "insert into bilets values (1, 1, 5), (1, 1, 4), (8, 2, 1)",
         true,
         {question,
          {QStringLiteral("information"), title, QStringLiteral("Білети сформовано: 3, у них питань разом: 5.")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec_sql(bank, QStringLiteral("delete from bilets;") + QString::fromUtf8(c.tickets));
        const QList<QVariant> before = rows();
        QPointer<Bilets_Auto_Creator> w = open_creator();
        ASSERT_TRUE(w);
        w->txtCount->setText(QStringLiteral("2"));
        if (c.yes)
            prompts.answer_yes(*c.yes);
        w->btnOk_Click();
        EXPECT_EQ(prompts.take(), c.after);
        if (c.yes) {
            // The replacement question is asked with No as its preset button.
            EXPECT_EQ(prompts.presets.value(prompts.presets.size() - 1), Prompts::Preset::No);
        }
        // Comparing the optional with false holds only when an answer was given and it was no; the
        // case without a question falls into the else branch.
        if (c.yes == false) {
            EXPECT_EQ(rows(), before);
            EXPECT_FALSE(closed(w));
            w->close();
            settle();
        } else {
            EXPECT_EQ(rows(), expected({{1, 1}, {1, 2}, {2, 3}, {2, 4}, {3, 5}}));
            EXPECT_TRUE(closed(w));
        }
    }
}

// The question counts the tickets in Ukrainian; the fair tickets window asks
// the same question through the same function.
TEST_F(AutoTickets, TheQuestionCountsTheTicketsInUkrainian)
{
    open_bank({1, 2, 3, 4, 5});
    const struct {
        qint64 tickets;
        const char* text;
    } cases[] = {
        {1, "У БД уже є 1 білет. Замінити його?"},     {2, "У БД уже є 2 білети. Замінити їх?"},
        {5, "У БД уже є 5 білетів. Замінити їх?"},     {11, "У БД уже є 11 білетів. Замінити їх?"},
        {21, "У БД уже є 21 білет. Замінити їх?"},     {22, "У БД уже є 22 білети. Замінити їх?"},
        {111, "У БД уже є 111 білетів. Замінити їх?"},
    };
    // The word forms follow the count's last digits: 1 and 21 take "білет", 2 and 22 "білети", 5,
    // 11 and 111 "білетів". Only a count of exactly 1 says "його".
    for (const auto& c : cases) {
        // Hand-made tickets numbered 1..n, one question each.
        exec_sql(bank,
                 QStringLiteral("delete from bilets; with recursive n(i) as (select 1 union all select i + 1 "
                                "from n where i < %1) insert into bilets select i, 1, 1 from n;")
                     .arg(c.tickets));
        const QList<QVariant> before = rows();
        QPointer<Bilets_Auto_Creator> w = open_creator();
        ASSERT_TRUE(w);
        w->txtCount->setText(QStringLiteral("2"));
        prompts.answer_yes(false);
        w->btnOk_Click();
        EXPECT_EQ(prompts.take(), (QList<Box>{{QStringLiteral("yes_no"), title, QString::fromUtf8(c.text)}}))
            << c.tickets;
        // The same text comes straight from replace_tickets_question, which another window uses as
        // well.
        EXPECT_EQ(replace_tickets_question(c.tickets), QString::fromUtf8(c.text));
        EXPECT_EQ(rows(), before) << c.tickets;
        w->close();
        settle();
    }
}
