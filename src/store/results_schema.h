#pragma once

// The examination runner's results file: one SQLite file per exam, written
// only by the runner and read by the results listing and the item analysis.
// It carries a copy of every question it dealt, so it stands on its own after
// the working database has moved or changed.
//
// Times are UTC in ISO 8601 with milliseconds ("2026-12-16T09:30:00.000Z").
// An attempt's chosen answer to a question is its latest row in `answers`;
// a question of `attempt_questions` without a row there was left unanswered.
namespace zorvik::results_schema {

inline constexpr const char* format = "zorvik-exam-results 1";

// One row (id 1): which exam this file belongs to. `ended` (added_columns
// below) is the time the teacher ended the exam, null while it runs (a
// reopened exam clears it); `drawing_open` is 1 while tickets are dealt, so
// a restarted runner deals on where it stopped.
inline constexpr const char* exam =
    "create table exam ( id integer primary key check (id = 1), format text not null, workdb text not null, "
    "workdb_sha256 text not null, discipline integer not null, started text not null, code text not null );";

// The questions dealt in this exam, copied from the working database:
// `variants` as stored there ("1,2,3,"), `bingo` with its storage class;
// `text` (added_columns below) is the question as the student reads it,
// without its variants, as plain text (null in a file from before it).
inline constexpr const char* questions =
    "create table questions ( uid integer primary key, desc text, variants text not null, bingo );";

// One row per student and try. `ticket` and `deadline` are set by the draw,
// `finished` and the grade columns when the attempt ends; `grade` is the
// evaluation rule's name, `passed` its flag (both null when no rule matched).
// An attempt the end of the exam closed before it drew a ticket has
// `finished` set and `ticket` and every grade column null. `voided` is the
// time the teacher voided the attempt, null otherwise: a voided attempt is
// kept with whatever it had but is never graded by the runner and must be
// left out of every count and grade that reads the file. (`voided` is one
// of the added_columns below.)
inline constexpr const char* attempts =
    "create table attempts ( id integer primary key, name text not null, grp text not null, "
    "token_hash text not null, ticket integer, started text not null, deadline text, finished text, "
    "right_count integer, total integer, percent integer, grade text, passed integer );";

// The ticket's questions in the order the student sees them (k from 1).
inline constexpr const char* attempt_questions =
    "create table attempt_questions ( attempt integer not null references attempts (id), k integer not null, "
    "question integer not null, primary key (attempt, k) );";

// Append-only: every answer the student gave, one transaction each; `right`
// is 1 when the variant equals the question's bingo, else 0.
inline constexpr const char* answers =
    "create table answers ( id integer primary key, attempt integer not null references attempts (id), "
    "question integer not null, variant text not null, right integer not null, at text not null );";

inline constexpr const char* answers_index = "create index answers_by_attempt on answers (attempt, question, id);";

// Columns added after the first results files were written. The runner adds
// them to every file it creates, and to an older file, null in every row and
// in one transaction, when it opens it; old files keep working. Readers must
// still allow for a file that no newer runner has opened (no such column:
// not ended, nothing voided).
struct AddedColumn {
    const char* table;
    const char* column;
    const char* statement;
};
inline constexpr AddedColumn added_columns[] = {
    {"exam", "ended", "alter table exam add column ended text;"},
    {"attempts", "voided", "alter table attempts add column voided text;"},
    {"exam", "drawing_open", "alter table exam add column drawing_open integer;"},
    {"questions", "text", "alter table questions add column text text;"},
};

}  // namespace zorvik::results_schema
