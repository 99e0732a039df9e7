// Another program holds the bank (an SQLite console in a transaction, a
// copy in progress): each window waits, then tells the teacher in Ukrainian
// what happened and what to do, with SQLite's own text after it, and
// nothing is written.
#include "app/make_question.h"
#include "interchange/import_window.h"
#include "support/fixtures.h"
#include "tickets/bilets_auto_creator.h"
#include "tickets/bilets_manual.h"
#include "tickets/cover_pics.h"
#include "tickets/question_choice.h"
#include "trial/bilet_choice.h"
#include "trial/test.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <SQLiteCpp/Database.h>
#include <optional>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Expected whenever SQLite reports the bank locked, with SQLite's own text in brackets; several
// windows put a line of their own in front of it.
const QString busy = QStringLiteral("БД зараз зайнята іншою програмою (іншим вікном Zorvik, консоллю SQLite, "
                                    "копіюванням). Закрийте її й повторіть (database is locked)");

// An empty array on a failed open; used to compare the bank's bytes before and after a held
// action.
QByteArray bytes_of(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The editor on a bank with questions 1 and 2, question 1 with variants,
// and ticket 1 holding both.
struct Editor {
    // Runs after the members are built, so the bank already exists; dir is declared before bank
    // because bank's initialiser uses it.
    Editor()
    {
        exec_sql(bank,
                 QStringLiteral("insert into main_question (id, question_text) values (1, 'Скільки?\n');"
                                "insert into main_variants (id, variant, number) values (1, 'один\n', 1), "
                                "(1, 'два\n', 2);"
                                "insert into main_bingo (id, bingo) values (1, 2);"
                                "insert into bilets (number, discipline, num_quest) values (1, 1, 1), (1, 1, 2);"));
        open_in(w, prompts, bank);
    }
    ScriptedPrompts prompts;
    UseRecordingViews views;
    BankDir dir;
    const QString bank = dir.bank_with({1, 2});
    Make_Question w;
};

// Another connection holding the bank: "begin immediate" lets readers in
// and keeps writers out, "begin exclusive" keeps both out.
class Holder {
public:
    // A separate read-write connection that runs the given begin statement at once; the destructor
    // rolls it back, freeing the bank when the holder goes out of scope.
    Holder(const QString& bank, const char* begin) : db_(bank.toStdString(), SQLite::OPEN_READWRITE)
    {
        db_.exec(begin);
    }
    ~Holder() { db_.exec("rollback"); }

private:
    SQLite::Database db_;
};

struct Case {
    const char* name;
    // Opens the window the teacher works in, before the bank is held.
    std::function<QWidget*(Editor&)> open;
    // "begin immediate" or "begin exclusive".
    const char* hold;
    // What the teacher does while the bank is held; returns the window the
    // boxes are told under.
    std::function<QWidget*(Editor&, QWidget*)> act;
    // The boxes told, the window's title put in front by the test.
    QList<std::pair<QString, QString>> told;
};

// Opens the case's window while the bank is free, drops the boxes so far and keeps the bank's
// bytes; then, while a Holder has the bank, runs the action and waits for at least as many boxes
// as expected.
void run(const Case& c)
{
    SCOPED_TRACE(c.name);
    Editor e;
    // A QPointer goes null if its window is deleted, so the assertion on told_under catches a
    // window that closed itself.
    QPointer<QWidget> window = c.open ? c.open(e) : nullptr;
    e.prompts.take();
    const QByteArray before = bytes_of(e.bank);
    QPointer<QWidget> told_under;
    {
        const Holder holder(e.bank, c.hold);
        told_under = c.act(e, window);
        ASSERT_TRUE(told_under);
        EXPECT_TRUE(wait_for([&] { return e.prompts.boxes.size() >= c.told.size(); }));
    }
    QList<Box> expected;
    // Each expected box gets the title of the window it was told under.
    for (const auto& [kind, text] : c.told)
        expected.append({kind, told_under->windowTitle(), text});
    EXPECT_EQ(e.prompts.take(), expected);
    // Unchanged bytes prove nothing was written while the bank was held.
    EXPECT_EQ(bytes_of(e.bank), before);
    // The window stays for another try once the bank is free again.
    EXPECT_TRUE(told_under->isVisible());
    // The windows go with the editor.
}

Import_Window* open_import(Editor& e)
{
    // The window is given a GIFT file with a single question and is waited on until idle before
    // the bank is held.
    auto* iw = new Import_Window(&e.w, e.dir.write_file(QStringLiteral("q.gift"), "Q1{=a ~b}\n"));
    EXPECT_TRUE(wait_for([&] { return iw->idle(); }));
    return iw;
}

}  // namespace

