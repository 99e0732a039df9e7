/*
 * Drives the question-bank editor window through its menus, buttons and keys, and checks what it
 * shows, what it writes to the SQLite bank and which boxes it raises. The fixture builds banks in
 * a scratch directory and queues file and yes/no answers before each action. Tests must therefore
 * queue an answer before triggering the entry that asks, then read the recorded boxes back with
 * prompts.take(). Each check compares the title, the current index, the preview page and the
 * bank's rows with what the bank holds. The last test swaps in a slow view to show that the title
 * follows the page actually on screen.
 */
#include "app/make_question.h"
#include "analysis/exam_analysis.h"
#include "analysis/logic/simulated_results.h"
#include <QFile>
#include "pages/pages.h"
#include "support/fixtures.h"

#include <QLabel>
#include <QMenuBar>
#include <QTableWidget>
#include <QPointer>
#include <QTest>
#include <SQLiteCpp/Database.h>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// The window's title while no question is current; titled() appends " питання № N" to it for
// question N.
const QString base = QStringLiteral("Roro Zorvik - Редактор питань (Схема 1)");

// Fields go in the order kind, title, text, the same order the comparisons below use when they
// spell out a Box inline.
Box warning(const QString& title, const QString& text)
{
    return {QStringLiteral("warning"), title, text};
}
// Warnings raised by the editor carry the window's base title, while the open-success and
// open-failure boxes are titled just "Roro Zorvik".
Box base_warning(const QString& text)
{
    return warning(base, text);
}
// Every open, successful or failed, records this dialog box first; a cancelled open records only
// this box.
const Box open_dialog{QStringLiteral("open_file"), QString(), QStringLiteral("файли SQLite|*.sqlite3\nУсі файли|*")};

// Members are constructed in declaration order, so prompts, views and dir exist before w is built.
// The window therefore finds the scripted prompts and recording views already in place, and is
// destroyed before them.
class MainWindow : public ::testing::Test {
protected:
    ScriptedPrompts prompts;
    UseRecordingViews views;
    BankDir dir;
    Make_Question w;

    // A bank holding the given question numbers, each with a text naming it.
    QString bank_with(const QList<qint64>& numbers, const QString& name = QStringLiteral("bank.sqlite3"))
    {
        // Each number also gets a main_question row reading "питання N\n", so pages and
        // main_question tell questions apart. For example, {7, 2} inserts rows for 7 and 2.
        const QString path = dir.bank_with(numbers, name);
        for (qint64 n : numbers)
            exec_sql(path, QStringLiteral("insert into main_question values (%1, 'питання %1\n');").arg(n));
        return path;
    }

    void open(const QString& path)
    {
        // The path is queued before the click so the file dialog returns it; an empty path stands
        // for a cancelled dialog.
        prompts.answer_file(path);
        w.menu_open_click();
    }

    void trigger(const char* entry)
    {
        // Entries are found by their visible text. A failed ASSERT here only leaves this helper,
        // but the failure is still recorded and tagged with the entry.
        QAction* a = w.find_action(QString::fromUtf8(entry));
        ASSERT_NE(a, nullptr) << entry;
        a->trigger();
    }

    // The page in the pane; empty while the pane is.
    QString shown() const { return w.preview()->isHidden() ? QString() : w.preview()->page(); }
    // Reads question n afresh from the bank the window has open (w.dbfile), so the expected page
    // reflects any SQL changes made after the open.
    QString page_of(int n) const { return preview_page(read_question(Bank(w.dbfile), n)); }
    QString titled(qint64 n) const { return base + QStringLiteral(" питання № ") + QString::number(n); }
};

}  // namespace

// Each menu is flattened to "title: entry | entry", with separators shown as "---", and the whole
// list is compared at once. Any rename, reorder, addition or removal of an entry therefore fails
// this test.
TEST_F(MainWindow, MenusHoldEveryEntryInOrder)
{
    QStringList menus;
    for (QAction* m : w.menuBar()->actions()) {
        QStringList entries;
        for (QAction* a : m->menu()->actions())
            entries << (a->isSeparator() ? QStringLiteral("---") : a->text());
        menus << m->text() + QStringLiteral(": ") + entries.join(QStringLiteral(" | "));
    }
    EXPECT_EQ(
        menus,
        (QStringList{
            QStringLiteral(
                "Файл: Відкрити | Створити | --- | Експорт питання в PDF | Експорт питання в HTML | --- | "
                "Експорт усіх питань в PDF | Експорт усіх питань в HTML | --- | Експорт в пусту робочу БД Zorvik | "
                "Виконати скріпт | --- | Інформація про поточну БД | --- | Аналіз результатів іспиту… | --- | Выхід"),
            QStringLiteral("Навігація: Наступне питання | Попереднє питання | Обрати зі списку | --- | Перше питання | "
                           "Останнє питання"),
            QStringLiteral("Керування питанням: Задати текст питання | Задати малюнок | Задати варіанти відповіді | "
                           "перевірити вибір варіантів | задати вірну відповідь | --- | створити нове питання | "
                           "видалити поточне питання | --- | видалити усі питання"),
            QStringLiteral("Керування білетами: Ручне формування білетів | Автоматичне формування білетів | --- | "
                           "Перевірка цілісності питань | --- | Тест білетів | --- | Редагувати малюнки білетів"),
            QStringLiteral("Про програму: Автор"),
            QStringLiteral(
                "Інструменти: Аудит банку… | Рівноцінні білети… | Імпорт питань (GIFT, Aiken)… | Експорт у GIFT…"),
        }));
    // Every menu also keeps tear-off off and a 12-point Courier font.
    for (QAction* m : w.menuBar()->actions()) {
        EXPECT_FALSE(m->menu()->isTearOffEnabled());
        EXPECT_EQ(m->menu()->font().family(), QStringLiteral("Courier"));
        EXPECT_EQ(m->menu()->font().pointSize(), 12);
    }
}

