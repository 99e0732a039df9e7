/*
 * Tests the question integrity check, both as a window opened from the editor's menu and as the
 * check command that prints the same report. The CheckWindow fixture writes a bank with the given
 * question numbers and extra SQL, then opens it in the editor. open_check triggers the menu
 * action, and run() starts the check and waits until it finishes. The tests cover the report for
 * incomplete, empty and complete banks, a read that fails, and closing the window while the work
 * is still going.
 */
#include "app/make_question.h"
#include "editor/quest_check.h"
#include "support/fixtures.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

using namespace zorvik;
using namespace zorvik::test;

namespace {

const QString all_well = QStringLiteral("Все добре...\n");

class CheckWindow : public ::testing::Test {
protected:
    UseRecordingViews views;
    ScriptedPrompts prompts;
    BankDir dir;
    Make_Question mq;
    QString bank;

    // The extra SQL runs before the editor opens the bank, so the editor sees those rows. The
    // ASSERT stops the test if opening is refused.
    void open(const QList<qint64>& numbers, const QString& sql, const QString& name = QStringLiteral("bank.sqlite3"))
    {
        bank = dir.bank_with(numbers, name);
        if (!sql.isEmpty())
            exec_sql(bank, sql);
        ASSERT_TRUE(mq.open_and_check(bank).first);
    }

    // Finds the action by its menu text and expects exactly one check window. value(0) gives a
    // null pointer when there is none, which callers check with ASSERT_TRUE.
    QPointer<Quest_Check> open_check()
    {
        mq.find_action(QStringLiteral("Перевірка цілісності питань"))->trigger();
        const auto windows = open_windows<Quest_Check>();
        EXPECT_EQ(windows.size(), 1);
        return windows.value(0);
    }

    // Presses "Перевірити" twice, as a double click does, and waits for the end.
    QString run(QPointer<Quest_Check> w)
    {
        w->btnOk->click();
        w->btnOk->click();
        EXPECT_FALSE(w->btnOk->isEnabled());
        EXPECT_FALSE(w->btnCancel->isEnabled());
        EXPECT_TRUE(wait_for([&] { return w->finished(); }));
        // Lets queued signals from the finished work reach the window before the button states and
        // the report are read.
        settle();
        EXPECT_FALSE(w->btnOk->isEnabled());
        EXPECT_TRUE(w->btnCancel->isEnabled());
        return w->informer->toPlainText();
    }
};

// %1 fills in the question id for all three rows: a text, one variant numbered 1, and answer 1.
const QString complete = QStringLiteral("insert into main_question values (%1, 'Q\n');"
                                        "insert into main_variants values (%1, 'a\n', 1);"
                                        "insert into main_bingo values (%1, 1);");

}  // namespace

