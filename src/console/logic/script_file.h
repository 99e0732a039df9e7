#pragma once
#include <QString>

namespace zorvik {

// SQL script files: UTF-8 text, read whole and written whole.

// The text of the script at path, with CRLF and lone CR read as LF and a
// leading byte-order mark dropped. Throws FileError with the system's text
// when the file cannot be read, or a text naming the first byte that is not
// UTF-8; nothing is returned half decoded.
QString read_script(const QString& path);

// Writes text as UTF-8 without a byte-order mark, built beside path and moved
// over it only when complete, so a failed save leaves the old file whole.
// Refuses to write over the question bank at dbfile (through links too).
// Throws FileError.
void write_script(const QString& path, const QString& text, const QString& dbfile);

}  // namespace zorvik
