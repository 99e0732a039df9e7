/*
 * Turns a question's HTML into the plain text a browser would show, in one left-to-right scan by
 * index. shown_text skips comments and declarations, reads each tag's name and turns it into a
 * call on a Text accumulator (edge for block elements, line_break for br, cell for table cells),
 * and jumps over hidden elements up to their closing tag. Everything else is decoded one
 * character, reference or surrogate pair at a time and passed to Text::add. Text holds the only
 * state, the output and a pending-space flag, and its result() must come last because it does the
 * final trimming.
 */
#include "pages/shown_text.h"

#include <QHash>

namespace zorvik {

namespace {

// The named references teachers' pages use; the rest stay as written.
const QHash<QString, char32_t>& named_references()
{
    // Built once on the first call and shared by every later call. Lookups are case-sensitive, so
    // "Delta" and "delta" give different letters.
    static const QHash<QString, char32_t> table = {
        {QStringLiteral("amp"), U'&'},    {QStringLiteral("lt"), U'<'},     {QStringLiteral("gt"), U'>'},
        {QStringLiteral("quot"), U'"'},   {QStringLiteral("apos"), U'\''},  {QStringLiteral("nbsp"), U'\u00a0'},
        {QStringLiteral("laquo"), U'«'},  {QStringLiteral("raquo"), U'»'},  {QStringLiteral("mdash"), U'—'},
        {QStringLiteral("ndash"), U'–'},  {QStringLiteral("hellip"), U'…'}, {QStringLiteral("minus"), U'−'},
        {QStringLiteral("times"), U'×'},  {QStringLiteral("divide"), U'÷'}, {QStringLiteral("plusmn"), U'±'},
        {QStringLiteral("deg"), U'°'},    {QStringLiteral("le"), U'≤'},     {QStringLiteral("ge"), U'≥'},
        {QStringLiteral("ne"), U'≠'},     {QStringLiteral("asymp"), U'≈'},  {QStringLiteral("infin"), U'∞'},
        {QStringLiteral("middot"), U'·'}, {QStringLiteral("bull"), U'•'},   {QStringLiteral("copy"), U'©'},
        {QStringLiteral("sup2"), U'²'},   {QStringLiteral("sup3"), U'³'},   {QStringLiteral("frac12"), U'½'},
        {QStringLiteral("alpha"), U'α'},  {QStringLiteral("beta"), U'β'},   {QStringLiteral("gamma"), U'γ'},
        {QStringLiteral("delta"), U'δ'},  {QStringLiteral("pi"), U'π'},     {QStringLiteral("sigma"), U'σ'},
        {QStringLiteral("omega"), U'ω'},  {QStringLiteral("Delta"), U'Δ'},  {QStringLiteral("Omega"), U'Ω'},
        {QStringLiteral("rarr"), U'→'},   {QStringLiteral("larr"), U'←'},   {QStringLiteral("sum"), U'∑'},
        {QStringLiteral("radic"), U'√'},  {QStringLiteral("micro"), U'µ'},  {QStringLiteral("shy"), U'\u00ad'},
    };
    return table;
}

bool is_control(char32_t c)
{
    // Covers C0 controls, DEL and the C1 range 0x7f to 0x9f; tab and newline fall below 0x20 too,
    // but add deals with them before it asks.
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

// Elements whose content the page never shows as text.
bool is_hidden(const QString& name)
{
    static const QStringList hidden = {QStringLiteral("head"), QStringLiteral("script"), QStringLiteral("style"),
                                       QStringLiteral("title"), QStringLiteral("template")};
    // The caller lowers the name first, so "SCRIPT" matches as well.
    return hidden.contains(name);
}

// Elements that stand on lines of their own.
bool is_block(const QString& name)
{
    static const QStringList blocks = {
        QStringLiteral("p"),          QStringLiteral("div"),     QStringLiteral("h1"),
        QStringLiteral("h2"),         QStringLiteral("h3"),      QStringLiteral("h4"),
        QStringLiteral("h5"),         QStringLiteral("h6"),      QStringLiteral("ul"),
        QStringLiteral("ol"),         QStringLiteral("li"),      QStringLiteral("dl"),
        QStringLiteral("dt"),         QStringLiteral("dd"),      QStringLiteral("table"),
        QStringLiteral("tr"),         QStringLiteral("pre"),     QStringLiteral("blockquote"),
        QStringLiteral("hr"),         QStringLiteral("section"), QStringLiteral("article"),
        QStringLiteral("header"),     QStringLiteral("footer"),  QStringLiteral("figure"),
        QStringLiteral("figcaption"), QStringLiteral("caption"), QStringLiteral("address"),
        QStringLiteral("body"),       QStringLiteral("html"),
    };
    return blocks.contains(name);
}

// The text being made: white space collapsed outside <pre>, one line break
// for any run of block edges, trailing spaces off every line.
class Text {
public:
    // Inside pre, each newline stays a newline and each tab or space becomes one space. Outside
    // it, a run of white space becomes at most one space, written only before the next visible
    // character and never at the start of a line or of the text: "a \t\n b" gives "a b". A
    // carriage return is dropped in both modes, so a CRLF line end counts once.
    void add(char32_t c, bool preformatted)
    {
        if (c == U'\r')
            return;
        if (preformatted && (c == U'\n' || c == U'\t' || c == U' ')) {
            out_ += c == U'\n' ? QStringLiteral("\n") : QStringLiteral(" ");
            return;
        }
        if (c == U'\n' || c == U'\t' || c == U'\f' || c == U' ') {
            space_ = true;
            return;
        }
        if (is_control(c))
            return;
        // The pending space is written late, so a space before a block edge or br never reaches
        // the output.
        if (space_ && !out_.isEmpty() && !out_.endsWith(u'\n'))
            out_ += u' ';
        space_ = false;
        // c is a whole code point; above 0xFFFF it is written as two UTF-16 units.
        out_ += QString::fromUcs4(&c, 1);
    }
    // A block's edge: the next text starts a line.
    void edge()
    {
        space_ = false;
        trim_line();
        // Several edges in a row add only one line break, because out_ already ends with one.
        if (!out_.isEmpty() && !out_.endsWith(u'\n'))
            out_ += u'\n';
    }
    // <br>: always a line break of its own.
    void line_break()
    {
        space_ = false;
        trim_line();
        // Unlike edge, this always appends, so "a<br><br>b" keeps an empty line between a and b.
        out_ += u'\n';
    }
    // A cell boundary only counts as white space: "<td>a</td><td>b</td>" gives "a b".
    void cell() { space_ = true; }
    QString result()
    {
        trim_line();
        // At most one empty line in a row, and none around the whole.
        while (out_.contains(QStringLiteral("\n\n\n")))
            out_.replace(QStringLiteral("\n\n\n"), QStringLiteral("\n\n"));
        while (out_.startsWith(u'\n'))
            out_.remove(0, 1);
        while (out_.endsWith(u'\n'))
            out_.chop(1);
        return out_;
    }

private:
    void trim_line()
    {
        while (out_.endsWith(u' '))
            out_.chop(1);
    }
    QString out_;
    bool space_ = false;
};

// The character a reference at `at` ("&...;") stands for, and its length;
// nothing when it is no reference this reader knows.
bool reference_at(const QString& html, qsizetype at, char32_t& c, qsizetype& length)
{
    // The semicolon must come within 12 characters of the ampersand ("&hellip;" has end - at = 7).
    // A longer or unterminated name returns false, and the caller keeps a literal "&".
    const qsizetype end = html.indexOf(u';', at + 1);
    if (end < 0 || end - at > 12)
        return false;
    const QString name = html.mid(at + 1, end - at - 1);
    length = end - at + 1;
    if (name.startsWith(u'#')) {
        bool ok = false;
        // "&#x41;" is read as hex 41 and "&#65;" as decimal 65. Empty digits or a value too large
        // for uint fail, and the reference stays as written.
        const uint code = (name.size() > 1 && (name[1] == u'x' || name[1] == u'X')) ? name.mid(2).toUInt(&ok, 16)
                                                                                    : name.mid(1).toUInt(&ok, 10);
        if (!ok)
            return false;
        // What a browser shows for a reference to no character.
        c = (code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) ? U'\ufffd' : char32_t(code);
        return true;
    }
    const auto it = named_references().constFind(name);
    if (it == named_references().constEnd())
        return false;
    c = *it;
    return true;
}

}  // namespace

QString shown_text(const QString& html)
{
    Text text;
    // Counts the pre elements now open, clamped at zero so that a stray "</pre>" cannot push it
    // negative.
    int preformatted = 0;
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = html[i];
        // A comment runs to the next "-->"; an unclosed one hides the rest of the input.
        if (c == u'<' && i + 1 < n && html.mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        // Declarations such as "<!DOCTYPE" and processing instructions are skipped to the next
        // ">".
        if (c == u'<' && i + 1 < n && (html[i + 1] == u'!' || html[i + 1] == u'?')) {
            const qsizetype end = html.indexOf(u'>', i);
            i = end < 0 ? n : end + 1;
            continue;
        }
        const bool closing = c == u'<' && i + 1 < n && html[i + 1] == u'/';
        const qsizetype name_from = i + (closing ? 2 : 1);
        // A tag needs an ASCII letter right after "<" or "</"; otherwise the "<" is ordinary text,
        // so "a < b" keeps its "<".
        if (c == u'<' && name_from < n && html[name_from].isLetter() && html[name_from].unicode() < 0x80) {
            qsizetype at = name_from;
            // The name is the run of ASCII letters and digits, lowered, so "H1" and "h1" act the
            // same.
            while (at < n && html[at].unicode() < 0x80 && html[at].isLetterOrNumber())
                ++at;
            const QString name = html.mid(name_from, at - name_from).toLower();
            // To the tag's end, past quoted attribute values that may hold ">".
            QChar quote;
            // Once a quote opens, only the same quote character closes it, so the ">" in
            // title="a>b" does not end the tag.
            while (at < n && (!quote.isNull() || html[at] != u'>')) {
                if (quote.isNull() && (html[at] == u'"' || html[at] == u'\''))
                    quote = html[at];
                else if (html[at] == quote)
                    quote = QChar();
                ++at;
            }
            i = at < n ? at + 1 : n;
            // Finds the next "</name" in any case and resumes after its ">". An unclosed hidden
            // element hides the rest of the input. A closing hidden tag met on its own does
            // nothing here.
            if (!closing && is_hidden(name)) {
                const qsizetype end = html.indexOf(QStringLiteral("</") + name, i, Qt::CaseInsensitive);
                if (end < 0) {
                    i = n;
                } else {
                    const qsizetype close = html.indexOf(u'>', end);
                    i = close < 0 ? n : close + 1;
                }
                continue;
            }
            // Opening and closing tags act alike, so in "<p>a</p>b" the b starts its own line.
            if (name == QLatin1String("br")) {
                text.line_break();
            } else if (name == QLatin1String("td") || name == QLatin1String("th")) {
                text.cell();
            } else if (is_block(name)) {
                text.edge();
                if (name == QLatin1String("pre"))
                    preformatted = std::max(0, preformatted + (closing ? -1 : 1));
            }
            continue;
        }
        char32_t ch = c.unicode();
        qsizetype length = 1;
        if (c == u'&') {
            // Only the ampersand is consumed on failure, and the rest of the name is then read as
            // text: "&foo;" shows as "&foo;".
            if (!reference_at(html, i, ch, length)) {
                ch = U'&';
                length = 1;
            }
        } else if (c.isHighSurrogate() && i + 1 < n && html[i + 1].isLowSurrogate()) {
            ch = QChar::surrogateToUcs4(c, html[i + 1]);
            length = 2;
        }
        // A no-break space, written or decoded from "&nbsp;", becomes an ordinary space, so
        // outside pre it collapses like any other.
        text.add(ch == U'\u00a0' ? U' ' : ch, preformatted > 0);
        i += length;
    }
    return text.result();
}

}  // namespace zorvik
