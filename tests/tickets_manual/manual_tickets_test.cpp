// The manual ticket editor: BiletsManual, New_Bilet and
// Question_Choice driven through their handlers on temporary banks.
#include "app/make_question.h"
#include "core/text_rules.h"
#include "support/fixtures.h"
#include "tickets/bilets_manual.h"
#include "tickets/logic/ticket_book.h"
#include "tickets/new_bilet.h"
#include "tickets/question_choice.h"
#include "tickets/logic/generation.h"
#include "trial/logic/trial_logic.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QPushButton>
#include <QToolButton>

using namespace zorvik;
using namespace zorvik::test;

namespace zorvik {
// Ticket and question numbers come back as stored; the integers the tests
// write compare with them as SQLite would.
bool operator==(const SqlValue& v, qint64 n)
{
    // Lets EXPECT_EQ compare a SqlValue field such as cur_bilet with a plain integer by wrapping
    // the integer as an integer SqlValue. It is declared in zorvik so that argument-dependent
    // lookup finds it next to SqlValue.
    return v == SqlValue::integer(n);
}
// gtest finds PrintTo through the argument's namespace and uses it to print SqlValues in failure
// messages, as the editor would show them.
void PrintTo(const SqlValue& v, std::ostream* os)
{
    *os << page_text(v).toStdString();
}
}  // namespace zorvik

namespace {

// Shorthand for an integer SqlValue.
SqlValue I(qint64 n)
{
    return SqlValue::integer(n);
}
// ints_of builds from a runtime list (table fields); ints below builds from a brace list written
// in the test. Both give the same values.
QList<SqlValue> ints_of(const QList<qint64>& numbers)
{
    QList<SqlValue> out;
    for (qint64 n : numbers)
        out.append(I(n));
    return out;
}
QList<SqlValue> ints(std::initializer_list<qint64> numbers)
{
    QList<SqlValue> out;
    for (qint64 n : numbers)
        out.append(I(n));
    return out;
}

// Window titles, which also head each warning box their windows raise.
const QString kTitle = QStringLiteral("Roro Zorvik... Ручне формування білетів.");
const QString kNewTitle = QStringLiteral("Roro Zorvik... Новий білет.");
const QString kChoiceTitle = QStringLiteral("Roro Zorvik... Вибір питання.");

// A main window with a bank open on it; the bank holds the questions given
// and the ticket rows given as (ticket, question) under discipline 1.
struct Desk {
    // views and prompts are declared before mq, so the main window is built while recording views
    // and scripted prompts are in place; dir comes before path, which is made inside it.
    UseRecordingViews views;
    ScriptedPrompts prompts;
    BankDir dir;
    QString path;
    Make_Question mq;

    // Defaults to questions 1, 2, 3 and 10 with no tickets. Rows are inserted before the bank is
    // opened, so the main window sees them on open.
    explicit Desk(const QList<qint64>& questions = {1, 2, 3, 10}, const QList<std::pair<qint64, qint64>>& rows = {})
        : path(dir.bank_with(questions))
    {
        for (const auto& [ticket, question] : rows)
            add_row(ticket, question);
        // Opens the bank through the menu by scripting its file dialog, then drops the boxes
        // recorded while opening.
        prompts.answer_file(path);
        mq.menu_open_click();
        prompts.take();
    }

    // Inserts one bilets row; discipline 2 is passed to add rows the discipline-1 editor must not
    // show.
    void add_row(qint64 ticket, qint64 question, qint64 discipline = 1)
    {
        exec_sql(path,
                 QStringLiteral("insert into bilets (number, discipline, num_quest) values (%1, %2, %3)")
                     .arg(ticket)
                     .arg(discipline)
                     .arg(question));
    }

    // Every row of discipline 1 as "ticket:question", in a fixed order.
    QStringList rows() const
    {
        // Ordered by number, then question, then rowid, so repeated rows stay visible and keep a
        // stable order.
        QStringList out;
        for (const QVariant& v : query_column(path,
                                              QStringLiteral("select number || ':' || num_quest from bilets where "
                                                             "discipline=1 order by number, num_quest, rowid")))
            out << v.toString();
        return out;
    }

    // A new editor for discipline 1 with the main window as parent; tests close it themselves.
    BiletsManual* editor() { return new BiletsManual(&mq, 1); }
};

// Texts of the list rows, top to bottom.
QStringList items(const QListWidget* l)
{
    QStringList out;
    for (int i = 0; i < l->count(); ++i)
        out << l->item(i)->text();
    return out;
}

// Rows in the selection, which can be empty while a current row still exists (see the Clear flag
// below).
QList<int> highlighted_rows(const QListWidget* l)
{
    QList<int> out;
    for (const QListWidgetItem* it : l->selectedItems())
        out << l->row(it);
    return out;
}

Box warning(const QString& title, const QString& text)
{
    return {QStringLiteral("warning"), title, text};
}
// Expected box for a yes/no question, whose scripted answer comes from answer_yes.
Box yes_no(const QString& title, const QString& text)
{
    return {QStringLiteral("yes_no"), title, text};
}

}  // namespace

