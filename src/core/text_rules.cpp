/*
 * Rules for typed text: a strict integer parser, trimming, and character classes for controls and
 * characters that show nothing, used to replace controls and to tell whether a text has anything
 * visible.
 */
#include "core/text_rules.h"

#include <QList>
#include <algorithm>
#include <limits>

namespace zorvik {

std::optional<qint64> parse_int(const QString& text)
{
    // Only surrounding whitespace is dropped; the sign must be directly followed by digits.
    const QString t = strip(text);
    if (t.isEmpty())
        return std::nullopt;
    int i = 0;
    bool negative = false;
    if (t[0] == u'+' || t[0] == u'-') {
        negative = t[0] == u'-';
        i = 1;
    }
    // A sign alone is no number.
    if (i == t.size())
        return std::nullopt;
    // Accumulate as a negative number so that the smallest qint64 fits too.
    qint64 value = 0;
    const qint64 min = std::numeric_limits<qint64>::min();
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        // ASCII digits only; spaces, group separators and other scripts' digits are refused.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Refuses a digit that would take value * 10 - digit below the smallest qint64.
        if (value < (min + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The smallest qint64 has no positive counterpart, so "9223372036854775808" is refused
        // while "-9223372036854775808" parses.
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

bool is_control_char(char32_t c)
{
    // Control and format characters, zero-width ones among them, and the line and paragraph
    // separators count.
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString replace_controls(const QString& text, QChar with)
{
    QString out;
    out.reserve(text.size());
    // Works on code points, so a character outside the BMP is rebuilt from its two surrogates and
    // never split.
    for (char32_t c : text.toUcs4()) {
        if (is_control_char(c)) {
            out += with;
        } else if (QChar::requiresSurrogates(c)) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(static_cast<char16_t>(c));
        }
    }
    return out;
}

bool is_invisible_char(char32_t c)
{
    // Characters that render blank but would pass the category checks below.
    switch (c) {
    case 0x115f:  // Hangul choseong filler
    case 0x1160:  // Hangul jungseong filler
    case 0x3164:  // Hangul filler
    case 0xffa0:  // halfwidth Hangul filler
    case 0x2800:  // braille pattern blank
    case 0x034f:  // combining grapheme joiner
    case 0x180e:  // Mongolian vowel separator
    case 0x17b4:  // Khmer vowel inherent aq
    case 0x17b5:  // Khmer vowel inherent aa
        return true;
    default:
        break;
    }
    if (is_control_char(c))
        return true;
    const QChar::Category cat = QChar::category(c);
    // Unassigned, private-use and lone surrogate code points, and both ranges of variation
    // selectors, count as invisible too.
    return cat == QChar::Other_NotAssigned || cat == QChar::Other_PrivateUse || cat == QChar::Other_Surrogate
        || (c >= 0xfe00 && c <= 0xfe0f) || (c >= 0xe0100 && c <= 0xe01ef);
}

bool has_invisible_char(const QString& text)
{
    const QList<uint> chars = text.toUcs4();
    return std::any_of(chars.begin(), chars.end(), [](uint c) { return is_invisible_char(c); });
}

bool has_visible_text(const QString& text)
{
    // Only a letter or digit outside these classes makes text visible; punctuation or symbols
    // alone do not.
    for (char32_t c : text.toUcs4())
        if (!is_invisible_char(c) && QChar::isLetterOrNumber(c))
            return true;
    return false;
}

}  // namespace zorvik
