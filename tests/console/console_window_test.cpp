/*
 * Tests the script console window, Script_Executor, that the main question editor, Make_Question,
 * opens from its menu. The fixture opens a two-question bank by answering the file prompt in
 * advance, triggers the menu action and keeps the one console window in a QPointer. Tests then
 * press its buttons and read back four things: the editor's text, the result page in the web pane,
 * the boxes recorded by ScriptedPrompts, and the bank's rows. Each take() hands back the boxes
 * recorded since the last take, so tests call it to drop boxes they do not check. Runs go on off
 * the window's thread, so a test must wait for running() to turn false before it reads a result.
 */
#include "app/make_question.h"
#include "console/script_executor.h"
#include "pages/pages.h"
#include "support/fixtures.h"
#include "widgets/text_box.h"

#include <QDir>
#include <QLabel>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Used both as the console's window title and as the title of every warning box it raises.
const QString console_title = QStringLiteral("Roro Zorvik... Редактор скриптів");
// The main window's title while no question is shown; a shown question adds " питання № N".
const QString base = QStringLiteral("Roro Zorvik - Редактор питань (Схема 1)");
// File prompts are recorded as boxes with an empty title and the dialog's filter string, and the
// save filter differs from the open filter.
const Box open_dialog{QStringLiteral("open_file"), QString(), QStringLiteral("файли SQL|*.sql\nУсі файли|*")};
const Box save_dialog{QStringLiteral("save_file"), QString(), QStringLiteral("SQL|.sql\n.sql")};
Box console_warning(const QString& text)
{
    return {QStringLiteral("warning"), console_title, text};
}

// EXPECT rather than ASSERT: an unreadable file fails the test but returns empty bytes, and the
// caller's comparison carries on.
QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// The main window on a bank of questions 1 and 2, each with a text naming it,
// and the console opened from its menu.
class Console : public ::testing::Test {
protected:
    // Members are built in declaration order, so the prompts and views exist before the window is
    // built, and dir exists before bank is made from it.
    ScriptedPrompts prompts;
    UseRecordingViews views;
    BankDir dir;
    QString bank = dir.bank_with({1, 2});
    Make_Question w;
    // QPointer turns null when the console is deleted, which TearDown and the runaway test check
    // before they use it.
    QPointer<Script_Executor> console;

    void SetUp() override
    {
        exec_sql(bank, QStringLiteral("insert into main_question values (1, 'питання 1\n'), (2, 'питання 2\n');"));
        // The answer has to be queued before the click, because the click raises the file prompt;
        // take() then drops that prompt's box.
        prompts.answer_file(bank);
        w.menu_open_click();
        prompts.take();
        w.find_action(QStringLiteral("Виконати скріпт"))->trigger();
        const auto windows = open_windows<Script_Executor>();
        ASSERT_EQ(windows.size(), 1);
        console = windows.first();
    }
    void TearDown() override
    {
        // A test may already have closed the console, and then the pointer is null.
        if (console)
            console->close();
        settle();
    }

    QString text() const { return text_box_content(console->editor); }
    // A hidden pane reads as an empty string, so tests cannot mistake an old page for a shown one.
    QString shown() const { return console->web->isHidden() ? QString() : console->web->page(); }
    // Runs the editor's text and waits for the run to end.
    void run(const QString& script)
    {
        console->editor->setPlainText(script);
        console->btnRun_Click();
        // The click only starts the run, so without this wait the page and the bank would still be
        // as they were before it.
        EXPECT_TRUE(wait_for([&] { return !console->running(); }));
    }
};

}  // namespace

// With no bank open, the menu only warns under the main window's title and opens no console.
TEST(ConsoleMenu, NeedsAnOpenBank)
{
    ScriptedPrompts prompts;
    UseRecordingViews views;
    Make_Question w;
    w.menu_script_click();
    EXPECT_EQ(prompts.take(), (QList<Box>{{QStringLiteral("warning"), base, QStringLiteral("БД не відкрита...")}}));
    EXPECT_TRUE(open_windows<Script_Executor>().isEmpty());
}