// Before any bank is open, the title is the base, the window is 1000×800 and the pane is hidden.
// Each listed entry and each picture button must raise exactly one "not open" warning and nothing
// more.
TEST_F(MainWindow, StartsWithoutABankAndGuardsEveryEntry)
{
    EXPECT_EQ(w.windowTitle(), base);
    EXPECT_EQ(w.size(), QSize(1000, 800));
    EXPECT_TRUE(w.preview()->isHidden()) << "the pane is empty until a question is drawn";
    const char* guarded[] = {
        "Експорт питання в PDF",
        "Експорт питання в HTML",
        "Експорт усіх питань в PDF",
        "Експорт усіх питань в HTML",
        "Виконати скріпт",
        "Інформація про поточну БД",
        "Наступне питання",
        "Попереднє питання",
        "Обрати зі списку",
        "Перше питання",
        "Останнє питання",
        "Задати текст питання",
        "Задати малюнок",
        "Задати варіанти відповіді",
        "перевірити вибір варіантів",
        "задати вірну відповідь",
        "створити нове питання",
        "видалити поточне питання",
        "видалити усі питання",
        "Ручне формування білетів",
        "Автоматичне формування білетів",
        "Перевірка цілісності питань",
        "Тест білетів",
        "Редагувати малюнки білетів",
        "Аудит банку…",
        "Рівноцінні білети…",
        "Імпорт питань (GIFT, Aiken)…",
        "Експорт у GIFT…",
    };
    for (const char* entry : guarded) {
        // Boxes are taken after every trigger, so a box raised by one entry cannot be counted
        // against the next.
        trigger(entry);
        EXPECT_EQ(prompts.take(), QList<Box>{base_warning(QStringLiteral("БД не відкрита..."))}) << entry;
    }
    // The picture buttons are guarded the same way as their menu entries.
    for (QToolButton* b : {w.btnMainQ, w.btnPic, w.btnQuest, w.btnBingo, w.btnPrev, w.btnList, w.btnNext}) {
        b->click();
        EXPECT_EQ(prompts.take(), QList<Box>{base_warning(QStringLiteral("БД не відкрита..."))});
    }
    EXPECT_EQ(w.windowTitle(), base);
}

TEST_F(MainWindow, AnEmptyBankGuardsByKind)
{
    // A bank with no question numbers still opens, raising the success box with its trailing
    // newline, and w.opened becomes true.
    open(bank_with({}));
    EXPECT_EQ(
        prompts.take(),
        (QList<Box>{open_dialog, warning(QStringLiteral("Roro Zorvik"), QStringLiteral("БД успішно відкрита...\n"))}));
    EXPECT_TRUE(w.opened);
    EXPECT_TRUE(w.preview()->isHidden()) << "nothing to draw yet";
    EXPECT_EQ(w.windowTitle(), base);
    // An empty boxes list means the entry must do nothing at all on an empty bank. Navigation
    // warns that the list is empty, and both delete entries warn that there is nothing to delete.
    const struct {
        const char* entry;
        QList<Box> boxes;
    } cases[] = {
        {"Експорт питання в PDF", {}},
        {"Експорт питання в HTML", {}},
        {"Експорт усіх питань в PDF", {}},
        {"Експорт усіх питань в HTML", {}},
        {"Задати текст питання", {}},
        {"Задати малюнок", {}},
        {"Задати варіанти відповіді", {}},
        {"перевірити вибір варіантів", {}},
        {"Наступне питання", {base_warning(QStringLiteral("Список питань порожній..."))}},
        {"Попереднє питання", {base_warning(QStringLiteral("Список питань порожній..."))}},
        {"Перше питання", {base_warning(QStringLiteral("Список питань порожній..."))}},
        {"Останнє питання", {base_warning(QStringLiteral("Список питань порожній..."))}},
        {"видалити поточне питання", {base_warning(QStringLiteral("Список питань порожній. Нічого видаляти."))}},
        {"видалити усі питання", {base_warning(QStringLiteral("Список питань порожній. Нічого видаляти."))}},
    };
    for (const auto& c : cases) {
        trigger(c.entry);
        EXPECT_EQ(prompts.take(), c.boxes) << c.entry;
        // Queued events are let run before counting windows, so a window that opens late would
        // still be caught.
        settle();
        EXPECT_EQ(open_windows<QWidget>().size(), 0) << c.entry << " opened a window";
    }
    // The answers button is silent on an empty bank, like its menu entry.
    w.btnQuest->click();
    EXPECT_TRUE(prompts.take().isEmpty());
    // The correct answer is refused by the bank operation itself.
    w.setBingo(3);
    EXPECT_EQ(
        prompts.take(),
        QList<Box>{base_warning(QStringLiteral("Список питань порожній. Спочатку потрібно створити питання..."))});
}

TEST_F(MainWindow, NavigationWarnsAtBothEndsAndRedraws)
{
    // Numbers inserted as 7, 2, 5 come back sorted as {2, 5, 7}, and index 0 makes question 2
    // current.
    open(bank_with({7, 2, 5}));
    prompts.take();
    EXPECT_EQ(w.quest_nums, (QList<qint64>{2, 5, 7}));
    EXPECT_EQ(w.cur_quest, 0);
    EXPECT_EQ(w.windowTitle(), titled(2));
    EXPECT_EQ(shown(), page_of(2));
    EXPECT_EQ(w.cur_html, page_of(2));
    EXPECT_EQ(w.main_question, QStringLiteral("питання 2\n"));

    // Each step gives the index expected after it. At either end the index does not move and a
    // warning appears, yet the page is still loaded again.
    const struct {
        const char* entry;
        int index;
        QList<Box> boxes;
    } steps[] = {
        {"Попереднє питання", 0, {base_warning(QStringLiteral("Ви вже на самому першому питанні..."))}},
        {"Наступне питання", 1, {}},
        {"Останнє питання", 2, {}},
        {"Наступне питання", 2, {base_warning(QStringLiteral("Ви вже на самому останньому питанні..."))}},
        {"Попереднє питання", 1, {}},
        {"Перше питання", 0, {}},
    };
    for (const auto& s : steps) {
        // The load count is read before the trigger, so the check after it sees exactly one more
        // load per step.
        auto* view = static_cast<RecordingHtmlView*>(w.preview());
        const int loads = view->loads;
        trigger(s.entry);
        EXPECT_EQ(prompts.take(), s.boxes) << s.entry;
        EXPECT_EQ(w.cur_quest, s.index) << s.entry;
        const qint64 n = w.quest_nums[s.index];
        EXPECT_EQ(w.windowTitle(), titled(n)) << s.entry;
        EXPECT_EQ(shown(), page_of(n)) << s.entry;
        EXPECT_EQ(view->loads, loads + 1) << s.entry << ": every move redraws, also at the ends";
        // Moving must reuse the same view object rather than replace it.
        EXPECT_EQ(w.preview(), view) << "the pane keeps its one view";
    }
    // The buttons share the menu's navigation: from index 0, Next gives 1 and Prev brings it back
    // to 0.
    w.btnNext->click();
    EXPECT_EQ(w.cur_quest, 1);
    w.btnPrev->click();
    EXPECT_EQ(w.cur_quest, 0);
}

