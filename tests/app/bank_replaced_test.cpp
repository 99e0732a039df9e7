// Another program replaces or removes the open bank (zorvik new --replace
// onto it, a copy from a colleague): the editor's next write notices before
// it writes, says so and shows what the path holds now; nothing is written.
#include "app/make_question.h"
#include "console/script_executor.h"
#include "editor/bingo_dialog.h"
#include "editor/new_or_edit_variant.h"
#include "editor/question_picture.h"
#include "editor/question_text.h"
#include "interchange/import_window.h"
#include "support/fixtures.h"
#include "tickets/bilets_auto_creator.h"
#include "tickets/bilets_manual.h"
#include "tickets/cover_pics.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdio>
#include <tuple>

using namespace zorvik;
using namespace zorvik::test;

namespace {

const QString base = QStringLiteral("Roro Zorvik - Редактор питань (Схема 1)");

QByteArray bytes_of(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The editor with a bank of questions 1 and 2 (and what `sql` adds) open.
struct Editor {
    explicit Editor(const QString& sql = {})
    {
        if (!sql.isEmpty())
            exec_sql(bank, sql);
        open_in(w, prompts, bank);
    }
    std::tuple<ScriptedPrompts&, BankDir&, const QString&, Make_Question&> parts() { return {prompts, dir, bank, w}; }
    ScriptedPrompts prompts;
    UseRecordingViews views;
    BankDir dir;
    const QString bank = dir.bank_with({1, 2});
    Make_Question w;
};

// A new bank holding question 7 (and what `sql` adds) moved over the open
// one, as every writer of ours does it; the bytes it has then.
QByteArray replace_bank(const BankDir& dir, const QString& bank, const QString& sql = {})
{
    const QString other = dir.bank_with({7}, QStringLiteral("other.sqlite3"));
    if (!sql.isEmpty())
        exec_sql(other, sql);
    EXPECT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(bank).constData()), 0);
    return bytes_of(bank);
}

// What the editor says when it finds its bank replaced.
QList<Box> told_replaced(const QString& bank)
{
    return {{QStringLiteral("warning"), base,
             QStringLiteral("Файл БД замінила або видалила інша програма:\n") + bank
                 + QStringLiteral("\nНічого не записано. Файл, що зараз має цю назву, буде прочитано заново.")}};
}

// What it says when the file replaced is no bank at all: it lets it go.
QList<Box> told_let_go(const QString& bank)
{
    return told_replaced(bank)
        + QList<Box>{
            {QStringLiteral("warning"), base, QStringLiteral("БД закрито: за цією назвою більше немає БД питань.\n")}};
}

}  // namespace

TEST(BankReplaced, NoWriteReachesAFileTheTeacherNeverOpened)
{
    const struct {
        const char* name;
        std::function<void(Make_Question&)> write;
    } writes[] = {
        {"correct answer", [](Make_Question& w) { w.setBingo(2); }},
        {"new question", [](Make_Question& w) { w.new_question(9); }},
        {"new variant", [](Make_Question& w) { w.new_variant(1, QStringLiteral("1"), QStringLiteral("так\n")); }},
        {"delete question", [](Make_Question& w) { w.menu_delete_question_click(); }},
        {"a window's own write",
         [](Make_Question& w) {
             bool ran = false;
             EXPECT_FALSE(w.write_from(&w, [&] { ran = true; }));
             EXPECT_FALSE(ran);
         }},
    };
    for (const auto& c : writes) {
        SCOPED_TRACE(c.name);
        Editor e;
        auto [prompts, dir, bank, w] = e.parts();
        ASSERT_EQ(w.quest_nums, (QList<qint64>{1, 2}));

        const QByteArray replaced = replace_bank(dir, bank);

        c.write(w);
        EXPECT_EQ(prompts.take(), told_replaced(bank));
        EXPECT_EQ(bytes_of(bank), replaced);
        EXPECT_EQ(w.dbfile, bank);
        EXPECT_EQ(w.quest_nums, QList<qint64>{7});
        EXPECT_EQ(w.windowTitle(), base + QStringLiteral(" питання № 7"));

        // The file read anew is the one written from now on.
        w.setBingo(1);
        EXPECT_TRUE(prompts.take().isEmpty());
        EXPECT_EQ(query_column(bank, QStringLiteral("select bingo from main_bingo where id = 7")), QList<QVariant>{1});
    }
}