// The numbers are listed in descending order, yet the report is ascending and names each problem
// question once. An empty text counts as present, and a variant with a NULL number counts as
// given; a NULL answer counts as missing. Each finding ends in ". " and the missing-answer one
// ends the line, so lines without it end in a space.
TEST_F(CheckWindow, ListsIncompleteQuestionsOnceInAscendingOrder)
{
    // 1 complete; 2 nothing at all; 3 an empty text (present) but no variants;
    // 4 a NULL text and no picture, a variant number NULL; 5 a picture only, answer NULL;
    // 7 text only, no variants and no answer.
    open({7, 5, 4, 3, 2, 1},
         complete.arg(1)
             + QStringLiteral("insert into main_question values (3, '');"
                              "insert into main_bingo values (3, 2);"
                              "insert into main_question values (4, NULL);"
                              "insert into main_variants values (4, 'x', NULL);"
                              "insert into main_bingo values (4, 1);"
                              "insert into main_picture values (5, '<img src=\"data:image/jpg;base64,AA==\"/>');"
                              "insert into main_variants values (5, 'y', 1);"
                              "insert into main_bingo values (5, NULL);"
                              "insert into main_question values (7, 'T');"));
    QPointer<Quest_Check> w = open_check();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Roro Zorvik... Перевірка цілісності питань");
    EXPECT_EQ(w->size(), QSize(600, 600));
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_EQ(w->btnOk->text(), "Перевірити");
    EXPECT_EQ(w->btnCancel->text(), "Відмовитись");
    EXPECT_EQ(w->informer->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_TRUE(w->informer->toPlainText().isEmpty());
    const QString expected = QStringLiteral(
        "питання № 2. немає головного питання і головного малюнка. не задані варіанты відповіді. "
        "не задана вірна відповідь.\n"
        "питання № 3. не задані варіанты відповіді. \n"
        "питання № 4. немає головного питання і головного малюнка. \n"
        "питання № 5. не задана вірна відповідь.\n"
        "питання № 7. не задані варіанты відповіді. не задана вірна відповідь.\n");
    EXPECT_EQ(run(w), expected);
    // The bar's maximum is the number of questions, 6 here, and the bar is full when the check
    // ends.
    EXPECT_EQ(w->pb->maximum(), 6);
    EXPECT_EQ(w->pb->value(), 6);
    w->btnCancel_Click();
    EXPECT_TRUE(closed(w));
    EXPECT_TRUE(prompts.take().isEmpty());

    // The command prints the same report on stdout and exits with status 1 when any question is
    // incomplete.
    const CliRun r = run_cli({QStringLiteral("check"), bank});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(QString::fromUtf8(r.out), expected);
    EXPECT_EQ(r.err, QByteArray());
}

TEST_F(CheckWindow, AllWellWithNoQuestionsOrAllComplete)
{
    const struct {
        QList<qint64> numbers;
        QString sql;
        int maximum;
    } cases[] = {
        {{}, {}, 1},  // an empty bar, not the busy animation
        {{1, 2}, complete.arg(1) + complete.arg(2), 2},
    };
    int i = 0;
    for (const auto& c : cases) {
        // Each case needs its own file name, because the fixture's folder lasts for the whole
        // loop.
        open(c.numbers, c.sql, QStringLiteral("bank%1.sqlite3").arg(++i));
        QPointer<Quest_Check> w = open_check();
        ASSERT_TRUE(w);
        // Both an empty bank and an all-complete bank report only the all-well line; the value
        // equals the number of questions checked, 0 or 2.
        EXPECT_EQ(run(w), all_well);
        EXPECT_EQ(w->pb->maximum(), c.maximum);
        EXPECT_EQ(w->pb->value(), c.numbers.size());
        w->btnCancel_Click();
        EXPECT_TRUE(closed(w));
        const CliRun r = run_cli({QStringLiteral("check"), bank});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(QString::fromUtf8(r.out), all_well);
    }
}

TEST_F(CheckWindow, AFailedReadEndsWithItsTextAndCancelEnabled)
{
    open({1}, complete.arg(1));
    // The table is dropped after the editor has opened the bank, so the failure only shows when
    // the check reads.
    exec_sql(bank, QStringLiteral("drop table main_variants"));
    QPointer<Quest_Check> w = open_check();
    ASSERT_TRUE(w);
    EXPECT_EQ(run(w), QStringLiteral("Щось пішло не так...\nno such table: main_variants\n"));
    w->btnCancel_Click();
    EXPECT_TRUE(closed(w));
    const CliRun r = run_cli({QStringLiteral("check"), bank});
    EXPECT_EQ(r.status, 1);
    // On a read failure the command writes the report to stderr instead of stdout and exits with
    // status 1.
    EXPECT_EQ(r.err, QStringLiteral("Щось пішло не так...\nno such table: main_variants\n").toUtf8());
}

TEST_F(CheckWindow, ClosingMidRunStopsTheWork)
{
    // Eighty questions keep the check running when the window is closed just after the start.
    QList<qint64> many;
    for (qint64 n = 1; n <= 80; ++n)
        many << n;
    open(many, {});
    QPointer<Quest_Check> w = open_check();
    ASSERT_TRUE(w);
    w->btnOk->click();
    w->close();
    EXPECT_TRUE(closed(w));
    // Nothing reaches the destroyed window; the main window goes on.
    wait_for([] { return false; }, 300);
    EXPECT_TRUE(open_windows<Quest_Check>().isEmpty());
    EXPECT_TRUE(prompts.take().isEmpty());
}

TEST_F(CheckWindow, ClosingStopsAReadThatWouldNeverEnd)
{
    // The text of question 3 never ends (the editor, on question 1, reads
    // only as far as question 2): the check's read of it runs on until the
    // window is closed, and then it stops and lets the bank go.
    open({1, 2, 3},
         complete.arg(1) + complete.arg(2) + complete.arg(3)
             + QStringLiteral("alter table main_question rename to texts;"
                              "create view main_question as select id, case when id = 3 then "
                              "(with recursive c(x) as (select 1 union all select x + 1 from c) "
                              "select count(*) from c) else question_text end as question_text from texts;"));
    // Tries a write to the underlying table through a separate connection. A thrown exception
    // means another connection still holds the bank.
    const auto writable = [&] {
        try {
            exec_sql(bank, QStringLiteral("update texts set question_text = 'Q\n' where id = 1"));
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    QPointer<Quest_Check> w = open_check();
    ASSERT_TRUE(w);
    w->btnOk->click();
    wait_for([] { return false; }, 500);
    EXPECT_FALSE(w->finished());
    // Half a second in, the check has not finished and its read still holds the bank.
    EXPECT_FALSE(writable()) << "the read holds the bank while it runs";
    w->close();
    EXPECT_TRUE(closed(w));
    // Allows up to ten seconds for the interrupted read to release the bank.
    EXPECT_TRUE(wait_for(writable, 10000)) << "the read went on after the window closed";
    EXPECT_TRUE(prompts.take().isEmpty());
}
