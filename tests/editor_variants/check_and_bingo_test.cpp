/*
 * Tests the window that shows how a question's answer variants are offered for choice, the dialog
 * that sets a question's correct answer in main_bingo, and the guards on the main window's variant
 * commands. Each test builds an Editor over a bank holding the given question ids and writes
 * variant or answer rows with SQL. It then drives the windows through clicks, emitted signals or
 * their slot methods. Results are read from three places: the boxes the scripted prompts recorded,
 * rows queried back from the bank, and which windows remain, with QPointer turning null once a
 * window is destroyed. settle() is called after each action and before these checks.
 */
#include "editor/ask_about_variants.h"
#include "editor/bingo_dialog.h"
#include "editor/check_variants.h"
#include "editor/new_or_edit_variant.h"
#include "editor/select_variant.h"
#include "editor_fixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Caption of the warnings raised by the main window itself, as opposed to the captions of the
// variant windows.
const QString base_title = QStringLiteral("Roro Zorvik - Редактор питань (Схема 1)");
// Gives question 1 variants numbered 1 to 4, so a typed answer of 2, 3 or 4 names a variant and 7
// or -2 does not.
const char* const four_variants =
    "insert into main_variants (id, variant, number) values (1, 'a', 1), (1, 'b', 2), (1, 'c', 3), (1, 'd', 4)";

// Reads every combo entry in index order, the leading prompt entry included.
QStringList combo_items(const Check_Variants* w)
{
    QStringList out;
    for (int i = 0; i < w->cmbVariants->count(); ++i)
        out << w->cmbVariants->itemText(i);
    return out;
}

// Check_Variants reports each choice in a warning box with this fixed caption; only the text
// differs between choices.
Box choice(const QString& text)
{
    return {"warning", "Roro zorvik. Выбір варіанту", text};
}

}  // namespace

TEST(CheckVariantsWindow, OffersVariantsByNumberAndTellsTheStoredOne)
{
    Editor ed({1, 2});
    // The numbers are SQL literals, so the stored types differ: integer 10 and 2, text 'b', real
    // 2.5 and 0.0001, and NULL.
    ed.add_variant("10", lit("десять\n"));
    ed.add_variant("'b'", lit("бе\n"));
    ed.add_variant("2.5", lit("два з половиною\n"));
    ed.add_variant("NULL", "NULL");
    ed.add_variant("2", lit("два\n"));
    ed.add_variant("0.0001", lit("дрібний\n"));
    // Belongs to question 2 and must not appear in the combo.
    ed.add_variant("1", lit("іншого питання\n"), 2);

    ed.mq.menu_variants_click();
    const auto windows = open_windows<Check_Variants>();
    ASSERT_EQ(windows.size(), 1);
    QPointer<Check_Variants> w = windows[0];
    EXPECT_EQ(w->windowTitle(), "Roro Zorvik. Перевірка выбору варіантів.");
    EXPECT_EQ(w->size(), QSize(500, 150));
    EXPECT_EQ(w->btnOk->text(), "Зрозуміло");
    EXPECT_FALSE(w->cmbVariants->isEditable());
    for (const QFont& f : {w->cmbVariants->font(), w->cmbVariants->view()->font()}) {
        EXPECT_EQ(f.family(), "Courier");
        EXPECT_EQ(f.pointSize(), 17);
        EXPECT_TRUE(f.bold());
    }
    // Entries come as NULL first, then numbers by value, then text, and a number shows only its
    // whole part: 0.0001 reads as 0 and 2.5 as 2, so two entries read 2 and the integer 2 comes
    // before 2.5.
    EXPECT_EQ(combo_items(w),
              (QStringList{"Виберіть варіант...", "варіант № ", "варіант № 0", "варіант № 2", "варіант № 2",
                           "варіант № 10", "варіант № b"}));
    // The prompt entry is selected on opening.
    EXPECT_EQ(w->cmbVariants->currentIndex(), 0);

    const struct {
        int index;
        QString message;
    } cases[] = {
        {0, "Варіант не вибраний..."}, {1, ". "},           {2, "0.0001. дрібний\n"}, {3, "2. два\n"},
        {4, "2.5. два з половиною\n"}, {5, "10. десять\n"}, {6, "b. бе\n"},
    };
    // Each pick yields exactly one box and leaves the combo where the user put it.
    for (const auto& c : cases) {
        // As the user picks it: the combo box moves, then reports the choice.
        w->cmbVariants->setCurrentIndex(c.index);
        emit w->cmbVariants->activated(c.index);
        // The message quotes the stored number in full, so index 2 says 0.0001 and index 4 says
        // 2.5 although their entries read 0 and 2; a NULL number and text leave just ". ", and the
        // prompt entry says that nothing is chosen.
        EXPECT_EQ(ed.prompts.take(), QList<Box>{choice(c.message)}) << c.index;
        EXPECT_EQ(w->cmbVariants->currentIndex(), c.index);
    }
    w->btnOk->click();
    settle();
    // The OK button destroys the window, which the QPointer shows by turning null, and it raises
    // no box.
    EXPECT_FALSE(w);
    EXPECT_TRUE(ed.prompts.boxes.isEmpty());
}