// After each step the pane is given the pages either side to draw ahead,
// read from the bank as it is at that moment.
TEST_F(MainWindow, StepsPrepareThePagesEitherSide)
{
    open(bank_with({1, 2, 3}));
    auto* view = static_cast<RecordingHtmlView*>(w.preview());
    // Sets a sentinel and waits until the window replaces it, so the lambda returns the next
    // preparation rather than a stale one. wait_for failing means none arrived in time.
    auto prepared_after_a_while = [&] {
        view->prepared = {QStringLiteral("unset")};
        EXPECT_TRUE(wait_for([&] { return view->prepared != QStringList{QStringLiteral("unset")}; }));
        return view->prepared;
    };
    // On the first of three questions only the following page, question 2, is prepared.
    EXPECT_EQ(prepared_after_a_while(), (QStringList{page_of(2)}));
    // Question 3's text is changed straight in the bank before stepping. The page prepared for it
    // after the step must carry the new text, which shows pages are read at that moment and not
    // kept from the open. The next page comes first, then the previous one.
    exec_sql(w.dbfile, QStringLiteral("update main_question set question_text='змінене\n' where id=3;"));
    w.menu_next_click();
    EXPECT_EQ(view->page(), page_of(2));
    EXPECT_EQ(prepared_after_a_while(), (QStringList{page_of(3), page_of(1)}));
    EXPECT_TRUE(view->prepared.first().contains(QStringLiteral("змінене")));
    w.menu_next_click();
    // On the last question only the preceding page, question 2, is prepared.
    EXPECT_EQ(prepared_after_a_while(), (QStringList{page_of(2)}));

    // With no question left nothing is drawn ahead.
    prompts.answer_yes(true);
    trigger("видалити усі питання");
    EXPECT_EQ(view->prepared, QStringList());
    QTest::qWait(300);
    EXPECT_EQ(view->prepared, QStringList());
}

// None of these questions is in a ticket, so each delete acts without asking. The checks cover the
// index and title after removing a middle, a last and an only question.
TEST_F(MainWindow, DeletingQuestions)
{
    const QString path = bank_with({1, 2, 3});
    open(path);
    prompts.take();
    // The middle question: the one that followed takes its place.
    trigger("Наступне питання");
    trigger("видалити поточне питання");
    EXPECT_EQ(w.quest_nums, (QList<qint64>{1, 3}));
    // After the middle number goes, index 1 now holds question 3.
    EXPECT_EQ(w.cur_quest, 1);
    EXPECT_EQ(w.windowTitle(), titled(3));
    // The last one: the new last becomes current.
    trigger("видалити поточне питання");
    EXPECT_EQ(w.quest_nums, QList<qint64>{1});
    // After the last number goes, the index moves back to the new last, index 0.
    EXPECT_EQ(w.cur_quest, 0);
    EXPECT_EQ(w.windowTitle(), titled(1));
    // The only one: no question is named and the pane is empty.
    trigger("видалити поточне питання");
    EXPECT_TRUE(w.quest_nums.isEmpty());
    // With no numbers left the index is -1, the title drops its number, and both the pane and
    // cur_html are empty.
    EXPECT_EQ(w.cur_quest, -1);
    EXPECT_EQ(w.windowTitle(), base);
    EXPECT_EQ(shown(), QString());
    EXPECT_EQ(w.cur_html, QString());
    EXPECT_TRUE(prompts.take().isEmpty());
    // Only the numbers went; the content stays.
    EXPECT_EQ(query_column(path, QStringLiteral("select count(*) from main_question")), QList<QVariant>{3});
    // A question created afterwards becomes current and shows its old content.
    w.new_question(3);
    // Re-adding number 3 makes it current and reads its old text back, because only its number had
    // gone.
    EXPECT_EQ(w.cur_quest, 0);
    EXPECT_EQ(w.windowTitle(), titled(3));
    EXPECT_EQ(w.main_question, QStringLiteral("питання 3\n"));
}

TEST_F(MainWindow, DeletingAllAsksFirstAndEmptiesEveryDiscipline)
{
    const QString path = bank_with({1, 2});
    // The extra row brings questions_numbers to three rows, and deleting everything must leave
    // none of them.
    exec_sql(path, QStringLiteral("insert into questions_numbers values (9, 2)"));
    open(path);
    prompts.take();
    const Box question{QStringLiteral("yes_no"), base, QStringLiteral("Ви дійсно бажаєте видалити усі питання?")};
    // Answering No leaves all three rows and the current question 1 in place.
    prompts.answer_yes(false);
    trigger("видалити усі питання");
    EXPECT_EQ(prompts.take(), QList<Box>{question});
    EXPECT_EQ(query_column(path, QStringLiteral("select count(*) from questions_numbers")), QList<QVariant>{3});
    EXPECT_EQ(w.windowTitle(), titled(1));

    prompts.answer_yes(true);
    trigger("видалити усі питання");
    EXPECT_EQ(prompts.take(), QList<Box>{question});
    // Both times the yes/no box opened with No as its default button, so pressing Enter would keep
    // the questions.
    EXPECT_EQ(prompts.presets, (QList<Prompts::Preset>{Prompts::Preset::No, Prompts::Preset::No}))
        << "Enter on the question keeps the questions";
    EXPECT_EQ(query_column(path, QStringLiteral("select count(*) from questions_numbers")), QList<QVariant>{0});
    // Only the numbers go; both main_question rows stay.
    EXPECT_EQ(query_column(path, QStringLiteral("select count(*) from main_question")), QList<QVariant>{2});
    EXPECT_EQ(w.cur_quest, -1);
    EXPECT_EQ(w.windowTitle(), base);
    EXPECT_EQ(shown(), QString());
}

