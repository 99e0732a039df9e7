// The ticket chooser and the test runner driven through their handlers, with
// scripted boxes, a recording page view and a clock the test controls.
#include "app/make_question.h"
#include "pages/pages.h"
#include "store/bank.h"
#include "support/fixtures.h"
#include "trial/bilet_choice.h"
#include "trial/logic/countdown.h"
#include "trial/test.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace zorvik::test {
namespace {

// Inside a fixture, Test names GoogleTest's own class.
using TestWindow = zorvik::Test;

// A clock that sleeps only when the test lets a tick pass, or never once it
// runs free: a 1200-second test takes milliseconds.
class StepClock : public trial::Clock {
public:
    // Every call is counted first. The wait is sliced into 2 ms timed waits because the stop flag
    // is set without notifying cv_, so only a recheck notices it. One permit from tick is used up
    // per sleep whenever one is there.
    void sleep_second(const std::atomic<bool>& stop) override
    {
        sleeps.fetch_add(1);
        std::unique_lock lock(m_);
        while (!stop.load() && !free_ && allowed_ == 0)
            cv_.wait_for(lock, std::chrono::milliseconds(2));
        if (allowed_ > 0)
            --allowed_;
    }
    // Adds n permits, letting n pending or future sleeps of the countdown return.
    void tick(int n = 1)
    {
        std::lock_guard lock(m_);
        allowed_ += n;
        cv_.notify_all();
    }
    // From here on, sleep_second never blocks, so the countdown runs to its end at once.
    void run_free()
    {
        std::lock_guard lock(m_);
        free_ = true;
        cv_.notify_all();
    }
    // Tests read this before and after letting time pass. A rise of at most one shows that the
    // countdown has stopped sleeping.
    std::atomic<int> sleeps{0};

private:
    std::mutex m_;
    std::condition_variable cv_;
    // Permits and the free flag are read and changed only under m_.
    int allowed_ = 0;
    bool free_ = false;
};

// Prompts that can run something while a question box is open, as the real
// box's own event loop would let queued work run.
class HookedPrompts : public ScriptedPrompts {
public:
    std::function<void()> while_open;
    // while_open runs before the scripted answer is returned, so a test can make time run out
    // while the box is still undecided.
    bool ask_yes_no(QWidget* w, const QString& title, const QString& text, Preset preset) override
    {
        if (while_open)
            while_open();
        return ScriptedPrompts::ask_yes_no(w, title, text, preset);
    }
};

const QString chooser_title = QStringLiteral("Roro Zorvik... Вибір білета");
// Expected record of a warning box, with the kind, title and text compared as a whole.
Box warning(const QString& title, const QString& text)
{
    return {QStringLiteral("warning"), title, text};
}
// Asked by ask_finish_test while a test is running.
const Box stop_box{QStringLiteral("yes_no"), QStringLiteral("Zorvik"),
                   QStringLiteral("Вы дійсно вирішили завершити тест ?")};
// Asked when the test window is closed, both during a test and after its result.
const Box close_box{QStringLiteral("ok_cancel"), QStringLiteral("Zorvik"),
                    QStringLiteral("Ви дійсно бажаєте завершити тест?")};

class Trial : public ::testing::Test {
protected:
    UseRecordingViews views;
    HookedPrompts prompts;
    BankDir dir;
    // Members are built in declaration order, so the step clock is installed before the bank or
    // any window exists. Every countdown started by this fixture therefore uses it, and the old
    // clock is kept for the destructor.
    std::shared_ptr<StepClock> clock = std::make_shared<StepClock>();
    std::shared_ptr<trial::Clock> previous_clock = trial::set_clock(clock);
    QString path = dir.bank_with({1, 2, 3});
    // The QPointer turns null when the main window deletes itself, as it does on exit.
    QPointer<Make_Question> mq = new Make_Question;