TEST(CheckVariantsWindow, QuestionWithoutVariantsOffersOnlyThePrompt)
{
    Editor ed;
    auto* w = new Check_Variants(&ed.mq, ed.path);
    // With no variants the combo holds the prompt alone, and choosing it directly through
    // select_variant gives the same not-chosen message.
    EXPECT_EQ(combo_items(w), QStringList{"Виберіть варіант..."});
    w->select_variant(0);
    EXPECT_EQ(ed.prompts.take(), QList<Box>{choice("Варіант не вибраний...")});
    w->close();
}

TEST(BingoDialog, PrefillAndStoredAnswers)
{
    // Each case holds the answer stored beforehand, the label and entry the dialog opens with,
    // what is typed, the rows left in main_bingo, whether the dialog stays and the boxes raised.
    const struct {
        std::optional<int> stored;
        const char* label;
        const char* entry;
        const char* typed;
        QList<QVariant> rows;
        bool stays_open;
        QList<Box> boxes;
    } cases[] = {
        {std::nullopt, "Вірна відповідь ", "", "4", {qlonglong(4)}, false, {}},
        {std::nullopt, "Вірна відповідь ", "", " 2 ", {qlonglong(2)}, false, {}},
        {7, "Вірна відповідь 7", "7", "3", {qlonglong(3)}, false, {}},
        {7,
         "Вірна відповідь 7",
         "7",
         "x",
         {qlonglong(7)},
         true,
         {{"information", "Roro zorvik", "вірна відповідь повинна бути числом...\n"}}},
        {std::nullopt,
         "Вірна відповідь ",
         "",
         "",
         {},
         true,
         {{"information", "Roro zorvik", "вірна відповідь повинна бути числом...\n"}}},
    };
    // The cases show that the typed text is trimmed (" 2 " stores 2), that a stored answer
    // prefills both label and entry, and that a non-number or an empty entry raises an information
    // box, keeps any earlier row and leaves the dialog open.
    for (const auto& c : cases) {
        // The bank starts closed here and is opened only after the rows are written, through the
        // same file prompt the fixture uses; take() drops the boxes the opening recorded.
        Editor ed({1}, false);
        // Every number stored in these cases (2, 3, 4) names one of these variants, so no question
        // about a missing variant is raised.
        exec_sql(ed.path, four_variants);
        if (c.stored)
            exec_sql(ed.path, QStringLiteral("insert into main_bingo (id, bingo) values (1, %1)").arg(*c.stored));
        ed.prompts.answer_file(ed.path);
        ed.mq.menu_open_click();
        ed.prompts.take();

        ed.mq.btnBingo->click();
        const auto windows = open_windows<Bingo_Dialog>();
        ASSERT_EQ(windows.size(), 1);
        QPointer<Bingo_Dialog> w = windows[0];
        EXPECT_EQ(w->windowTitle(), "Roro Zorvik...  Вірна відповідь.");
        EXPECT_EQ(w->size(), QSize(500, 150));
        EXPECT_EQ(w->lblBingo->text(), QString::fromUtf8(c.label));
        EXPECT_EQ(w->txtBingo->text(), QString::fromUtf8(c.entry));
        EXPECT_EQ(w->btnOk->text(), "Задати");
        EXPECT_EQ(w->btnCancel->text(), "Відмовитись");
        w->txtBingo->setText(QString::fromUtf8(c.typed));
        w->btnOk->click();
        settle();
        EXPECT_EQ(ed.prompts.take(), c.boxes) << c.typed;
        EXPECT_EQ(query_column(ed.path, "select bingo from main_bingo where id=1"), c.rows) << c.typed;
        EXPECT_EQ(bool(w), c.stays_open) << c.typed;
        if (!c.stays_open) {
            // On success the main window's main_bingo holds the stored integer.
            EXPECT_EQ(ed.mq.main_bingo, SqlValue::integer(c.rows.first().toLongLong()))
                << "the preview follows the answer";
        }
        // A refused dialog is closed so the next case finds exactly one.
        if (w)
            w->close();
        settle();
    }
}

