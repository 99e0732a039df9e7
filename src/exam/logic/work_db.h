#pragma once
#include "store/value.h"
#include "trial/logic/trial_logic.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

// What the examination runner takes from a working database: read once, read
// only, at start, so the exam holds still whatever happens to the file later.
namespace zorvik::exam {

// Every refusal of the runner carries a text a teacher can act on.
class ExamError : public std::runtime_error {
public:
    explicit ExamError(const QString& text) : std::runtime_error(text.toStdString()) { }
    QString text() const { return QString::fromUtf8(what()); }
};

struct WorkQuestion {
    qint64 uid = 0;
    QString desc;
    QString page;           // `questions.question` exactly as stored
    QString text;           // the page's question without its variants, as plain text
    QString variants_text;  // `questions.variants` as stored ("1,2,3,")
    QStringList variants;   // the numbers of that list, in its order
    SqlValue bingo;         // with its storage class; never sent to a student
};

struct WorkTicket {
    qint64 number = 0;
    QList<qint64> questions;  // in the ticket's order
};

struct WorkDb {
    QString path;           // absolute
    QByteArray sha256_hex;  // of the file's bytes when it was read
    qint64 discipline = 0;
    QString discipline_name;
    qint64 seconds = 1200;  // the time a ticket gets, as the trial test takes it
    QList<trial::EvalRule> rules;
    QList<WorkTicket> tickets;             // only the ones that can be dealt
    QMap<qint64, WorkQuestion> questions;  // the questions those tickets name
    QByteArray cover_normal;               // picture bytes decoded from the cover row
    QByteArray cover_active;
    // One line per problem found (a ticket naming a missing question, a
    // question without variants or correct answer, no evaluation rules, ...),
    // in the interface's Ukrainian, for the terminal and the window.
    QStringList problems;
};

// Reads and checks the working database at path for the discipline (the only
// discipline with tickets when absent). Throws ExamError when the file is not
// a working database, when the discipline is ambiguous or unknown, and when
// no ticket is left to deal.
WorkDb load_work_db(const QString& path, std::optional<qint64> discipline);

// Lower-case hex SHA-256 of the file's bytes (throws ExamError).
QByteArray file_sha256_hex(const QString& path);

}  // namespace zorvik::exam

namespace zorvik::exam {

// The disciplines that have tickets, ascending, for a window that asks the
// teacher which one to hold (throws ExamError like load_work_db).
QList<qint64> disciplines_with_tickets(const QString& path);

}  // namespace zorvik::exam
