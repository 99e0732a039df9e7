#pragma once
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QString>
#include <optional>
#include <utility>
#include <vector>
#include "analysis/logic/results_file.h"

// What an exam's results say about its questions: how hard each was, whether
// it told the stronger students from the weaker ones, which answer variants
// drew whom, whether the tickets were equally hard, and which questions a
// teacher should look at again. Read from one or more of the examination
// runner's results files (several groups who sat the same exam); only
// finished attempts count.
namespace zorvik::analysis {

// Percent bins of width 10: [0,10), [10,20), ..., [90,100] (100 falls in the
// last), used when the attempts' tickets are of different lengths or longer
// than per_score_bars_up_to questions; otherwise one bar per possible score.
inline constexpr int histogram_bins = 10;
inline constexpr qint64 per_score_bars_up_to = 20;

struct Summary {
    qint64 attempts = 0;
    double mean = 0;               // of the attempts' percents
    double sd = 0;                 // population standard deviation (divides by the count)
    double median = 0;             // the middle percent, or the mean of the middle two
    double pass_rate = 0;          // share of attempts whose grade passed
    QList<qint64> histogram;       // counts per bar
    QList<double> histogram_from;  // the lowest percent of each bar
    qint64 histogram_length = 0;   // the tickets' length when there is one bar per score, else 0
};

struct Flag {
    QString code;  // wrong_key, too_easy, too_hard, not_discriminating, inverted, unused_distractor, too_few;
                   // for tickets easier, harder
    QString text;  // one sentence for the teacher
    bool operator==(const Flag&) const = default;
};

using Interval = std::pair<double, double>;

struct TicketStats {
    qint64 ticket = 0;
    Summary summary;                  // its attempts that answered something
    qint64 questions = 0;             // distinct questions its attempts were dealt
    std::optional<double> kr20;       // with at least kr20_min_attempts attempts and some spread
    std::optional<Interval> kr20_ci;  // Feldt's 95 % interval
    std::optional<Interval> ci;       // 95 % interval of the mean percent (Student's t), from 2 attempts
    double rest_mean = 0;             // the mean percent of the other tickets' attempts
    QList<Flag> flags;                // easier / harder, only when the tickets differ
};

// Whether the tickets were equally hard: one-way analysis of variance of the
// attempts' percents by ticket, and a chi-square test of passed / failed by
// ticket. Each figure is absent when it cannot be computed.
struct TicketsDiffer {
    std::optional<double> f, p_anova, chi2, p_chi2;
    qint64 df_between = 0, df_within = 0;
};

// One row of a question's distractor table: a listed variant, an answer given
// that the question does not list (listed false), or no answer (variant absent).
struct Distractor {
    std::optional<QString> variant;
    bool listed = true;
    bool key = false;  // the question's correct answer
    qint64 count = 0;
    double share = 0;                      // of the attempts that saw the question
    qint64 count_top = 0;                  // chosen in the upper groups
    qint64 count_bottom = 0;               // chosen in the lower groups
    std::optional<double> share_top;       // of those in the upper groups that saw it
    std::optional<double> share_bottom;    // of those in the lower groups that saw it
    std::optional<double> mean_percent;    // the choosers' mean percent on the rest of their ticket
    std::optional<double> point_biserial;  // choosing it against the rest of the ticket
};

struct QuestionStats {
    qint64 uid = 0;
    QString desc;
    QStringList variants;
    QString bingo;  // the correct answer as text ("" when the question has none)
    // The question as the student read it, plain text, from the newest file
    // that carries it; absent when none does.
    std::optional<QString> text;
    QList<int> files;        // indexes into Analysis::files that carry this version of the question
    bool versioned = false;  // the same number stands for another text, variants or key in other files
    qint64 seen = 0;
    std::optional<double> facility;        // share right
    std::optional<double> discrimination;  // corrected point-biserial
    qint64 n_top = 0, n_bottom = 0;        // attempts in the upper and lower groups that saw it
    std::optional<double> upper_lower;     // share right in the upper groups minus the lower
    QList<Distractor> distractors;
    QList<Flag> flags;
};

// One results file of the analysis.
struct ResultsFileInfo {
    QString path;
    QString discipline;
    QString started;
    qint64 attempts = 0;  // every attempt row of the file
    QStringList groups;   // the groups of its counted attempts, as typed, sorted
};

struct Analysis {
    QList<ResultsFileInfo> files;
    Summary exam;                // every counted attempt, blank ones included
    QList<TicketStats> tickets;  // ascending by ticket
    TicketsDiffer tickets_differ;
    QList<QuestionStats> questions;       // ascending by uid, then by first file; every dealt question
    qint64 without_questions = 0;         // finished attempts that never got a question (left out)
    qint64 blank_attempts = 0;            // finished attempts that answered nothing (exam figures only)
    qint64 unfinished_attempts = 0;       // not finished (left out)
    qint64 voided_attempts = 0;           // voided by the teacher (never counted)
    std::optional<double> reliability;    // the tickets' KR-20, weighted by their attempts
    std::optional<double> sem_percent;    // standard error of measurement, percentage points
    std::optional<double> sem_questions;  // the same in questions
};

// ---- The bounds the figures are judged by ----

inline constexpr qint64 kr20_min_attempts = 10;
inline constexpr double group_share = 0.27;

// The evidence a probably wrong key needs: a distractor chosen by at least
// wrong_key_min_top attempts of the upper groups, wrong_key_margin more often
// there than the key, and whose own point-biserial is positive and above the
// key's.
inline constexpr qint64 wrong_key_min_top = 4;
inline constexpr double wrong_key_margin = 0.15;

// ---- The flags of a question, one table ----

// A flag: its code, the bound of the figure that raises it, and the
// teacher's sentence (%1, %2, ... the figures its entry names; `plural` the
// sentence for several, where there is one).
struct FlagRule {
    const char* code;
    double bound;
    const char* sentence;
    const char* plural = nullptr;
};

// In the order a teacher should look at them: the list of questions that
// need attention ranks a question by its first flag here. too_few stands
// apart: a question seen by fewer than its bound gets it alone, and is not
// in that list. The report's definitions and the README's table of flags
// follow this one.
inline constexpr FlagRule flag_rules[] = {
    // %1 the rival variant, %2 its upper-group share, %3 the key, %4 the key's.
    {"wrong_key", wrong_key_margin,
     "Найсильніші студенти частіше обирають варіант %1 (%2 %), ніж вірну відповідь %3 (%4 %): мабуть, вірну "
     "відповідь задано хибно."},
    // Discrimination below the bound (the sign exact, so an exact 0 is not this).
    {"inverted", 0.0,
     "Слабші студенти відповідають на нього краще, ніж сильніші: перевірте питання і вірну відповідь."},
    // Discrimination from 0 to below the bound.
    {"not_discriminating", 0.1,
     "Не відрізняє сильніших студентів від слабших: його результат майже не пов'язаний з рештою білета."},
    // Facility below the bound; %1 the facility in percent.
    {"too_hard", 0.2, "Надто важке: правильно відповіли лише %1 % студентів."},
    // Facility above the bound; %1 the facility in percent.
    {"too_easy", 0.9, "Надто легке: правильно відповіли %1 % студентів."},
    // A listed variant other than the key chosen by nobody; %1 the variants.
    {"unused_distractor", 0, "Варіант %1 не обрав жоден студент.", "Варіанти %1 не обрав жоден студент."},
    // Seen by fewer attempts than the bound.
    {"too_few", 10, "замало відповідей"},
};

// The rule of a code (one of flag_rules).
const FlagRule& flag_rule(const char* code);

// An attempt the teacher voided: it never counts anywhere.
bool counts_as_voided(const Attempt& a);

// One results file, read, with the path it was read from.
struct ResultsSource {
    QString path;
    Results results;
};

// The whole analysis of the attempts of one or more results files (the
// reading apart, so that tests and the benchmark can feed it tables).
// A question is pooled across files when its number, description, variants
// and key are the same in each; a changed one is analysed once per version.
// Its text is shown, not compared: the newest file's.
Analysis analyse(const QList<ResultsSource>& sources);
Analysis analyse(const Results& results);

// Reads the results files in one read transaction each, changing nothing,
// and analyses them together. Throws ResultsError, also for a file named
// twice.
Analysis analyse_files(const QStringList& paths);
Analysis analyse_file(const QString& path);

// The questions a teacher should look at (a flag other than "too few"),
// the most pressing first: a probably wrong key, then an inverted item, one
// that does not discriminate, too hard, too easy, an unused distractor; by
// number within each.
QList<const QuestionStats*> needing_attention(const Analysis& a);

// The questions with too few answers to judge.
QList<const QuestionStats*> too_few(const Analysis& a);

// Pearson's correlation of a 0/1 score with the rest of the ticket, from
// integer sums so that its sign (and an exact zero) is exact. Each
// observation is the score, the right answers on the rest of the ticket and
// the number of questions in that rest.
struct RestObservation {
    bool x = false;
    qint64 rest = 0;
    qint64 rest_total = 0;
};
std::optional<double> rest_correlation(const std::vector<RestObservation>& obs);

// ---- Reports ----

// A short summary for a terminal: the exam's figures, then the questions
// that carry flags with their sentences.
QString report_text(const Analysis& a);
// Every figure with full precision, under the documented names.
QByteArray report_json(const Analysis& a);
// A self-contained page (no script, nothing fetched) to read and to print;
// each question's section has the id "q" and its number.
QString report_html(const Analysis& a);

}  // namespace zorvik::analysis