// A question that tickets use goes only when the teacher agrees (No is the
// default), and its ticket rows go with it; its content stays either way.
TEST_F(MainWindow, DeletingAQuestionThatTicketsUse)
{
    // left is the expected quest_nums after the delete. In the last two cases the
    // second-discipline row (4, 2, 2) stays whether or not the answer is yes: only rows of
    // discipline 1 that hold question 2 are removed.
    const struct {
        const char* name;
        const char* rows;  // (ticket, discipline, question)
        bool yes;
        QList<Box> boxes;
        QList<qint64> left;
        QStringList tickets_left;  // "ticket:question" of every discipline
    } cases[] = {
        {"in no ticket", "(1, 1, 1)", true, {}, {1, 3}, {"1:1"}},
        {"in one ticket, yes",
         "(1, 1, 2), (1, 1, 1)",
         true,
         {{"yes_no", base, "Питання № 2 входить у білети № 1. Видалити його з БД і з цих білетів?"}},
         {1, 3},
         {"1:1"}},
        {"in two tickets, yes",
         "(4, 1, 2), (1, 1, 2), (1, 1, 3), (4, 2, 2)",
         true,
         {{"yes_no", base, "Питання № 2 входить у білети № 1, 4. Видалити його з БД і з цих білетів?"}},
         {1, 3},
         {"1:3", "4:2"}},
        {"in two tickets, no",
         "(4, 1, 2), (1, 1, 2)",
         false,
         {{"yes_no", base, "Питання № 2 входить у білети № 1, 4. Видалити його з БД і з цих білетів?"}},
         {1, 2, 3},
         {"1:2", "4:2"}},
    };
    // A counter gives each case its own bank file, so no case sees rows left by another.
    int i = 0;
    for (const auto& c : cases) {
        const QString path = bank_with({1, 2, 3}, QStringLiteral("bank%1.sqlite3").arg(i++));
        exec_sql(path, QStringLiteral("insert into bilets values %1").arg(QString::fromUtf8(c.rows)));
        open(path);
        prompts.take();
        trigger("Наступне питання");
        // The file's bytes are captured before the delete, so a No answer can be shown to leave
        // the file unchanged byte for byte, not just equal in counts.
        const QByteArray before = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // Presets are cleared so only this delete's default button is checked. An answer is queued
        // only when a box is expected; the "in no ticket" case asks nothing.
        prompts.presets.clear();
        if (!c.boxes.isEmpty())
            prompts.answer_yes(c.yes);
        trigger("видалити поточне питання");
        EXPECT_EQ(prompts.take(), c.boxes) << c.name;
        if (!c.boxes.isEmpty()) {
            EXPECT_EQ(prompts.presets, QList<Prompts::Preset>{Prompts::Preset::No}) << c.name;
        }
        EXPECT_EQ(w.quest_nums, c.left) << c.name;
        // Question content is never removed, whatever the answer.
        EXPECT_EQ(query_column(path, QStringLiteral("select count(*) from main_question")), QList<QVariant>{3});
        QStringList tickets;
        for (const QVariant& v :
             query_column(path,
                          QStringLiteral(
                              "select number || ':' || num_quest from bilets order by number, discipline, num_quest")))
            tickets << v.toString();
        EXPECT_EQ(tickets, c.tickets_left) << c.name;
        // After No, question 2 stays current as well as stored.
        if (!c.yes) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), before) << "No changes nothing";
            EXPECT_EQ(w.windowTitle(), titled(2));
        }
    }
}

// When tickets exist, the yes/no text for deleting everything adds a count of tickets that would
// be left without questions.
TEST_F(MainWindow, DeletingAllSaysHowManyTicketsGoWithThem)
{
    const QString question = QStringLiteral("Ви дійсно бажаєте видалити усі питання?");
    const struct {
        const char* name;
        const char* rows;
        bool yes;
        QString text;
        int numbers_left;
        int rows_left;
    } cases[] = {
        {"no tickets", "", true, question, 0, 0},
        {"three tickets, no", "(1, 1, 1), (1, 1, 2), (2, 1, 2), (2, 2, 9)", false,
         question + QStringLiteral("\nБілетів, що залишаться без питань і будуть видалені разом з ними: 3."), 2, 4},
        {"three tickets, yes", "(1, 1, 1), (1, 1, 2), (2, 1, 2), (2, 2, 9)", true,
         question + QStringLiteral("\nБілетів, що залишаться без питань і будуть видалені разом з ними: 3."), 0, 0},
    };
    int i = 0;
    for (const auto& c : cases) {
        const QString path = bank_with({1, 2}, QStringLiteral("all%1.sqlite3").arg(i++));
        // An empty rows string skips the insert, since "insert into bilets values " with nothing
        // after it is not valid SQL.
        if (*c.rows)
            exec_sql(path, QStringLiteral("insert into bilets values %1").arg(QString::fromUtf8(c.rows)));
        open(path);
        prompts.take();
        const QByteArray before = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        prompts.answer_yes(c.yes);
        trigger("видалити усі питання");
        // The "no tickets" case expects the plain question, without the count line.
        EXPECT_EQ(prompts.take(), (QList<Box>{{QStringLiteral("yes_no"), base, c.text}})) << c.name;
        EXPECT_EQ(query_column(path, QStringLiteral("select count(*) from questions_numbers")),
                  QList<QVariant>{c.numbers_left})
            << c.name;
        EXPECT_EQ(query_column(path, QStringLiteral("select count(*) from bilets")), QList<QVariant>{c.rows_left})
            << c.name;
        EXPECT_EQ(query_column(path, QStringLiteral("select count(*) from main_question")), QList<QVariant>{2});
        if (!c.yes) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), before) << "No changes nothing";
        }
    }
}

