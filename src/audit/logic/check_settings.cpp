/*
 * Checks the bank's settings: that each expected table exists as a table, that discipline 1 has a
 * name, a usable test duration, and grading rules that cover each percentage once. Each finding
 * carries SQL the teacher can run in the console. The codes to look under come from the snapshot
 * (name_code, duration_code, rules_code), and values stored only under other codes are reported
 * through only_elsewhere.
 */
#include "audit/logic/checker.h"

#include "audit/logic/audit_words.h"
#include "core/markup_check.h"
#include "core/file_replace.h"
#include "core/text_rules.h"
#include "store/bank.h"
#include "store/schema.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <map>
#include <vector>

namespace zorvik::audit {

void Checker::check_tables()
{
    // Each name is paired with the schema's create statement, which goes into the finding as the
    // fix.
    const struct {
        const char* name;
        const char* create;
    } tables[] = {
        {"questions_numbers", schema::questions_numbers},
        {"main_question", schema::main_question},
        {"main_picture", schema::main_picture},
        {"main_variants", schema::main_variants},
        {"main_bingo", schema::main_bingo},
        {"bilets", schema::bilets},
        {"evaluations", schema::evaluations},
        {"duration", schema::duration},
        {"disciplines", schema::disciplines},
    };
    // The view test comes first and the two are exclusive, so each name gives at most one finding.
    for (const auto& t : tables)
        if (s_.views.contains(QString::fromLatin1(t.name)))
            blocking(QStringLiteral("на місці таблиці %1 у банку стоїть подання (view), а не таблиця, тож "
                                    "редактор, пробний тест і експорт не зможуть у нього записати. Замініть його "
                                    "таблицею %2: drop view %1; %3")
                         .arg(QString::fromLatin1(t.name), menu_console, QString::fromLatin1(t.create)));
        else if (!s_.has(t.name))
            blocking(QStringLiteral("у банку немає таблиці %1, тож редактор, пробний тест і експорт на ній "
                                    "зупиняться. Створіть її %2: %3")
                         .arg(QString::fromLatin1(t.name), menu_console, QString::fromLatin1(t.create)));
}

void Checker::check_discipline()
{
    // A missing table is already blocking in check_tables.
    if (!s_.has("disciplines"))
        return;
    const QList<SqlValue> codes = codes_of(s_.disciplines);
    // The name the trial test shows: discipline 1's, or the only discipline's.
    const qint64 code = s_.name_code;
    // Any row under the name code settles it; extra rows are not checked.
    if (std::any_of(codes.begin(), codes.end(), [code](const SqlValue& c) { return is_code(c, code); }))
        return;
    const QList<SqlValue> others = other_codes(codes);
    // With no code other than 1 present, the fix inserts discipline 1; otherwise the update moves
    // only the first other code to 1, while the message lists them all.
    if (others.isEmpty())
        warning(QStringLiteral("у таблиці дисциплін немає дисципліни 1, тож вікно тесту покаже порожню назву "
                               "дисципліни. Додайте її %1: insert into disciplines (uid, name, description) "
                               "values (1, 'Назва дисципліни', '');")
                    .arg(menu_console));
    else
        warning(QStringLiteral("дисципліна записана під кодом %1, а не 1, з яким працюють редактор, пробний "
                               "тест та іспит, тож вікно тесту покаже порожню назву дисципліни. Перенесіть її %2: "
                               "update disciplines set uid=1 where uid=%3;")
                    .arg(codes_text(others), menu_console, shown(others.first())));
}

void Checker::only_elsewhere(const QString& what, const QString& it, const QList<SqlValue>& others, const char* table)
{
    // The update fixes the first code only: with codes 2 and 3 it sets discipline 2 to 1.
    blocking(QStringLiteral("%1 лише під дисципліною %2, а пробний тест та іспит читають дисципліну 1, тож тест "
                            "не запуститься. Перенесіть %3 %4: update %5 set discipline=1 where discipline=%6;")
                 .arg(what, codes_text(others), it, menu_console, QString::fromLatin1(table), shown(others.first())));
}

void Checker::check_duration()
{
    if (!s_.has("duration"))
        return;
    QList<SqlValue> mine;
    const QList<SqlValue> codes = codes_of(s_.durations);
    const qint64 code = s_.duration_code;
    // Every row under the code is kept, in table order.
    for (const CodedValue& d : s_.durations)
        if (is_code(d.discipline, code))
            mine.append(d.value);
    if (mine.isEmpty()) {
        const QList<SqlValue> others = other_codes(codes);
        if (others.isEmpty())
            blocking(QStringLiteral("тривалість тесту не задана, тож пробний тест не запуститься. Задайте її %1: "
                                    "insert into duration (discipline, duration_in_seconds) values (1, 1200);")
                         .arg(menu_console));
        else
            only_elsewhere(QStringLiteral("тривалість тесту записана"), QStringLiteral("її"), others, "duration");
        return;
    }
    // The trial, like the examination, takes the first row.
    const std::optional<double> seconds = trial::duration_seconds(mine.first());
    // The fix uses the code the rows were read under.
    const QString fix = QStringLiteral("update duration set duration_in_seconds=1200 where discipline=%1;").arg(code);
    // The checks go from worst to mildest and stop at the first hit: NULL, not a number, refused
    // by the trial's readiness test, then a duration the trial runs for a different time.
    if (mine.first().is_null()) {
        blocking(QStringLiteral("тривалість тесту порожня, тож пробний тест не запуститься. Задайте її %1: %2")
                     .arg(menu_console, fix));
    } else if (!seconds) {
        blocking(QStringLiteral("тривалість тесту %1 не є числом секунд, тож пробний тест не запуститься. "
                                "Виправте її %2: %3")
                     .arg(quoted(shown(mine.first())), menu_console, fix));
    } else if (!trial::readiness(seconds, true).first) {
        blocking(QStringLiteral("тривалість тесту %1 с — менше 60 с, тож пробний тест не запуститься. "
                                "Збільшіть її %2: %3")
                     .arg(*seconds)
                     .arg(menu_console, fix));
    } else if (const qint64 runs = trial::seconds_for_solving(seconds); runs != *seconds) {
        warning(QStringLiteral("тривалість тесту %1 с, але за такої тривалості пробний тест іде %2 с (%3 хв). "
                               "Задайте більше 60 с, щоб тест ішов стільки, скільки задано.")
                    .arg(*seconds)
                    .arg(runs)
                    .arg(runs / 60));
    }
    // Extra rows are reported even after a blocking first row, with every value listed.
    if (mine.size() > 1) {
        QStringList all;
        for (const SqlValue& v : mine)
            all << shown(v) + QStringLiteral(" с");
        warning(QStringLiteral("для дисципліни %5 записано %1 тривалості (%2); тест бере першу (%3). Залиште "
                               "одну %4.")
                    .arg(mine.size())
                    .arg(all.join(QStringLiteral(", ")), all.first(), menu_console, QString::number(code)));
    }
}

QString Checker::rule_name(int index, const trial::EvalRule& r)
{
    // Bounds are shown as stored, with NULL as the word for empty.
    return QStringLiteral("№ %1 %2 (%3–%4 %)")
        .arg(index + 1)
        .arg(quoted(page_text(r.eval_name)), shown(r.min_value), shown(r.max_value));
}

void Checker::check_rules()
{
    if (!s_.has("evaluations"))
        return;
    QList<trial::EvalRule> mine;
    const QList<SqlValue> codes = codes_of(s_.rules);
    const qint64 code = s_.rules_code;
    // Only rows under the rules code are judged, in table order, so list indices match rule
    // numbers in the messages.
    for (const CodedRule& r : s_.rules)
        if (is_code(r.discipline, code))
            mine.append(r.rule);
    if (mine.isEmpty()) {
        const QList<SqlValue> others = other_codes(codes);
        if (others.isEmpty())
            blocking(QStringLiteral("правила оцінювання не задані, тож пробний тест не запуститься. Додайте їх "
                                    "%1: insert into evaluations (discipline, eval_name, min_value, max_value, "
                                    "passed) values (1, 'Тест здан', 60, 100, 1), (1, 'Тест нездан', 0, 59, 0);")
                         .arg(menu_console));
        else
            only_elsewhere(QStringLiteral("правила оцінювання записані"), QStringLiteral("їх"), others, "evaluations");
        return;
    }
    for (int i = 0; i < mine.size(); ++i) {
        const trial::EvalRule& r = mine[i];
        const QString name = QStringLiteral("правило ") + rule_name(i, r);
        // number() gives no value for a bound that is not a number; the message names the minimum
        // when it is bad, else the maximum, so a rule gets one such finding even when both are
        // bad.
        if (!r.min_value.number() || !r.max_value.number()) {
            const SqlValue& bad = r.min_value.number() ? r.max_value : r.min_value;
            blocking(QStringLiteral("%1: межа %2 не є числом відсотків, тож правило ніколи не спрацює. "
                                    "Виправте межі %3.")
                         .arg(name, quoted(shown(bad)), menu_console));
        } else if (*r.min_value.number() > *r.max_value.number()) {
            blocking(QStringLiteral("%1: нижня межа більша за верхню, тож правило ніколи не спрацює. Поміняйте "
                                    "межі місцями %2.")
                         .arg(name, menu_console));
        }
        // Only integer 0 or 1 is a known status; a real 1.0 or a text "1" is warned about.
        if (!(is_code(r.passed, 0) || is_code(r.passed, 1)))
            warning(QStringLiteral("%1: статус %2 замість 1 (тест зданий) або 0 (не зданий), тож результат тесту "
                                   "не скаже, чи склав студент. Виправте статус %3.")
                        .arg(name, quoted(shown(r.passed)), menu_console));
    }
    // Coverage uses the same list as the per-rule checks, so its indices name the rules through
    // rule_name.
    const Coverage c = rules_coverage(mine);
    for (const PercentRange& gap : c.gaps)
        blocking(QStringLiteral("жодне правило оцінювання не охоплює %1, тож студент з таким результатом лишиться "
                                "без оцінки («%2»). Розширте межі правил %3, щоб вони без пропусків покривали "
                                "0–100 %.")
                     .arg(percent_range(gap), trial::no_rule_text, menu_console));
    for (const RuleOverlap& o : c.overlaps) {
        QStringList names;
        for (int i : o.rules)
            names << rule_name(i, mine[i]);
        // All names but the last are joined with commas and the last with "і", so three rules read
        // "a, b і c"; the winner is the highest index.
        const QString list = names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" і ")
            + names.back();
        warning(
            QStringLiteral("правила %1 разом охоплюють %2; діє записане пізніше — %3. Змініть межі %4, щоб "
                           "правила не перетиналися.")
                .arg(list, percent_range(o.range),
                     QStringLiteral("№ %1 %2").arg(o.winner() + 1).arg(quoted(page_text(mine[o.winner()].eval_name))),
                     menu_console));
    }
}

}  // namespace zorvik::audit
