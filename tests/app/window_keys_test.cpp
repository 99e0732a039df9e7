// Enter and Escape in the windows as a teacher presses them: real key
// events on real windows, and the close box as the window system asks for it.
// The same tests run again in a real X server with a window manager
// (real_display_test.cpp).
#include "app/make_question.h"
#include "editor/new_db_form.h"
#include "editor/new_or_edit_variant.h"
#include "editor/question_text.h"
#include "support/fixtures.h"
#include "tickets/bilets_manual.h"
#include "tickets/new_bilet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <QProcess>
#include <QStandardPaths>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// The question-text window's title, as it appears in the save prompt that window raises.
const QString text_title = QStringLiteral("Roro Zorvik - Редагування головного питання");

// An opened bank that holds question 1 with the text "було\n". Members are built in declaration
// order, so dir exists before path is made from it, and prompts exists before mq opens the bank.
struct Desk {
    UseRecordingViews views;
    ScriptedPrompts prompts;
    BankDir dir;
    QString path;
    Make_Question mq;

    Desk() : path(dir.bank_with({1}))
    {
        exec_sql(path, QStringLiteral("insert into main_question values (1, 'було\n')"));
        prompts.answer_file(path);
        // Opening goes through the scripted file answer queued just above.
        mq.menu_open_click();
        prompts.take();
    }

    QStringList question_rows() const
    {
        QStringList out;
        // Reads straight from the bank file, so it shows only what was actually stored.
        for (const QVariant& v : query_column(path, QStringLiteral("select question_text from main_question")))
            out << v.toString();
        return out;
    }

    QStringList variant_rows() const
    {
        QStringList out;
        for (const QVariant& v : query_column(
                 path,
                 QStringLiteral("select number || '|' || coalesce(variant, 'NULL') from main_variants order by rowid")))
            out << v.toString();
        return out;
    }
};

void press(QWidget* w, Qt::Key key)
{
    // Focus first, as a user's press would land, then the key; processEvents lets a close that the
    // key starts finish.
    w->setFocus();
    QTest::keyClick(w, key);
    QCoreApplication::processEvents();
}

Box save_question(const QString& title)
{
    // The save prompt that a window with unsaved text raises, identified by kind, title and text.
    return {QStringLiteral("save_changes"), title, QStringLiteral("Зберегти зміни?")};
}

}  // namespace

TEST(WindowKeys, EnterMovesThroughTheFieldsAndOnlyTheLastFieldOrTheMainButtonConfirms)
{
    // The variant dialog: the number line, then the text.
    Desk d;
    auto* v = new NewOrEditVariant(&d.mq, 1, NewOrEditVariant::NewMode, std::nullopt);
    // Goes null once the dialog is deleted, which is how the checks below tell that it closed.
    QPointer<NewOrEditVariant> vp(v);
    v->txtNumber->setText(QStringLiteral("5"));
    press(v->txtNumber, Qt::Key_Return);
    EXPECT_FALSE(closed(vp)) << "Enter in the number stored half a variant";
    EXPECT_TRUE(d.variant_rows().isEmpty());
    // Enter in the number line only moves focus on to the text.
    EXPECT_EQ(v->focusWidget(), v->txtVariant);
    // In the text Enter is a line break.
    QTest::keyClicks(v->txtVariant, QStringLiteral("yes"));
    // Sent without press() so focus stays in the text field.
    QTest::keyClick(v->txtVariant, Qt::Key_Return);
    EXPECT_FALSE(closed(vp));
    EXPECT_EQ(v->txtVariant->toPlainText(), QStringLiteral("yes\n"));
    // Enter on the other button presses that one.
    press(v->btnCancel, Qt::Key_Return);
    EXPECT_TRUE(closed(vp));
    EXPECT_TRUE(d.variant_rows().isEmpty());

    v = new NewOrEditVariant(&d.mq, 1, NewOrEditVariant::NewMode, std::nullopt);
    vp = v;
    v->txtNumber->setText(QStringLiteral("5"));
    v->txtVariant->setPlainText(QStringLiteral("так"));
    // The keypad Enter confirms just as Return does.
    press(v->btnOk, Qt::Key_Enter);
    EXPECT_TRUE(closed(vp));
    // The stored text ends in "\n" although "так" was typed without one.
    EXPECT_EQ(d.variant_rows(), QStringList{QStringLiteral("5|так\n")});
    EXPECT_EQ(d.prompts.take(), QList<Box>{});
}

