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

}  // namespace zorvik