TEST(ManualTickets, WindowSizesBandsFontsAndButtons)
{
    // Two questions and ticket 1 holding question 1, enough to fill both lists.
    Desk d({1, 2}, {{1, 1}});
    d.mq.btnManualBilets_Click();  // the main window's entry opens the editor
    ASSERT_EQ(open_windows<BiletsManual>().size(), 1);
    BiletsManual* e = open_windows<BiletsManual>().first();
    EXPECT_EQ(e->windowTitle(), kTitle);
    EXPECT_EQ(e->size(), QSize(600, 700));
    EXPECT_NE(e->minimumSize(), e->maximumSize());  // resizable
    EXPECT_TRUE(e->isModal());

    // Bands from the top: 45 %, 5 %, 45 %, 5 % of the height.
    const auto top_and_height = [e](QWidget* w) { return std::pair(w->mapTo(e, QPoint(0, 0)).y(), w->height()); };
    // The editor is 700 high: 45 % is 315 and 5 % is 35, so the bands start at 0, 315, 350 and
    // 665.
    EXPECT_EQ(top_and_height(e->lstBilets), std::pair(0, 315));
    EXPECT_EQ(top_and_height(e->btnAddBilet->parentWidget()), std::pair(315, 35));
    EXPECT_EQ(top_and_height(e->lstQuests), std::pair(350, 315));
    EXPECT_EQ(top_and_height(e->btnAddQuest->parentWidget()), std::pair(665, 35));
    EXPECT_TRUE(e->lstBilets->styleSheet().contains("#ffffff"));
    EXPECT_TRUE(e->lstQuests->styleSheet().contains("#f0f0d0"));
    EXPECT_EQ(e->lstQuests->parentWidget()->palette().color(QPalette::Window), QColor("#f0f0d0"));
    EXPECT_EQ(e->btnAddBilet->parentWidget()->palette().color(QPalette::Window), QColor("#f0f0f0"));
    for (const QListWidget* l : {e->lstBilets, e->lstQuests}) {
        EXPECT_EQ(l->font().family(), "Courier");
        EXPECT_EQ(l->font().pointSize(), 13);
        EXPECT_EQ(l->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }
    EXPECT_EQ(e->lblBilet->text(), "билет ");
    EXPECT_EQ(e->lblQuest->text(), "питання");
    EXPECT_EQ(e->lblBilet->font().pointSize(), 14);

    // Flat 30x30 icon buttons with the main window's icons; remove-all at the
    // right edge with 20 pixels of inner space on each side.
    const struct {
        QToolButton* b;
        const QPixmap* icon;
        int width;
    } buttons[] = {
        {e->btnAddBilet, &d.mq.iPlus, 30}, {e->btnDelBilet, &d.mq.iMinus, 30}, {e->btnDelAllBilets, &d.mq.iDel, 70},
        {e->btnAddQuest, &d.mq.iPlus, 30}, {e->btnDelQuest, &d.mq.iMinus, 30}, {e->btnDelAllQuests, &d.mq.iDel, 70},
    };
    for (const auto& c : buttons) {
        EXPECT_EQ(c.b->size(), QSize(c.width, 30));
        EXPECT_EQ(c.b->iconSize(), QSize(30, 30));
        EXPECT_TRUE(c.b->autoRaise());
        EXPECT_EQ(c.b->focusPolicy(), Qt::NoFocus);
        // Both sides are converted to ARGB32 so that only the pixels are compared, not the pixmap
        // formats.
        EXPECT_EQ(c.b->icon().pixmap(30, 30).toImage().convertToFormat(QImage::Format_ARGB32),
                  c.icon->toImage().convertToFormat(QImage::Format_ARGB32));
    }
    // QRect::right() is x + width - 1, so a right() of width - 3 leaves the last two columns of
    // the bar free.
    EXPECT_EQ(e->btnDelAllBilets->geometry().right(), e->btnDelAllBilets->parentWidget()->width() - 3);
    EXPECT_LT(e->btnAddBilet->x(), e->btnDelBilet->x());
    EXPECT_LT(e->lblBilet->x(), e->btnAddBilet->x());

    // Built directly with the editor as parent, the bank path and discipline 1, without going
    // through the add button.
    auto* nb = new New_Bilet(e, d.path, 1);
    EXPECT_EQ(nb->windowTitle(), kNewTitle);
    EXPECT_EQ(nb->size(), QSize(340, 150));
    EXPECT_EQ(nb->minimumSize(), nb->maximumSize());
    EXPECT_EQ(nb->font().family(), "Courier");
    EXPECT_EQ(nb->font().pointSize(), 14);
    EXPECT_EQ(nb->btnFirstQuest->text(), "Перше питання");
    EXPECT_EQ(nb->btnOk->text(), "Создать");
    EXPECT_EQ(nb->btnCancel->text(), "Відмовитись");
    EXPECT_EQ(nb->lblQuest->text(), "");
    // True when the widget's whole rectangle lies within the window, so no field is cut off.
    const auto inside = [](QWidget* window, QWidget* w) {
        return window->rect().contains(QRect(w->mapTo(window, QPoint(0, 0)), w->size()));
    };
    EXPECT_TRUE(inside(nb, nb->txtNumber));
    EXPECT_TRUE(inside(nb, nb->btnCancel));

    auto* qc = new Question_Choice(nb, d.path, 1);
    EXPECT_EQ(qc->windowTitle(), kChoiceTitle);
    EXPECT_EQ(qc->size(), QSize(400, 700));
    // Only questions of discipline 1 are listed: this bank has 1 and 2.
    EXPECT_EQ(items(qc->lstQuests), (QStringList{"питання № 1", "питання № 2"}));
    EXPECT_EQ(qc->lstQuests->font().pointSize(), 13);
    EXPECT_TRUE(qc->lstQuests->styleSheet().contains("#f0f0d0"));
    EXPECT_EQ(qc->txtNumber->font().pointSize(), 14);
    EXPECT_EQ(qc->btnOk->text(), "Выбрати питання");
    EXPECT_EQ(qc->btnCancel->text(), "Відмовитись");
    // Ok is 200 wide and Cancel starts at x 200, so the two buttons sit side by side across the
    // 400-wide window.
    EXPECT_EQ(qc->btnOk->geometry().width(), 200);
    EXPECT_EQ(qc->btnCancel->x(), 200);
    EXPECT_TRUE(inside(qc, qc->txtNumber));
    e->close();
    EXPECT_TRUE(d.prompts.boxes.isEmpty());
}

TEST(ManualTickets, ListsShowTheBankInNumericOrder)
{
    // Each case is a fresh Desk with its ticket rows. tickets and quests are the expected list
    // texts, and cur is the current ticket, -1 when there is none. In "2 before 10", ticket 1
    // comes first and so is current, with only question 3.
    const struct {
        const char* name;
        QList<std::pair<qint64, qint64>> rows;
        QStringList tickets;
        QStringList quests;
        qint64 cur;
    } cases[] = {
        {"no tickets", {}, {}, {}, -1},
        {"2 before 10",
         {{10, 1}, {2, 10}, {2, 2}, {1, 3}, {2, 3}},
         {"билет № 1", "билет № 2", "билет № 10"},
         {"питання № 3"},
         1},
        {"other disciplines stay out", {{7, 10}, {7, 2}}, {"билет № 7"}, {"питання № 2", "питання № 10"}, 7},
    };
    for (const auto& c : cases) {
        Desk d({1, 2, 3, 10}, c.rows);
        // Ticket 3 under discipline 2 is added in every case and must never appear.
        d.add_row(3, 1, 2);
        BiletsManual* e = d.editor();
        EXPECT_EQ(items(e->lstBilets), c.tickets) << c.name;
        EXPECT_EQ(items(e->lstQuests), c.quests) << c.name;
        EXPECT_EQ(e->cur_bilet, c.cur) << c.name;
        // When tickets exist, the first row is also highlighted.
        EXPECT_EQ(highlighted_rows(e->lstBilets), c.tickets.isEmpty() ? QList<int>{} : QList<int>{0}) << c.name;
        e->close();
    }
    // Selecting a row makes its ticket current; questions too are numeric.
    Desk d({1, 2, 10}, {{1, 1}, {5, 10}, {5, 2}});
    BiletsManual* e = d.editor();
    // Row 1 is ticket 5 in numeric order, so its questions load, also in numeric order.
    e->lstBilets->setCurrentRow(1);
    EXPECT_EQ(e->cur_bilet, 5);
    EXPECT_EQ(items(e->lstQuests), (QStringList{"питання № 2", "питання № 10"}));
    // An emptied selection changes nothing.
    e->lstBilets->clearSelection();
    EXPECT_EQ(e->cur_bilet, 5);
    // The question list kept from ticket 5 is unchanged as well.
    EXPECT_EQ(e->quests, ints({2, 10}));
    // getBiletIndex is the ticket's position in the list, or nullopt when the ticket is not
    // listed.
    EXPECT_EQ(e->getBiletIndex(I(5)), 1);
    EXPECT_EQ(e->getBiletIndex(I(4)), std::nullopt);
    // A double click on a question shows a warning whose text is that question's number.
    e->quest_dbl_click(e->lstQuests->item(1));
    EXPECT_EQ(d.prompts.take(), (QList<Box>{warning(kTitle, "10")}));
    e->close();
}

TEST(ManualTickets, NewTicketChecksAndCreates)
{
    // When more than one check fails, one warning is shown with these texts in this order, as the
    // "abc" case expects.
    const QString number_msg = QStringLiteral("Номер білету повинен бути числом...\n");
    const QString question_msg = QStringLiteral(
        "Білет не може існувати без питань. Потрібно задати перше питання...\n");
    const QString dup_msg = QStringLiteral("Білет з таким номером вже є...\n");
    // Each case starts from tickets 0 and 5, each with question 1. number is typed; first is
    // picked in the chooser, or the chooser is left unused. highlighted -1 skips the selection
    // check. " +7 " shows that spaces and a plus sign are accepted: ticket 7 is added and is row
    // 2.
    const struct {
        const char* number;
        std::optional<qint64> first;  // chosen through the chooser
        QString message;              // empty: created
        QStringList rows;
        QStringList tickets;
        int highlighted;
    } cases[] = {
        {"5", 3, dup_msg, {"0:1", "5:1"}, {"билет № 0", "билет № 5"}, 0},
        {"0", 3, {}, {"0:1", "0:3", "5:1"}, {"билет № 0", "билет № 5"}, 0},
        {"0", 1, {}, {"0:1", "0:1", "5:1"}, {"билет № 0", "билет № 5"}, 0},
        {"-4", 2, {}, {"-4:2", "0:1", "5:1"}, {"билет № -4", "билет № 0", "билет № 5"}, 0},
        {"abc", std::nullopt, number_msg + question_msg, {"0:1", "5:1"}, {"билет № 0", "билет № 5"}, -1},
        {"", 2, number_msg, {"0:1", "5:1"}, {"билет № 0", "билет № 5"}, -1},
        {"7", std::nullopt, question_msg, {"0:1", "5:1"}, {"билет № 0", "билет № 5"}, -1},
        {" +7 ", 3, {}, {"0:1", "5:1", "7:3"}, {"билет № 0", "билет № 5", "билет № 7"}, 2},
    };
    for (const auto& c : cases) {
        Desk d({1, 2, 3}, {{5, 1}, {0, 1}});
        BiletsManual* e = d.editor();
        e->btnAddBilet_Click();
        ASSERT_EQ(open_windows<New_Bilet>().size(), 1);
        QPointer<New_Bilet> nb = open_windows<New_Bilet>().first();
        nb->txtNumber->setText(c.number);
        if (c.first) {
            nb->btnFirstQuest_Click();
            ASSERT_EQ(open_windows<Question_Choice>().size(), 1);
            Question_Choice* qc = open_windows<Question_Choice>().first();
            // The chooser lists 1, 2, 3, so question n sits at row n - 1; choosing the row copies
            // its number into the form.
            qc->lstQuests->setCurrentRow(int(*c.first) - 1);  // copied from its row
            qc->btnOk_Click();
            EXPECT_TRUE(closed(QPointer(qc)));
            // Once the chooser closes, the new-ticket form is the active modal window again.
            EXPECT_EQ(QApplication::activeModalWidget(), nb.data()) << c.number;
            EXPECT_EQ(nb->lblQuest->text(), QString::number(*c.first));
        }
        nb->btnOk_Click();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(d.prompts.take().isEmpty()) << c.number;
            EXPECT_TRUE(closed(nb)) << c.number;
            EXPECT_EQ(QApplication::activeModalWidget(), e) << c.number;
            // parse_int reads the typed text the way the form does; for example, " +7 " gives 7.
            const qint64 number = *parse_int(c.number);
            EXPECT_EQ(e->cur_bilet, number);
            // The editor's question list is the new ticket's questions, read back from the bank.
            EXPECT_EQ(e->quests, e->getQuestions(I(number)));
        } else {
            EXPECT_EQ(d.prompts.take(), (QList<Box>{warning(kNewTitle, c.message)})) << c.number;
            EXPECT_FALSE(closed(nb)) << c.number;
            // A refused entry keeps the form open with the typed text unchanged.
            EXPECT_EQ(nb->txtNumber->text(), c.number);
            nb->btnCancel_Click();
            EXPECT_TRUE(closed(nb));
            EXPECT_EQ(QApplication::activeModalWidget(), e);
        }
        EXPECT_EQ(d.rows(), c.rows) << c.number;
        EXPECT_EQ(items(e->lstBilets), c.tickets) << c.number;
        if (c.highlighted >= 0) {
            EXPECT_EQ(highlighted_rows(e->lstBilets), QList<int>{c.highlighted}) << c.number;
        }
        e->close();
    }
}