    Trial()
    {
        // Deleting itself on close lets the exit test see the main window and its test window
        // vanish.
        mq->setAttribute(Qt::WA_DeleteOnClose);
        // Scripts the file dialog's answer, opens the bank and throws away any boxes the opening
        // raised, so each test starts with an empty box record.
        prompts.answer_file(path);
        mq->menu_open_click();
        prompts.take();
        // Question 1: text, picture, variants 1..3, answer 2. Question 2:
        // variants numbered 2, 1, 3, answer 1. Question 3: no rows at all.
        sql("insert into main_question (id, question_text) values (1, 'Скільки?\n'), (2, 'Що?\n')");
        sql("insert into main_picture (id, pic) values (1, '<img src=\"data:image/jpg;base64,AAAA\"/>')");
        sql("insert into main_variants (id, variant, number) values (1, 'один\n', 1), (1, 'два\n', 2), "
            "(1, 'три\n', 3), (2, 'b\n', 2), (2, 'a\n', 1), (2, 'c\n', 3)");
        sql("insert into main_bingo (id, bingo) values (1, 2), (2, 1)");
        // Ticket 1 of discipline 1 holds questions 1, 2 and 3, and ticket 2 holds question 2
        // alone.
        sql("insert into bilets (number, discipline, num_quest) values (1, 1, 1), (1, 1, 2), (1, 1, 3), (2, 1, 2)");
    }
    ~Trial() override
    {
        // Sets the clock free first so that a countdown blocked in sleep_second returns before its
        // window is deleted.
        clock->run_free();
        // data() is null if the main window already deleted itself, and deleting null does
        // nothing.
        delete mq.data();
        settle();
        trial::set_clock(previous_clock);
    }

    void sql(const char* s) { exec_sql(path, QString::fromUtf8(s)); }

    Bilet_Choice* chooser()
    {
        // Expects exactly one chooser. value(0) yields null rather than failing when none opened.
        mq->btnViewBilets_Click();
        auto list = open_windows<Bilet_Choice>();
        EXPECT_EQ(list.size(), 1);
        return list.value(0);
    }

    // Chooses ticket row `row` and returns the test that opened, if any.
    TestWindow* start(int row = 0)
    {
        Bilet_Choice* c = chooser();
        c->lstBilets->setCurrentRow(row);
        c->btnOk_Click();
        // Lets the chooser's close and the new window's start run before looking for the test.
        settle();
        auto tests = open_windows<TestWindow>();
        return tests.isEmpty() ? nullptr : tests.last();
    }

    // Builds the expected page from a fresh read of the bank, the same source the window reads on
    // each move.
    QString page_of(qint64 n, const QString& bank) { return test_page(read_question(Bank(bank), n)); }

    static QStringList entries(const TestWindow* t)
    {
        QStringList out;
        for (int i = 0; i < t->cmbVariants->count(); ++i)
            out << t->cmbVariants->itemText(i);
        return out;
    }

    // Picks entry i of the answer list as the user would.
    static void pick(TestWindow* t, int i)
    {
        t->cmbVariants->setCurrentIndex(i);
        // setCurrentIndex alone does not emit activated, which Qt emits only for user picks, so
        // the signal is raised by hand.
        emit t->cmbVariants->activated(i);
    }

    // Lets the countdown's queued reports reach the window.
    static void pump()
    {
        // The predicate never holds, so this always waits for the full limit.
        wait_for([] { return false; }, 20);
    }
};

// ---- Ticket chooser -----------------------------------------------------------

TEST_F(Trial, ChooserListsTheDisciplinesTicketsAscending)
{
    // Ticket 10 must list after 2, so the order is numeric. Ticket 5 belongs to discipline 2 and
    // is not listed.
    sql("insert into bilets (number, discipline, num_quest) values (10, 1, 1), (5, 2, 1)");
    Bilet_Choice* c = chooser();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->windowTitle(), chooser_title);
    EXPECT_EQ(c->size(), QSize(450, 600));
    QStringList rows;
    for (int i = 0; i < c->lstBilets->count(); ++i)
        rows << c->lstBilets->item(i)->text();
    EXPECT_EQ(rows,
              (QStringList{QStringLiteral("білет № 1"), QStringLiteral("білет № 2"), QStringLiteral("білет № 10")}));
    EXPECT_EQ(c->btnOk->text(), QStringLiteral("Обрати білет"));
    EXPECT_EQ(c->btnCancel->text(), QStringLiteral("Відмовитись"));
    const QPointer<Bilet_Choice> p(c);
    c->btnCancel_Click();
    EXPECT_TRUE(closed(p));
    EXPECT_TRUE(prompts.take().isEmpty());
}

TEST_F(Trial, ChooserRefusesAnEmptyListAndAMissingChoice)
{
    Bilet_Choice* c = chooser();
    // Pressing OK with no row chosen warns, and the chooser stays open.
    c->btnOk_Click();
    EXPECT_EQ(prompts.take(), QList<Box>{warning(chooser_title, QStringLiteral("Білет не обраний..."))});
    c->close();

    // With the table emptied, the same button gives the empty-list warning instead, and no test
    // starts.
    sql("delete from bilets");
    c = chooser();
    c->btnOk_Click();
    EXPECT_EQ(prompts.take(),
              QList<Box>{warning(chooser_title, QStringLiteral("Список білетів порожній. Ні з чого обирати..."))});
    EXPECT_TRUE(open_windows<TestWindow>().isEmpty());
}

