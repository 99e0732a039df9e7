#include "app/make_question.h"
#include "support/fixtures.h"
#include "tickets/bilets_auto_creator.h"
#include "trial/bilet_choice.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>

using namespace zorvik;
using namespace zorvik::test;

// Another program drops a table of the bank the editor has open: every window
// command that reads it names the table in a message, every other command
// behaves exactly as on the whole bank, nothing crashes and the bank keeps
// its bytes.

namespace {

// Says yes to every question, so that a command goes as far as it can.
class YesPrompts : public ScriptedPrompts {
public:
    bool ask_yes_no(QWidget*, const QString& title, const QString& text, Preset) override
    {
        boxes.append({QStringLiteral("yes_no"), title, text});
        return true;
    }
    bool ask_ok_cancel(QWidget*, const QString& title, const QString& text) override
    {
        boxes.append({QStringLiteral("ok_cancel"), title, text});
        return true;
    }
};

QByteArray digest(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

template <class W> W* only_window()
{
    const QList<W*> all = open_windows<W>();
    return all.size() == 1 ? all.first() : nullptr;
}

struct Command {
    const char* name;
    QStringList reads;
    std::function<void(Make_Question&)> run;
    bool writes = false;
};

const QList<Command>& commands()
{
    static const QList<Command> all = {
        // Navigation moves in the list read at opening; drawing reads the rest.
        {"Наступне питання",
         {"main_question", "main_picture", "main_variants", "main_bingo"},
         [](Make_Question& w) { w.menu_next_click(); }},
        {"Інформація про поточну БД",
         {"disciplines", "questions_numbers", "bilets"},
         [](Make_Question& w) { w.menu_info_click(); }},
        {"Обрати зі списку", {"questions_numbers"}, [](Make_Question& w) { w.menu_sel_list_click(); }},
        {"Задати текст питання", {"main_question"}, [](Make_Question& w) { w.btnMainQ_Click(); }},
        // The question list is read by the question chooser, not on opening.
        {"Ручне формування білетів", {"bilets"}, [](Make_Question& w) { w.btnManualBilets_Click(); }},
        {"Автоматичне формування білетів",
         {"questions_numbers", "bilets"},
         [](Make_Question& w) {
             w.btnAutoBilets_Click();
             if (auto* a = only_window<Bilets_Auto_Creator>()) {
                 a->txtCount->setText(QStringLiteral("2"));
                 a->btnOk_Click();
             }
         },
         true},
        // The test window opens on the ticket's first question.
        {"Тест білетів",
         {"bilets", "evaluations", "duration", "disciplines", "main_question", "main_picture", "main_variants",
          "main_bingo"},
         [](Make_Question& w) {
             w.btnViewBilets_Click();
             if (auto* c = only_window<Bilet_Choice>()) {
                 c->lstBilets->setCurrentRow(0);
                 c->btnOk_Click();
             }
         }},
        {"Редагувати малюнки білетів", {"cover"}, [](Make_Question& w) { w.btnPicsBilets_Click(); }},
    };
    return all;
}

const char* const tables[] = {
    "identify",   "disciplines", "questions_numbers", "main_question", "main_picture", "main_variants",
    "main_bingo", "bilets",      "evaluations",       "duration",      "cover"};

// The boxes one command shows on a bank with `table` dropped (none dropped
// when null), and whether the bank kept its bytes.
struct Seen {
    QList<Box> boxes;
    bool unchanged = true;
};

Seen run_on(const Command& cmd, const char* table)
{
    YesPrompts prompts;
    UseRecordingViews views;
    BankDir dir;
    const QString bank = dir.bank_with({1, 2, 3});
    exec_sql(bank,
             QStringLiteral(
                 "insert into main_question values (1, 'перше\n'), (2, 'друге\n'), (3, 'третє\n');"
                 "insert into main_variants values (1, 'так\n', 1), (1, 'ні\n', 2), (2, 'так\n', 1), (2, 'ні\n', 2);"
                 "insert into main_bingo values (1, 2), (2, 1);"
                 "insert into bilets values (1, 1, 1), (1, 1, 2);"));
    Seen seen;
    {
        Make_Question w;
        prompts.answer_file(bank);
        w.menu_open_click();
        prompts.take();
        if (table)
            exec_sql(bank, QStringLiteral("drop table %1").arg(QLatin1String(table)));
        const QByteArray before = digest(bank);
        cmd.run(w);
        settle();
        // The information box names the bank's file, which is another one each run.
        for (Box b : prompts.take()) {
            b.text.replace(bank, QStringLiteral("BANK"));
            seen.boxes.append(b);
        }
        seen.unchanged = digest(bank) == before;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != &w && top->isVisible())
                top->close();
        settle();
    }
    settle();
    return seen;
}

}  // namespace

TEST(BadInput, WindowCommandsOnABankMissingEachTable)
{
    for (const Command& cmd : commands()) {
        const Seen whole = run_on(cmd, nullptr);
        for (const char* table : tables) {
            SCOPED_TRACE(std::string(cmd.name) + ", no " + table);
            const Seen seen = run_on(cmd, table);
            const QString missing = QStringLiteral("no such table: ") + QLatin1String(table);
            if (cmd.reads.contains(QLatin1String(table))) {
                bool named = false;
                for (const Box& b : seen.boxes)
                    named = named || (b.kind == QLatin1String("warning") && b.text.endsWith(missing));
                EXPECT_TRUE(named) << "no message names the table; boxes: " << ::testing::PrintToString(seen.boxes);
                EXPECT_TRUE(seen.unchanged) << "the bank was changed";
            } else {
                EXPECT_EQ(seen.boxes, whole.boxes);
                if (!cmd.writes) {
                    EXPECT_TRUE(seen.unchanged) << "the bank was changed";
                }
            }
        }
    }
}
