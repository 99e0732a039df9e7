#pragma once
#include "store/value.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

// The trial test's rules without any window: the reads of the ticket chooser
// and the test runner, the readiness check, the timer texts, the grading and
// the result page.
namespace zorvik::trial {

// One row of `evaluations`, with the storage class of every column kept: a
// script may have stored anything there.
struct EvalRule {
    SqlValue eval_name;
    SqlValue min_value;
    SqlValue max_value;
    SqlValue passed;
    bool operator==(const EvalRule&) const = default;
};

// ---- Reads, each on a connection of its own; failures throw BankError ----

// "select distinct number as n from bilets where discipline=? order by number;"
QList<SqlValue> read_bilets(const QString& path, qint64 discipline);
// The first row's duration_in_seconds as stored; absent when there is no row.
std::optional<SqlValue> read_duration(const QString& path, qint64 discipline);
QList<EvalRule> read_evaluations(const QString& path, qint64 discipline);
// The first row's name as stored; absent when there is no row.
std::optional<SqlValue> read_discipline_name(const QString& path, qint64 discipline);
// The ticket's question numbers in the statement's order; an entry that is
// not an integer (a script's text, real or NULL) is absent and names no rows.
QList<std::optional<qint64>> read_questions(const QString& path, qint64 discipline, const SqlValue& bilet);

// ---- Rules ----

// A stored duration counts when it is a number, integer or real; a text or a
// NULL is an absent duration.
std::optional<double> duration_seconds(const SqlValue& stored);

// The readiness check on values already read: (ok, messages each
// followed by a line break).
std::pair<bool, QString> readiness(std::optional<double> duration, bool has_rules);

// 1200 unless the duration is present and at least 60, the shortest the
// readiness check lets through; a fraction of a
// second counts as a whole one, since the countdown goes by whole seconds
// until nothing is left.
qint64 seconds_for_solving(std::optional<double> duration);

struct TimeParts {
    qint64 days = 0;
    qint64 hours = 0;
    qint64 minutes = 0;
    qint64 seconds = 0;
    bool operator==(const TimeParts&) const = default;
};
TimeParts sec_to_time(qint64 seconds);
// "таймер " then days and ":" or three spaces, hours (two digits) and ":"
// or three spaces, then mm:ss.
QString timer_text(qint64 seconds);

// Label of an answer-list entry: "варіант № " and the number as its text
// (nothing after the sign when the number is absent).
QString variant_label(const SqlValue& number);

// An answer index is right when it equals the stored correct answer as a
// value: only an integer correct answer can equal an index.
bool is_right(qint64 reply, const SqlValue& bingo);

// Right answers divided by the total, times 100, in double precision,
// rounded half to even. total must be positive.
qint64 percent(qint64 right, qint64 total);

// A rule matches when both bounds are numbers (integer or real) and enclose
// the percentage.
bool rule_matches(const EvalRule& rule, qint64 percent);

struct Grade {
    qint64 right = 0;
    qint64 total = 0;
    qint64 percent = 0;
    QString grade_text;            // eval_name, or the no-rule text
    std::optional<qint64> status;  // 0 or 1 only; absent otherwise
    bool operator==(const Grade&) const = default;
};

inline const QString no_rule_text = QStringLiteral("немає критеріїв оцінки. не оцінюється");

// The examination runner's answers are variant numbers, not list positions:
// right when the chosen number's text is the correct answer's text, as the
// page shows both. An absent correct answer equals nothing.
bool variant_is_right(const QString& variant, const SqlValue& bingo);

// The percentage and the matching rule for a count of right answers, the one
// arithmetic both the trial test and the examination runner grade by.
Grade grade_counts(qint64 right, qint64 total, const QList<EvalRule>& rules);

// replies and bingos have one entry per position.
Grade grade(const QList<qint64>& replies, const QList<SqlValue>& bingos, const QList<EvalRule>& rules);

// The result page, one string without line breaks.
QString result_page(const QString& bilet, const QString& discipline_name, const Grade& g, const QList<qint64>& replies,
                    const QList<SqlValue>& bingos);

}  // namespace zorvik::trial