TEST_F(Trial, ReadinessCases)
{
    // Raised when the duration row cannot be read. It comes before the readiness box in the cases
    // that lack the row.
    const QString failure = QStringLiteral("Тривалість тесту не прочитана: у БД немає її запису...");
    const struct {
        const char* name;
        const char* setup;
        QList<Box> boxes;
        // Once a test starts, its first timer text must equal this many seconds, since no tick has
        // been allowed yet.
        qint64 runs_for;  // 0: no test
    } cases[] = {
        {"59 seconds, no rules: two lines in one box",
         "update duration set duration_in_seconds=59; delete from evaluations",
         {warning(chooser_title, QStringLiteral("Занадто мала тривалість тесту...\nНе задані правила оцінки...\n"))},
         0},
        {"exactly 60 passes and runs 60 seconds", "update duration set duration_in_seconds=60", {}, 60},
        {"61 runs 61 seconds", "update duration set duration_in_seconds=61", {}, 61},
        {"no duration row: two boxes",
         "delete from duration",
         {warning(chooser_title, failure), warning(chooser_title, QStringLiteral("Тривалість тесту не задана...\n"))},
         0},
        {"a NULL duration: one box",
         "update duration set duration_in_seconds=NULL",
         {warning(chooser_title, QStringLiteral("Тривалість тесту не задана...\n"))},
         0},
        {"a text duration is absent",
         "update duration set duration_in_seconds='довго'",
         {warning(chooser_title, QStringLiteral("Тривалість тесту не задана...\n"))},
         0},
        {"a real duration is a number: 90.5 runs 91 seconds", "update duration set duration_in_seconds=90.5", {}, 91},
        {"a real under a minute",
         "update duration set duration_in_seconds=59.5",
         {warning(chooser_title, QStringLiteral("Занадто мала тривалість тесту...\n"))},
         0},
        {"a bank made for code 7 runs by its own settings",
         "update duration set discipline=7; update evaluations set discipline=7; update disciplines set uid=7",
         {},
         600},
        {"settings under 7 in a file of two disciplines",
         "update duration set discipline=7; update evaluations set discipline=7; update disciplines set uid=7;"
         "insert into disciplines values (8, 'Хімія', '')",
         {warning(chooser_title, failure),
          warning(chooser_title, QStringLiteral("Тривалість тесту не задана...\nНе задані правила оцінки...\n"))},
         0},
        {"several rules are no obstacle",
         "insert into evaluations values (1, 'a', 0, 10, 0), (1, 'b', 5, 100, 1)",
         {},
         600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // QFile::copy refuses to overwrite an existing file, so any leftover copy is removed
        // first. Each case then works on its own fresh copy of the bank.
        const QString copy = dir.path(QString::fromUtf8(c.name).left(12) + QStringLiteral(".sqlite3"));
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(path, copy));
        exec_sql(copy, QString::fromUtf8(c.setup));
        // Opening the copy makes it the bank the chooser and any started test read.
        prompts.answer_file(copy);
        mq->menu_open_click();
        prompts.take();

        Bilet_Choice* chooser_window = chooser();
        const QPointer<Bilet_Choice> p(chooser_window);
        chooser_window->lstBilets->setCurrentRow(0);
        chooser_window->btnOk_Click();
        settle();
        EXPECT_EQ(prompts.take(), c.boxes);
        const auto tests = open_windows<TestWindow>();
        if (c.runs_for == 0) {
            EXPECT_TRUE(tests.isEmpty());
            EXPECT_FALSE(p.isNull());  // the chooser stays open
            if (p)
                p->close();
        } else {
            ASSERT_EQ(tests.size(), 1);
            EXPECT_TRUE(p.isNull());  // the chooser closed after starting the test
            // The window must also have kept the file it was started from.
            EXPECT_TRUE(wait_for([&] { return tests[0]->lblTimer->text() == trial::timer_text(c.runs_for); }));
            EXPECT_EQ(tests[0]->dbfile, copy);
            // Deleting the test ends its countdown before the next case opens another bank.
            delete tests[0];
        }
        settle();
    }
}

// ---- Test window ---------------------------------------------------------------

