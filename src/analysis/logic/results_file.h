#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

// Reading the examination runner's results file, for the results listing and
// the item analysis alike.
namespace zorvik::analysis {

// A results file that cannot be read: the text says why, in the teacher's words.
class ResultsError : public std::runtime_error {
public:
    explicit ResultsError(const QString& text) : std::runtime_error(text.toStdString()) { }
    QString text() const { return QString::fromUtf8(what()); }
};

// An attempt's answer to one question it was dealt: the latest one it gave.
struct AttemptAnswer {
    qint64 question = 0;
    std::optional<QString> variant;  // absent: left unanswered
    bool right = false;
};

struct Attempt {
    qint64 id = 0;
    QString name;
    QString group;
    std::optional<qint64> ticket;
    QString started;
    std::optional<QString> finished;  // absent while it runs
    std::optional<qint64> right_count;
    std::optional<qint64> total;
    std::optional<qint64> percent;
    std::optional<QString> grade;
    std::optional<qint64> passed;
    bool voided = false;           // the teacher voided it: it never counts
    QList<AttemptAnswer> answers;  // one per question dealt, in the ticket's order
};

struct Question {
    qint64 uid = 0;
    QString desc;
    QStringList variants;  // as listed, in order
    QString bingo;         // the correct answer as text; "" for none
    // The question as the student read it, plain text; absent in a file
    // from before the runner kept it.
    std::optional<QString> text;
};

struct Results {
    QString discipline;
    QString started;
    QList<Question> questions;  // ascending by uid
    QList<Attempt> attempts;    // ascending by id
};

// Reads the whole file through one read-only connection in one read
// transaction; nothing is created or changed. A file that is empty, not
// SQLite, or of another format is refused with the reason. Throws ResultsError.
Results read_results(const QString& path);

// One line per attempt for a terminal, tab-separated: id, name, group,
// ticket, right/total, percent, grade, state. Control characters a student
// typed become spaces, so a name cannot break the line or steer the terminal.
QString attempts_text(const Results& r);

// One row per attempt with a column pair per dealt question (the chosen
// variant, 1 or 0 for right); comma-separated, CRLF line ends. A cell that
// starts with = + - @, a tab or a carriage return gets a leading apostrophe,
// so a spreadsheet takes it as text and never as a formula.
QByteArray attempts_csv(const Results& r);

// The cell as a spreadsheet reads it back as text (neutralised, then quoted
// when it holds a comma, a quote or a line break).
QString csv_cell(const QString& value);

}  // namespace zorvik::analysis