TEST_F(MainWindow, FailingDeletesReportTheirOwnLeadText)
{
    const QString path = bank_with({1});
    open(path);
    prompts.take();
    // Dropping the list table after the open makes both delete paths fail on the bank.
    exec_sql(path, QStringLiteral("drop table questions_numbers"));
    trigger("видалити поточне питання");
    // Deleting the current question carries its own lead text, "Щось пішло не так...", followed by
    // the SQLite message.
    EXPECT_EQ(prompts.take(),
              QList<Box>{base_warning(QStringLiteral("Щось пішло не так...\nno such table: questions_numbers"))});
    prompts.answer_yes(true);
    trigger("видалити усі питання");
    // Deleting everything records two boxes: first the yes/no question, then the failure with a
    // different lead text. The test pins each lead text as it stands.
    const QList<Box> boxes = prompts.take();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1], base_warning(QStringLiteral("Что-то пошло не так...\nno such table: questions_numbers")));
    // The failed delete leaves the in-memory list untouched.
    EXPECT_EQ(w.quest_nums, QList<qint64>{1}) << "a failed delete keeps the list";
}

TEST_F(MainWindow, AFailedOpenKeepsThePreviousBank)
{
    const QString good = bank_with({4});
    open(good);
    prompts.take();
    const QString page = shown();

    // This bank has its identify table but no rows in it, and yields the generic failure box with
    // an empty detail line.
    const QString empty_identify = dir.new_bank(QStringLiteral("empty.sqlite3"));
    exec_sql(empty_identify, QStringLiteral("delete from identify"));
    // Four kilobytes of one repeated byte are not an SQLite header, so SQLite reports "file is not
    // a database".
    const QString not_sqlite = dir.write_file(QStringLiteral("notes.txt"), QByteArray(4096, 'z'));
    // SQLite treats a zero-length file as an empty database, so it opens but has no identify
    // table.
    const QString zero = dir.write_file(QStringLiteral("zero.sqlite3"), {});
    const Box failed{QStringLiteral("warning"), QStringLiteral("Roro Zorvik"),
                     QStringLiteral("БД не вдалося відкрити...\n")};
    // A working database and a results file are named for what they are.
    const QString work = dir.path(QStringLiteral("work.sqlite3"));
    // A working database is recognised by its identify_work table and a results file by its exam,
    // attempts and answers tables, and each gets its own explanation.
    exec_sql(
        work,
        QStringLiteral("create table identify_work (version varchar(50)); insert into identify_work values ('1.0')"));
    const QString results = dir.path(QStringLiteral("results.sqlite3"));
    exec_sql(results, QStringLiteral("create table exam (id); create table attempts (id); create table answers (id)"));
    // One failed open is one box.
    const struct {
        QString path;
        QList<Box> boxes;
    } cases[] = {
        {empty_identify, {open_dialog, failed}},
        {not_sqlite,
         {open_dialog,
          base_warning(QStringLiteral("Не виходить відкрити бд: Цей файл не є базою даних SQLite: це файл "
                                      "іншого виду або пошкоджена БД. Оберіть файл банку питань (file is "
                                      "not a database)"))}},
        {zero,
         {open_dialog,
          base_warning(QStringLiteral("Не виходить відкрити бд: У цій БД немає таблиці identify, тож "
                                      "це не банк питань Zorvik. Оберіть файл банку питань (no such "
                                      "table: identify)"))}},
        {work,
         {open_dialog,
          base_warning(QStringLiteral("Не виходить відкрити бд: Це робоча БД для іспиту, а не банк "
                                      "питань: її робить «Експорт в пусту робочу БД Zorvik», а читає "
                                      "іспит (zorvik exam). Відкрийте файл банку питань, з якого її "
                                      "зроблено. (no such table: identify)"))}},
        {results,
         {open_dialog,
          base_warning(QStringLiteral("Не виходить відкрити бд: Це файл результатів іспиту, а не "
                                      "банк питань: його пише іспит, а читає аналіз результатів. "
                                      "Відкрийте файл банку питань. (no such table: identify)"))}},
    };
    // After each failed open, the bank path, question list, title and shown page all stay those of
    // the good bank.
    for (const auto& c : cases) {
        open(c.path);
        EXPECT_EQ(prompts.take(), c.boxes) << c.path.toStdString();
        EXPECT_EQ(w.dbfile, good);
        EXPECT_EQ(w.quest_nums, QList<qint64>{4});
        EXPECT_EQ(w.windowTitle(), titled(4));
        EXPECT_EQ(shown(), page);
    }
    // A bank another program keeps locked is waited for, then reported.
    const QString locked = bank_with({8}, QStringLiteral("locked.sqlite3"));
    {
        // An exclusive transaction on a second connection keeps the window from reading the bank.
        // It is rolled back before the connection closes at the end of the block.
        SQLite::Database holder(locked.toStdString(), SQLite::OPEN_READWRITE);
        holder.exec("begin exclusive");
        open(locked);
        EXPECT_EQ(
            prompts.take(),
            (QList<Box>{open_dialog,
                        base_warning(QStringLiteral("Не виходить відкрити бд: БД зараз зайнята іншою програмою "
                                                    "(іншим вікном Zorvik, консоллю SQLite, копіюванням). Закрийте "
                                                    "її й повторіть (database is locked)"))}));
        EXPECT_EQ(w.dbfile, good);
        holder.exec("rollback");
    }
    // A cancelled dialog changes nothing and says nothing more.
    open(QString());
    EXPECT_EQ(prompts.take(), QList<Box>{open_dialog});
    EXPECT_EQ(w.dbfile, good);
}

TEST_F(MainWindow, OpeningABankWithoutQuestionsShowsNoQuestion)
{
    // A bank with question 3 is opened first, so the checks below show that none of its state
    // survives opening an empty bank.
    open(bank_with({3}));
    open(bank_with({}, QStringLiteral("second.sqlite3")));
    prompts.take();
    EXPECT_EQ(w.dbfile, dir.path(QStringLiteral("second.sqlite3")));
    EXPECT_TRUE(w.quest_nums.isEmpty());
    EXPECT_EQ(w.windowTitle(), base);
    EXPECT_EQ(shown(), QString());
    // The previous question's text is cleared too, not just the title and pane.
    EXPECT_EQ(w.main_question, QString()) << "nothing of the first bank's question is kept";
    trigger("Наступне питання");
    EXPECT_EQ(prompts.take(), QList<Box>{base_warning(QStringLiteral("Список питань порожній..."))});
    // The next question drawn shows again.
    w.new_question(5);
    EXPECT_EQ(w.windowTitle(), titled(5));
    EXPECT_EQ(shown(), page_of(5));
}

