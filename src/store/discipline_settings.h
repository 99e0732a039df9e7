#pragma once
#include <QtGlobal>
#include <SQLiteCpp/Database.h>

namespace zorvik {

// The settings a bank keeps per discipline code.
enum class DisciplineSetting { Name, Duration, Rules };

// The discipline code whose row of a setting stands for discipline d.
//
// A bank made for code 7 keeps its name, duration and rules under 7, while
// the editor files every question and ticket under 1; the file stays as it
// was written, and its readers find the settings instead: d itself when d
// has rows of that setting; otherwise, when the file holds exactly one
// discipline (one row of `disciplines`, an integer code) and that one has
// the setting, its code; otherwise d, which then has none. Works on a bank
// and on a working database alike; throws what SQLite throws.
qint64 setting_discipline(SQLite::Database& db, qint64 d, DisciplineSetting setting);

}  // namespace zorvik
