/*
 * Reads what a test needs from the bank and turns answers into a grade and a result page. Each
 * read opens its own connection inside guarded. Duration, rules and name are looked up under the
 * discipline that setting_discipline returns for that setting. The pure helpers below convert a
 * duration into countdown seconds and timer text, count right answers, pick the matching rule and
 * build the result page.
 */
#include "trial/logic/trial_logic.h"

#include "store/bank.h"
#include "store/connection.h"
#include "store/discipline_settings.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <cmath>

namespace zorvik::trial {

namespace {

QString two_digits(qint64 n)
{
    // Pads to at least two digits with zeros: 5 gives "05", and 123 stays "123".
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

}  // namespace

QList<SqlValue> read_bilets(const QString& path, qint64 discipline)
{
    return guarded([&] {
        auto db = open_connection(path);
        SQLite::Statement st(db, "select distinct number as n from bilets where discipline=? order by number;");
        st.bind(1, static_cast<int64_t>(discipline));
        QList<SqlValue> out;
        while (st.executeStep())
            out.append(column_value(st.getColumn(0)));
        return out;
    });
}

std::optional<SqlValue> read_duration(const QString& path, qint64 discipline)
{
    return guarded([&]() -> std::optional<SqlValue> {
        auto db = open_connection(path);
        SQLite::Statement st(db, "select duration_in_seconds from duration where discipline=?");
        // The discipline bound is the one setting_discipline returns for the duration setting,
        // which may differ from the one passed in.
        st.bind(1, static_cast<int64_t>(setting_discipline(db, discipline, DisciplineSetting::Duration)));
        // No row gives nullopt, which differs from a row whose value is null.
        if (!st.executeStep())
            return std::nullopt;
        return column_value(st.getColumn(0));
    });
}

QList<EvalRule> read_evaluations(const QString& path, qint64 discipline)
{
    return guarded([&] {
        auto db = open_connection(path);
        SQLite::Statement st(db, "select eval_name, min_value, max_value, passed from evaluations where discipline=?");
        st.bind(1, static_cast<int64_t>(setting_discipline(db, discipline, DisciplineSetting::Rules)));
        QList<EvalRule> out;
        while (st.executeStep())
            out.append({column_value(st.getColumn(0)), column_value(st.getColumn(1)), column_value(st.getColumn(2)),
                        column_value(st.getColumn(3))});
        return out;
    });
}

std::optional<SqlValue> read_discipline_name(const QString& path, qint64 discipline)
{
    return guarded([&]() -> std::optional<SqlValue> {
        auto db = open_connection(path);
        SQLite::Statement st(db, "select name from disciplines where uid=?;");
        st.bind(1, static_cast<int64_t>(setting_discipline(db, discipline, DisciplineSetting::Name)));
        if (!st.executeStep())
            return std::nullopt;
        return column_value(st.getColumn(0));
    });
}

QList<std::optional<qint64>> read_questions(const QString& path, qint64 discipline, const SqlValue& bilet)
{
    return guarded([&] {
        auto db = open_connection(path);
        SQLite::Statement st(db, "select num_quest from bilets where discipline=? and number=?");
        st.bind(1, static_cast<int64_t>(discipline));
        bind_value(st, 2, bilet);
        QList<std::optional<qint64>> out;
        while (st.executeStep()) {
            const SqlValue v = column_value(st.getColumn(0));
            // A non-integer num_quest becomes nullopt at its position, so the list still has one
            // entry per row.
            out.append(v.is_integer() ? std::optional<qint64>(v.as_integer()) : std::nullopt);
        }
        return out;
    });
}

std::optional<double> duration_seconds(const SqlValue& stored)
{
    return stored.number();
}

std::pair<bool, QString> readiness(std::optional<double> duration, bool has_rules)
{
    QString text;
    // Example: a duration of 30 and no rules give "Занадто мала…\nНе задані…\n" and false.
    if (!duration)
        text += QStringLiteral("Тривалість тесту не задана...\n");
    else if (*duration < 60)
        text += QStringLiteral("Занадто мала тривалість тесту...\n");
    if (!has_rules)
        text += QStringLiteral("Не задані правила оцінки...\n");
    return {text.isEmpty(), text};
}

qint64 seconds_for_solving(std::optional<double> duration)
{
    // The readiness check passes 60 itself, so 60 is the shortest test there
    // is and must run as long as it says.
    if (!duration || !(*duration >= 60))
        return 1200;
    // Beyond what a clock could ever count down, the longest countable time.
    constexpr double longest = 1e15;
    return static_cast<qint64>(std::ceil(std::min(*duration, longest)));
}

TimeParts sec_to_time(qint64 seconds)
{
    TimeParts t;
    // Example: 90061 splits into 1 day, 1 hour, 1 minute and 1 second.
    t.days = seconds / 86400;
    seconds %= 86400;
    t.hours = seconds / 3600;
    seconds %= 3600;
    t.minutes = seconds / 60;
    t.seconds = seconds % 60;
    return t;
}

QString timer_text(qint64 seconds)
{
    const TimeParts t = sec_to_time(seconds);
    QString out = QStringLiteral("таймер ");
    // Zero days or hours are shown as three spaces, keeping the width. Example: 3725 gives "таймер
    // 01:02:05".
    out += t.days > 0 ? QString::number(t.days) + u':' : QStringLiteral("   ");
    out += t.hours > 0 ? two_digits(t.hours) + u':' : QStringLiteral("   ");
    out += two_digits(t.minutes) + u':' + two_digits(t.seconds);
    return out;
}

QString variant_label(const SqlValue& number)
{
    return QStringLiteral("варіант № ") + page_text(number);
}

bool is_right(qint64 reply, const SqlValue& bingo)
{
    // A correct answer stored as anything but an integer never matches a reply.
    return bingo.is_integer() && bingo.as_integer() == reply;
}

qint64 percent(qint64 right, qint64 total)
{
    // total must be above 0; grade_counts checks this before calling. Example: 2 of 3 gives 66.67,
    // rounded to 67.
    const double p = static_cast<double>(right) / static_cast<double>(total) * 100.0;
    // The default rounding mode rounds halves to the even neighbour.
    return static_cast<qint64>(std::nearbyint(p));
}

bool rule_matches(const EvalRule& rule, qint64 percent)
{
    const std::optional<double> low = rule.min_value.number();
    const std::optional<double> high = rule.max_value.number();
    const double p = static_cast<double>(percent);
    // Both bounds are inclusive. A rule with a bound that is not a number never matches.
    return low && high && *low <= p && *high >= p;
}

bool variant_is_right(const QString& variant, const SqlValue& bingo)
{
    return !bingo.is_null() && page_text(bingo) == variant;
}

Grade grade(const QList<qint64>& replies, const QList<SqlValue>& bingos, const QList<EvalRule>& rules)
{
    qint64 right = 0;
    // Only the shorter list is walked, but total counts every reply, so replies without a correct
    // answer count as wrong.
    for (qsizetype i = 0; i < replies.size() && i < bingos.size(); ++i)
        if (is_right(replies[i], bingos[i]))
            ++right;
    return grade_counts(right, replies.size(), rules);
}

Grade grade_counts(qint64 right, qint64 total, const QList<EvalRule>& rules)
{
    Grade g;
    g.right = right;
    g.total = total;
    g.percent = g.total > 0 ? percent(g.right, g.total) : 0;
    const EvalRule* chosen = nullptr;
    // When rule ranges overlap, the last matching rule in the list wins.
    for (const EvalRule& r : rules)
        if (rule_matches(r, g.percent))
            chosen = &r;
    if (!chosen) {
        g.grade_text = no_rule_text;
        return g;
    }
    g.grade_text = page_text(chosen->eval_name);
    // Only 0 or 1 sets the status; any other passed value leaves it as Grade sets it.
    if (chosen->passed.is_integer() && (chosen->passed.as_integer() == 0 || chosen->passed.as_integer() == 1))
        g.status = chosen->passed.as_integer();
    return g;
}

QString result_page(const QString& bilet, const QString& discipline_name, const Grade& g, const QList<qint64>& replies,
                    const QList<SqlValue>& bingos)
{
    QString out = QStringLiteral("<html><body><h4> Ви відповідали на білет № ") + bilet
        + QStringLiteral(" з дисципліни ") + discipline_name + QStringLiteral("</h4>");
    out += QStringLiteral("<p> вірни відповідей - ") + QString::number(g.right) + QStringLiteral(" з ")
        + QString::number(g.total) + QStringLiteral("</p>");
    // With a status other than 0 or 1, no status line is written at all.
    if (g.status == 0)
        out += QStringLiteral("<p>Статус : Тест не зданий...</p>");
    else if (g.status == 1)
        out += QStringLiteral("<p>Статус : Тест зданий...</p>");
    out += QStringLiteral("<p>Оцінка : ") + g.grade_text + QStringLiteral("</p>");
    out += QStringLiteral("<p> Детально: </p>");
    out += QStringLiteral(
        "<table><head><style>TABLE {background: white;  color: black;} TH { background: navy; padding: 10px; "
        "color: white; border: 1px solid #ccc;} TD {padding: 10px; border: 1px solid #009;} </style></head>");
    out += QStringLiteral("<tr><th>№ питання</th><th>Ваша відповідь</th><th>Вірна відповідь</th></tr>");
    for (qsizetype i = 0; i < replies.size(); ++i) {
        const qint64 reply = replies[i];
        // A reply without a correct answer is treated as 0; a reply of -1 is shown as no answer.
        const SqlValue bingo = i < bingos.size() ? bingos[i] : SqlValue::integer(0);
        const QString answer_cell = reply == -1 ? QStringLiteral("без відповіді") : QString::number(reply);
        // An absent correct answer has no text of its own: an empty cell.
        const QString correct_cell = bingo == SqlValue::integer(0) ? QStringLiteral("не передивлявся")
                                                                   : page_text(bingo);
        out += QStringLiteral("<tr><td>") + QString::number(i + 1) + QStringLiteral("</td><td>") + answer_cell
            + QStringLiteral("</td><td>") + correct_cell + QStringLiteral("</td></tr>");
    }
    out += QStringLiteral("</table border=1 padding=10>");
    out += QStringLiteral("</body></html>");
    return out;
}

}  // namespace zorvik::trial