TEST(ManualTickets, ChooserRefusesWhatTheBankLacks)
{
    const QString missing = QStringLiteral("Введений номер відсутній в списку існуючих питань...\n");
    const QString not_number = QStringLiteral("Номер питання повинен быти числом...\n");
    // typed goes into the text field; copied_row, when 0 or more, is then selected in the list.
    // The bank also holds question 99 under discipline 2 only.
    const struct {
        const char* typed;
        int copied_row;
        QString message;
        QStringList rows;
    } cases[] = {
        {"4", -1, missing, {"1:1"}},  // typed, not a question of the bank
        {"x", -1, not_number, {"1:1"}},  {"", -1, not_number, {"1:1"}},
        {"99", -1, missing, {"1:1"}},     // a question of discipline 2 only
        {" 3 ", -1, {}, {"1:1", "1:3"}},  // typed and present
        {"", 1, {}, {"1:1", "1:2"}},      // copied from a row
        {"4", 2, {}, {"1:1", "1:3"}},     // a row replaces what was typed
    };
    for (const auto& c : cases) {
        Desk d({1, 2, 3}, {{1, 1}});
        exec_sql(d.path, "insert into questions_numbers (uid, discipline) values (99, 2)");
        BiletsManual* e = d.editor();
        e->btnAddQuest_Click();
        ASSERT_EQ(open_windows<Question_Choice>().size(), 1) << c.typed;
        QPointer<Question_Choice> qc = open_windows<Question_Choice>().first();
        // The chooser offers only discipline 1's questions, so 99 is left out.
        EXPECT_EQ(qc->quests, (QList<qint64>{1, 2, 3}));
        qc->txtNumber->setText(c.typed);
        // Selecting a row overwrites what was typed, so the case "4" with row 2 adds question 3.
        if (c.copied_row >= 0)
            qc->lstQuests->setCurrentRow(c.copied_row);
        qc->btnOk_Click();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(closed(qc)) << c.typed;
            EXPECT_EQ(QApplication::activeModalWidget(), e);
            EXPECT_TRUE(d.prompts.take().isEmpty()) << c.typed;
        } else {
            EXPECT_EQ(d.prompts.take(), (QList<Box>{warning(kChoiceTitle, c.message)})) << c.typed;
            EXPECT_FALSE(closed(qc)) << c.typed;
            qc->btnCancel_Click();
            EXPECT_TRUE(closed(qc));
            EXPECT_EQ(QApplication::activeModalWidget(), e);
        }
        EXPECT_EQ(d.rows(), c.rows) << c.typed;
        // After each attempt the editor's list matches ticket 1's questions in the bank.
        EXPECT_EQ(e->quests, e->getQuestions(I(1))) << c.typed;
        e->close();
    }
}

