/*
 * Reads GIFT text into bank-ready multiple-choice questions and writes bank questions back as
 * GIFT. parse_gift splits the content into blank-line-separated items and keeps each joined line's
 * file number in an Item, so errors point to the right line. read_item strips a category, title
 * and format tag, finds the single answer block, and either records a skip reason or hands the
 * block to read_multiple_choice to build an ImportedQuestion. Malformed structure throws
 * FormatError and stops the whole file, while items the bank cannot hold are added to
 * ParsedFile::skipped. On the way out, gift_item either writes an [html] item through gift_escape
 * or returns a comment line giving the reason it cannot.
 */
#include "interchange/logic/gift.h"

#include <QRegularExpression>

namespace zorvik {

namespace {

// Only Plain gets HTML-escaped by as_html; Html and Markdown texts are stored as written.
enum class TextFormat { Html, Markdown, Plain };

// One question's lines joined by line breaks, with the file line of every
// character kept so that an error names where it is.
struct Item {
    QString raw;
    QList<qsizetype> starts;  // offset of each joined line
    QList<int> numbers;       // its line in the file

    int line_at(qsizetype offset) const
    {
        qsizetype i = starts.size() - 1;
        while (i > 0 && starts[i] > offset)
            --i;
        return numbers[i];
    }
    // Blank lines are never added to an item, so an item with no starts is the only empty one.
    bool empty() const { return starts.isEmpty(); }
};

// Whether the character at i is preceded by an odd run of backslashes.
bool escaped_at(const QString& s, qsizetype i)
{
    // Counts the backslashes directly before i. One backslash before "{" escapes it, while two are
    // an escaped backslash followed by a live "{".
    qsizetype n = 0;
    while (i - n - 1 >= 0 && s[i - n - 1] == u'\\')
        ++n;
    return n % 2 == 1;
}

// Returns the first unescaped needle at or after from that ends by to (the string's end by
// default), or -1. After an escaped hit the search resumes one character later, so in ":::" the
// overlapping second "::" is still tried.
qsizetype find_unescaped(const QString& s, QStringView needle, qsizetype from, qsizetype to = -1)
{
    if (to < 0)
        to = s.size();
    for (qsizetype i = s.indexOf(needle, from); i >= 0 && i + needle.size() <= to; i = s.indexOf(needle, i + 1))
        if (!escaped_at(s, i))
            return i;
    return -1;
}

qsizetype skip_space(const QString& s, qsizetype pos, qsizetype to)
{
    while (pos < to && s[pos].isSpace())
        ++pos;
    return pos;
}

// Turns a backslash before ~ = # { } : or another backslash into the bare character, and "\n" into
// a line break. Any other backslash, and a lone one at the end, is kept. For the texts gift_escape
// writes, this undoes it.
QString unescape(const QString& s)
{
    static const QString plain = QStringLiteral("~=#{}:\\");
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'\\' && i + 1 < s.size()) {
            const QChar next = s[i + 1];
            if (plain.contains(next)) {
                out += next;
                ++i;
                continue;
            }
            if (next == u'n') {
                out += u'\n';
                ++i;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

QString as_html(const QString& raw, TextFormat format)
{
    const QString text = unescape(raw);
    return format == TextFormat::Plain ? text.toHtmlEscaped() : text;
}

// Reads the block between open and close in item.raw, with question_raw already assembled by
// read_item. Answers are the spans between unescaped "~" or "=" marks before any "####". A block
// the single-answer bank cannot hold gives a skip entry and nullopt, and a malformed one throws.
std::optional<ImportedQuestion> read_multiple_choice(const Item& item, qsizetype open, qsizetype close,
                                                     const QString& question_raw, TextFormat format,
                                                     QList<SkippedItem>& skipped)
{
    const QString& s = item.raw;
    const int line = item.numbers.first();
    // General feedback closes the block; it has no place in the bank.
    qsizetype end = find_unescaped(s, u"####", open + 1, close);
    if (end < 0)
        end = close;
    QList<qsizetype> marks;
    for (qsizetype i = open + 1; i < end; ++i)
        if ((s[i] == u'~' || s[i] == u'=') && !escaped_at(s, i))
            marks.append(i);
    const qsizetype first = skip_space(s, open + 1, end);
    // read_item only calls this when the block has an unescaped "~", so finding no marks means a
    // "####" stood before every one of them.
    if (marks.isEmpty())
        throw FormatError(item.line_at(end), QStringLiteral("загальний відгук стоїть перед відповідями"));
    if (first < marks.first())
        throw FormatError(item.line_at(first),
                          QStringLiteral("текст перед першою відповіддю: ")
                              + s.mid(first, marks.first() - first).trimmed());

    static const QRegularExpression weight_re(QStringLiteral(R"(^%(-?\d+(?:\.\d+)?)%)"));
    QStringList variants;
    QList<int> right;
    QString partial;
    for (qsizetype k = 0; k < marks.size(); ++k) {
        const qsizetype from = marks[k] + 1;
        const qsizetype to = k + 1 < marks.size() ? marks[k + 1] : end;
        QString answer = s.mid(from, to - from);
        bool is_right = s[marks[k]] == u'=';
        // A weight counts only right after the mark, so an exported text that
        // begins with "%" (written after a space) stays a text.
        if (const auto m = weight_re.match(answer); m.hasMatch()) {
            // A weight of 100 makes an answer right and 0 makes it wrong, whatever its mark. Any
            // other weight, such as "%50%", is partial credit, and the first one found is kept for
            // the skip reason.
            const double w = m.captured(1).toDouble();
            if (w == 100)
                is_right = true;
            else if (w == 0)
                is_right = false;
            else if (partial.isEmpty())
                partial = m.captured(0);
            answer = answer.mid(m.capturedLength());
        }
        // Per-answer feedback starts at the first unescaped "#" and is dropped.
        const qsizetype feedback = find_unescaped(answer, u"#", 0);
        if (feedback >= 0)
            answer.truncate(feedback);
        answer = answer.trimmed();
        if (answer.isEmpty())
            throw FormatError(item.line_at(marks[k]), QStringLiteral("відповідь без тексту"));
        variants.append(as_html(answer, format) + u'\n');
        // The position is read after the append, so it counts from 1, as the bank's answer does.
        if (is_right)
            right.append(variants.size());
    }
    // Partial credit is checked first, then no right answer, then several. Each of these skips the
    // whole question.
    if (!partial.isEmpty()) {
        skipped.append({line,
                        QStringLiteral("часткові бали (вага відповіді ") + partial
                            + QStringLiteral("); у банку в питання одна вірна відповідь")});
        return std::nullopt;
    }
    if (right.isEmpty()) {
        skipped.append({line, QStringLiteral("немає вірної відповіді")});
        return std::nullopt;
    }
    if (right.size() > 1) {
        skipped.append({line, QStringLiteral("більше однієї вірної відповіді")});
        return std::nullopt;
    }
    ImportedQuestion q;
    q.line = line;
    q.text = as_html(question_raw, format);
    // Only HTML text can carry the bank's picture tag. The split runs before the line break is
    // added, because the tag must end the string to match.
    if (format == TextFormat::Html)
        if (auto split = split_trailing_picture(q.text)) {
            q.pic = split->first;
            q.text = split->second;
        }
    q.text += u'\n';
    q.variants = variants;
    q.answer = right.first();
    return q;
}

// The kind of a non-multiple-choice answer block, as the skip line names it.
QString other_kind(const QString& block)
{
    // The block has no unescaped "~". The checks run in order: empty, leading "#", then
    // T/TRUE/F/FALSE before any feedback, then "=" with "->", and anything left is named a short
    // answer.
    const QString b = block.trimmed();
    if (b.isEmpty())
        return QStringLiteral("питання-есе");
    if (b.startsWith(u'#'))
        return QStringLiteral("числове питання");
    const qsizetype feedback = find_unescaped(b, u"#", 0);
    const QString head = (feedback >= 0 ? b.left(feedback) : b).trimmed().toUpper();
    if (head == u"T" || head == u"TRUE" || head == u"F" || head == u"FALSE")
        return QStringLiteral("питання «так чи ні»");
    if (find_unescaped(b, u"=", 0) >= 0 && b.contains(QStringLiteral("->")))
        return QStringLiteral("питання на відповідність");
    return QStringLiteral("питання з короткою відповіддю");
}

// Consumes item.raw left to right: an optional $CATEGORY line, which skips the item with no skip
// entry, an optional ::title::, an optional format tag, and then exactly one {...} block.
void read_item(const Item& item, ParsedFile& out)
{
    const QString& s = item.raw;
    const int line = item.numbers.first();
    qsizetype pos = skip_space(s, 0, s.size());
    // A category line moves the following questions in a learning platform;
    // the bank has one discipline, so it is passed over.
    if (s.mid(pos).startsWith(QLatin1String("$CATEGORY:")))
        return;
    if (s.mid(pos).startsWith(QLatin1String("::"))) {
        // The title is dropped: the bank has no place for it, and a bold line
        // in front of the text would change what the students read.
        const qsizetype end = find_unescaped(s, u"::", pos + 2);
        if (end < 0)
            throw FormatError(item.line_at(pos), QStringLiteral("назву питання, відкриту тут, не закрито ::"));
        pos = skip_space(s, end + 2, s.size());
    }
    TextFormat format = TextFormat::Plain;
    static const std::pair<QLatin1String, TextFormat> tags[] = {
        {QLatin1String("[html]"), TextFormat::Html},
        {QLatin1String("[markdown]"), TextFormat::Markdown},
        {QLatin1String("[plain]"), TextFormat::Plain},
        {QLatin1String("[moodle]"), TextFormat::Plain},
    };
    // A tag counts only at pos, right after the title or the leading spaces. "[moodle]" is read as
    // Plain.
    for (const auto& [tag, f] : tags)
        if (QStringView(s).mid(pos).startsWith(tag)) {
            format = f;
            pos += tag.size();
            break;
        }

    const qsizetype open = find_unescaped(s, u"{", pos);
    const qsizetype stray = find_unescaped(s, u"}", pos);
    // A "}" before the first "{" throws even when the item has no block at all.
    if (stray >= 0 && (open < 0 || stray < open))
        throw FormatError(item.line_at(stray), QStringLiteral("} без відкривної {"));
    if (open < 0) {
        out.skipped.append({line, QStringLiteral("опис без відповідей")});
        return;
    }
    const qsizetype close = find_unescaped(s, u"}", open + 1);
    if (close < 0)
        throw FormatError(item.line_at(open), QStringLiteral("блок відповідей, відкритий тут, не закрито"));
    // A nested "{", a second block and an extra "}" after the block each throw, naming the line of
    // the offending character.
    if (const qsizetype inner = find_unescaped(s, u"{", open + 1, close); inner >= 0)
        throw FormatError(item.line_at(inner), QStringLiteral("{ усередині блоку відповідей"));
    if (const qsizetype again = find_unescaped(s, u"{", close + 1); again >= 0)
        throw FormatError(item.line_at(again), QStringLiteral("другий блок відповідей в одному питанні"));
    if (const qsizetype again = find_unescaped(s, u"}", close + 1); again >= 0)
        throw FormatError(item.line_at(again), QStringLiteral("} без відкривної {"));

    // Text on both sides of the block is the missing-word form: the blank
    // stands where the answers were.
    const QString before = s.mid(pos, open - pos);
    const QString after = s.mid(close + 1);
    // For example, "Paris is the {~Rome =capital} of France" gives "Paris is the _____ of France".
    // With nothing but spaces after the block, only the text before it is kept.
    const QString question = (after.trimmed().isEmpty() ? before : before + QStringLiteral("_____") + after).trimmed();
    const QString block = s.mid(open + 1, close - open - 1);
    if (find_unescaped(s, u"~", open + 1, close) < 0) {
        out.skipped.append({line, other_kind(block)});
        return;
    }
    if (auto q = read_multiple_choice(item, open, close, question, format, out.skipped))
        out.questions.append(*q);
}

}  // namespace

// The loop runs one step past the last line with an empty line, so the final item is flushed like
// the others. A "//" line is dropped without ending the item it falls in, and a line holding only
// spaces or "\r" counts as blank.
ParsedFile parse_gift(const QString& content)
{
    ParsedFile out;
    Item item;
    const QStringList lines = content.split(u'\n');
    for (qsizetype i = 0; i <= lines.size(); ++i) {
        const QString line = i < lines.size() ? lines[i] : QString();
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("//")))
            continue;
        if (trimmed.isEmpty()) {
            if (!item.empty())
                read_item(item, out);
            item = Item();
            continue;
        }
        if (!item.empty())
            item.raw += u'\n';
        // Records where the line begins in raw before it is appended, so offsets from line_at map
        // back to it. Numbers count from 1.
        item.starts.append(item.raw.size());
        item.numbers.append(static_cast<int>(i + 1));
        item.raw += line;
    }
    return out;
}

// For example, "a=b" followed by a line break and "c" becomes "a\=b\nc" on a single line.
QString gift_escape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (c == u'\n') {
            out += QStringLiteral("\\n");
            continue;
        }
        if (c == u'\\' || c == u'~' || c == u'=' || c == u'#' || c == u'{' || c == u'}' || c == u':')
            out += u'\\';
        out += c;
    }
    return out;
}