TEST_F(MainWindow, ABankWhoseListCannotBeReadLeavesTheOpenBankWhole)
{
    const QString good = bank_with({4, 6});
    open(good);
    // Moving to index 1 (question 6) first means the checks below catch any reset of the index by
    // a failed open.
    trigger("Наступне питання");
    prompts.take();
    const QString page = shown();
    // A marker but no question list; then a list whose first question cannot be read.
    const QString no_list = dir.new_bank(QStringLiteral("nolist.sqlite3"));
    // new_bank gives the identify marker, so this file passes the identify check but fails on
    // reading the list.
    exec_sql(no_list, QStringLiteral("drop table questions_numbers"));
    const QString no_text = bank_with({1}, QStringLiteral("notext.sqlite3"));
    // This file's list names question 1, but its text table is gone, so drawing the first question
    // fails.
    exec_sql(no_text, QStringLiteral("drop table main_question"));
    const struct {
        QString path;
        QString error;
    } cases[] = {
        {no_list, QStringLiteral("no such table: questions_numbers")},
        {no_text, QStringLiteral("no such table: main_question")},
    };
    for (const auto& c : cases) {
        open(c.path);
        // Each failure yields the dialog and one failure box with the SQLite message, never the
        // success box as well.
        EXPECT_EQ(prompts.take(),
                  (QList<Box>{
                      open_dialog,
                      warning(QStringLiteral("Roro Zorvik"), QStringLiteral("БД не вдалося відкрити...\n") + c.error)}))
            << "one box, and no success box";
        EXPECT_EQ(w.dbfile, good);
        EXPECT_EQ(w.quest_nums, (QList<qint64>{4, 6}));
        EXPECT_EQ(w.cur_quest, 1);
        EXPECT_EQ(w.windowTitle(), titled(6));
        EXPECT_EQ(shown(), page);
    }
    // The answer goes to the question on screen, in the bank on screen.
    w.setBingo(2);
    EXPECT_EQ(query_column(good, QStringLiteral("select id, bingo from main_bingo")), QList<QVariant>{6});
    EXPECT_EQ(query_column(no_list, QStringLiteral("select count(*) from main_bingo")), QList<QVariant>{0});
}

TEST_F(MainWindow, RowsThatAnotherProgramRemovedAreToldNotMisread)
{
    const QString path = bank_with({1});
    open(path);
    prompts.take();
    // A trigger stands in for another program deleting the new number at once.
    exec_sql(path,
             QStringLiteral("create trigger gone after insert on questions_numbers when new.uid = 7 "
                            "begin delete from questions_numbers where uid = 7; end;"));
    // The window reports the missing question and stays on question 1 rather than adding 7 to its
    // list.
    w.new_question(7);
    EXPECT_EQ(prompts.take(),
              QList<Box>{base_warning(QStringLiteral("Питання № 7 немає в БД: її щойно змінила інша програма."))});
    EXPECT_EQ(w.quest_nums, QList<qint64>{1});
    EXPECT_EQ(w.cur_quest, 0);
    EXPECT_EQ(w.windowTitle(), titled(1));

    const QString gone = QStringLiteral(
        "Щось пішло не так...\nЦього варіанту відповіді вже немає в БД: його видалила інша програма.");
    // Variant 99 does not exist, so both the edit and the delete find no row and report the "gone"
    // text under the usual lead.
    w.edit_variant(99, 1, QStringLiteral("1"), QStringLiteral("x\n"));
    EXPECT_EQ(prompts.take(), QList<Box>{base_warning(gone)});
    w.del_variant(99);
    EXPECT_EQ(prompts.take(), QList<Box>{base_warning(gone)});
}

TEST_F(MainWindow, InformationBox)
{
    const QString path = bank_with({1, 2, 3});
    // Six rows over tickets 1 and 2 must count as 2 tickets, not 6 rows.
    exec_sql(path, QStringLiteral("insert into bilets values (1,1,1),(1,1,2),(1,1,3),(2,1,1),(2,1,2),(2,1,3)"));
    open(path);
    prompts.take();
    trigger("Інформація про поточну БД");
    // A rule of 36 underscores separates the file, discipline, question and ticket sections. The
    // discipline code, name and description come from the fixture bank.
    const QString rule(36, u'_');
    EXPECT_EQ(prompts.take(),
              QList<Box>{warning(QStringLiteral("Roro Zorvik - поточна БД"),
                                 QStringLiteral("файл БД\n") + path + u'\n' + rule
                                     + QStringLiteral("\nкод дисципліни: 1\nдисципліна: Фізика\n"
                                                      "опис: опис\n")
                                     + rule + QStringLiteral("\nкільк. питань: 3\n") + rule
                                     + QStringLiteral("\nкільк. білетів: 2\n"))});

    // With the list table gone, a warning comes first. The info box that follows keeps only the
    // file and discipline sections and drops both counts.
    exec_sql(path, QStringLiteral("drop table questions_numbers"));
    trigger("Інформація про поточну БД");
    EXPECT_EQ(
        prompts.take(),
        (QList<Box>{base_warning(QStringLiteral("Помилка при отриманні інформації:\nno such table: questions_numbers")),
                    warning(QStringLiteral("Roro Zorvik - поточна БД"),
                            QStringLiteral("файл БД\n") + path + u'\n' + rule
                                + QStringLiteral("\nкод дисципліни: 1\nдисципліна: Фізика\nопис: опис\n"))}));
}

