/*
 * Tests the windows that create, edit, list and delete a question's answer variants: the
 * AskAboutVariants menu, the NewOrEditVariant form in new mode 0 and edit mode 1, and the
 * SelectVariant list in edit mode 1 and delete mode 2. Some tests build these windows directly
 * with the main window, the question id, a mode and, for edits, a rowid. Others reach them through
 * the main window and the menu. The tests then fill in the fields, press buttons or call slots,
 * and check the rows through variant_rows(), the recorded boxes and the windows still open. Looped
 * cases that write rows build a fresh Editor each, so rows do not carry over.
 */
#include "editor/ask_about_variants.h"
#include "editor/new_or_edit_variant.h"
#include "editor/select_variant.h"
#include "editor_fixture.h"

#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <optional>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Reads the list entries in row order.
QStringList list_items(const SelectVariant* w)
{
    QStringList out;
    for (int i = 0; i < w->lstVariants->count(); ++i)
        out << w->lstVariants->item(i)->text();
    return out;
}

// Button captions in the order findChildren returns them, compared as an ordered list.
QStringList button_texts(const QWidget* w)
{
    QStringList out;
    for (const QPushButton* b : w->findChildren<QPushButton*>())
        out << b->text();
    return out;
}

}  // namespace

TEST(VariantWindows, SizesTitlesAndButtons)
{
    Editor ed;
    // AskAboutVariants is built for question 1, NewOrEditVariant with mode 0 (new) or mode 1 and
    // rowid 1 (edit), and SelectVariant with mode 1 (edit) or 2 (delete); the action button's
    // caption follows the mode.
    const struct {
        QWidget* w;
        QSize size;
        const char* title;
        QStringList buttons;
    } cases[] = {
        {new AskAboutVariants(&ed.mq, 1),
         {500, 300},
         "Roro Zorvik - Що робимо з варіантами відповідей ?",
         {"Створити новий варіант відповіді", "Редагувати варіант відповіді", "Видалити варіант відповіді",
          "Видалити усі варіанти відповідей", "Відмовитись"}},
        {new NewOrEditVariant(&ed.mq, 1, 0),
         {500, 500},
         "Roro Zorvik - Новий варіант відповіді ?",
         {"Створит варіант", "Відмовитись"}},
        {new NewOrEditVariant(&ed.mq, 1, 1, 1),
         {500, 500},
         "Roro Zorvik - редагуємо варіант відповіді ?",
         {"Змінити варіант", "Відмовитись"}},
        {new SelectVariant(&ed.mq, 1, 1),
         {800, 500},
         "Roro Zorvik...Вибір варіанту відповіді",
         {"Змінити варіант", "Відмовитись"}},
        {new SelectVariant(&ed.mq, 1, 2),
         {800, 500},
         "Roro Zorvik...Вибір варіанту відповіді",
         {"Видалити варіант", "Відмовитись"}},
    };
    for (const auto& c : cases) {
        // Construction alone shows the window.
        EXPECT_TRUE(c.w->isVisible()) << c.title;
        EXPECT_TRUE(c.w->isWindow() && c.w->isModal()) << c.title;
        EXPECT_EQ(c.w->size(), c.size) << c.title;
        // Equal minimum and maximum sizes mean the window cannot be resized.
        EXPECT_EQ(c.w->minimumSize(), c.w->maximumSize()) << c.title;
        EXPECT_EQ(c.w->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(button_texts(c.w), c.buttons) << c.title;
        c.w->close();
    }
    settle();
    // Opening these windows on a question with no variants raises no box.
    EXPECT_TRUE(ed.prompts.boxes.isEmpty());
}

TEST(VariantWindows, NewOrEditFramesAreLabelled)
{
    Editor ed;
    auto* w = new NewOrEditVariant(&ed.mq, 1, 0);
    QStringList frames;
    // The only labels are the two frame captions, number first.
    for (const QLabel* l : w->findChildren<QLabel*>())
        frames << l->text();
    EXPECT_EQ(frames, (QStringList{"номер варіанту", "текст варіанту"}));
    // Each box lies below its label, inside the window.
    for (QWidget* box : {static_cast<QWidget*>(w->txtNumber), static_cast<QWidget*>(w->txtVariant)}) {
        // The box's rectangle is mapped into window coordinates; it must fit inside the window and
        // be at least one text line high.
        const QRect r(box->mapTo(w, QPoint(0, 0)), box->size());
        EXPECT_TRUE(w->rect().contains(r));
        EXPECT_GE(r.height(), box->fontMetrics().height());
    }
    // Long variant text wraps at the box width.
    EXPECT_EQ(w->txtVariant->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    w->close();
}

TEST(SelectVariantList, ItemTexts)
{
    Editor ed;
    // One hundred characters, so the cut at 60 shows.
    const QString hundred = QString(QStringLiteral("абвгдежзий")).repeated(10);
    // 59 letters, then an emoji that takes two UTF-16 units, so a cut at 60 units would fall
    // inside it; the expected entry keeps the emoji whole and drops what follows.
    const QString astral = QString(59, u'я') + QStringLiteral("😀кінець");
    // Each case gives the SQL number and text and the entry expected. The text is cut after 60
    // characters and followed by "...". A text number is shown trimmed (" -7 " reads -7), NULL and
    // empty numbers both show nothing, a NULL text shows nothing, and a real shows its whole part
    // (2.5 reads 2).
    const struct {
        QString number, text, item;
    } cases[] = {
        {"3", lit(hundred), "варіант № 3. " + hundred.left(60) + "..."},
        {"'a'", lit("123456789\n"), "варіант № a. 123456789\n..."},
        {"NULL", lit("без номера\n"), "варіант № . без номера\n..."},
        {"''", lit("порожній номер\n"), "варіант № . порожній номер\n..."},
        {"4", "NULL", "варіант № 4. ..."},
        {"2.5", lit("дробовий\n"), "варіант № 2. дробовий\n..."},
        {"' -7 '", lit("текстом\n"), "варіант № -7. текстом\n..."},
        {"5", lit(astral), "варіант № 5. " + QString(59, u'я') + QStringLiteral("😀...")},
    };
    // Entries keep insertion order, unlike the sorted combo of the check window.
    for (const auto& c : cases)
        ed.add_variant(c.number, c.text);
    // A variant of question 2 that must stay out of the list.
    ed.add_variant("1", lit("іншого питання\n"), 2);

    auto* w = new SelectVariant(&ed.mq, 1, 1);
    QStringList expected;
    for (const auto& c : cases)
        expected << c.item;
    EXPECT_EQ(list_items(w), expected);
    // Nothing is selected on opening.
    EXPECT_TRUE(w->lstVariants->selectedItems().isEmpty());
    EXPECT_EQ(w->lstVariants->font().family(), "Courier");
    EXPECT_EQ(w->lstVariants->font().pointSize(), 12);
    w->close();
}

TEST(SelectVariantList, WarningsKeepTheWindowOpen)
{
    // Mode 1 edits and mode 2 deletes; each mode pairs an empty list with the empty-list warning,
    // and a list with no selection with the choose-one warning.
    const struct {
        int mode;
        bool variants;
        const char* title;
        const char* text;
    } cases[] = {
        {1, false, "Roro Zorvik - Вибір варіанту для редагування", "Список вариантів порожній..."},
        {1, true, "Roro Zorvik - Вибір варіанту для редагування", "Потрібно обрати варіант..."},
        {2, false, "Roro Zorvik - Вибір варіанту для видалення", "Список вариантів порожній..."},
        {2, true, "Roro Zorvik - Вибір варіанту для видалення", "Потрібно обрати варіант..."},
    };
    for (const auto& c : cases) {
        Editor ed;
        if (c.variants)
            ed.add_variant("1", lit("так\n"));
        QPointer<SelectVariant> w = new SelectVariant(&ed.mq, 1, c.mode);
        c.mode == 1 ? w->btnEdit_Click() : w->btnDel_Click();
        settle();
        EXPECT_EQ(ed.prompts.take(), (QList<Box>{{"warning", c.title, c.text}})) << c.mode << c.variants;
        // After either warning the window is still shown, no row is gone and no edit form has
        // opened.
        ASSERT_TRUE(w && w->isVisible());
        EXPECT_EQ(ed.variant_rows().size(), c.variants ? 1 : 0);
        EXPECT_TRUE(open_windows<NewOrEditVariant>().isEmpty());
        w->close();
        settle();
    }
}

TEST(SelectVariantList, DeleteModeDeletesTheChosenRowWithoutAsking)
{
    Editor ed;
    // Two variants share number 5, so the delete must go by row, not by number.
    ed.add_variant("5", lit("перший\n"));
    ed.add_variant("5", lit("другий\n"));
    ed.add_variant("6", lit("третій\n"));
    QPointer<SelectVariant> w = new SelectVariant(&ed.mq, 1, 2);
    ASSERT_EQ(list_items(w),
              (QStringList{"варіант № 5. перший\n...", "варіант № 5. другий\n...", "варіант № 6. третій\n..."}));
    // Row 1 is the second variant numbered 5.
    w->lstVariants->setCurrentRow(1);
    w->btnAction->click();
    settle();
    // Delete mode removes the row at once, with no confirmation box, and closes the list.
    EXPECT_FALSE(w);
    EXPECT_TRUE(ed.prompts.boxes.isEmpty());
    // Only the chosen one of the two rows numbered 5 is gone.
    EXPECT_EQ(ed.variant_rows(), (QStringList{"5|integer|перший\n", "6|integer|третій\n"}));
    // The preview follows the write.
    EXPECT_EQ(ed.mq.main_variants.size(), 2);
}

TEST(SelectVariantList, EditModeOpensTheChosenVariant)
{
    Editor ed;
    ed.add_variant("5", lit("перший\n"));
    // The rowid of the second variant numbered 5, the one picked below.
    const qint64 second = ed.add_variant("5", lit("другий\n"));
    QPointer<SelectVariant> w = new SelectVariant(&ed.mq, 1, 1);
    w->lstVariants->setCurrentRow(1);
    w->btnAction->click();
    settle();
    // The list closes and hands over to an edit form in mode 1, prefilled from the chosen row.
    EXPECT_FALSE(w);
    const auto edits = open_windows<NewOrEditVariant>();
    ASSERT_EQ(edits.size(), 1);
    EXPECT_EQ(edits[0]->new_or_edit(), 1);
    EXPECT_EQ(edits[0]->txtNumber->text(), "5");
    EXPECT_EQ(edits[0]->txtVariant->toPlainText(), "другий\n");
    edits[0]->txtVariant->setPlainText("змінений");
    edits[0]->btnOk_Click();
    settle();
    // Saving appends a line break to the text and rewrites only that row.
    EXPECT_EQ(ed.variant_rows(), (QStringList{"5|integer|перший\n", "5|integer|змінений\n"}));
    // The changed text sits under the same rowid, so the edit updated the row in place rather than
    // adding one.
    EXPECT_EQ(query_column(ed.path, QStringLiteral("select rowid from main_variants where variant like 'змін%'")),
              QList<QVariant>{qlonglong(second)});
    EXPECT_TRUE(open_windows<NewOrEditVariant>().isEmpty());
}

// A text the page would partly swallow is asked about first: Так stores it
// as plain text, Ні as typed; markup the page shows is not asked about.
TEST(NewOrEditVariantForm, NewModeStoresWhatWasTyped)
{
    // The question shown when the text holds markup the page would swallow; it quotes the
    // offending fragment.
    const QString markup_question = QStringLiteral(
        "Сторінка не покаже частину цього тексту: «<h(Говерла)» читається як розмітка HTML (тег без кінця або тег, "
        "якого в HTML немає).\nЗаписати текст як звичайний, щоб його було видно весь (знак < запишеться як &lt;)? "
        "«Ні» запише його так, як набрано.");
    // Rows read "number|type|text": "3.0" is stored as integer 3, "2.5" as a real, and " 4 " is
    // trimmed to 4. "b" and an empty number are stored as text. Every text gets a line break
    // appended, even one that already ends in one.
    const struct {
        const char* number;
        const char* typed;
        const char* row;
        std::optional<bool> plain = std::nullopt;  // the answer to the markup question, when it is asked
    } cases[] = {
        {"3", "Київ", "3|integer|Київ\n"},
        {"3.0", "a\nb", "3|integer|a\nb\n"},
        {"2.5", "", "2.5|real|\n"},
        {" 4 ", "з пробілами\n", "4|integer|з пробілами\n\n"},
        {"b", "літера", "b|text|літера\n"},
        {"", "без номера", "|text|без номера\n"},
        {"1", "h(Петрос)<h(Говерла)", "1|integer|h(Петрос)&lt;h(Говерла)\n", true},
        {"1", "h(Петрос)<h(Говерла)", "1|integer|h(Петрос)<h(Говерла)\n", false},
        {"1", "<b>Говерла</b>", "1|integer|<b>Говерла</b>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Editor ed;
        // The main window's variant button opens a new-mode form for question 1.
        ed.mq.btnQuest_Click();
        auto forms = open_windows<NewOrEditVariant>();
        ASSERT_EQ(forms.size(), 1);
        EXPECT_EQ(forms[0]->new_or_edit(), 0);
        forms[0]->txtNumber->setText(QString::fromUtf8(c.number));
        forms[0]->txtVariant->setPlainText(QString::fromUtf8(c.typed));
        // An answer is queued only for the cases that expect the markup question.
        if (c.plain)
            ed.prompts.answer_yes(*c.plain);
        forms[0]->btnOk->click();
        settle();
        EXPECT_TRUE(open_windows<NewOrEditVariant>().isEmpty());
        EXPECT_EQ(ed.variant_rows(), QStringList{QString::fromUtf8(c.row)}) << c.number;
        // The row is stored under question 1.
        EXPECT_EQ(query_column(ed.path, "select id from main_variants"), QList<QVariant>{qlonglong(1)});
        const QList<Box> asked{{"yes_no", "Roro Zorvik - Новий варіант відповіді ?", markup_question}};
        EXPECT_EQ(ed.prompts.take(), c.plain ? asked : QList<Box>());
        // The main window's main_variants follows the write.
        EXPECT_EQ(ed.mq.main_variants.size(), 1);
    }
}

// Variants 1 and 2 exist; a number the question already has is refused in
// whatever form it is typed, and the form stays with what was typed.
TEST(NewOrEditVariantForm, ANumberTheQuestionHasIsRefused)
{
    // The two rows inserted below in every case, as rowids 1 and 2.
    const QStringList before = {"1|integer|так\n", "2|integer|ні\n"};
    const struct {
        const char* name;
        int mode;
        int row;
        const char* number;
        const char* refusal;
    } cases[] = {
        {"new 2", 0, 0, "2", "Варіант № 2 вже є."},       {"new 2 with spaces", 0, 0, " 2 ", "Варіант № 2 вже є."},
        {"new 2.0", 0, 0, "2.0", "Варіант № 2.0 вже є."}, {"new 3", 0, 0, "3", nullptr},
        {"edit 2 keeping 2", 1, 2, "2", nullptr},         {"edit 1 into 2", 1, 1, "2", "Варіант № 2 вже є."},
    };
    // Typed numbers are trimmed before the check, so " 2 " is refused and quoted as 2, while "2.0"
    // is refused as the value 2 but quoted as typed; an edit may keep its own number but not take
    // another row's.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Editor ed;
        exec_sql(ed.path, "insert into main_variants (id, variant, number) values (1, 'так\n', 1), (1, 'ні\n', 2)");
        QPointer<NewOrEditVariant> w = c.mode == 0
            ? new NewOrEditVariant(&ed.mq, 1, 0)
            : new NewOrEditVariant(&ed.mq, 1, NewOrEditVariant::EditMode, qint64(c.row));
        w->txtNumber->setText(QString::fromUtf8(c.number));
        w->txtVariant->setPlainText("новий");
        w->btnOk_Click();
        settle();
        if (c.refusal) {
            // The refusal is a warning under the form's own caption.
            EXPECT_EQ(ed.prompts.take(), (QList<Box>{{"warning", w->windowTitle(), QString::fromUtf8(c.refusal)}}));
            EXPECT_EQ(ed.variant_rows(), before);
            ASSERT_TRUE(w);
            // The form stays, still holding the typed text.
            EXPECT_EQ(w->txtVariant->toPlainText(), "новий");
            w->close();
            settle();
        } else {
            EXPECT_TRUE(ed.prompts.take().isEmpty());
            EXPECT_FALSE(w);
            // A new variant adds a third row; an edit keeps two.
            EXPECT_EQ(ed.variant_rows().size(), c.mode == 0 ? 3 : 2);
        }
    }
}

TEST(NewOrEditVariantForm, CancelAndCloseBoxWriteNothing)
{
    Editor ed;
    // The same Editor serves both ways out, so any write would show in the final check.
    for (bool cancel : {true, false}) {
        QPointer<NewOrEditVariant> w = new NewOrEditVariant(&ed.mq, 1, 0);
        w->txtNumber->setText("1");
        w->txtVariant->setPlainText("так");
        // Either the cancel button or the window's own close.
        cancel ? w->btnCancel->click() : (void)w->close();
        settle();
        EXPECT_FALSE(w);
    }
    // Neither way stored a row.
    EXPECT_TRUE(ed.variant_rows().isEmpty());
}

TEST(NewOrEditVariantForm, EditModePrefillsAndConfirmingUnchangedAddsALineBreak)
{
    // Each case gives the stored number and text as SQL literals, the number and text the form
    // shows, and the row after confirming unchanged.
    const struct {
        const char* number;
        const char* text;
        const char* entry;
        const char* box;
        const char* row;
    } cases[] = {
        {"3", "'abc\n'", "3", "abc\n", "3|integer|abc\n\n"},
        {"2.5", "'x'", "2.5", "x", "2.5|real|x\n"},
        // A real is written by the one rule and so reads back to itself.
        {"0.0001", "'x'", "0.0001", "x", "0.0001|real|x\n"},
        {"0.00001", "'x'", "1e-05", "x", "1.0e-05|real|x\n"},
        {"'b'", "'бе\n'", "b", "бе\n", "b|text|бе\n\n"},
        {"NULL", "NULL", "", "", "|text|\n"},
    };
    // Confirming unchanged still appends a line break, so "abc\n" becomes "abc\n\n"; a NULL number
    // is stored as empty text and a NULL text as a lone line break.
    for (const auto& c : cases) {
        Editor ed;
        // A first variant that must come through the edit untouched.
        ed.add_variant("1", lit("інший\n"));
        // 0.00001 is shown in the form as 1e-05, and its text form in the query reads 1.0e-05.
        const qint64 rowid = ed.add_variant(QString::fromUtf8(c.number), QString::fromUtf8(c.text));
        auto* w = new NewOrEditVariant(&ed.mq, 1, 1, rowid);
        EXPECT_EQ(w->txtNumber->text(), QString::fromUtf8(c.entry)) << c.number;
        EXPECT_EQ(w->txtVariant->toPlainText(), QString::fromUtf8(c.box)) << c.number;
        w->btnOk_Click();
        settle();
        EXPECT_EQ(ed.variant_rows(), (QStringList{"1|integer|інший\n", QString::fromUtf8(c.row)})) << c.number;
        EXPECT_TRUE(ed.prompts.boxes.isEmpty());
    }
}

TEST(NewOrEditVariantForm, EditOfAMissingRowStartsEmpty)
{
    Editor ed;
    // Rowid 99 does not exist: both fields start empty and no box is raised.
    auto* w = new NewOrEditVariant(&ed.mq, 1, 1, 99);
    EXPECT_EQ(w->txtNumber->text(), "");
    EXPECT_EQ(w->txtVariant->toPlainText(), "");
    w->close();
    EXPECT_TRUE(ed.prompts.boxes.isEmpty());
}

TEST(AskAboutVariantsMenu, ButtonsOpenTheNextWindowAndClose)
{
    Editor ed;
    // Each menu button, paired with the mode of the list it should open, 0 meaning none.
    const struct {
        void (AskAboutVariants::*click)();
        int form_mode;
        int select_mode;
    } cases[] = {
        {&AskAboutVariants::btnNew_Click, 0, 0},
        {&AskAboutVariants::btnEdit_Click, 0, 1},
        {&AskAboutVariants::btnDel_Click, 0, 2},
        {&AskAboutVariants::btnCancel_Click, 0, 0},
    };
    for (const auto& c : cases) {
        // The menu is reopened through the main window for each case.
        ed.mq.btnVariants_Click();
        auto menus = open_windows<AskAboutVariants>();
        ASSERT_EQ(menus.size(), 1);
        QPointer<AskAboutVariants> menu = menus[0];
        (menu->*c.click)();
        settle();
        // Every button closes the menu.
        EXPECT_FALSE(menu);
        const auto forms = open_windows<NewOrEditVariant>();
        const auto selects = open_windows<SelectVariant>();
        const bool is_new = c.click == &AskAboutVariants::btnNew_Click;
        // Only the new button opens a form, in mode 0; edit and delete open the list in modes 1
        // and 2; cancel opens nothing.
        ASSERT_EQ(forms.size(), is_new ? 1 : 0);
        ASSERT_EQ(selects.size(), c.select_mode ? 1 : 0);
        if (is_new) {
            EXPECT_EQ(forms[0]->new_or_edit(), 0);
        }
        if (c.select_mode) {
            EXPECT_EQ(selects[0]->edit_or_del(), c.select_mode);
        }
        for (QWidget* w : forms)
            w->close();
        for (QWidget* w : selects)
            w->close();
        settle();
    }
    EXPECT_TRUE(ed.prompts.boxes.isEmpty());
}

TEST(AskAboutVariantsMenu, DeleteAll)
{
    // The confirmation asked before anything is deleted, under its own caption.
    const Box question{"yes_no", "make zorvik", "Вы дійсно бажаєте видалити усі варіанти відплвідей?"};
    const QString base = QStringLiteral("Roro Zorvik - Редактор питань (Схема 1)");
    // No keeps both rows and the window. Yes deletes question 1's variants only, leaving question
    // 2's, and closes. With the table dropped, Yes ends in a warning under the main caption that
    // carries the database error, and the window closes.
    const struct {
        bool yes;
        bool drop_table;
        QStringList rows;
        bool stays_open;
        QList<Box> boxes;
    } cases[] = {
        {false, false, {"1|integer|так\n", "1|integer|іншого\n"}, true, {question}},
        {true, false, {"1|integer|іншого\n"}, false, {question}},
        {true, true, {}, false, {question, {"warning", base, "Что-то пошло не так...\nno such table: main_variants"}}},
    };
    for (const auto& c : cases) {
        Editor ed;
        ed.add_variant("1", lit("так\n"));
        // Question 2's variant shows that the delete is limited to question 1.
        ed.add_variant("1", lit("іншого\n"), 2);
        if (c.drop_table)
            exec_sql(ed.path, "drop table main_variants");
        QPointer<AskAboutVariants> w = new AskAboutVariants(&ed.mq, 1);
        // The answer is queued before the click that asks.
        ed.prompts.answer_yes(c.yes);
        w->btnDelAll->click();
        settle();
        EXPECT_EQ(ed.prompts.take(), c.boxes) << c.yes << c.drop_table;
        EXPECT_EQ(bool(w), c.stays_open);
        // With the table dropped there are no rows to read.
        if (!c.drop_table) {
            EXPECT_EQ(ed.variant_rows(), c.rows);
        }
        if (w)
            w->close();
        settle();
    }
}