TEST(ManualTickets, AddingAQuestionTheTicketHas)
{
    Desk d({1, 2, 3}, {{1, 1}, {1, 2}, {4, 3}});
    BiletsManual* e = d.editor();
    // The tickets sort as 1 and 4, so row 1 is ticket 4.
    e->lstBilets->setCurrentRow(1);  // ticket 4
    e->add_question(3);
    EXPECT_EQ(d.prompts.take(), (QList<Box>{warning(kTitle, "В білеті вже є питання № 3")}));
    e->add_question(1);
    EXPECT_TRUE(d.prompts.take().isEmpty());
    // The warning stops only the repeated question; question 1 is added to ticket 4.
    EXPECT_EQ(d.rows(), (QStringList{"1:1", "1:2", "4:1", "4:3"}));
    EXPECT_EQ(items(e->lstQuests), (QStringList{"питання № 1", "питання № 3"}));
    e->close();
}

TEST(ManualTickets, NoCurrentTicketRefusesAQuestion)
{
    Desk d({1, 2});
    BiletsManual* e = d.editor();
    // -1 is the value for "no current ticket" when the bank has no tickets.
    ASSERT_EQ(e->cur_bilet, -1);
    const Box refusal = warning(kTitle, "Немає поточного білету. Спочатку потрібно створити білет...");
    // The chooser does not even open without a current ticket.
    e->btnAddQuest_Click();
    EXPECT_TRUE(open_windows<Question_Choice>().isEmpty());
    e->add_question(1);  // as if a chooser had been open all along
    EXPECT_EQ(d.prompts.take(), (QList<Box>{refusal, refusal}));
    EXPECT_TRUE(d.rows().isEmpty());
    e->close();

    // A ticket really numbered -1 is a current ticket like any other.
    Desk real({1, 2}, {{-1, 1}});
    e = real.editor();
    e->add_question(2);
    EXPECT_TRUE(real.prompts.take().isEmpty());
    EXPECT_EQ(real.rows(), (QStringList{"-1:1", "-1:2"}));
    e->close();
}