// A number that names no variant of the question is stored only when the
// teacher says so; the window stays for a correction otherwise.
TEST(BingoDialog, ANumberThatIsNoVariantIsAskedAbout)
{
    // Each case holds the typed answer, the variants present, the answer given to the question and
    // the rows expected.
    const struct {
        const char* name;
        const char* variants;
        const char* typed;
        bool yes;
        QList<QVariant> rows;
    } cases[] = {
        {"7 of four, no", four_variants, "7", false, {}},
        {"7 of four, yes", four_variants, "7", true, {qlonglong(7)}},
        {"-2 of four, no", four_variants, " -2 ", false, {}},
        {"no variants at all, yes", "", "1", true, {qlonglong(1)}},
        {"a variant numbered by a script as text",
         "insert into main_variants values (1, 'a', '5')",
         "5",
         true,
         {qlonglong(5)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Editor ed({1}, false);
        // An empty variants string leaves the question with no variants at all.
        exec_sql(ed.path, QString::fromUtf8(c.variants));
        ed.prompts.answer_file(ed.path);
        ed.mq.menu_open_click();
        ed.prompts.take();
        ed.mq.btnBingo->click();
        QPointer<Bingo_Dialog> w = open_windows<Bingo_Dialog>().value(0);
        ASSERT_TRUE(w);
        w->txtBingo->setText(QString::fromUtf8(c.typed));
        // Only the case whose variant number was written as the text '5' raises no question: typed
        // 5 still matches it, so that number counts as an existing variant.
        const bool asks = std::string(c.name).find("script") == std::string::npos;
        // The answer is queued before the click that asks.
        if (asks)
            ed.prompts.answer_yes(c.yes);
        w->btnOk_Click();
        settle();
        // The question quotes the trimmed number, so " -2 " appears as -2.
        const QString n = QString::fromUtf8(c.typed).trimmed();
        const QList<Box> asked{{"yes_no", "Roro Zorvik...  Вірна відповідь.",
                                QStringLiteral("Варіанту № %1 немає. Все одно записати?").arg(n)}};
        EXPECT_EQ(ed.prompts.take(), asks ? asked : QList<Box>());
        if (asks) {
            // The question is posed with No as its preset.
            EXPECT_EQ(ed.prompts.presets.value(0), Prompts::Preset::No);
        }
        EXPECT_EQ(query_column(ed.path, "select bingo from main_bingo where id=1"), c.rows);
        // The dialog is gone exactly when a row was stored.
        EXPECT_EQ(bool(w), c.rows.isEmpty());
        if (w)
            w->close();
        settle();
    }
}

TEST(BingoDialog, EmptyQuestionListRefusesAndCloses)
{
    Editor ed(QList<qint64>{});
    // menu_bingo_click opens the dialog even when there are no questions.
    ed.mq.menu_bingo_click();
    const auto windows = open_windows<Bingo_Dialog>();
    ASSERT_EQ(windows.size(), 1);
    QPointer<Bingo_Dialog> w = windows[0];
    // Nothing was drawn yet: the main window still holds its starting answer.
    EXPECT_EQ(w->lblBingo->text(), "Вірна відповідь 0");
    w->txtBingo->setText("4");
    // OK is where the empty list is caught: a warning under the main window's caption, no row, and
    // the dialog closes.
    w->btnOk_Click();
    settle();
    EXPECT_EQ(ed.prompts.take(),
              (QList<Box>{{"warning", base_title, "Список питань порожній. Спочатку потрібно створити питання..."}}));
    EXPECT_TRUE(query_column(ed.path, "select bingo from main_bingo").isEmpty());
    EXPECT_FALSE(w);
}

TEST(MainWindowVariantCommands, Guards)
{
    using Handler = void (Make_Question::*)();
    // Each handler is called through a member pointer; only the bingo command opens a window on an
    // empty list.
    const struct {
        Handler handler;
        const char* name;
        bool opens_on_empty_list;
    } cases[] = {
        {&Make_Question::btnVariants_Click, "btnVariants_Click", false},
        {&Make_Question::btnQuest_Click, "btnQuest_Click", false},
        {&Make_Question::menu_variants_click, "menu_variants_click", false},
        {&Make_Question::menu_bingo_click, "menu_bingo_click", true},
    };
    // Counts the windows of all five kinds that any of the handlers might open.
    auto open_count = [] {
        return open_windows<AskAboutVariants>().size() + open_windows<NewOrEditVariant>().size()
            + open_windows<SelectVariant>().size() + open_windows<Check_Variants>().size()
            + open_windows<Bingo_Dialog>().size();
    };
    {
        // A bank that was never opened: every handler warns and opens nothing.
        Editor ed(QList<qint64>{}, false);
        for (const auto& c : cases) {
            (ed.mq.*c.handler)();
            EXPECT_EQ(ed.prompts.take(), (QList<Box>{{"warning", base_title, "БД не відкрита..."}})) << c.name;
            EXPECT_EQ(open_count(), 0) << c.name;
        }
    }
    {
        // An opened bank with no questions: the handlers stay silent, and only the bingo dialog
        // appears.
        Editor ed(QList<qint64>{});
        for (const auto& c : cases) {
            (ed.mq.*c.handler)();
            EXPECT_TRUE(ed.prompts.take().isEmpty()) << c.name;
            EXPECT_EQ(open_count(), c.opens_on_empty_list ? 1 : 0) << c.name;
            // The bingo dialog is closed so each case starts from zero open windows.
            for (auto* w : open_windows<Bingo_Dialog>())
                w->close();
            settle();
        }
    }
}

TEST(MainWindowVariantCommands, MenuEntriesOpenTheirWindows)
{
    Editor ed({3, 8});
    // Moves to question 8, the last one, which the variant added below must go to.
    ed.mq.menu_last_click();
    const struct {
        const char* entry;
        std::function<bool()> opened;
    } cases[] = {
        {"Задати варіанти відповіді", [] { return open_windows<AskAboutVariants>().size() == 1; }},
        {"перевірити вибір варіантів", [] { return open_windows<Check_Variants>().size() == 1; }},
        {"задати вірну відповідь", [] { return open_windows<Bingo_Dialog>().size() == 1; }},
    };
    for (const auto& c : cases) {
        // Actions are found by their menu text.
        QAction* a = ed.mq.find_action(QString::fromUtf8(c.entry));
        ASSERT_TRUE(a) << c.entry;
        a->trigger();
        EXPECT_TRUE(c.opened()) << c.entry;
        // Every visible top-level window other than the main one is closed between entries.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != &ed.mq && w->isVisible())
                w->close();
        settle();
    }
    // The variants button adds a variant to the current question, 8.
    ed.mq.btnQuest->click();
    const auto forms = open_windows<NewOrEditVariant>();
    ASSERT_EQ(forms.size(), 1);
    forms[0]->txtNumber->setText("1");
    forms[0]->txtVariant->setPlainText("так");
    forms[0]->btnOk_Click();
    settle();
    // The variant is stored under question 8, not under question 1.
    EXPECT_EQ(query_column(ed.path, "select id from main_variants"), QList<QVariant>{qlonglong(8)});
    // The preview picks up the new text.
    EXPECT_TRUE(ed.mq.preview()->page().contains("так"));
    EXPECT_TRUE(ed.prompts.boxes.isEmpty());
}