TEST_F(Console, WindowAsOpened)
{
    EXPECT_EQ(console->windowTitle(), console_title);
    EXPECT_EQ(console->size(), QSize(1000, 800));
    EXPECT_EQ(console->dbfile, bank);
    EXPECT_TRUE(console->isWindow());
    EXPECT_EQ(console->windowModality(), Qt::ApplicationModal);
    const QList<std::pair<QPushButton*, QString>> buttons = {{console->btnOpen, QStringLiteral("Завантажити")},
                                                             {console->btnSave, QStringLiteral("Зберегти")},
                                                             {console->btnClear, QStringLiteral("Очистити")},
                                                             {console->btnRun, QStringLiteral("Виконати")},
                                                             {console->btnClose, QStringLiteral("Закрити")}};
    // Starting at -1 lets the first button, at x 0, pass the strictly-greater check; each later
    // button must sit further right than the one before.
    int left = -1;
    for (const auto& [b, label] : buttons) {
        EXPECT_EQ(b->text(), label);
        EXPECT_FALSE(b->icon().isNull()) << label.toStdString();
        EXPECT_EQ(b->font().family(), QStringLiteral("Courier"));
        EXPECT_EQ(b->font().pointSize(), 14);
        EXPECT_GT(b->x(), left) << label.toStdString();
        EXPECT_LT(b->geometry().bottom(), 40) << label.toStdString();
        left = b->x();
    }
    EXPECT_GT(console->btnRun->x(), 500);
    EXPECT_EQ(console->btnClose->geometry().right(), console->btnClose->parentWidget()->width() - 3);
    EXPECT_EQ(console->editor->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(console->editor->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(console->editor->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The editor fills 360 px below the 40 px button strip, and the hidden result pane takes the
    // last 400 px of the 800 px window.
    EXPECT_EQ(console->editor->geometry(), QRect(0, 40, 1000, 360));
    EXPECT_EQ(console->web->geometry(), QRect(0, 400, 1000, 400));
    EXPECT_TRUE(console->web->isHidden());
    EXPECT_TRUE(console->html.isEmpty());
}

TEST_F(Console, RunShowsTheResultAndTheWarningAfterIt)
{
    // Only the first select runs: the insert before it is skipped with a warning whose text ends
    // in a line break and a space, and the count of questions stays 2.
    run(QStringLiteral("insert into main_question values (3, 'x');\nselect id from main_question order by id;\n"));
    EXPECT_EQ(
        prompts.take(),
        QList<Box>{console_warning(QStringLiteral("Інші команди не виконувались. Виконується перший SELECT:\n "))});
    EXPECT_TRUE(console->html.endsWith(QStringLiteral("<tr><td>1</td></tr><tr><td>2</td></tr></table></body></html>")));
    EXPECT_EQ(shown(), console->html);
    EXPECT_EQ(query_column(bank, QStringLiteral("select count(*) from main_question")), QList<QVariant>{2});

    // A run of statements none of which the console runs (a SELECT in
    // capitals) shows that it ran, never the last run's result; the editor
    // keeps its text.
    run(QStringLiteral("# nothing\nSELECT 1;\n"));
    EXPECT_EQ(shown(),
              QStringLiteral("<p>Скрипт виконано</p><p>Жодна інструкція не починається з select, insert, "
                             "update чи delete (малими літерами), тож жодна не виконувалась.</p>"));
    EXPECT_EQ(text(), QStringLiteral("# nothing\nSELECT 1;\n\n"));
    run(QStringLiteral("update nowhere set a = 1;"));
    // A create is not one of the four verbs the console runs, so the pane is replaced by the "ran"
    // message and table t is never made.
    run(QStringLiteral("create table t (x);"));
    EXPECT_TRUE(shown().startsWith(QStringLiteral("<p>Скрипт виконано</p>")));
    EXPECT_EQ(query_column(bank, QStringLiteral("select count(*) from sqlite_master where name = 't'")),
              QList<QVariant>{0});
    // Only comments and blank lines: nothing runs and the pane stays.
    run(QStringLiteral("# nothing\n\n// at all\n"));
    EXPECT_TRUE(shown().startsWith(QStringLiteral("<p>Скрипт виконано</p>")));

    // The delete before the failing update is kept, leaving only question 1, and the error goes to
    // the pane rather than to a box.
    run(QStringLiteral("delete from main_question where id = 2;\nupdate nowhere set a = 1;"));
    EXPECT_EQ(shown(), QStringLiteral("<p>Помилка виконання скріпта - no such table: nowhere</p>"));
    EXPECT_EQ(query_column(bank, QStringLiteral("select id from main_question")), QList<QVariant>{1});
    EXPECT_TRUE(prompts.take().isEmpty());
}

TEST_F(Console, LoadAndSaveRoundTripAddsOneLineBreak)
{
    // On load, both CRLF and a lone CR become a plain line break.
    const QString script = dir.write_file(QStringLiteral("a.sql"), "select 1;\r\n-- два\rupdate t set x='ї';\n");
    prompts.answer_file(script);
    console->btnOpen_Click();
    EXPECT_EQ(text(), QStringLiteral("select 1;\n-- два\nupdate t set x='ї';\n\n"));

    // The name begins and ends with a space, and the save must keep that name as given.
    const QString saved = dir.path(QStringLiteral(" saved .sql"));
    prompts.answer_file(saved);
    console->btnSave_Click();
    // The saved file ends in one more line break than the loaded text, so each load-and-save round
    // adds one.
    EXPECT_EQ(file_bytes(saved), QByteArray("select 1;\n-- два\nupdate t set x='ї';\n\n"));
    EXPECT_EQ(prompts.take(), (QList<Box>{open_dialog, save_dialog}));

    // Saved again over itself, one more line break.
    prompts.answer_file(saved);
    console->btnOpen_Click();
    prompts.answer_file(saved);
    console->btnSave_Click();
    EXPECT_EQ(file_bytes(saved), QByteArray("select 1;\n-- два\nupdate t set x='ї';\n\n\n"));

    // Cancelled dialogs change nothing.
    prompts.answer_file(QString());
    console->btnOpen_Click();
    prompts.answer_file(QString());
    console->btnSave_Click();
    EXPECT_EQ(text(), QStringLiteral("select 1;\n-- два\nupdate t set x='ї';\n\n\n"));
    prompts.take();

    // Clearing asks nothing and leaves an empty editor, which text() reads as a single line break.
    console->btnClear_Click();
    EXPECT_EQ(text(), QStringLiteral("\n"));
    EXPECT_TRUE(prompts.take().isEmpty());
}

TEST_F(Console, AFileThatCannotBeReadKeepsTheEditorsText)
{
    console->editor->setPlainText(QStringLiteral("select 'unsaved work';"));
    // Positions are zero-based byte offsets: "select 1;\n-- " is 13 bytes, so 0xcf is at 13;
    // "select '" is 8 bytes, so the truncated lead byte 0xd1 is at 8.
    const struct {
        QString path;
        QString error;
    } cases[] = {
        {dir.write_file(QStringLiteral("cp1251.sql"), "select 1;\n-- \xcf\xf0\xe8\xe2\xb3\xf2\n"),
         QStringLiteral("файл не є текстом UTF-8: байт 0xcf у позиції 13")},
        {dir.write_file(QStringLiteral("cut.sql"), "select '\xd1"),
         QStringLiteral("файл не є текстом UTF-8: байт 0xd1 у позиції 8")},
        {dir.path(QStringLiteral("missing.sql")), QStringLiteral("No such file or directory")},
    };
    for (const auto& c : cases) {
        prompts.answer_file(c.path);
        console->btnOpen_Click();
        EXPECT_EQ(
            prompts.take(),
            (QList<Box>{open_dialog, console_warning(QStringLiteral("Помилка при відкритті файлу:\n ") + c.error)}));
        // After each failed open the unsaved text is still there, which proves the editor was not
        // cleared before the read.
        EXPECT_EQ(text(), QStringLiteral("select 'unsaved work';\n"));
    }
}

TEST_F(Console, AByteOrderMarkIsDroppedSoTheFirstStatementRuns)
{
    // If the byte-order mark stayed, the text would not begin with "select" and nothing would run.
    prompts.answer_file(dir.write_file(QStringLiteral("bom.sql"), "\xef\xbb\xbfselect uid from questions_numbers;\n"));
    console->btnOpen_Click();
    console->btnRun_Click();
    EXPECT_TRUE(wait_for([&] { return !console->running(); }));
    EXPECT_TRUE(shown().endsWith(QStringLiteral("<th>uid</th></tr><tr><td>1</td></tr><tr><td>2</td></tr>"
                                                "</table></body></html>")));
    prompts.answer_file(dir.path(QStringLiteral("out.sql")));
    console->btnSave_Click();
    // The saved file has no byte-order mark, because it was dropped on load.
    EXPECT_EQ(file_bytes(dir.path(QStringLiteral("out.sql"))), QByteArray("select uid from questions_numbers;\n\n"));
}

TEST_F(Console, TheOpenBankIsNeverASaveTarget)
{
    const QByteArray before = file_bytes(bank);
    const QString link = dir.path(QStringLiteral("link.sqlite3"));
    ASSERT_TRUE(QFile::link(bank, link));
    console->editor->setPlainText(QStringLiteral("delete from questions_numbers;"));
    // A symbolic link to the bank is refused just like the bank's own path, and the bank's bytes
    // stay the same after both attempts.
    for (const QString& target : {bank, link}) {
        prompts.answer_file(target);
        console->btnSave_Click();
        EXPECT_EQ(
            prompts.take(),
            (QList<Box>{
                save_dialog,
                console_warning(QStringLiteral(
                    "Помилка при запису у файл:\n це відкрита БД питань; скріпт не можна записати на її місце"))}));
    }
    EXPECT_EQ(file_bytes(bank), before);

    // A folder in the way: the old file stays whole and nothing is left beside it.
    const QString folder = dir.path(QStringLiteral("folder.sql"));
    ASSERT_TRUE(QDir().mkdir(folder));
    prompts.answer_file(folder);
    console->btnSave_Click();
    const QList<Box> boxes = prompts.take();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[1].text.startsWith(QStringLiteral("Помилка при запису у файл:\n ")))
        << boxes[1].text.toStdString();
    // QDir::Files leaves out the folder itself, so the listing shows that the failed save left no
    // extra file in the directory.
    EXPECT_EQ(QDir(dir.path(QString())).entryList(QDir::Files | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("bank.sqlite3"), QStringLiteral("link.sqlite3")}));
}

TEST_F(Console, EscapeInTheEditorKeepsTheConsoleOpen)
{
    console->editor->setPlainText(QStringLiteral("update main_question set question_text = 'hours of work';"));
    QTest::keyClick(console->editor, Qt::Key_Escape);
    EXPECT_FALSE(closed(console));
    EXPECT_EQ(text(), QStringLiteral("update main_question set question_text = 'hours of work';\n"));
}

TEST_F(Console, AfterClosingTheMainWindowShowsWhatTheScriptChanged)
{
    // Moving to question 2 first lets the test check that the current question survives the reload
    // on close.
    w.menu_next_click();
    ASSERT_EQ(w.windowTitle(), base + QStringLiteral(" питання № 2"));
    const QString before = w.preview()->page();
    run(QStringLiteral("update main_question set question_text = 'змінене <b>2</b>\n' where id = 2;\n"
                       "insert into questions_numbers values (0, 1);"));
    // This page is shown once a script of modifying statements has run without error.
    EXPECT_EQ(shown(), QStringLiteral("<p>Ok script.</p>"));
    // Nothing is redrawn while the console is open.
    EXPECT_EQ(w.preview()->page(), before);

    console->btnClose_Click();
    ASSERT_TRUE(closed(console));
    // Closing reloads the question numbers from the bank, so the inserted 0 now appears, while
    // question 2 stays current and its preview is rebuilt from the changed row.
    EXPECT_EQ(w.quest_nums, (QList<qint64>{0, 1, 2}));
    EXPECT_EQ(w.cur_quest, 2);
    EXPECT_EQ(w.windowTitle(), base + QStringLiteral(" питання № 2"));
    EXPECT_EQ(w.preview()->page(), preview_page(read_question(Bank(bank), 2)));
    EXPECT_TRUE(w.preview()->page().contains(QStringLiteral("змінене <b>2</b>")));

    // Through the close box as well; a script that deleted every question
    // leaves the main window with no question shown.
    w.menu_script_click();
    console = open_windows<Script_Executor>().value(0);
    ASSERT_TRUE(console);
    // Deleting every number empties the list, and after the close the title falls back to base and
    // the preview is hidden.
    run(QStringLiteral("delete from questions_numbers;"));
    console->close();
    ASSERT_TRUE(closed(console));
    EXPECT_TRUE(w.quest_nums.isEmpty());
    EXPECT_EQ(w.windowTitle(), base);
    EXPECT_TRUE(w.preview()->isHidden());
    EXPECT_TRUE(prompts.take().isEmpty());
}

// A runaway statement (a recursive query that never ends, inside an insert
// that holds the bank's write lock) runs off the window's thread: the window
// says it runs and keeps answering, "Зупинити" or the close box interrupts
// it, the interrupted statement leaves nothing, those before it stay, and the
// bank is unlocked at once. A select that never ends is stopped the same way
// and says only that it was stopped.
TEST_F(Console, ARunawayStatementIsInterruptedAndTheBankUnlocked)
{
    // The first insert commits row 5, and the second never ends while holding the write lock.
    const QString runaway = QStringLiteral(
        "insert into main_question values (5, 'before');\n"
        "insert into main_question with recursive c(x) as (select 1 union all select x + 1 from c) "
        "select 100 + x, 'runaway' from c;\n");
    const QString stopped_script = QStringLiteral(
        "<p>Зупинено</p><p>Інструкції, що встигли виконатися до зупинки, записані в БД; та, що виконувалась, не "
        "записала нічого, а наступні не виконувались.</p>");
    const struct {
        const char* name;
        QString script;
        bool by_close;
        QString page;          // after "Зупинити"
        QList<QVariant> rows;  // main_question's ids from 5 up, once another writer added 6
    } cases[] = {
        {"a script, Зупинити", runaway, false, stopped_script, {5, 6}},
        {"a script, the close box", runaway, true, QString(), {5, 6}},
        // A select that reads is stopped as a select: no table, no error.
        {"a select, Зупинити",
         QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c;"),
         false,
         QStringLiteral("<p>Зупинено</p>"),
         {6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool by_close = c.by_close;
        // Rows from 5 up are cleared before each case, so each case's row check depends only on
        // that case.
        exec_sql(bank, QStringLiteral("delete from main_question where id >= 5"));
        // The close-box case deletes the console, so the next case opens a new one from the menu.
        if (!console) {
            w.menu_script_click();
            console = open_windows<Script_Executor>().value(0);
            ASSERT_TRUE(console);
        }
        // The result of the run before does not stay while this one runs.
        console->editor->setPlainText(QStringLiteral("select 7 as x;"));
        console->btnRun_Click();
        ASSERT_TRUE(wait_for([&] { return !console->running(); }, 10000));
        ASSERT_TRUE(shown().contains(QStringLiteral("<td>7</td>")));
        console->editor->setPlainText(c.script);
        console->btnRun_Click();
        ASSERT_TRUE(console->running());
        EXPECT_EQ(shown(), QString());
        EXPECT_EQ(console->btnRun->text(), QStringLiteral("Зупинити"));
        EXPECT_EQ(console->lblRunning->text(), QStringLiteral("Скрипт виконується..."));
        // The window answers while the statement runs.
        wait_for([] { return false; }, 300);
        EXPECT_TRUE(console->running());
        if (by_close) {
            console->close();
            ASSERT_TRUE(closed(console));
        } else {
            // While the statement runs, the same button reads "Зупинити" and interrupts the run.
            console->btnRun_Click();
            ASSERT_TRUE(wait_for([&] { return !console->running(); }, 10000));
            EXPECT_EQ(shown(), c.page);
            EXPECT_EQ(console->btnRun->text(), QStringLiteral("Виконати"));
            EXPECT_EQ(console->lblRunning->text(), QString());
        }
        // Another writer gets the lock within the bank's usual wait.
        const auto write = [&] {
            try {
                exec_sql(bank, QStringLiteral("insert into main_question values (6, 'after');"));
                return true;
            } catch (const std::exception&) {
                return false;
            }
        };
        EXPECT_TRUE(wait_for(write, 5000));
        // In the script cases row 5 is kept and no runaway row from 101 up is left; the select
        // case only ever gets the later row 6.
        EXPECT_EQ(query_column(bank, QStringLiteral("select id from main_question where id >= 5 order by id")), c.rows);
    }
    EXPECT_TRUE(prompts.take().isEmpty());
}