TEST_F(Trial, TheTestWindowAsItOpens)
{
    TestWindow* t = start();
    ASSERT_TRUE(t);
    EXPECT_TRUE(open_windows<Bilet_Choice>().isEmpty());
    EXPECT_EQ(t->windowTitle(), QStringLiteral("Roro Zorvik Test"));
    EXPECT_EQ(t->size(), QSize(800, 800));
    // It lives beside the main window, not under the chooser, which is gone.
    EXPECT_EQ(t->parentWidget(), mq.data());
    // Exactly two texts are drawn: the discipline name at the top and the ticket number 40 pixels
    // below.
    ASSERT_EQ(t->canvas->items.size(), 2);
    EXPECT_EQ(t->canvas->items[0].at, QPoint(10, 7));
    EXPECT_EQ(t->canvas->items[0].text, QStringLiteral("Дисципліна : Фізика"));
    EXPECT_EQ(t->canvas->items[1].at, QPoint(10, 47));
    EXPECT_EQ(t->canvas->items[1].text, QStringLiteral("білет № 1"));
    EXPECT_EQ(t->num_questions, (QList<std::optional<qint64>>{1, 2, 3}));
    EXPECT_EQ(t->total, 3);
    EXPECT_EQ(t->cur_quest, 1);
    // -1 marks a question not answered yet. Correct answers are read as each question is shown, so
    // the two questions not yet shown still hold 0.
    EXPECT_EQ(t->replies_quest, (QList<qint64>{-1, -1, -1}));
    EXPECT_EQ(t->bingos_quest, (QList<SqlValue>{SqlValue::integer(2), SqlValue::integer(0), SqlValue::integer(0)}));
    EXPECT_EQ(t->view->page(), page_of(1, path));
    EXPECT_EQ(t->lblCounter->text(), QStringLiteral("питання : 1 из 3"));
    EXPECT_EQ(entries(t),
              (QStringList{QStringLiteral("Оберіть варіант відповіді"), QStringLiteral("варіант № 1"),
                           QStringLiteral("варіант № 2"), QStringLiteral("варіант № 3")}));
    EXPECT_EQ(t->cmbVariants->currentIndex(), 0);
    EXPECT_TRUE(t->test_active());
    EXPECT_FALSE(t->timer_stopped());
    // The label first shows the full 600 seconds, while the remaining count is already one lower.
    // One allowed tick then moves the label to 09:59.
    ASSERT_TRUE(wait_for([&] { return t->lblTimer->text() == QStringLiteral("таймер       10:00"); }));
    EXPECT_EQ(t->seconds_for_solving(), 599);
    clock->tick();
    ASSERT_TRUE(wait_for([&] { return t->lblTimer->text() == QStringLiteral("таймер       09:59"); }));
    EXPECT_TRUE(prompts.take().isEmpty());
}

TEST_F(Trial, MovingClampsAndReadsAfresh)
{
    TestWindow* t = start();
    ASSERT_TRUE(t);
    const int loads = static_cast<RecordingHtmlView*>(t->view)->loads;
    // Going back from the first question stays on it but still reloads the page.
    t->prev();
    EXPECT_EQ(t->cur_quest, 1);
    EXPECT_EQ(static_cast<RecordingHtmlView*>(t->view)->loads, loads + 1);  // shown again
    // Index 3 is stored as the reply for question 1 before moving on.
    pick(t, 3);
    t->next();
    EXPECT_EQ(t->lblCounter->text(), QStringLiteral("питання : 2 из 3"));
    EXPECT_EQ(t->view->page(), page_of(2, path));
    // Entries follow the order the variants were inserted (2, 1, 3), not their numbers.
    EXPECT_EQ(
        entries(t).mid(1),
        (QStringList{QStringLiteral("варіант № 2"), QStringLiteral("варіант № 1"), QStringLiteral("варіант № 3")}));
    // Two moves forward from question 2 stop at the last question, 3.
    t->next();
    t->next();
    EXPECT_EQ(t->cur_quest, 3);
    // Question 3 has no rows at all: an empty page and the placeholder only.
    EXPECT_EQ(t->view->page(), test_page(QuestionData()));
    EXPECT_EQ(entries(t), QStringList{QStringLiteral("Оберіть варіант відповіді")});

    // Nothing is cached: a change in the bank shows on the next move.
    sql("update main_question set question_text='Скільки тепер?\n' where id=1");
    t->prev();
    t->prev();
    EXPECT_EQ(t->view->page(), page_of(1, path));
    EXPECT_TRUE(t->view->page().contains(QStringLiteral("Скільки тепер?")));
    // Returning to question 1 restores its stored reply, index 3.
    EXPECT_EQ(t->cmbVariants->currentIndex(), 3);  // the stored answer is shown again

    // A picked placeholder stores 0 and shows the placeholder again.
    pick(t, 0);
    EXPECT_EQ(t->replies_quest[0], 0);
    t->next();
    t->prev();
    EXPECT_EQ(t->cmbVariants->currentIndex(), 0);
}

