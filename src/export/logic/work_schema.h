/*
 * Holds the working database's SQL texts as string constants. Each table has a create statement
 * and a matching insert with one placeholder per column, bound in the order its column list names
 * them. The cover table also has an update for its row with uid 1.
 */
#pragma once

// The working database's tables, word for word: the examination runner reads
// files made with these definitions, and SQLite keeps the texts in the file.
namespace zorvik::work_schema {

// Ends in a space, so any text placed after it stays apart from the label.
inline constexpr const char* replace_label = "step - remove old file ";

// A single version column; the matching insert below binds it with one placeholder.
inline constexpr const char* identify_work = "create table identify_work ( version varchar(50) );";
inline constexpr const char* identify_work_row = "insert into identify_work (version) values(?)";
// The version the export writes there and the examination runner reads.
inline constexpr const char* work_version = "1.0";
// Disciplines are keyed by uid, and the other tables point at it through their discipline column.
inline constexpr const char* disciplines =
    "create table disciplines ( uid int primary key not null unique, name varchar( 30 ), description varchar( 300 ) );";
// The column order here is the one questions_row binds: uid, discipline, desc, question, bingo,
// variants.
inline constexpr const char* questions =
    "create table questions ( uid int primary key not null unique, discipline int references disciplines (uid) on "
    "delete cascade on update cascade, desc varchar(300), question blob, bingo int, variants varchar(70) );";
// No column is a key, so rows with the same number may repeat.
inline constexpr const char* bilets =
    "create table bilets ( number int not null, discipline int references discipline (uid) on delete cascade on update "
    "cascade, num_quest int references question_numbers (uid) on delete cascade on update cascade );";
// For each discipline, the named grades with their min_value and max_value bounds and a passed
// flag.
inline constexpr const char* evaluations =
    "create table evaluations ( discipline int references disciplines (uid) on delete cascade on update cascade, "
    "eval_name varchar(100), min_value integer, max_value integer, passed integer );";
// One row per discipline, with its time in seconds.
inline constexpr const char* duration = "create table duration ( discipline int references disciplines (uid) on delete "
                                        "cascade on update cascade, duration_in_seconds int );";
inline constexpr const char* cover =
    "create table cover ( uid INT NOT NULL UNIQUE, pic_active BLOB, pic_normal BLOB );";
inline constexpr const char* cover_row = "insert into cover (uid, pic_active, pic_normal) values(?,?,?)";

inline constexpr const char* disciplines_row = "insert into disciplines (uid, name, description) values(?,?,?)";
inline constexpr const char* questions_row =
    "insert into questions (uid, discipline, desc, question, bingo, variants) values(?,?,?,?,?,?)";
inline constexpr const char* bilets_row = "insert into bilets (number, discipline, num_quest) values(?,?,?)";
inline constexpr const char* evaluations_row =
    "insert into evaluations (discipline, eval_name, min_value, max_value, passed) values(?,?,?,?,?)";
inline constexpr const char* duration_row = "insert into duration (discipline, duration_in_seconds) values(?,?)";
// Rewrites both pictures of the row with uid 1 only; when that row is absent, it changes nothing.
inline constexpr const char* cover_update = "update cover set pic_active = ?, pic_normal = ? where uid=1;";

}  // namespace zorvik::work_schema