TEST(ManualTickets, RemovingQuestions)
{
    const Box no_choice = warning(kTitle, "Не обрано питання для видалення...");
    // ticket_row and quest_row pick what is removed; left is the discipline's rows afterwards.
    // When a ticket loses its last question it goes too, and cur falls to the first remaining
    // ticket, or -1.
    const struct {
        const char* name;
        QList<std::pair<qint64, qint64>> rows;
        int ticket_row, quest_row;
        QStringList left, tickets, quests;
        qint64 cur;
    } cases[] = {
        {"one of two", {{2, 1}, {3, 1}, {3, 2}}, 1, 1, {"2:1", "3:1"}, {"билет № 2", "билет № 3"}, {"питання № 1"}, 3},
        {"the last one", {{2, 1}, {3, 2}}, 1, 0, {"2:1"}, {"билет № 2"}, {"питання № 1"}, 2},
        {"the only ticket", {{3, 2}}, 0, 0, {}, {}, {}, -1},
        // Rows that all name one question: S8 takes them all, so the ticket goes.
        {"twice the same", {{0, 2}, {0, 2}, {5, 1}}, 0, 0, {"5:1"}, {"билет № 5"}, {"питання № 1"}, 5},
    };
    for (const auto& c : cases) {
        Desk d({1, 2}, c.rows);
        BiletsManual* e = d.editor();
        e->lstBilets->setCurrentRow(c.ticket_row);
        // With no question row chosen, the first click only warns.
        e->btnDelQuest_Click();
        EXPECT_EQ(d.prompts.take(), QList<Box>{no_choice}) << c.name;
        e->lstQuests->setCurrentRow(c.quest_row);
        // Kept before the removal to build the expected confirmation text.
        const SqlValue question = e->quests.at(c.quest_row);
        // A "no" answer must leave the rows untouched; the "yes" that follows removes the
        // question.
        d.prompts.answer_yes(false);
        const QStringList before = d.rows();
        e->btnDelQuest_Click();
        EXPECT_EQ(d.rows(), before) << c.name;
        d.prompts.answer_yes(true);
        e->btnDelQuest_Click();
        const Box ask = yes_no("Roro Zorvik видалення питання",
                               QStringLiteral("Видалити питання № %1").arg(page_text(question)));
        EXPECT_EQ(d.prompts.take(), (QList<Box>{ask, ask})) << c.name;
        EXPECT_EQ(d.rows(), c.left) << c.name;
        EXPECT_EQ(items(e->lstBilets), c.tickets) << c.name;
        EXPECT_EQ(items(e->lstQuests), c.quests) << c.name;
        EXPECT_EQ(e->cur_bilet, c.cur) << c.name;
        e->close();
    }
}

