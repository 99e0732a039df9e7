/*
 * Finds the first "<" in a question or variant text that an HTML page would hide, and offers
 * plain-text escaping and a question for the user. swallowed_markup walks each "<", skipping
 * comments, declarations and complete tags whose name is in elements, and returns an excerpt from
 * the first construct left open or tag with an unknown name. The caller can then ask
 * swallowed_question and, on yes, save as_plain_text.
 */
#include "core/markup_check.h"

#include <QSet>

namespace zorvik {

namespace {

// The element names of HTML a teacher or an imported file may use.
const QSet<QString>& elements()
{
    // Built once on first use; every name is lowercase, and lookups lowercase the tag's name.
    static const QSet<QString> names = [] {
        QSet<QString> s;
        for (const char* n :
             {"a", "abbr", "acronym", "address", "area", "article", "aside", "audio", "b", "base", "basefont", "bdi",
              "bdo", "big", "blink", "blockquote", "body", "br", "button", "canvas", "caption", "center", "cite",
              "code", "col", "colgroup", "data", "datalist", "dd", "del", "details", "dfn", "dialog", "dir", "div",
              "dl", "dt", "em", "embed", "fieldset", "figcaption", "figure", "font", "footer", "form", "frame",
              "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html", "i", "iframe",
              "img", "input", "ins", "kbd", "label", "legend", "li", "link", "main", "map", "mark", "marquee", "math",
              "menu", "meta", "meter", "nav", "nobr", "noscript", "object", "ol", "optgroup", "option", "output", "p",
              "param", "picture", "pre", "progress", "q", "rp", "rt", "ruby", "s", "samp", "script", "section",
              "select", "small", "source", "span", "strike", "strong", "style", "sub", "summary", "sup", "svg", "table",
              "tbody", "td", "template", "textarea", "tfoot", "th", "thead", "time", "title", "tr", "track", "tt", "u",
              "ul", "var", "video", "wbr",
              // inside svg and math
              "circle", "ellipse", "g", "line", "path", "polygon", "polyline", "rect", "text", "tspan", "defs", "use",
              "mi", "mn", "mo", "mrow", "msub", "msup", "msubsup", "mfrac", "msqrt", "mroot", "mtext", "mspace",
              "mtable", "mtr", "mtd", "munder", "mover", "munderover", "semantics", "annotation"})
            s.insert(QString::fromLatin1(n));
        return s;
    }();
    return names;
}

bool ascii_letter(QChar c)
{
    // ASCII only, so "<й" is text, not a tag.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

QString excerpt(const QString& text, qsizetype from)
{
    constexpr qsizetype shown = 40;
    // Shown in a box on one line.
    const QString rest = text.mid(from).simplified();
    return rest.size() > shown ? rest.left(shown) + QStringLiteral("…") : rest;
}

}  // namespace

std::optional<QString> swallowed_markup(const QString& text)
{
    qsizetype i = 0;
    while ((i = text.indexOf(u'<', i)) >= 0) {
        const qsizetype start = i;
        const QChar next = start + 1 < text.size() ? text.at(start + 1) : QChar();
        // A comment or a declaration is markup on purpose; one left open
        // swallows the rest all the same.
        if (next == u'!' || next == u'?') {
            const bool comment = text.mid(start, 4) == QStringLiteral("<!--");
            // A comment ends only at "-->", any other "<!" or "<?" at the next ">": "<!-- note"
            // with no "-->" returns an excerpt from "<!--".
            const qsizetype end = comment ? text.indexOf(QStringLiteral("-->"), start + 4) : text.indexOf(u'>', start);
            if (end < 0)
                return excerpt(text, start);
            i = end + 1;
            continue;
        }
        const bool closing = next == u'/';
        // For "</" the name starts after the slash.
        const qsizetype name_at = start + (closing ? 2 : 1);
        // Only a letter after "<" (or "</") starts a tag: "a < b" and "x<5"
        // are text.
        if (name_at >= text.size() || !ascii_letter(text.at(name_at))) {
            i = start + 1;
            continue;
        }
        const qsizetype end = text.indexOf(u'>', name_at);
        if (end < 0)
            return excerpt(text, start);
        qsizetype name_end = name_at;
        // The name ends at whitespace, "/" or the ">", so "<br/>" gives "br" and "<div class=x>"
        // gives "div".
        while (name_end < end && !text.at(name_end).isSpace() && text.at(name_end) != u'/')
            ++name_end;
        // E.g. "x <foo> y" returns "<foo> y", as foo is no element.
        if (!elements().contains(text.mid(name_at, name_end - name_at).toLower()))
            return excerpt(text, start);
        i = end + 1;
    }
    return std::nullopt;
}

QString as_plain_text(const QString& text)
{
    QString out = text;
    // Only "<" is escaped; "&" and ">" are left, so entities in the text stay entities.
    out.replace(u'<', QStringLiteral("&lt;"));
    return out;
}

QString swallowed_question(const QString& piece)
{
    // The piece is quoted in «»; the text says that «Ні» (no) saves the text as typed.
    return QStringLiteral("Сторінка не покаже частину цього тексту: «") + piece
        + QStringLiteral("» читається як розмітка HTML (тег без кінця або тег, якого в HTML немає).\n"
                         "Записати текст як звичайний, щоб його було видно весь (знак < запишеться як &lt;)? "
                         "«Ні» запише його так, як набрано.");
}

}  // namespace zorvik