TEST(WindowKeys, EnterInTheFormsOfANewBankAndANewTicket)
{
    Desk d;
    auto* f = new New_DB_Form(&d.mq);
    QPointer<New_DB_Form> fp(f);
    // Each line leads to the next; the duration leads to the first rule.
    const struct {
        QLineEdit* from;
        QLineEdit* to;
    } steps[] = {
        {f->entCode, f->entName},
        {f->entName, f->entDescription},
        {f->entDescription, f->entDuration},
        {f->entDuration, f->passFailEntries.first()[0]},
        {f->passFailEntries.first()[0], f->passFailEntries.first()[1]},
        {f->passFailEntries.first()[2], f->passFailEntries[1][0]},
    };
    for (const auto& s : steps) {
        press(s.from, Qt::Key_Return);
        EXPECT_EQ(f->focusWidget(), s.to) << s.from->text().toStdString();
        EXPECT_FALSE(closed(fp));
    }
    EXPECT_TRUE(d.prompts.take().isEmpty());
    // The last rule line of the shown tab confirms: "Створити" checks the form.
    press(f->passFailEntries.last()[2], Qt::Key_Return);
    const QList<Box> boxes = d.prompts.take();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first().kind, QStringLiteral("information"));
    EXPECT_EQ(boxes.first().title, QStringLiteral("Roro zorvik"));
    EXPECT_FALSE(closed(fp));
    f->close();

    // The new ticket has one line: Enter in it confirms.
    auto* e = new BiletsManual(&d.mq, 1);
    auto* t = new New_Bilet(e, d.path, 1);
    QPointer<New_Bilet> tp(t);
    t->txtNumber->setText(QStringLiteral("3"));
    press(t->txtNumber, Qt::Key_Return);
    // The only line confirms, but a ticket with no question is refused with a warning, and the
    // dialog stays open.
    EXPECT_EQ(d.prompts.take(),
              QList<Box>({{QStringLiteral("warning"), QStringLiteral("Roro Zorvik... Новий білет."),
                           QStringLiteral("Білет не може існувати без питань. Потрібно задати "
                                          "перше питання...\n")}}));
    EXPECT_FALSE(closed(tp));
    t->close();
    e->close();
}

TEST(WindowKeys, EscapeAndTheCloseBoxAskBeforeTypedTextIsLost)
{
    using A = Prompts::SaveAnswer;
    const struct {
        const char* name;
        bool edit;
        bool by_close_box;
        std::optional<A> answer;  // none: closes without asking
        bool closes;
        QString stored;
    } cases[] = {
        {"Escape, nothing typed", false, false, std::nullopt, true, QStringLiteral("було\n")},
        {"close box, nothing typed", false, true, std::nullopt, true, QStringLiteral("було\n")},
        {"Escape, Скасувати", true, false, A::Cancel, false, QStringLiteral("було\n")},
        {"Escape, Ні", true, false, A::Discard, true, QStringLiteral("було\n")},
        {"Escape, Так", true, false, A::Save, true, QStringLiteral("нове\n")},
        {"close box, Скасувати", true, true, A::Cancel, false, QStringLiteral("було\n")},
        {"close box, Ні", true, true, A::Discard, true, QStringLiteral("було\n")},
        {"close box, Так", true, true, A::Save, true, QStringLiteral("нове\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.by_close_box && !can_press_close_box())
            continue;  // run again under a window manager by real_display_test.cpp
        Desk d;
        d.mq.btnMainQ_Click();
        const auto windows = open_windows<QuestionText>();
        ASSERT_EQ(windows.size(), 1);
        QPointer<QuestionText> t = windows.first();
        // Without this the window has nothing unsaved and must close without a prompt.
        if (c.edit)
            t->txtQuestion->setPlainText(QStringLiteral("нове"));
        if (c.answer)
            d.prompts.answer_save(*c.answer);
        if (c.by_close_box)
            close_box(t);
        else
            press(t->txtQuestion, Qt::Key_Escape);
        QCoreApplication::processEvents();
        // The save prompt appears exactly in the cases that typed text.
        EXPECT_EQ(d.prompts.take(), c.answer ? QList<Box>{save_question(text_title)} : QList<Box>{});
        EXPECT_EQ(closed(t), c.closes);
        // Only Save changes the stored question, to "нове\n"; Cancel and Discard leave "було\n".
        EXPECT_EQ(d.question_rows(), QStringList{c.stored});
        if (t) {
            // After Cancel the window is still open and still holds what was typed.
            EXPECT_EQ(t->txtQuestion->toPlainText(), QStringLiteral("нове")) << "the typed text stays";
            t->btnCancel_Click();
        }
    }
}