TEST_F(MainWindow, WritesRedrawAndReportFailures)
{
    const QString path = bank_with({1, 2});
    open(path);
    prompts.take();
    // The variant's number "3" is stored and read back as the integer 3 alongside its text.
    w.new_variant(1, QStringLiteral("3"), QStringLiteral("так\n"));
    EXPECT_EQ(w.main_variants, (QList<Variant>{{QStringLiteral("так\n"), SqlValue::integer(3)}}));
    EXPECT_EQ(shown(), page_of(1));
    w.setBingo(3);
    // Setting the answer twice leaves one main_bingo row holding the second value, 4, rather than
    // adding a second row.
    w.setBingo(4);
    EXPECT_EQ(w.main_bingo, SqlValue::integer(4));
    EXPECT_EQ(query_column(path, QStringLiteral("select bingo from main_bingo")), QList<QVariant>{4});

    // Number 2 already exists, so the insert hits the UNIQUE constraint on questions_numbers.uid,
    // and the current index stays 0.
    w.new_question(2);
    EXPECT_EQ(prompts.take(),
              QList<Box>{base_warning(
                  QStringLiteral("Щось пішло не так...\nUNIQUE constraint failed: questions_numbers.uid"))});
    EXPECT_EQ(w.cur_quest, 0);

    exec_sql(path, QStringLiteral("drop table main_variants"));
    // One box per failure: the redraw that fails for the same cause says nothing more.
    w.new_variant(1, QStringLiteral("1"), QStringLiteral("x\n"));
    EXPECT_EQ(prompts.take(),
              QList<Box>{base_warning(QStringLiteral("Щось пішло не так...\nno such table: main_variants"))});
    // Deleting all variants uses the other lead text.
    w.del_all_variants(1);
    EXPECT_EQ(prompts.take(),
              QList<Box>{base_warning(QStringLiteral("Что-то пошло не так...\nno such table: main_variants"))});
    // A write that succeeded but cannot be shown is still reported.
    exec_sql(path, QStringLiteral("create table main_variants (id, variant, number); drop table main_bingo;"));
    w.new_variant(1, QStringLiteral("1"), QStringLiteral("x\n"));
    EXPECT_EQ(prompts.take(),
              QList<Box>{base_warning(QStringLiteral("Щось пішло не так...\nno such table: main_bingo"))});
    EXPECT_EQ(query_column(path, QStringLiteral("select count(*) from main_variants")), QList<QVariant>{1});
}

TEST_F(MainWindow, AboutBoxNamesTheProgram)
{
    trigger("Автор");
    const QList<Box> boxes = prompts.take();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].kind, QStringLiteral("information"));
    // Only the program name and the version prefix are pinned, so the version number can change
    // freely.
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Roro Zorvik, версія ")));
}

TEST_F(MainWindow, PictureButtonsShowTheirImagesAtTheirSizes)
{
    const struct {
        QToolButton* button;
        QSize size;
    } cases[] = {
        {w.btnMainQ, {137, 75}}, {w.btnPic, {133, 97}}, {w.btnQuest, {129, 103}}, {w.btnBingo, {80, 81}},
        {w.btnPrev, {70, 77}},   {w.btnList, {80, 81}}, {w.btnNext, {70, 77}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.button->iconSize(), c.size);
        EXPECT_TRUE(c.button->autoRaise());
    }
    // The dotted line is a 300×10 pixmap.
    EXPECT_EQ(w.lblDotline->pixmap().size(), QSize(300, 10));
    // Placement by fractions: the left pane is 30 % of 1000 pixels.
    w.show();
    settle();
    // The left pane sits two parents above the button and takes 30 % of the 1000-pixel width,
    // which is 300 pixels.
    const QWidget* left = w.btnMainQ->parentWidget()->parentWidget();
    EXPECT_EQ(left->width(), 300);
    const QWidget* upper = w.btnMainQ->parentWidget();
    // Buttons are placed by fractions of their parent, rounded. For a 300×400 parent the answer
    // button would be at (99, 292), sized 90×80.
    EXPECT_EQ(w.btnBingo->geometry(),
              QRect(qRound(0.33 * upper->width()), qRound(0.73 * upper->height()), qRound(0.3 * upper->width()),
                    qRound(0.2 * upper->height())));
    w.close();
}

TEST_F(MainWindow, AtItsSmallestNoPictureCoversAnother)
{
    w.show();
    // Asking for 200×150, below the window's minimum, leaves it larger in both directions.
    w.resize(200, 150);
    settle();
    EXPECT_GT(w.width(), 200);
    EXPECT_GT(w.height(), 150);
    // Where each picture lands: centred in its button's place, in window coordinates.
    QList<QPair<QToolButton*, QRect>> pictures;
    for (QToolButton* b : {w.btnMainQ, w.btnPic, w.btnQuest, w.btnBingo, w.btnPrev, w.btnList, w.btnNext}) {
        // Each icon rectangle is centred in its button's rectangle in window coordinates and must
        // fit inside it.
        const QRect place(b->mapTo(&w, QPoint(0, 0)), b->size());
        QRect pic(QPoint(0, 0), b->iconSize());
        pic.moveCenter(place.center());
        EXPECT_TRUE(place.contains(pic)) << b->iconSize().width() << "x" << b->iconSize().height() << " is cut";
        pictures.append({b, pic});
    }
    // Each pair of icons is checked once (j > i), and no two may overlap.
    for (int i = 0; i < pictures.size(); ++i)
        for (int j = i + 1; j < pictures.size(); ++j)
            EXPECT_FALSE(pictures[i].second.intersects(pictures[j].second)) << "pictures " << i << " and " << j;
    w.close();
}

