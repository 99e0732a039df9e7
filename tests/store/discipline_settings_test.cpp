/*
 * Tests setting_discipline, which picks the discipline code whose name, duration or evaluation
 * rules stand for discipline 1. Each case starts from a new bank, moves rows with SQL, then opens
 * the file read-only and asks for all three settings. The expected codes show a rule: a setting is
 * borrowed from the bank's single discipline only when that discipline holds it. With two
 * disciplines, a text code or no discipline at all, 1 is kept.
 */
#include "store/discipline_settings.h"
#include "support/fixtures.h"

#include <SQLiteCpp/Database.h>

using namespace zorvik;
using namespace zorvik::test;

// A new bank holds discipline 1 with its name, a duration and two rules;
// each case moves rows and asks which code stands for discipline 1.
TEST(DisciplineSettings, TheOnlyDisciplineLendsWhatDisciplineOneLacks)
{
    BankDir dir;
    using S = DisciplineSetting;
    const struct {
        const char* name;
        const char* setup;
        qint64 name_code, duration_code, rules_code;
    } cases[] = {
        {"all under 1", "", 1, 1, 1},
        {"made for code 7",
         "update disciplines set uid=7; update duration set discipline=7; "
         "update evaluations set discipline=7",
         7, 7, 7},
        {"only the rules under 7",
         "update disciplines set uid=7; update duration set discipline=1; "
         "update evaluations set discipline=7",
         7, 1, 7},
        {"two disciplines: nothing is borrowed",
         "update disciplines set uid=7; insert into disciplines values "
         "(8, 'b', ''); update duration set discipline=7",
         1, 1, 1},
        {"the only discipline has no duration either", "update disciplines set uid=7; delete from duration", 7, 1, 1},
        {"a text code is no code", "update disciplines set uid='x7'; update duration set discipline=7", 1, 1, 1},
        {"no discipline at all", "delete from disciplines; update duration set discipline=7", 1, 1, 1},
    };
    // Numbers each case's file so no setup carries over into the next case.
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.new_bank(QStringLiteral("b%1.sqlite3").arg(i++));
        exec_sql(path, QString::fromUtf8(c.setup));
        // Read-only, so asking for a setting cannot change the bank it reads.
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        EXPECT_EQ(setting_discipline(db, 1, S::Name), c.name_code);
        EXPECT_EQ(setting_discipline(db, 1, S::Duration), c.duration_code);
        EXPECT_EQ(setting_discipline(db, 1, S::Rules), c.rules_code);
    }
}