TEST(ManualTickets, RemoveAllQuestionsActsOnTheCurrentTicket)
{
    Desk d({1, 2}, {{1, 1}, {2, 1}, {2, 2}, {3, 2}});
    BiletsManual* e = d.editor();
    e->lstBilets->setCurrentRow(1);                              // ticket 2 becomes current
    // With the Clear flag, the current row moves to 2 while the selection empties; cur_bilet stays
    // 2 because an emptied selection changes nothing.
    e->lstBilets->setCurrentRow(2, QItemSelectionModel::Clear);  // the highlight leaves it
    ASSERT_TRUE(highlighted_rows(e->lstBilets).isEmpty());
    ASSERT_EQ(e->cur_bilet, 2);
    d.prompts.answer_yes(false);
    e->btnDelAllQuests_Click();
    EXPECT_EQ(d.rows(), (QStringList{"1:1", "2:1", "2:2", "3:2"}));
    d.prompts.answer_yes(true);
    e->btnDelAllQuests_Click();
    const Box ask = yes_no("Roro Zorvik видалення питань",
                           "Видалення усіх питань в білеті - приведе до видалення білета № 2");
    EXPECT_EQ(d.prompts.take(), (QList<Box>{ask, ask}));
    // Every row of ticket 2 goes, and with them the ticket.
    EXPECT_EQ(d.rows(), (QStringList{"1:1", "3:2"}));
    EXPECT_EQ(items(e->lstBilets), (QStringList{"билет № 1", "билет № 3"}));
    EXPECT_EQ(e->cur_bilet, 1);
    e->close();

    Desk empty({1});
    e = empty.editor();
    // With no current ticket there is nothing to remove, and the box says so without asking.
    e->btnDelAllQuests_Click();
    EXPECT_EQ(empty.prompts.take(), QList<Box>{warning(kTitle, "Нічого видаляти. Все пусто...")});
    e->close();
}

TEST(ManualTickets, DeletingTickets)
{
    Desk d({1, 2}, {{1, 1}, {2, 2}, {3, 1}});
    // A discipline-2 ticket with the same number 1, which must survive both deletions.
    d.add_row(1, 1, 2);
    BiletsManual* e = d.editor();
    // With nothing highlighted, deleting a single ticket only warns.
    e->lstBilets->clearSelection();
    e->btnDelBilet_Click();
    EXPECT_EQ(d.prompts.take(), QList<Box>{warning(kTitle, "Для видалення білету -  спочатку його треба обрати...")});
    e->lstBilets->setCurrentRow(1);
    d.prompts.answer_yes(true);
    e->btnDelBilet_Click();
    EXPECT_EQ(d.prompts.take(), QList<Box>{yes_no(kTitle, "Видалити білет № 2")});
    EXPECT_EQ(d.rows(), (QStringList{"1:1", "3:1"}));
    EXPECT_EQ(items(e->lstBilets), (QStringList{"билет № 1", "билет № 3"}));
    // After deleting ticket 2, the first ticket becomes current.
    EXPECT_EQ(e->cur_bilet, 1);

    d.prompts.answer_yes(true);
    e->btnDelAllBilets_Click();
    EXPECT_EQ(d.prompts.take(), QList<Box>{yes_no(kTitle, "Видалити усі білети ?")});
    EXPECT_TRUE(d.rows().isEmpty());
    EXPECT_TRUE(items(e->lstBilets).isEmpty());
    EXPECT_TRUE(items(e->lstQuests).isEmpty());
    EXPECT_EQ(e->cur_bilet, -1);
    // The other discipline's ticket stays.
    EXPECT_EQ(query_column(d.path, "select count(*) from bilets").first().toInt(), 1);

    const Box nothing = warning(kTitle, "Нічого видаляти. Список білетів порожній...");
    // Once the list is empty, both delete buttons give the same box.
    e->btnDelBilet_Click();
    e->btnDelAllBilets_Click();
    EXPECT_EQ(d.prompts.take(), (QList<Box>{nothing, nothing}));
    e->close();
}