TEST_F(Trial, StopWithYesGradesByPositionOnce)
{
    // Worked grade: question 1 is right, question 2 is wrong (position 2 against answer 1) and
    // question 3 is unanswered. That gives 1 of 3, or 33 %, inside the 30..40 rule, whose passed
    // flag 1 becomes the status.
    sql("insert into evaluations values (1, 'третина', 30, 40, 1)");
    TestWindow* t = start();
    ASSERT_TRUE(t);
    t->next();   // question 2: variants numbered 2, 1, 3, correct answer 1
    pick(t, 2);  // the entry of variant 1, position 2: wrong
    t->prev();
    pick(t, 2);  // right: question 1's answer is 2
    prompts.answer_yes(true);
    t->ask_finish_test();
    EXPECT_EQ(prompts.take(), QList<Box>{stop_box});
    EXPECT_FALSE(t->test_active());
    EXPECT_TRUE(t->timer_stopped());
    ASSERT_TRUE(t->result());
    EXPECT_EQ(t->gradings(), 1);
    EXPECT_EQ(t->result()->right, 1);
    EXPECT_EQ(t->result()->percent, 33);
    EXPECT_EQ(t->result()->grade_text, QStringLiteral("третина"));
    EXPECT_EQ(t->result()->status, 1);
    EXPECT_TRUE(t->btnPrev->isHidden());
    EXPECT_TRUE(t->cmbVariants->isHidden());
    EXPECT_TRUE(t->btnNext->isHidden());
    EXPECT_TRUE(t->lblTimer->isHidden());
    EXPECT_TRUE(t->lblCounter->isHidden());
    EXPECT_FALSE(t->btnStop->isHidden());
    EXPECT_EQ(t->windowModality(), Qt::ApplicationModal);  // it took the grab

    // The countdown has ended: no more sleeps.
    const int sleeps = clock->sleeps.load();
    // After grading, freeing the clock may finish at most one sleep already in progress.
    clock->run_free();
    pump();
    EXPECT_LE(clock->sleeps.load(), sleeps + 1);

    // After the result the close box still asks, and Cancel keeps the window.
    prompts.answer_yes(false);
    const QPointer<TestWindow> p(t);
    t->close();
    EXPECT_EQ(prompts.take(), QList<Box>{close_box});
    EXPECT_FALSE(closed(p));
    // The stop button closes at once.
    t->ask_finish_test();
    EXPECT_TRUE(prompts.take().isEmpty());
    EXPECT_TRUE(closed(p));
}

TEST_F(Trial, PositionTwoOfVariantsTwoOneThreeIsRight)
{
    TestWindow* t = start(1);  // ticket 2: question 2 alone
    ASSERT_TRUE(t);
    // Entry 1 shows variant 2 but stands for position 1, which equals the stored answer 1.
    pick(t, 1);  // the entry of variant 2 is position 1, equal to the correct answer 1
    prompts.answer_yes(true);
    t->ask_finish_test();
    ASSERT_TRUE(t->result());
    EXPECT_EQ(t->result()->right, 1);
    // The grade text comes from the rules already in the bank.
    EXPECT_EQ(t->result()->grade_text, QStringLiteral("Тест здан"));
}

TEST_F(Trial, TwoEntriesThatReadTheSameKeepTheirOwnPositions)
{
    sql("insert into main_variants (id, variant, number) values (3, 'x\n', 1), (3, 'y\n', 1)");
    sql("insert into main_bingo (id, bingo) values (3, 2)");
    TestWindow* t = start();
    ASSERT_TRUE(t);
    t->next();
    t->next();
    // Both rows carry number 1, yet the replies are told apart by position.
    EXPECT_EQ(entries(t).mid(1), (QStringList{QStringLiteral("варіант № 1"), QStringLiteral("варіант № 1")}));
    pick(t, 2);
    EXPECT_EQ(t->replies_quest[2], 2);
    t->prev();
    t->next();
    EXPECT_EQ(t->cmbVariants->currentIndex(), 2);
    prompts.answer_yes(true);
    t->ask_finish_test();
    ASSERT_TRUE(t->result());
    EXPECT_EQ(t->result()->right, 1);
}