TEST(BankReplaced, ABankRemovedUnderTheEditorIsLetGo)
{
    Editor e;
    auto [prompts, dir, bank, w] = e.parts();
    ASSERT_TRUE(QFile::remove(bank));

    w.new_question(3);
    EXPECT_EQ(prompts.take(), told_let_go(bank));
    EXPECT_FALSE(QFile::exists(bank));
    EXPECT_EQ(w.dbfile, QString());
    EXPECT_TRUE(w.quest_nums.isEmpty());
    EXPECT_EQ(w.windowTitle(), base);
    // Every command now asks for a bank, as at start.
    w.menu_next_click();
    const QList<Box> not_open{{QStringLiteral("warning"), base, QStringLiteral("БД не відкрита...")}};
    EXPECT_EQ(prompts.take(), not_open);
}

namespace {

// What a window tells on every try after the first once its bank was replaced.
QList<Box> told_window_is_stale(const QWidget* window, const QString& bank)
{
    return {{QStringLiteral("warning"), window->windowTitle(),
             QStringLiteral("Нічого не записано: це вікно відкрито для БД, яку вже замінив інший файл.\n") + bank
                 + QStringLiteral("\nЗакрийте вікно й відкрийте його знову для БД, що відкрита зараз.")}};
}

}  // namespace

TEST(BankReplaced, TheEditorsOtherWindowsCheckBeforeTheyWrite)
{
    // Each window is opened on the bank, the bank is replaced, and the
    // window's write is tried: refused, told under the editor's title. The
    // manual ticket lists then go (they hold nothing typed); the others stay
    // with what was entered and refuse every later try as well.
    const struct {
        const char* name;
        std::function<QWidget*(Make_Question&, BankDir&)> open;
        std::function<void(QWidget*, ScriptedPrompts&)> write;
        bool closes = false;
    } windows[] = {
        {"manual tickets", [](Make_Question& w, BankDir&) -> QWidget* { return new BiletsManual(&w, 1); },
         [](QWidget* x, ScriptedPrompts& p) {
             p.answer_yes(true);
             static_cast<BiletsManual*>(x)->btnDelAllBilets_Click();
         },
         true},
        {"automatic tickets",
         [](Make_Question& w, BankDir&) -> QWidget* { return new Bilets_Auto_Creator(&w, w.dbfile); },
         [](QWidget* x, ScriptedPrompts&) {
             auto* c = static_cast<Bilets_Auto_Creator*>(x);
             c->txtCount->setText(QStringLiteral("1"));
             c->btnOk_Click();
         }},
        {"cover pictures", [](Make_Question& w, BankDir&) -> QWidget* { return new CoverPics(w.dbfile, &w); },
         [](QWidget* x, ScriptedPrompts&) { static_cast<CoverPics*>(x)->btnStandard_Click(); }},
        {"console", [](Make_Question& w, BankDir&) -> QWidget* { return new Script_Executor(&w, w.dbfile); },
         [](QWidget* x, ScriptedPrompts&) {
             auto* c = static_cast<Script_Executor*>(x);
             c->editor->setPlainText(QStringLiteral("delete from bilets;"));
             c->btnRun_Click();
             EXPECT_FALSE(c->running());
         }},
        {"import",
         [](Make_Question& w, BankDir& dir) -> QWidget* {
             auto* iw = new Import_Window(&w, dir.write_file(QStringLiteral("q.gift"), "Q1{=a ~b}\n"));
             EXPECT_TRUE(wait_for([&] { return iw->idle(); }));
             return iw;
         },
         [](QWidget* x, ScriptedPrompts&) { static_cast<Import_Window*>(x)->btnImport_Click(); }},
    };
    for (const auto& c : windows) {
        SCOPED_TRACE(c.name);
        Editor e(QStringLiteral("insert into bilets values (1, 1, 1);"));
        auto [prompts, dir, bank, w] = e.parts();
        QPointer<QWidget> window = c.open(w, dir);
        ASSERT_TRUE(window);
        prompts.take();

        const QByteArray replaced = replace_bank(dir, bank, QStringLiteral("insert into bilets values (5, 1, 7);"));

        c.write(window, prompts);
        QList<Box> boxes = prompts.take();
        // The manual list asked its question before the check.
        if (!boxes.isEmpty() && boxes.first().kind == QStringLiteral("yes_no"))
            boxes.removeFirst();
        EXPECT_EQ(boxes, told_replaced(bank));
        EXPECT_EQ(bytes_of(bank), replaced);
        EXPECT_EQ(w.quest_nums, QList<qint64>{7});
        settle();
        if (c.closes) {
            EXPECT_TRUE(window.isNull());
            continue;
        }
        ASSERT_FALSE(window.isNull());
        EXPECT_TRUE(window->isVisible());
        // A second try, now that the editor has read the new file, is
        // refused too: the window still belongs to the file before.
        c.write(window, prompts);
        boxes = prompts.take();
        if (!boxes.isEmpty() && boxes.first().kind == QStringLiteral("yes_no"))
            boxes.removeFirst();
        EXPECT_EQ(boxes, told_window_is_stale(window, bank));
        EXPECT_EQ(bytes_of(bank), replaced);
        ASSERT_FALSE(window.isNull());
        EXPECT_TRUE(window->isVisible());
        window->close();
        settle();
    }
}