TEST(ManualTickets, FailuresAndWhereTheyAreTold)
{
    Desk d({1, 2}, {{1, 1}, {1, 2}});
    BiletsManual* e = d.editor();
    e->lstQuests->setCurrentRow(0);
    // With the table renamed, every statement on bilets fails with "no such table: bilets".
    exec_sql(d.path, "alter table bilets rename to bilets_gone");

    const QString error = QStringLiteral("no such table: bilets");
    // Question removal: standard output only.
    testing::internal::CaptureStdout();
    d.prompts.answer_yes(true);
    e->btnDelQuest_Click();
    d.prompts.answer_yes(true);
    e->btnDelAllQuests_Click();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(QString::fromStdString(out), "error while deleting " + error + "\nerror while deleting " + error + "\n");
    EXPECT_EQ(d.prompts.take(),
              (QList<Box>{yes_no("Roro Zorvik видалення питання", "Видалити питання № 1"),
                          yes_no("Roro Zorvik видалення питань",
                                 "Видалення усіх питань в білеті - приведе до видалення білета № 1")}));

    // Ticket deletion: a box with the lead text.
    d.prompts.answer_yes(true);
    e->btnDelBilet_Click();
    // The confirmation box comes first, so only the last box is the error.
    EXPECT_EQ(d.prompts.take().last(), warning(kTitle, "Помилка при видаленні...\n" + error));
    // Adding: a box with the error text alone.
    e->add_question(2);
    EXPECT_EQ(d.prompts.take(), QList<Box>{warning(kTitle, error)});
    // Reloading: the error text, and empty lists.
    e->fill();
    EXPECT_EQ(d.prompts.take(), (QList<Box>{warning(kTitle, error)}));
    EXPECT_TRUE(e->bilets.isEmpty());
    EXPECT_EQ(e->cur_bilet, -1);
    e->close();
}

TEST(ManualTickets, CloseBoxHandsNothingBack)
{
    Desk d({1, 2}, {{1, 1}});
    BiletsManual* e = d.editor();
    e->btnAddQuest_Click();
    QPointer<Question_Choice> qc = open_windows<Question_Choice>().first();
    // A row is selected and its number copied, but closing through the title bar must not add it.
    qc->lstQuests->setCurrentRow(1);
    qc->close();  // the title bar's close box
    EXPECT_TRUE(closed(qc));
    EXPECT_EQ(d.rows(), QStringList{"1:1"});
    EXPECT_TRUE(d.prompts.take().isEmpty());
    QPointer<BiletsManual> ep = e;
    e->close();
    EXPECT_TRUE(closed(ep));
}

// The question chooser by mouse and by keyboard: a double click chooses
// its row; the first Down selects the first row and Enter chooses it.
TEST(ManualTickets, TheChooserChoosesByDoubleClickAndByKeys)
{
    for (const bool by_keys : {false, true}) {
        SCOPED_TRACE(by_keys ? "keys" : "double click");
        Desk d({1, 2}, {{1, 1}});
        BiletsManual* e = d.editor();
        e->btnAddQuest_Click();
        QPointer<Question_Choice> qc = open_windows<Question_Choice>().first();
        ASSERT_TRUE(qc);
        if (by_keys) {
            // Down in the text field selects row 0 and copies "1"; Down in the list then moves to
            // row 1 and copies "2"; Return chooses it.
            QTest::keyClick(qc->txtNumber, Qt::Key_Down);
            EXPECT_EQ(qc->lstQuests->currentRow(), 0);
            EXPECT_EQ(qc->txtNumber->text(), "1");
            QTest::keyClick(qc->lstQuests, Qt::Key_Down);
            EXPECT_EQ(qc->txtNumber->text(), "2");
            QTest::keyClick(qc->lstQuests, Qt::Key_Return);
        } else {
            // Row 1 is question 2, the same choice the keys make.
            qc->quest_dbl_click(qc->lstQuests->item(1));
        }
        EXPECT_TRUE(closed(qc));
        EXPECT_EQ(d.rows(), (QStringList{"1:1", "1:2"}));
        EXPECT_TRUE(d.prompts.take().isEmpty());
        e->close();
    }
}

