#pragma once
#include <QString>

namespace zorvik {

// A teacher's sentence for a text of SQLite or of the file system that would
// otherwise reach them raw: what happened and what to do, then the system's
// own text in parentheses, so it can still be looked up. A text it does not
// know comes back as it is.
QString explained(const QString& system_text);

// What the file at path is when it is an SQLite file but no question bank:
// the sentence for a working database or a results file of an examination,
// or empty for anything else. Reads only.
QString not_a_bank_text(const QString& path);

}  // namespace zorvik