TEST(BankReplaced, AWindowOnABankTheEditorLetGoWritesNothing)
{
    Editor e;
    auto [prompts, dir, bank, w] = e.parts();
    auto* c = new Bilets_Auto_Creator(&w, w.dbfile);
    QPointer<Bilets_Auto_Creator> cp(c);
    ASSERT_TRUE(QFile::remove(bank));
    c->txtCount->setText(QStringLiteral("1"));
    c->btnOk_Click();
    EXPECT_EQ(prompts.take(), told_let_go(bank));
    EXPECT_EQ(w.dbfile, QString());

    // A second try finds no bank open in the editor at all.
    c->btnOk_Click();
    EXPECT_EQ(prompts.take(),
              (QList<Box>{{QStringLiteral("warning"), c->windowTitle(),
                           QStringLiteral("Нічого не записано: БД питань, для якої відкрито це вікно, вже закрита в "
                                          "редакторі.\n")
                               + bank}}));
    EXPECT_FALSE(QFile::exists(bank));
    c->close();
}

// A window opened on one file never writes into the file that replaced it:
// the first try is refused as the file changed, every later one because the
// window belongs to the file before.
TEST(BankReplaced, AnEditorWindowLeftOpenKeepsRefusing)
{
    const struct {
        const char* name;
        std::function<QWidget*(Make_Question&)> open;
        std::function<void(QWidget*)> write;
        bool closes = false;
    } windows[] = {
        {"question text", [](Make_Question& w) -> QWidget* { return new QuestionText(&w, 1); },
         [](QWidget* x) {
             auto* t = static_cast<QuestionText*>(x);
             t->txtQuestion->setPlainText(QStringLiteral("текст питання 1"));
             t->btnSave_Click();
         }},
        {"question picture", [](Make_Question& w) -> QWidget* { return new QuestionPicture(&w, 1); },
         [](QWidget* x) {
             auto* p = static_cast<QuestionPicture*>(x);
             p->main_pic = QStringLiteral("<img src=\"data:image/png;base64,AAAA\">");
             p->btnSave_Click();
         }},
        {"correct answer", [](Make_Question& w) -> QWidget* { return new Bingo_Dialog(&w); },
         [](QWidget* x) {
             auto* b = static_cast<Bingo_Dialog*>(x);
             b->txtBingo->setText(QStringLiteral("2"));
             b->btnOk_Click();
         },
         true},
        {"new variant", [](Make_Question& w) -> QWidget* { return new NewOrEditVariant(&w, 1, 0, std::nullopt); },
         [](QWidget* x) {
             auto* v = static_cast<NewOrEditVariant*>(x);
             v->txtNumber->setText(QStringLiteral("1"));
             v->txtVariant->setPlainText(QStringLiteral("так"));
             v->btnOk_Click();
         },
         true},
        {"console", [](Make_Question& w) -> QWidget* { return new Script_Executor(&w, w.dbfile); },
         [](QWidget* x) {
             auto* c = static_cast<Script_Executor*>(x);
             c->editor->setPlainText(QStringLiteral("insert into questions_numbers values (19, 1);"));
             c->btnRun_Click();
             EXPECT_TRUE(wait_for([&] { return !c->running(); }));
         }},
    };
    for (const auto& c : windows) {
        SCOPED_TRACE(c.name);
        Editor e;
        auto [prompts, dir, bank, w] = e.parts();
        QPointer<QWidget> window = c.open(w);
        ASSERT_TRUE(window);
        prompts.take();
        const QByteArray replaced = replace_bank(dir, bank);

        c.write(window);
        EXPECT_EQ(prompts.take(), told_replaced(bank));
        settle();
        EXPECT_EQ(bytes_of(bank), replaced);
        // The answer and variant windows close after the refusal; the others
        // stay with what was typed and keep refusing.
        if (c.closes) {
            EXPECT_TRUE(window.isNull());
            continue;
        }
        ASSERT_FALSE(window.isNull());
        c.write(window);
        EXPECT_EQ(prompts.take(), told_window_is_stale(window, bank));
        EXPECT_EQ(bytes_of(bank), replaced);
        ASSERT_FALSE(window.isNull());
        window->close();
        settle();
    }
}
