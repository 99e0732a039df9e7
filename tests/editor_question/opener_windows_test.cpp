// Windows built on a fake opener instead of the main window: what they ask
// of the editor is exactly what the opener records.
#include "editor/bingo_dialog.h"
#include "editor/select_questions.h"
#include "support/fake_opener.h"
#include "support/fixtures.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>

using namespace zorvik;
using namespace zorvik::test;

TEST(OpenerWindows, ChoosingAQuestionMovesTheOpenerOnlyWithinItsOwnList)
{
    UseRecordingViews views;
    ScriptedPrompts prompts;
    BankDir dir;
    // The bank lists four questions; the editor still knows only three (the
    // fourth was added behind its back).
    FakeOpener opener(dir.bank_with({2, 5, 7, 9}), {2, 5, 7});
    const struct {
        int row;
        int index;
        QStringList calls;
    } cases[] = {
        {1, 1, {"draw 5"}}, {2, 2, {"draw 7"}}, {3, 2, {}},  // not in the editor's list: the editor stays where it was
    };
    for (const auto& c : cases) {
        opener.calls.clear();
        QPointer<SelectQuestions> s = new SelectQuestions(&opener, 1);
        EXPECT_EQ(s->parentWidget(), &opener);
        s->lstQuestions->setCurrentRow(c.row);
        s->btnSelect_Click();
        EXPECT_TRUE(closed(s)) << c.row;
        EXPECT_EQ(opener.cur_quest, c.index) << c.row;
        EXPECT_EQ(opener.calls, c.calls) << c.row;
    }
    EXPECT_TRUE(prompts.take().isEmpty());
}

TEST(OpenerWindows, TheAnswerDialogStartsFromTheOpenersAnswerAndHandsItBack)
{
    ScriptedPrompts prompts;
    FakeOpener opener;
    opener.main_bingo = SqlValue::text(QStringLiteral("b"));
    const struct {
        const char* typed;
        QStringList calls;
        QList<Box> boxes;
    } cases[] = {
        {" 3 ", {"bingo 3"}, {}},
        {"x", {}, {{"information", "Roro zorvik", "вірна відповідь повинна бути числом...\n"}}},
    };
    for (const auto& c : cases) {
        opener.calls.clear();
        QPointer<Bingo_Dialog> d = new Bingo_Dialog(&opener);
        EXPECT_EQ(d->lblBingo->text(), QStringLiteral("Вірна відповідь b"));
        EXPECT_EQ(d->txtBingo->text(), QStringLiteral("b"));
        d->txtBingo->setText(QString::fromUtf8(c.typed));
        d->btnOk_Click();
        EXPECT_EQ(opener.calls, c.calls) << c.typed;
        EXPECT_EQ(prompts.take(), c.boxes) << c.typed;
        if (d)
            d->btnCancel_Click();
        EXPECT_TRUE(closed(d));
    }
}