namespace {

// The editor's texts end with the text box's line break; the file does not
// carry it, and the import adds it back.
QString without_final_break(const QString& text)
{
    // Removes at most one trailing line break.
    return text.endsWith(u'\n') ? text.chopped(1) : text;
}

}  // namespace

// Each refusal returns "// питання № n не експортовано: " with a reason and a blank line, and
// export_gift recognises these by the "// " prefix. The checks run in order: no variants, a single
// variant, an answer that is null or not an integer, an answer outside 1..count, and an empty
// variant text.
QString gift_item(qint64 n, const QuestionData& q)
{
    const QString lead = QStringLiteral("// питання № %1 не експортовано: ").arg(n);
    if (q.variants.isEmpty())
        return lead + QStringLiteral("у ньому немає варіантів відповіді\n\n");
    // One answer in braces is how GIFT writes a short-answer question: every
    // reader, ours too, would take it for one.
    if (q.variants.size() == 1)
        return lead
            + QStringLiteral("у ньому лише один варіант, а GIFT читає таке питання як питання з короткою "
                             "відповіддю\n\n");
    if (!q.answer.is_integer())
        return lead
            + (q.answer.is_null() ? QStringLiteral("у ньому не задана вірна відповідь\n\n")
                                  : QStringLiteral("його вірна відповідь %1 не є цілим числом\n\n")
                                        .arg(gift_escape(page_text(q.answer))));
    const qint64 answer = q.answer.as_integer();
    // With 3 variants, an answer of 4 or 0 is refused.
    if (answer < 1 || answer > q.variants.size())
        return lead
            + QStringLiteral("його вірна відповідь %1 не вказує на жоден з його %2 варіантів\n\n")
                  .arg(answer)
                  .arg(q.variants.size());
    QStringList answers;
    for (qsizetype i = 0; i < q.variants.size(); ++i) {
        const QString text = without_final_break(q.variants[i].text.value_or(QString()));
        if (text.trimmed().isEmpty())
            return lead + QStringLiteral("його варіант %1 без тексту\n\n").arg(i + 1);
        // A space keeps a text that begins with "%" from reading as a weight.
        QString line = QString(i + 1 == answer ? u'=' : u'~');
        // The weight pattern is anchored right after the mark. The space stops it from matching,
        // and the import's trim removes the space again.
        if (text.startsWith(u'%'))
            line += u' ';
        answers.append(line + gift_escape(text));
    }
    // The title is the question number, and the tag is always [html]. The picture follows the text
    // directly, so on import split_trailing_picture finds it at the end of the text.
    QString out = QStringLiteral("::%1::[html]").arg(n) + gift_escape(without_final_break(q.text.value_or(QString())));
    if (q.pic)
        out += gift_escape(*q.pic);
    out += QStringLiteral("{\n");
    for (const QString& a : answers)
        out += a + u'\n';
    out += QStringLiteral("}\n\n");
    return out;
}

}  // namespace zorvik