TEST(TicketBookLogic, IndexAndChecks)
{
    // Gives the first matching position: in {3, 5, 5}, 5 is at 1. An empty list gives nullopt.
    EXPECT_EQ(ticket_index(ints({3, 5, 5}), I(5)), 1);
    EXPECT_EQ(ticket_index({}, I(5)), std::nullopt);
    // Text values are matched as well.
    EXPECT_EQ(ticket_index({I(5), SqlValue::text(QStringLiteral("x"))}, SqlValue::text(QStringLiteral("x"))), 1);
    const struct {
        qint64 cur;
        QList<qint64> tickets;
        bool none;
    } cases[] = {
        {-1, {}, true},
        {-1, {-1, 2}, false},
        {2, {2}, false},
        {4, {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(no_current_ticket(I(c.cur), ints_of(c.tickets)), c.none) << c.cur;
    // The typed text is trimmed and its sign is kept: " -2 " gives -2, which is among the choices.
    EXPECT_EQ(check_choice(" -2 ", {-2}).number, -2);
    // "+3" is accepted because 3 is not among tickets 1 and 2; "2" is refused because it is.
    EXPECT_TRUE(check_new_ticket("+3", "4", ints({1, 2})).ok());
    EXPECT_FALSE(check_new_ticket("2", "4", ints({1, 2})).ok());
}

// Values a script may store where the program writes integers, one storage
// class per row, followed through generation, the manual editor, the
// readiness check and the grade. Numbers are kept as stored and compared as
// numbers; a text or a NULL is not a number anywhere.
TEST(StoredValues, KeptAsStoredAndComparedAsNumbers)
{
    // Each case stores value as a ticket and question number, duration as the test's length, and
    // low_bound as the lower end of one grading rule. starts, runs and grades are the expected
    // results.
    const struct {
        const char* cls;
        const char* value;  // a ticket number and a question number
        const char* duration;
        const char* low_bound;  // of the one rule, up to 100 %
        const char* shown;      // the value as the editor lists it
        bool starts;            // the readiness check passes
        qint64 runs;            // seconds the test then runs
        bool grades;            // 3 right of 5 (60 %) falls under the rule
    } cases[] = {
        {"integer", "7", "90", "60", "7", true, 90, true},
        {"real", "2.5", "90.5", "59.5", "2.5", true, 91, true},
        {"text", "'abc'", "'abc'", "'abc'", "abc", false, 1200, false},
        {"null", "NULL", "NULL", "NULL", "", false, 1200, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cls);
        // A bank with no questions; each step below adds its own rows.
        Desk d(QList<qint64>{});
        const QString value = QString::fromLatin1(c.value);
        // NULL skips the two steps that need a non-NULL number.
        const bool is_null = value == QLatin1String("NULL");

        // Generation copies questions_numbers.uid (never NULL there) as read.
        if (!is_null) {
            exec_sql(d.path, QStringLiteral("insert into questions_numbers values (%1, 1)").arg(value));
            // Generation with "5" returns nullopt on success and makes ticket 1 holding the one
            // question, with its storage type and value unchanged as typeof and quote show.
            ASSERT_EQ(generate_tickets(d.path, 1, QStringLiteral("5"), nullptr), std::nullopt);
            EXPECT_EQ(query_column(d.path,
                                   QStringLiteral("select typeof(num_quest) || ' ' || quote(num_quest) "
                                                  "|| ' ' || number from bilets")),
                      QList<QVariant>{QString::fromLatin1(c.cls) + u' ' + value + QStringLiteral(" 1")});
            exec_sql(d.path, QStringLiteral("delete from bilets"));
        }

        // The manual editor lists a ticket of that number (bilets.number is
        // never NULL) and its question, and deletes it as stored.
        if (!is_null) {
            // Number and question both take the value under discipline 1.
            exec_sql(d.path, QStringLiteral("insert into bilets values (%1, 1, %1)").arg(value));
            BiletsManual* e = d.editor();
            const QString shown = QString::fromUtf8(c.shown);
            EXPECT_EQ(items(e->lstBilets), QStringList{QStringLiteral("билет № ") + shown});
            EXPECT_EQ(items(e->lstQuests), QStringList{QStringLiteral("питання № ") + shown});
            d.prompts.answer_yes(true);
            e->btnDelBilet_Click();
            // Shown as page_text gives it: "2.5" for the real, abc without quotes for the text.
            EXPECT_EQ(d.prompts.take(), QList<Box>{yes_no(kTitle, QStringLiteral("Видалити білет № ") + shown)});
            // Zero rows left means the delete matched the value as stored.
            EXPECT_EQ(query_column(d.path, QStringLiteral("select count(*) from bilets")), QList<QVariant>{0LL});
            EXPECT_TRUE(e->bilets.isEmpty());
            e->close();
        }

        // The readiness check and the time the test runs.
        exec_sql(d.path,
                 QStringLiteral("delete from duration; insert into duration values (1, %1)")
                     .arg(QString::fromLatin1(c.duration)));
        const std::optional<SqlValue> stored = trial::read_duration(d.path, 1);
        ASSERT_TRUE(stored.has_value());
        const std::optional<double> duration = trial::duration_seconds(*stored);
        EXPECT_EQ(trial::readiness(duration, true).first, c.starts);
        // 90 runs 90 seconds and 90.5 runs 91; a text or NULL duration is not a number, so the
        // test runs 1200 seconds.
        EXPECT_EQ(trial::seconds_for_solving(duration), c.runs);

        // The grade of 60 % under a rule from the bound to 100.
        exec_sql(d.path,
                 QStringLiteral("delete from evaluations; insert into evaluations values (1, 'склав', %1, 100, 1)")
                     .arg(QString::fromLatin1(c.low_bound)));
        // Replies 1,1,1,1,1 against answers 1,1,1,2,2 give 3 right of 5, so 60 %.
        const QList<qint64> replies{1, 1, 1, 1, 1};
        const QList<SqlValue> bingos = ints({1, 1, 1, 2, 2});
        const trial::Grade g = trial::grade(replies, bingos, trial::read_evaluations(d.path, 1));
        EXPECT_EQ(g.percent, 60);
        // The rule applies when 60 reaches its lower bound, as 60 and 59.5 do; a text or NULL
        // bound matches no rule, so the no-criteria text is given.
        EXPECT_EQ(g.grade_text,
                  c.grades ? QStringLiteral("склав") : QStringLiteral("немає критеріїв оцінки. не оцінюється"));
    }
}
