#pragma once
#include "exam/logic/work_db.h"
#include "trial/logic/trial_logic.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <SQLiteCpp/Database.h>
#include <optional>

// Every statement the runner runs on its results file: what it creates,
// reads back when an exam continues, and writes while one runs. The rows
// are the runner's own types; times are ms since the epoch here and ISO 8601
// UTC in the file (results_schema.h). The writes run inside the store's
// commits (ResultsStore::write); reading and creating run before the exam is
// served.
namespace zorvik::exam::results_rows {

QString iso(qint64 ms);
qint64 from_iso(const QString& text);

// The exam's own row.
struct ExamRow {
    QString format;
    QString workdb;
    QByteArray workdb_sha256;
    qint64 discipline = 0;
    QString code;
    std::optional<qint64> ended;
    bool drawing_open = false;
};

// A new results file at `path` (not yet in its place): the tables and the
// exam row in one transaction, then the log mode the store writes in.
void create(const QString& path, const WorkDb& w, qint64 started, const QString& code);
// Null when the file has no exam table or no exam row.
std::optional<ExamRow> read_exam(SQLite::Database& db);
// Columns a file of an older runner lacks, added (before the exam is served).
void add_missing_columns(SQLite::Database& db);

struct AttemptRow {
    qint64 id = 0;
    QString name;
    QString group;
    QByteArray token_hash;
    std::optional<qint64> ticket;
    qint64 started = 0;
    std::optional<qint64> deadline;
    std::optional<qint64> finished;
    std::optional<trial::Grade> grade;  // when finished and graded
    std::optional<qint64> voided;
    QList<qint64> questions;               // k - 1 -> question
    QList<std::optional<QString>> chosen;  // k - 1 -> the latest answer
};
// Every attempt, in id order, with its questions and latest answers.
QList<AttemptRow> read_attempts(SQLite::Database& db);

// ---- the writes of a running exam ----
void insert_attempt(SQLite::Database& db, qint64 id, const QString& name, const QString& group,
                    const QByteArray& token_hash, qint64 started);
void set_token_hash(SQLite::Database& db, qint64 attempt, const QByteArray& token_hash);
// The drawn ticket, its deadline and its questions (copied into the file).
void deal(SQLite::Database& db, qint64 attempt, const WorkTicket& ticket, qint64 deadline, const WorkDb& w);
void insert_answer(SQLite::Database& db, qint64 attempt, qint64 question, const QString& variant, bool right,
                   qint64 at);
// `matched`: a rule matched, so the grade's name is kept (else null).
void write_grade(SQLite::Database& db, qint64 attempt, qint64 finished, const trial::Grade& g, bool matched);
// Finished without a ticket: closed ungraded by the end of the exam.
void close_ungraded(SQLite::Database& db, qint64 attempt, qint64 finished);
void void_attempt(SQLite::Database& db, qint64 attempt, qint64 at);
// The end of the exam (drawing closed with it), or null when it is reopened.
void set_ended(SQLite::Database& db, std::optional<qint64> at);
void set_drawing_open(SQLite::Database& db, bool open);

}  // namespace zorvik::exam::results_rows
