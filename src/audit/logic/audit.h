#pragma once
#include "trial/logic/trial_logic.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

// One audit of a whole bank before an exam: what each question, each ticket
// and the test's duration and grading rules would do on the day, found in one
// read of the file and told in the teacher's words with what to do about it.
namespace zorvik::audit {

// Blocking: the exam cannot run or will grade wrongly. Warning: it runs, but
// a student may notice. Note: worth knowing.
enum class Severity { Blocking, Warning, Note };

struct Finding {
    Severity severity = Severity::Note;
    QString text;  // one line naming the question, ticket or rule and what to do
    bool operator==(const Finding&) const = default;
};

struct Audit {
    qint64 questions = 0;  // of discipline 1, the ones the editor and the tickets use
    qint64 tickets = 0;    // of discipline 1
    QList<Finding> findings;
    bool blocking() const;
};

// Reads the bank at path in one read transaction on one connection and
// changes nothing. Throws BankError when the file is no bank or cannot be
// read (the text says why: "Не виходить відкрити бд: ...", a lock, ...).
Audit audit_bank(const QString& path);

// ---- Rules the audit is built from, each usable on its own ----

// A whole-percent range, both ends inclusive.
struct PercentRange {
    qint64 from = 0;
    qint64 to = 0;
    bool operator==(const PercentRange&) const = default;
};

// Percentages that several rules claim; rules are positions in the list
// given, ascending, and the grading takes the last of them.
struct RuleOverlap {
    PercentRange range;
    QList<int> rules;
    int winner() const { return rules.back(); }
    bool operator==(const RuleOverlap&) const = default;
};

// How the rules cover the percentages 0 to 100 that grading can produce,
// judged by the trial's own matching rule (a rule with a bound that is not an
// integer, or with bounds the wrong way round, covers nothing).
struct Coverage {
    QList<PercentRange> gaps;
    QList<RuleOverlap> overlaps;
    bool operator==(const Coverage&) const = default;
};
Coverage rules_coverage(const QList<trial::EvalRule>& rules);

// What a stored picture tag holds: the reason it cannot show as a picture
// (absent when it can) and the size of the picture file it carries.
struct PictureCheck {
    std::optional<QString> problem;
    qint64 bytes = 0;
    bool operator==(const PictureCheck&) const = default;
};
// Judges the tag's bytes as they are stored (UTF-8), without copying them: a
// bank's pictures may run to hundreds of megabytes.
PictureCheck check_picture(QByteArrayView tag);

// Pictures larger than this are worth a note: every page and the working
// database carry them whole.
inline constexpr qint64 large_picture_bytes = 1024 * 1024;

// "4, 7–9, 12": ascending numbers with runs joined by an en dash.
QString number_ranges(QList<qint64> numbers);

// ---- The report ----

// Grouped by severity, one line per finding; a line of counts first.
QString report_text(const Audit& a);
// The same report as a page to print, opening with the standard page head.
QString report_page(const QString& bank_name, const Audit& a);

}  // namespace zorvik::audit
