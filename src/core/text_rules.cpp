#include "core/text_rules.h"

#include <limits>

namespace zorvik {

std::optional<qint64> parse_int(const QString& text)
{
    const QString t = strip(text);
    if (t.isEmpty())
        return std::nullopt;
    int i = 0;
    bool negative = false;
    if (t[0] == u'+' || t[0] == u'-') {
        negative = t[0] == u'-';
        i = 1;
    }
    if (i == t.size())
        return std::nullopt;
    // Accumulate as a negative number so that the smallest qint64 fits too.
    qint64 value = 0;
    const qint64 min = std::numeric_limits<qint64>::min();
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (min + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == min)
            return std::nullopt;
        value = -value;
    }
    return value;
}

QString int_error_text(const QString& text)
{
    return QStringLiteral("\"%1\" не є цілим числом").arg(text);
}

QString strip(const QString& text)
{
    return text.trimmed();
}

}  // namespace zorvik
