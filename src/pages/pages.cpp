/*
 * Builds the HTML pages for one question: the preview page, the test page, the working-database
 * page, and the export item with its closing tail. Each takes a QuestionData (text, optional
 * picture, numbered variants, answer), which read_question fills from a Bank or a BankReader. Most
 * of them share line()'s indented layout with its trailing " \n". write_export_item streams an
 * export item piece by piece, so a large picture passes on as bytes rather than being gathered
 * into one string.
 */
#include "pages/pages.h"

#include "core/text_rules.h"

namespace zorvik {

namespace {

QString spaces(int n)
{
    return QString(n, u' ');
}

// One line of the indented layouts: indent, content, one space, line break.
QString line(int indent, const QString& content)
{
    return spaces(indent) + content + QStringLiteral(" \n");
}

QString variant_text(const Variant& v)
{
    return v.text.value_or(QString());
}

// The picture's line of the export item, the test page and the
// working-database page.
const QString picture_indent = spaces(8);

// What follows the picture in those three.
QString variants_lines(const QuestionData& q)
{
    QString out;
    if (!q.variants.isEmpty()) {
        out += line(8, QStringLiteral("<ul>"));
        for (const Variant& v : q.variants) {
            out += line(11, QStringLiteral("<li>"));
            out += spaces(16) + variant_prefix(v.number) + strip(variant_text(v)) + u'\n';
            out += line(11, QStringLiteral("</li>"));
        }
        out += line(8, QStringLiteral("</ul>"));
    }
    return out;
}

// Steps shared by the export item, the test page and the working-database page.
QString picture_and_variants(const QuestionData& q)
{
    QString out;
    if (q.pic)
        out += picture_indent + *q.pic + u'\n';
    return out + variants_lines(q);
}

// The export item up to its picture's line, and from the variants on.
QString item_before_picture(qint64 n, const QuestionData& q)
{
    QString out = line(5, QStringLiteral("<div>"));
    out += line(5, QStringLiteral("<hr width='100%'>"));
    out += line(6, QStringLiteral("<h1> Питання № ") + QString::number(n) + QStringLiteral("</h1>"));
    if (q.text)
        out += line(8, QStringLiteral("<h2>") + strip(*q.text) + QStringLiteral("</h2>"));
    return out;
}

// A null answer prints "не указан" instead of a value.
QString item_after_picture(const QuestionData& q)
{
    QString out = variants_lines(q);
    if (!q.answer.is_null())
        out += line(7, QStringLiteral("<h5>Ответ: ") + page_text(q.answer) + QStringLiteral("</h5>"));
    else
        out += line(7, QStringLiteral("<h5>Ответ: не указан</h5>"));
    out += line(5, QStringLiteral("<hr width='100%'>"));
    out += line(5, QStringLiteral("</div>"));
    return out;
}

}  // namespace

namespace {

// Accepts any type that offers the four getters, which covers both Bank and BankReader.
template <class Reads> QuestionData read_question_from(const Reads& bank, qint64 n)
{
    QuestionData q;
    q.text = bank.get_main_question(n);
    q.pic = bank.get_main_pic(n);
    q.variants = bank.get_main_variants(n);
    q.answer = bank.get_main_bingo(n);
    return q;
}

}  // namespace

QuestionData read_question(const Bank& bank, qint64 n)
{
    return read_question_from(bank, n);
}

QuestionData read_question(const BankReader& reader, qint64 n)
{
    return read_question_from(reader, n);
}

// A null number gives no prefix; the number 3 gives "3. ".
QString variant_prefix(const SqlValue& number)
{
    if (number.is_null())
        return {};
    return page_text(number) + QStringLiteral(". ");
}

// Built once, on the first call, by the static local's initializer.
QString standard_head()
{
    static const QString head = [] {
        const struct {
            int indent;
            const char* text;
        } lines[] = {
            {0, "<html>"},
            {2, "<head>"},
            {4, "<meta content='text/html;charset=UTF-8' http-equiv='content-type' />"},
            {4, "<style>"},
            {8, "ul,ol,dl,p {"},
            {12, "font-size: 1.5rem;"},
            {8, "}"},
            {8, "li, p {"},
            {12, "line-height: 1.5;"},
            {8, "}"},
            {8, "h2 {"},
            {12, "font-size: 2rem;"},
            {8, "}"},
            {4, "</style>"},
            {2, "</head>"},
            {2, "<body>"},
        };
        QString s;
        for (const auto& l : lines)
            s += line(l.indent, QString::fromUtf8(l.text));
        return s;
    }();
    return head;
}

// Uses its own indentation and blank lines. It ends with eight spaces, so the preview body
// continues on that line.
QString preview_head()
{
    static const QString head = [] {
        const struct {
            int indent;
            const char* text;
        } lines[] = {
            {11, "<html>"},
            {14, "<head>"},
            {17, "<meta content='text/html;charset=UTF-8' http-equiv='content-type' />"},
            {17, "<style>"},
            {19, "ul,ol,dl,p {"},
            {22, "font-size: 1.5rem;"},
            {19, "}"},
            {0, ""},
            {19, "li, p {"},
            {22, "line-height: 1.5;"},
            {19, "}"},
            {0, ""},
            {19, "h2 {"},
            {22, "font-size: 2rem;"},
            {19, "}"},
            {17, "</style>"},
            {13, "</head>"},
            {13, "<body>"},
        };
        QString s = QStringLiteral("\n");
        for (const auto& l : lines)
            s += spaces(l.indent) + QString::fromUtf8(l.text) + u'\n';
        return s + spaces(8);
    }();
    return head;
}

// Unlike work_page, the text and variants go in unstripped and run together, without line breaks.
QString preview_page(const QuestionData& q)
{
    QString out = preview_head();
    if (q.text)
        out += QStringLiteral("<h2>") + *q.text + QStringLiteral("</h2>");
    if (q.pic)
        out += *q.pic;
    if (!q.variants.isEmpty()) {
        out += QStringLiteral("<ul>");
        for (const Variant& v : q.variants)
            out += QStringLiteral("<li>") + variant_prefix(v.number) + variant_text(v) + QStringLiteral("</li>");
        out += QStringLiteral("</ul>");
    }
    return out + QStringLiteral("\n</body>\n</html>");
}

QString export_item(qint64 n, const QuestionData& q)
{
    QString out = item_before_picture(n, q);
    if (q.pic)
        out += picture_indent + *q.pic + u'\n';
    return out + item_after_picture(q);
}

// Sends the part before the picture, then the picture, then reads the variants and answer for the
// rest. Valid UTF-8 picture bytes without a byte-order mark go out unchanged, which equals
// export_item's decode-and-encode result. Any other bytes take that round trip explicitly.
void write_export_item(const BankReader& reader, qint64 n, const std::function<void(QByteArrayView)>& out)
{
    QuestionData q;
    q.text = reader.get_main_question(n);
    const std::optional<QByteArrayView> pic = reader.get_main_pic_view(n);
    out(item_before_picture(n, q).toUtf8());
    if (pic) {
        static const QByteArray indent = picture_indent.toUtf8();
        out(indent);
        // Decoding and encoding again gives back the same bytes unless they
        // are not UTF-8 (each bad sequence becomes U+FFFD) or begin with a
        // byte order mark (which the decoding drops).
        if (pic->isValidUtf8() && !pic->startsWith("\xEF\xBB\xBF"))
            out(*pic);
        else
            out(QString::fromUtf8(*pic).toUtf8());
        out("\n");
    }
    q.variants = reader.get_main_variants(n);
    q.answer = reader.get_main_bingo(n);
    out(item_after_picture(q).toUtf8());
}

// Gathers the streamed pieces into one array.
QByteArray export_item_utf8(const BankReader& reader, qint64 n)
{
    QByteArray item;
    write_export_item(reader, n, [&](QByteArrayView piece) { item += piece; });
    return item;
}

// Closes the body and html elements after the last export item.
QString export_tail()
{
    return line(2, QStringLiteral("</body>")) + line(0, QStringLiteral("</html>"));
}

// Puts the raw question text in the page, and closes the div, body and html.
QString test_page(const QuestionData& q)
{
    QString out = standard_head();
    out += line(5, QStringLiteral("<div>"));
    if (q.text)
        out += line(8, QStringLiteral("<h2>") + *q.text + QStringLiteral("</h2>"));
    out += picture_and_variants(q);
    out += line(6, QStringLiteral("</div>"));
    out += line(3, QStringLiteral("</body>"));
    out += line(0, QStringLiteral("</html>"));
    return out;
}

// Strips the text with strip and adds no closing tags.
QString work_page(const QuestionData& q)
{
    QString out = standard_head();
    if (q.text)
        out += line(8, QStringLiteral("<h2>") + strip(*q.text) + QStringLiteral("</h2>"));
    return out + picture_and_variants(q);
}

}  // namespace zorvik