TEST(LockedBank, AWindowThatCannotReadTheBankSaysWhyInUkrainian)
{
    const QString warning = QStringLiteral("warning");
    // These cases hold with "begin exclusive", which keeps readers out too, so opening or reading
    // in the window is what fails.
    const Case cases[] = {
        {"manual tickets",
         nullptr,
         "begin exclusive",
         [](Editor& e, QWidget*) -> QWidget* { return new BiletsManual(&e.w, 1); },
         {{warning, busy}}},
        {"question choice of a ticket",
         [](Editor& e) -> QWidget* { return new BiletsManual(&e.w, 1); },
         "begin exclusive",
         [](Editor& e, QWidget* m) -> QWidget* {
             return new Question_Choice(static_cast<BiletsManual*>(m), e.bank, 1);
         },
         {{warning, busy}}},
        {"cover pictures",
         nullptr,
         "begin exclusive",
         [](Editor& e, QWidget*) -> QWidget* { return new CoverPics(e.bank, &e.w); },
         {{warning, QStringLiteral("Не вдалося прочитати малюнки білетів...\n") + busy}}},
        {"ticket choice of the trial test",
         nullptr,
         "begin exclusive",
         [](Editor& e, QWidget*) -> QWidget* { return new Bilet_Choice(&e.w, e.bank); },
         {{warning, busy}}},
        {"trial test",
         [](Editor& e) -> QWidget* {
             // Picks the first ticket and confirms, then looks for the single Test window this
             // opens.
             auto* c = new Bilet_Choice(&e.w, e.bank);
             c->lstBilets->setCurrentRow(0);
             c->btnOk_Click();
             settle();
             const QList<zorvik::Test*> tests = open_windows<zorvik::Test>();
             EXPECT_EQ(tests.size(), 1);
             return tests.value(0);
         },
         "begin exclusive",
         [](Editor&, QWidget* t) -> QWidget* {
             static_cast<zorvik::Test*>(t)->next();
             return t;
         },
         {{warning, QStringLiteral("Щось пішло не так...\n") + busy}}},
    };
    for (const Case& c : cases)
        run(c);
}

TEST(LockedBank, AWindowThatCannotWriteTheBankSaysWhyInUkrainian)
{
    const QString warning = QStringLiteral("warning");
    const QString yes_no = QStringLiteral("yes_no");
    // These cases hold with "begin immediate": reads still work, so only the write fails.
    const Case cases[] = {
        {"manual tickets, a new ticket",
         [](Editor& e) -> QWidget* { return new BiletsManual(&e.w, 1); },
         "begin immediate",
         [](Editor&, QWidget* m) -> QWidget* {
             static_cast<BiletsManual*>(m)->add_bilet(2, 1);
             return m;
         },
         {{warning, busy}}},
        {"manual tickets, removing a ticket",
         [](Editor& e) -> QWidget* { return new BiletsManual(&e.w, 1); },
         "begin immediate",
         [](Editor& e, QWidget* m) -> QWidget* {
             // Answered before the click so the confirmation gets yes; that box is recorded ahead
             // of the warning.
             e.prompts.answer_yes(true);
             static_cast<BiletsManual*>(m)->btnDelBilet_Click();
             return m;
         },
         {{yes_no, QStringLiteral("Видалити білет № 1")},
          {warning, QStringLiteral("Помилка при видаленні...\n") + busy}}},
        {"automatic tickets",
         [](Editor& e) -> QWidget* { return new Bilets_Auto_Creator(&e.w, e.bank); },
         "begin immediate",
         [](Editor& e, QWidget* a) -> QWidget* {
             auto* c = static_cast<Bilets_Auto_Creator*>(a);
             // One ticket asked for while the bank holds one already, so a replace question comes
             // first.
             c->txtCount->setText(QStringLiteral("1"));
             e.prompts.answer_yes(true);
             c->btnOk_Click();
             return c;
         },
         {{yes_no, QStringLiteral("У БД уже є 1 білет. Замінити його?")},
          {warning, QStringLiteral("Ошибка автоматического формирования билетов:\n ") + busy}}},
        {"cover pictures",
         [](Editor& e) -> QWidget* { return new CoverPics(e.bank, &e.w); },
         "begin immediate",
         [](Editor&, QWidget* c) -> QWidget* {
             static_cast<CoverPics*>(c)->btnStandard_Click();
             return c;
         },
         {{warning, QStringLiteral("Щось пішло не так...\n") + busy}}},
        {"import",
         open_import,
         "begin immediate",
         [](Editor&, QWidget* i) -> QWidget* {
             auto* iw = static_cast<Import_Window*>(i);
             iw->btnImport_Click();
             // The import finishes in the background, so the window is waited on until idle before
             // its boxes are counted.
             EXPECT_TRUE(wait_for([&] { return iw->idle(); }));
             return iw;
         },
         {{warning, QStringLiteral("Щось пішло не так...\n") + busy + QStringLiteral("\nНічого не імпортовано...")}}},
    };
    for (const Case& c : cases)
        run(c);
}
