#pragma once
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QString>
#include <optional>
#include "analysis/logic/results_file.h"

// What an exam's results say about its questions: how hard each was, whether
// it told the stronger students from the weaker ones, which answer variants
// drew whom, and which questions a teacher should look at again. Read from
// the examination runner's results file; only finished attempts count.
namespace zorvik::analysis {

// Percent bins of width 10: [0,10), [10,20), ..., [90,100] (100 falls in the last).
inline constexpr int histogram_bins = 10;

struct Summary {
    qint64 attempts = 0;
    double mean = 0;         // of the attempts' percents
    double sd = 0;           // population standard deviation (divides by the count)
    double median = 0;       // the middle percent, or the mean of the middle two
    double pass_rate = 0;    // share of attempts whose grade passed
    QList<qint64> histogram; // histogram_bins counts of percents
};

struct TicketStats {
    qint64 ticket = 0;
    Summary summary;
    qint64 questions = 0;         // distinct questions its attempts were dealt
    std::optional<double> kr20;   // with at least kr20_min_attempts attempts and some spread
};

// One row of a question's distractor table: a listed variant, an answer given
// that the question does not list (listed false), or no answer (variant absent).
struct Distractor {
    std::optional<QString> variant;
    bool listed = true;
    bool key = false;        // the question's correct answer
    qint64 count = 0;
    double share = 0;        // of the attempts that saw the question
    std::optional<double> share_top;     // of those in the upper group that saw it
    std::optional<double> share_bottom;  // of those in the lower group that saw it
    std::optional<double> mean_percent;  // of the attempts that chose it
};

struct Flag {
    QString code;  // wrong_key, too_easy, too_hard, not_discriminating, inverted, unused_distractor, too_few
    QString text;  // one sentence for the teacher
    bool operator==(const Flag&) const = default;
};

struct QuestionStats {
    qint64 uid = 0;
    QString desc;
    QString bingo;  // the correct answer as text ("" when the question has none)
    qint64 seen = 0;
    std::optional<double> facility;        // share right
    std::optional<double> discrimination;  // corrected point-biserial
    std::optional<double> upper_lower;     // share right in the upper group minus the lower
    QList<Distractor> distractors;
    QList<Flag> flags;
};

struct Analysis {
    Summary exam;
    QList<TicketStats> tickets;      // ascending by ticket
    QList<QuestionStats> questions;  // ascending by uid; every dealt question, also one nobody saw
    qint64 group_size = 0;           // attempts in the upper group and in the lower one
    double upper_from = 0;           // the upper group: percent at least this
    double lower_to = 0;             // the lower group: percent at most this
    qint64 without_questions = 0;    // finished attempts that never got a question (left out)
};

// ---- The figures as rules, each usable on its own ----

inline constexpr qint64 too_few_below = 10;
inline constexpr qint64 kr20_min_attempts = 10;
inline constexpr double group_share = 0.27;

// The whole analysis of the given attempts and questions (the file's reading
// apart, so that tests and the benchmark can feed it tables).
// Attempts not finished are passed over.
Analysis analyse(const Results& results);

// Reads the results file at path in one read transaction on one connection,
// changing nothing, and analyses its finished attempts. Throws ResultsError.
Analysis analyse_file(const QString& path);

// The questions a teacher should look at (a flag other than "too few"),
// the most pressing first: a probably wrong key, then an inverted item, one
// that does not discriminate, too hard, too easy, an unused distractor; by
// number within each.
QList<const QuestionStats*> needing_attention(const Analysis& a);

// ---- Reports ----

// A short summary for a terminal: the exam's figures, then the questions
// that carry flags with their sentences.
QString report_text(const Analysis& a);
// Every figure with full precision, under the documented names.
QByteArray report_json(const Analysis& a);
// A self-contained page (no script, nothing fetched) to read and to print;
// each question's section has the id "q" and its number.
QString report_html(const QString& results_name, const Analysis& a);

// Writes a report (or any document) at target: built beside it, synced and
// moved over it only when complete. Throws FileError with the system's text.
void write_report_file(const QString& target, const QByteArray& bytes);

}  // namespace zorvik::analysis
