/*
 * Holds a bank's schema as SQL text constants. Each create statement is paired, where a new bank
 * fills the table, with an insert whose ? placeholders are bound in column order.
 */
#pragma once

// The tables of a question bank, word for word as a new bank gets them: these
// texts become the definitions stored in the file.
namespace zorvik::schema {

inline constexpr const char* identify = "create table identify ( version varchar(50) );";
// The version value is double-quoted; SQLite reads a double-quoted word that names no column as a
// string literal.
inline constexpr const char* identify_row = "insert into identify (version) values(\"1.0\");";
inline constexpr const char* disciplines =
    "create table disciplines ( uid int primary key not null unique, name varchar( 30 ), description varchar( 300 ) );";
inline constexpr const char* disciplines_row = "insert into disciplines (uid, name, description) values ( ?, ?, ?);";
inline constexpr const char* questions_numbers =
    "create table questions_numbers ( uid int primary key not null unique, discipline int references disciplines (uid) "
    "on delete cascade on update cascade );";
inline constexpr const char* main_question =
    "create table main_question ( id int not null unique references question_numbers (uid) on delete cascade on update "
    "cascade, question_text varchar(1000) );";
inline constexpr const char* main_picture = "create table main_picture ( id int not null unique references "
                                            "question_numbers (uid) on delete cascade on update cascade, pic blob );";
// main_variants has no unique constraint on id, so a question holds many variant rows, each told
// apart by its own rowid, which the variant calls address.
inline constexpr const char* main_variants =
    "create table main_variants ( id int not null  references question_numbers (uid) on delete cascade on update "
    "cascade, variant varchar(500), number integer);";
inline constexpr const char* main_bingo = "create table main_bingo ( id int not null unique references "
                                          "question_numbers (uid) on delete cascade on update cascade, bingo int );";
// bilets has no key: a ticket is the set of rows sharing discipline and number, one row per
// question it holds.
inline constexpr const char* bilets =
    "create table bilets ( number int not null, discipline int references discipline (uid) on delete cascade on update "
    "cascade, num_quest int references question_numbers (uid) on delete cascade on update cascade );";
// A discipline may hold several evaluation rows, and no key prevents duplicates.
inline constexpr const char* evaluations =
    "create table evaluations ( discipline int references disciplines (uid) on delete cascade on update cascade, "
    "eval_name varchar(100), min_value integer, max_value integer, passed integer );";
inline constexpr const char* evaluations_row =
    "insert into evaluations (discipline, eval_name, min_value, max_value, passed) values(?,?,?,?,?);";
// duration likewise has no key, so nothing stops two rows for one discipline.
inline constexpr const char* duration = "create table duration ( discipline int references disciplines (uid) on delete "
                                        "cascade on update cascade, duration_in_seconds int );";
inline constexpr const char* duration_row = "insert into duration (discipline, duration_in_seconds) values(?, ?);";
// cover stands apart from disciplines: its uid references no other table.
inline constexpr const char* cover =
    "create table cover ( uid INT NOT NULL UNIQUE, pic_active BLOB, pic_normal BLOB );";
// Unlike the other inserts, this text has no trailing semicolon; a single prepared statement runs
// the same either way.
inline constexpr const char* cover_row = "insert into cover (uid, pic_active, pic_normal) values(?,?,?)";

}  // namespace zorvik::schema
