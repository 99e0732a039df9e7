/*
 * Implements the wording and value rules the audit checks share: quoting and showing stored
 * values, percent ranges, the expected numbering of variants, comparing and keying SQLite values
 * by storage class, listing discipline codes other than the editor's, and finding the addresses a
 * question's markup would fetch. The helpers keep no state between calls; the address patterns are
 * compiled once as function statics.
 */
#include "audit/logic/audit_words.h"

#include "core/markup_check.h"
#include "core/file_replace.h"
#include "core/text_rules.h"
#include "store/bank.h"
#include "store/schema.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <map>
#include <vector>

namespace zorvik::audit {

QString quoted(const QString& s)
{
    return QStringLiteral("«") + s + QStringLiteral("»");
}

QString shown(const SqlValue& v)
{
    return v.is_null() ? QStringLiteral("порожньо") : page_text(v);
}

QString percent_range(const PercentRange& r)
{
    if (r.from == r.to)
        return QStringLiteral("%1 %").arg(r.from);
    return QStringLiteral("%1–%2 %").arg(r.from).arg(r.to);
}

QString expected_numbering(qsizetype n)
{
    QStringList parts;
    // Up to five places are listed in full; 12 gives "1, 2, …, 12", and 0 gives an empty string.
    if (n <= 5) {
        for (qsizetype i = 1; i <= n; ++i)
            parts << QString::number(i);
    } else {
        parts << QStringLiteral("1") << QStringLiteral("2") << QStringLiteral("…") << QString::number(n);
    }
    return parts.join(QStringLiteral(", "));
}

bool is_code(const SqlValue& v, qint64 code)
{
    // Only the integer storage class counts, so a real 1.0 or a text "1" is not code 1.
    return v.is_integer() && v.as_integer() == code;
}

bool value_less(const SqlValue& a, const SqlValue& b)
{
    // Null ranks below numbers and numbers below texts; integers and reals compare as doubles, so
    // 2 sorts before 2.5, and two nulls are equal.
    auto rank = [](const SqlValue& v) { return v.is_null() ? 0 : v.is_text() ? 2 : 1; };
    auto number = [](const SqlValue& v) { return v.is_integer() ? double(v.as_integer()) : v.as_real(); };
    if (rank(a) != rank(b))
        return rank(a) < rank(b);
    if (rank(a) == 1)
        return number(a) < number(b);
    if (rank(a) == 2)
        return a.as_text() < b.as_text();
    return false;
}

QString codes_text(const QList<SqlValue>& codes)
{
    QStringList parts;
    for (const SqlValue& c : codes)
        parts << shown(c);
    return parts.join(QStringLiteral(", "));
}

QList<SqlValue> other_codes(QList<SqlValue> disciplines)
{
    // Integer 1 is dropped first, then later duplicates are removed by SqlValue equality: codes 2,
    // 1, 3, 2 give 2, 3.
    disciplines.removeIf([](const SqlValue& d) { return is_code(d, editor_discipline); });
    // The first of equal codes stays where it is.
    for (qsizetype i = 0; i < disciplines.size(); ++i)
        disciplines.erase(std::remove(disciplines.begin() + i + 1, disciplines.end(), disciplines.at(i)),
                          disciplines.end());
    return disciplines;
}

namespace {

// Addresses the examination runner would have to fetch: files of the
// teacher's computer and network addresses, where a page fetches them, in
// a markup attribute or a style's url(...). The same words in the text are
// only words: a question about "https://" fetches nothing.
const QRegularExpression& tag_pattern()
{
    static const QRegularExpression re(QStringLiteral("<[^<>]*>"));
    return re;
}

const QRegularExpression& attribute_url_pattern()
{
    // Captures a file, http or https address that follows = and an optional quote, up to
    // whitespace, a quote or an angle bracket.
    static const QRegularExpression re(QStringLiteral("=\\s*[\"']?\\s*((?:file|https?)://[^\\s\"'<>]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& style_url_pattern()
{
    // Same capture, but after url( and also stopping at a parenthesis.
    static const QRegularExpression re(QStringLiteral("url\\(\\s*[\"']?\\s*((?:file|https?)://[^\\s\"'()<>]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

}  // namespace

QStringList urls_in(const QString& text)
{
    QStringList out;
    // Without "://" neither pattern can match, so the regex scans are skipped.
    if (!text.contains(QStringLiteral("://")))
        return out;
    // In document order: the attributes of each tag and the url(...) of a
    // style anywhere (a <style> element's text lies outside every tag).
    QList<std::pair<qsizetype, QString>> found;
    auto tags = tag_pattern().globalMatch(text);
    while (tags.hasNext()) {
        const QRegularExpressionMatch tag = tags.next();
        auto it = attribute_url_pattern().globalMatch(tag.captured(0));
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // Match offsets are relative to the tag's text; adding the tag's start turns them into
            // document positions for the final sort.
            found.append({tag.capturedStart(0) + m.capturedStart(1), m.captured(1)});
        }
    }
    auto styles = style_url_pattern().globalMatch(text);
    while (styles.hasNext()) {
        const QRegularExpressionMatch m = styles.next();
        // A position already taken from a tag is not added a second time.
        const bool seen = std::any_of(found.cbegin(), found.cend(),
                                      [&](const auto& f) { return f.first == m.capturedStart(1); });
        if (!seen)
            found.append({m.capturedStart(1), m.captured(1)});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& f : found)
        out << f.second;
    return out;
}

QString value_key(const SqlValue& v)
{
    if (v.is_null())
        return QStringLiteral("n");
    if (v.is_integer())
        return QStringLiteral("i") + QString::number(v.as_integer());
    // Seventeen significant digits keep distinct doubles apart, and the prefix keeps integer 1,
    // real 1 and text 1 as three different keys.
    if (v.is_real())
        return QStringLiteral("r") + QString::number(v.as_real(), 'g', 17);
    return QStringLiteral("t") + v.as_text();
}

QString url_shown(const QString& url)
{
    // Addresses over 80 characters are cut to 79 plus an ellipsis, so at most 80 characters show
    // inside the quotes.
    return quoted(url.size() > 80 ? url.left(79) + QStringLiteral("…") : url);
}

}  // namespace zorvik::audit
