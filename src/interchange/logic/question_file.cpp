/*
 * Sits between a raw question file and the two parsers. It decodes the bytes to text, picks a
 * format by name, extension or content, and dispatches to parse_gift or parse_aiken. It also
 * provides the split of the bank's picture tag from an HTML question text that the GIFT reader
 * uses.
 */
#include "interchange/logic/question_file.h"

#include "interchange/logic/aiken.h"
#include "interchange/logic/gift.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace zorvik {

// Matches only the exact lowercase names; anything else is absent.
std::optional<QuestionFormat> format_by_name(const QString& name)
{
    if (name == u"gift")
        return QuestionFormat::Gift;
    if (name == u"aiken")
        return QuestionFormat::Aiken;
    return std::nullopt;
}

// A byte-order mark is dropped only at the very start. Each line gets its own stateless decoder,
// so a bad byte is reported with the line number counted by "\n".
QString decode_question_file(const QByteArray& bytes)
{
    QByteArrayView rest(bytes);
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    QString out;
    int line = 1;
    // Line by line, so that a byte that is not UTF-8 is reported where it is.
    for (;;) {
        const qsizetype end = rest.indexOf('\n');
        const QByteArrayView piece = end < 0 ? rest : rest.first(end);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(piece);
        if (decoder.hasError())
            throw FormatError(line, QStringLiteral("файл не є текстом UTF-8"));
        out += text;
        if (end < 0)
            break;
        out += u'\n';
        rest = rest.sliced(end + 1);
        ++line;
    }
    // CR LF becomes LF after decoding; a lone CR is kept.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return out;
}

std::optional<QuestionFormat> guess_format(const QString& file_name, const QString& content)
{
    // A ".gift" extension in any case decides alone, whatever the content.
    if (QFileInfo(file_name).suffix().compare(QLatin1String("gift"), Qt::CaseInsensitive) == 0)
        return QuestionFormat::Gift;
    static const QRegularExpression answer_line(QStringLiteral(R"(^\s*ANSWER\s*:)"),
                                                QRegularExpression::MultilineOption);
    // An answer block, or a title at the start of a line.
    static const QRegularExpression gift_mark(QStringLiteral(R"((^|[^\\])\{|^\s*::)"),
                                              QRegularExpression::MultilineOption);
    // Aiken is recognised by a line starting with "ANSWER:". GIFT is recognised by a "{" at a line
    // start or after any character but a backslash, or by a line starting with "::".
    const bool aiken = answer_line.match(content).hasMatch();
    const bool gift = gift_mark.match(content).hasMatch();
    if (aiken == gift)
        return std::nullopt;
    return aiken ? QuestionFormat::Aiken : QuestionFormat::Gift;
}

ParsedFile parse_question_file(QuestionFormat format, const QString& content)
{
    // Every format other than Gift goes to the Aiken parser.
    return format == QuestionFormat::Gift ? parse_gift(content) : parse_aiken(content);
}

std::optional<std::pair<QString, QString>> split_trailing_picture(const QString& html)
{
    // The tag must be exactly the bank's JPEG data-URL form and end the string; even a trailing
    // line break stops the match. The possessive quantifier keeps the base64 run from
    // backtracking.
    static const QRegularExpression tag(
        QStringLiteral(R"(<img src="data:image/jpg;base64,[A-Za-z0-9+/]*+={0,2}"/>\z)"));
    const auto m = tag.match(html);
    if (!m.hasMatch())
        return std::nullopt;
    return std::pair{m.captured(0), html.left(m.capturedStart())};
}

}  // namespace zorvik