TEST_F(Trial, StopWithNoKeepsTheTestGoing)
{
    TestWindow* t = start();
    ASSERT_TRUE(t);
    // Answering No must leave the page, the countdown and the answer list working as before.
    ASSERT_TRUE(wait_for([&] { return t->lblTimer->text() == QStringLiteral("таймер       10:00"); }));
    prompts.answer_yes(false);
    const QPointer<TestWindow> p(t);
    t->ask_finish_test();
    EXPECT_EQ(prompts.take(), QList<Box>{stop_box});
    EXPECT_FALSE(closed(p));
    EXPECT_TRUE(t->test_active());
    EXPECT_FALSE(t->result());
    EXPECT_EQ(t->view->page(), page_of(1, path));
    clock->tick();
    EXPECT_TRUE(wait_for([&] { return t->lblTimer->text() == QStringLiteral("таймер       09:59"); }));
    pick(t, 2);
    EXPECT_EQ(t->replies_quest[0], 2);
}

TEST_F(Trial, TheCountdownFinishesByItselfAndGrades)
{
    // Freeing the clock drains the whole countdown, after which grading happens with no box.
    sql("update duration set duration_in_seconds=60");  // runs 1200 seconds
    TestWindow* t = start();
    ASSERT_TRUE(t);
    pick(t, 2);
    clock->run_free();
    ASSERT_TRUE(wait_for([&] { return t->result().has_value(); }));
    EXPECT_EQ(t->gradings(), 1);
    EXPECT_EQ(t->result()->right, 1);
    // The last text the label shows is 00:01, and reaching zero goes straight to grading.
    EXPECT_EQ(t->lblTimer->text(), QStringLiteral("таймер       00:01"));  // 00:00 is never shown
    EXPECT_EQ(t->seconds_for_solving(), 0);
    EXPECT_TRUE(t->view->page().startsWith(QStringLiteral("<html><body><h4> Ви відповідали на білет № 1")));
    EXPECT_TRUE(prompts.take().isEmpty());
}

TEST_F(Trial, TimeRunningOutWhileTheStopBoxIsOpenGradesOnce)
{
    for (bool answer : {true, false}) {
        SCOPED_TRACE(answer ? "Yes" : "No");
        sql("update duration set duration_in_seconds=61");
        TestWindow* t = start();
        ASSERT_TRUE(t);
        // The countdown runs out inside the stop box, before its answer is returned. For both
        // answers, grading must still happen exactly once.
        prompts.while_open = [&] {
            clock->run_free();
            EXPECT_TRUE(wait_for([&] { return t->result().has_value(); }));
        };
        prompts.answer_yes(answer);
        t->ask_finish_test();
        prompts.while_open = nullptr;
        EXPECT_EQ(prompts.take(), QList<Box>{stop_box});
        EXPECT_EQ(t->gradings(), 1);
        // Delivering any leftover queued reports must not grade a second time.
        pump();
        EXPECT_EQ(t->gradings(), 1);
        delete t;
        // The old clock runs free, so a fresh one is installed for the next round. The fixture
        // still restores the clock it saved at start.
        clock = std::make_shared<StepClock>();
        trial::set_clock(clock);
    }
}