TEST_F(MainWindow, ExamAnalysisDoubleClickMakesTheQuestionCurrent)
{
    // An exam of questions 1..8 taken from a bank that still lists 2..6.
    analysis::SimulatedExam o;
    o.attempts = 40;
    o.questions = 8;
    o.ticket_size = 4;
    const QString results = dir.path(QStringLiteral("results.sqlite3"));
    analysis::write_results(results, analysis::simulate_exam(o));
    // The helper double-clicks the row showing question n; if no row shows n, nothing is clicked.
    const auto double_click = [](Exam_Analysis* a, qint64 n) {
        for (int row = 0; row < a->questions->rowCount(); ++row)
            if (a->question_of_row(row) == n)
                a->questions_DoubleClick(row, 0);
    };
    const Box analysis_dialog{QStringLiteral("open_file"), QString(),
                              QStringLiteral("Результати іспиту|*.sqlite3\nУсі файли|*")};
    const QString heading = QStringLiteral("Аналіз результатів іспиту");

    // Without a bank there is nothing to show the question in.
    prompts.answer_file(results);
    // The analysis opens from its own file dialog with a results filter and becomes a separate
    // window.
    trigger("Аналіз результатів іспиту…");
    ASSERT_EQ(open_windows<Exam_Analysis>().size(), 1);
    QPointer<Exam_Analysis> a = open_windows<Exam_Analysis>().front();
    double_click(a, 3);
    EXPECT_EQ(prompts.take(),
              (QList<Box>{analysis_dialog,
                          warning(heading, QStringLiteral("Спершу відкрийте банк питань, з якого зроблено іспит."))}));
    a->close();
    // The window is closed and its deletion awaited, so the next trigger starts a fresh analysis
    // window.
    ASSERT_TRUE(closed(a));

    open(bank_with({2, 3, 4, 5, 6}));
    prompts.take();
    // The boxes from the open were taken just before, so this trigger's dialog is still pending
    // when the check after the missing-question double-click runs.
    prompts.answer_file(results);
    trigger("Аналіз результатів іспиту…");
    a = open_windows<Exam_Analysis>().front();
    double_click(a, 5);
    EXPECT_EQ(w.current_number(), 5);
    EXPECT_EQ(w.windowTitle(), titled(5));
    // Question 8 is not in the bank, so a warning is shown and question 5 stays current.
    double_click(a, 8);
    EXPECT_EQ(w.current_number(), 5);
    EXPECT_EQ(prompts.take(),
              (QList<Box>{analysis_dialog, warning(heading, QStringLiteral("У відкритому банку немає питання № 8."))}));

    // A file that is no results file: the reason, no window.
    const QString text = dir.write_file(QStringLiteral("notes.txt"), "not an exam");
    a->close();
    ASSERT_TRUE(closed(a));
    prompts.answer_file(text);
    trigger("Аналіз результатів іспиту…");
    // A file that is not a results file opens no analysis window, only the reason box naming the
    // file.
    EXPECT_TRUE(open_windows<Exam_Analysis>().isEmpty());
    EXPECT_EQ(prompts.take(),
              (QList<Box>{analysis_dialog,
                          warning(heading,
                                  QStringLiteral("Файл «%1» не є базою даних SQLite — це не файл результатів "
                                                 "іспиту.")
                                      .arg(text))}));
}

TEST_F(MainWindow, PageKeysStepAndF10OpensTheMenus)
{
    open(bank_with({7, 2, 5}));
    prompts.take();
    w.show();
    // Key clicks reach the window's shortcuts only while it is active, so the test waits up to
    // 5000 ms for that.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(wait_for([&] { return w.isActiveWindow(); }, 5000));
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int index;
    } steps[] = {
        {Qt::Key_PageDown, Qt::NoModifier, 1}, {Qt::Key_PageDown, Qt::NoModifier, 2},
        {Qt::Key_PageUp, Qt::NoModifier, 1},   {Qt::Key_Home, Qt::ControlModifier, 0},
        {Qt::Key_End, Qt::ControlModifier, 2},
    };
    for (const auto& s : steps) {
        QTest::keyClick(&w, s.key, s.mods);
        EXPECT_EQ(w.cur_quest, s.index) << s.key;
        EXPECT_EQ(w.windowTitle(), titled(w.quest_nums[s.index]));
    }
    EXPECT_TRUE(prompts.take().isEmpty());
    // F10 activates the menu bar on its first menu. The first Escape closes the popup and the
    // second leaves the menu bar.
    QTest::keyClick(&w, Qt::Key_F10);
    ASSERT_NE(w.menuBar()->activeAction(), nullptr);
    EXPECT_EQ(w.menuBar()->activeAction()->text(), QStringLiteral("Файл"));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTest::keyClick(w.menuBar(), Qt::Key_Escape);
    w.hide();
}

namespace {

// A pane that shows a page only when the test says it has come forward, as
// the real one does once the engine has drawn it.
class SlowView : public HtmlView {
public:
    using HtmlView::HtmlView;
    void set_page(const QString& html) override { asked << html; }
    // QList::value returns an empty string when nothing has been asked yet, so page() is empty
    // before the first set_page.
    QString page() const override { return asked.value(asked.size() - 1); }
    // Emitting page_shown here stands for the engine finishing the drawing of that html.
    void come_forward(const QString& html) { emit page_shown(html); }
    QStringList asked;
};

}  // namespace

TEST(MainWindowTitle, NamesTheQuestionWhosePageIsOnScreen)
{
    ScriptedPrompts prompts;
    BankDir dir;
    SlowView* view = nullptr;
    // The factory is installed before the window is built, so its pane is a SlowView, and it is
    // reset right after so later windows get the usual view.
    set_html_view_factory([&](QWidget* parent) { return view = new SlowView(parent); });
    {
        Make_Question w;
        set_html_view_factory({});
        const QString path = dir.bank_with({1, 2, 3});
        // Distinct texts make the three pages differ, so a page that comes forward can be matched
        // to its own question.
        exec_sql(path, QStringLiteral("insert into main_question values (1, 'один\n'), (2, 'два\n'), (3, 'три\n')"));
        prompts.answer_file(path);
        w.menu_open_click();
        prompts.take();
        const QString base = QStringLiteral("Roro Zorvik - Редактор питань (Схема 1)");
        auto titled = [&](int n) { return base + QStringLiteral(" питання № ") + QString::number(n); };
        // Opening asks for exactly one page, and the title keeps the base until that page comes
        // forward.
        ASSERT_EQ(view->asked.size(), 1);
        EXPECT_EQ(w.windowTitle(), base) << "no page on screen yet";
        view->come_forward(view->asked.last());
        EXPECT_EQ(w.windowTitle(), titled(1));
        // Quick steps: the title waits for the page of the last one.
        w.menu_next_click();
        w.menu_next_click();
        EXPECT_EQ(w.windowTitle(), titled(1));
        view->come_forward(view->asked[1]);  // a page no longer wanted changes nothing
        EXPECT_EQ(w.windowTitle(), titled(1));
        view->come_forward(view->asked.last());
        EXPECT_EQ(w.windowTitle(), titled(3));
    }
}
