#pragma once
#include <QString>
#include <optional>

namespace zorvik {

// The one rule every form uses for integers typed by the user: surrounding
// white space, an optional sign, decimal digits and nothing else.
std::optional<qint64> parse_int(const QString& text);

// The message that follows a field's label when parse_int refuses its text.
QString int_error_text(const QString& text);

// Leading and trailing Unicode white space removed.
QString strip(const QString& text);

// True for a character that acts on the text around it instead of showing:
// C0 and C1 controls and DEL (a line break, a terminal's escape), the
// format characters (bidi embeddings, overrides and isolates U+202A-U+202E
// and U+2066-U+2069, zero-width spaces and joiners, the byte order mark,
// the soft hyphen) and the line and paragraph separators. Typed text that
// reaches a terminal, a one-line table or a teacher's list passes through
// this one rule.
bool is_control_char(char32_t c);
// The text with each such character (one code point) replaced by `with`.
QString replace_controls(const QString& text, QChar with);

// True for a character that shows nothing and has no place in a name: the
// controls above, Hangul fillers (U+3164, U+115F, U+1160, U+FFA0), the blank
// braille cell (U+2800), variation selectors, unassigned and private-use
// code points.
bool is_invisible_char(char32_t c);
bool has_invisible_char(const QString& text);
// True when the text shows at least one letter or digit: the fillers are
// letters to Unicode but show nothing, so a name made of them reads as
// empty in the teacher's table.
bool has_visible_text(const QString& text);

}  // namespace zorvik
