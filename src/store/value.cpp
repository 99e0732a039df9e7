/*
 * Renders a stored SqlValue as text, either as stored (page_text) or as the integer that choice
 * lists show (displayed_number); null gives an empty string in both.
 */
#include "store/value.h"

#include "core/real_text.h"
#include "core/text_rules.h"

#include <cmath>

namespace zorvik {

QString page_text(const SqlValue& v)
{
    if (v.is_integer())
        return QString::number(v.as_integer());
    if (v.is_real())
        return real_text(v.as_real());
    if (v.is_text())
        return v.as_text();
    return {};
}

QString displayed_number(const SqlValue& v)
{
    if (v.is_integer())
        return QString::number(v.as_integer());
    if (v.is_real()) {
        // Cuts toward zero: 2.7 gives 2 and -2.7 gives -2.
        const double t = std::trunc(v.as_real());
        // Infinity and NaN cannot be cut, so they fall back to real_text.
        if (!std::isfinite(t))
            return page_text(v);
        // Beyond 2^63 a double has no fraction left to cut.
        if (std::fabs(t) < 9.2e18)
            return QString::number(static_cast<qint64>(t));
        // A larger magnitude would overflow qint64, so fixed notation with no decimals writes it
        // whole: 1e19 becomes 10000000000000000000.
        return QString::number(t, 'f', 0);
    }
    if (v.is_text()) {
        // A text that parse_int accepts is rewritten from the parsed value; any other text is
        // shown unchanged.
        if (auto n = parse_int(v.as_text()))
            return QString::number(*n);
        return v.as_text();
    }
    return {};
}

}  // namespace zorvik