TEST_F(Trial, ClosingWhileAFinishRequestIsPendingDoesNothingMore)
{
    sql("update duration set duration_in_seconds=61");
    TestWindow* t = start();
    ASSERT_TRUE(t);
    // Time runs out while the GUI thread is busy: the finish request waits in the queue.
    clock->run_free();
    // Busy-waits without handling events, so the finish report is queued but not delivered. The
    // extra 100 ms gives the countdown time to post it.
    for (int i = 0; i < 2000 && t->seconds_for_solving() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    prompts.answer_yes(true);  // OK in the close box
    const QPointer<TestWindow> p(t);
    t->close();
    EXPECT_EQ(prompts.take(), QList<Box>{close_box});
    EXPECT_FALSE(t->test_active());
    // The queued reports reach a window whose test is over: nothing happens.
    QCoreApplication::sendPostedEvents(t, QEvent::MetaCall);
    EXPECT_FALSE(t->result());
    EXPECT_EQ(t->gradings(), 0);
    EXPECT_TRUE(closed(p));
    EXPECT_TRUE(prompts.take().isEmpty());
}

TEST_F(Trial, CloseBoxOkEndsWithoutGradingAndCancelKeepsGoing)
{
    TestWindow* t = start();
    ASSERT_TRUE(t);
    const QPointer<TestWindow> p(t);
    // Cancel first keeps the window and the test running. OK afterwards closes it without a grade.
    prompts.answer_yes(false);
    t->close();
    EXPECT_FALSE(closed(p));
    EXPECT_TRUE(t->test_active());
    prompts.answer_yes(true);
    t->close();
    EXPECT_EQ(prompts.take(), (QList<Box>{close_box, close_box}));
    EXPECT_TRUE(closed(p));
    // Nothing is handed over afterwards and the countdown ends within a tick.
    const int sleeps = clock->sleeps.load();
    // With the window gone, at most one sleep already underway may finish.
    clock->tick(5);
    pump();
    EXPECT_LE(clock->sleeps.load(), sleeps + 1);
}

TEST_F(Trial, TheMainWindowsExitEndsTheTestWithoutAQuestion)
{
    TestWindow* t = start();
    ASSERT_TRUE(t);
    const QPointer<TestWindow> p(t);
    // Exit deletes the main window and, with it, the test window it holds, without a close box.
    mq->menu_exit_click();
    settle();
    EXPECT_TRUE(mq.isNull());
    EXPECT_TRUE(p.isNull());
    EXPECT_TRUE(prompts.take().isEmpty());
    const int sleeps = clock->sleeps.load();
    clock->tick(5);
    pump();
    EXPECT_LE(clock->sleeps.load(), sleeps + 1);
}

TEST_F(Trial, AnotherBankOpenedMidTestChangesNothingInTheTest)
{
    TestWindow* t = start();
    ASSERT_TRUE(t);
    // A second bank is opened in the main window, and the running test must go on reading the file
    // it started with.
    const QString other = dir.bank_with({1, 2}, QStringLiteral("other.sqlite3"));
    exec_sql(other,
             QStringLiteral("insert into main_question (id, question_text) values (1, 'Чуже\n'), (2, 'Чуже 2\n')"));
    prompts.answer_file(other);
    mq->menu_open_click();
    prompts.take();
    ASSERT_EQ(mq->dbfile, other);
    t->next();
    EXPECT_EQ(t->view->page(), page_of(2, path));
    t->prev();
    EXPECT_EQ(t->view->page(), page_of(1, path));
    EXPECT_EQ(t->dbfile, path);
}

TEST_F(Trial, DeletedAndOddQuestionsAndValues)
{
    // Question 1's number is deleted: its rows stay and still show.
    sql("delete from questions_numbers where uid=1");
    // Ticket 3 holds a NULL question number, a text one and question 1.
    sql("insert into bilets (number, discipline, num_quest) values (3, 1, NULL), (3, 1, 'x'), (3, 1, 1)");
    // A variant without a number, a rule with a NULL bound and one with passed 2.
    sql("insert into main_variants (id, variant, number) values (1, 'чотири\n', NULL)");
    sql("delete from evaluations; insert into evaluations values (1, 'null', NULL, 100, 1), (1, 'два', 0, 100, 2)");
    // The chooser refuses a text duration; the runner, started anyway, gives 1200 seconds.
    sql("update duration set duration_in_seconds='x'");
    Bilet_Choice* c = chooser();
    ASSERT_TRUE(c);
    // Ticket 3 is built directly. It must survive the chooser's close, and its text duration gives
    // 20:00.
    new TestWindow(path, c, 1, SqlValue::integer(3));
    c->close();
    settle();
    ASSERT_EQ(open_windows<TestWindow>().size(), 1);
    TestWindow* t = open_windows<TestWindow>().first();
    EXPECT_TRUE(wait_for([&] { return t->lblTimer->text() == QStringLiteral("таймер       20:00"); }));
    // The NULL and text question numbers still count, so there are three positions, and the first
    // one reads no rows.
    EXPECT_EQ(t->total, 3);
    EXPECT_EQ(t->view->page(), test_page(QuestionData()));
    EXPECT_EQ(entries(t), QStringList{QStringLiteral("Оберіть варіант відповіді")});
    t->next();
    t->next();
    EXPECT_EQ(t->view->page(), page_of(1, path));
    // The variant with a NULL number shows an empty label after "№ ".
    EXPECT_EQ(entries(t).last(), QStringLiteral("варіант № "));
    pick(t, 2);
    prompts.answer_yes(true);
    t->ask_finish_test();
    ASSERT_TRUE(t->result());
    EXPECT_EQ(t->result()->right, 1);
    // The NULL-bound rule never matches, so only "два" applies, and its passed flag 2 leaves no
    // status.
    EXPECT_EQ(t->result()->grade_text, QStringLiteral("два"));
    EXPECT_EQ(t->result()->status, std::nullopt);
    EXPECT_FALSE(t->view->page().contains(QStringLiteral("Статус")));
    // Positions 1 and 2 read no rows: an absent correct answer is an empty cell.
    EXPECT_TRUE(t->view->page().contains(QStringLiteral("<tr><td>1</td><td>без відповіді</td><td></td></tr>")));
    EXPECT_EQ(prompts.take(), QList<Box>{stop_box});  // the text duration was absent without a box
}

TEST_F(Trial, AnEmptyTicketIsRefusedByTheRunner)
{
    Bilet_Choice* c = chooser();
    ASSERT_TRUE(c);
    // Ticket 99 has no rows, so the runner itself warns and never opens.
    new TestWindow(path, c, 1, SqlValue::integer(99));
    settle();
    EXPECT_EQ(prompts.take(),
              QList<Box>{warning(QStringLiteral("Roro Zorvik Test"),
                                 QStringLiteral("Білет № 99 не містить жодного питання. "
                                                "Тест не може бути запущений..."))});
    EXPECT_TRUE(open_windows<TestWindow>().isEmpty());
    c->close();
}

TEST_F(Trial, TheResultPageOfASmallTicket)
{
    TestWindow* t = start();
    ASSERT_TRUE(t);
    pick(t, 2);  // right
    t->next();
    pick(t, 1);
    // Picking the placeholder after entry 1 replaces the reply with 0, which does not match the
    // correct answer 1.
    pick(t, 0);  // the placeholder again: 0, wrong against 1
    prompts.answer_yes(true);
    t->ask_finish_test();
    // Question 3 was never shown, so its correct answer is still 0 and its row reads "не
    // передивлявся". One of three right gives a failing grade by the bank's own rules.
    const QString expected = QStringLiteral(
        "<html><body><h4> Ви відповідали на білет № 1 з дисципліни Фізика</h4>"
        "<p> вірни відповідей - 1 з 3</p>"
        "<p>Статус : Тест не зданий...</p>"
        "<p>Оцінка : Тест нездан</p>"
        "<p> Детально: </p>"
        "<table><head><style>TABLE {background: white;  color: black;} TH { background: navy; padding: 10px; "
        "color: white; border: 1px solid #ccc;} TD {padding: 10px; border: 1px solid #009;} </style></head>"
        "<tr><th>№ питання</th><th>Ваша відповідь</th><th>Вірна відповідь</th></tr>"
        "<tr><td>1</td><td>2</td><td>2</td></tr>"
        "<tr><td>2</td><td>0</td><td>1</td></tr>"
        "<tr><td>3</td><td>без відповіді</td><td>не передивлявся</td></tr>"
        "</table border=1 padding=10>"
        "</body></html>");
    EXPECT_EQ(t->view->page(), expected);
}

TEST_F(Trial, StoredZeroAndMinusOneAnswersCountAsRight)
{
    // A stored 0 matches the placeholder reply and a stored -1 matches an unanswered question, so
    // two questions count as right.
    sql("update main_bingo set bingo=0 where id=1");
    sql("update main_bingo set bingo=-1 where id=2");
    sql("insert into main_bingo (id, bingo) values (3, 'x')");
    TestWindow* t = start();
    ASSERT_TRUE(t);
    pick(t, 1);
    pick(t, 0);  // placeholder again against the stored 0
    t->next();   // left unanswered against the stored -1
    t->next();   // an answer stored as text never equals a position
    prompts.answer_yes(true);
    t->ask_finish_test();
    ASSERT_TRUE(t->result());
    EXPECT_EQ(t->result()->right, 2);
    // A stored 0 shows as "не передивлявся" even for a question that was shown.
    EXPECT_TRUE(t->view->page().contains(QStringLiteral("<tr><td>1</td><td>0</td><td>не передивлявся</td></tr>")));
    EXPECT_TRUE(t->view->page().contains(QStringLiteral("<tr><td>2</td><td>без відповіді</td><td>-1</td></tr>")));
    EXPECT_TRUE(t->view->page().contains(QStringLiteral("<tr><td>3</td><td>без відповіді</td><td>x</td></tr>")));
}

}  // namespace
}  // namespace zorvik::test
