/*
 * Reads and writes console script files as UTF-8 text. read_script checks every byte with
 * first_bad_byte before decoding, so a malformed file is refused with the offending byte in hex
 * and its position. It then drops a leading byte-order mark and turns CRLF and lone CR line ends
 * into LF. write_script refuses to write over the open question database and otherwise passes the
 * UTF-8 bytes to write_document.
 */
#include "console/logic/script_file.h"

#include "core/file_replace.h"

#include <QFile>

namespace zorvik {

namespace {

// The position of the first byte that does not belong to well-formed UTF-8.
qsizetype first_bad_byte(const QByteArray& bytes)
{
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        int more = 0;
        char32_t cp = 0;
        // Leader bytes C0 and C1 are excluded because they could only start overlong two-byte
        // forms, and F5 and above because they would pass U+10FFFF; a stray continuation byte 80
        // to BF also falls to the final else.
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xc2 && b <= 0xdf) {
            more = 1;
            cp = b & 0x1f;
        } else if (b >= 0xe0 && b <= 0xef) {
            more = 2;
            cp = b & 0x0f;
        } else if (b >= 0xf0 && b <= 0xf4) {
            more = 3;
            cp = b & 0x07;
        } else {
            return i;
        }
        for (int k = 1; k <= more; ++k) {
            // A sequence cut short by the end of the data is reported at its leader byte.
            if (i + k >= n)
                return i;
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xc0) != 0x80)
                return i;
            cp = (cp << 6) | (c & 0x3f);
        }
        // Overlong forms, UTF-16 surrogates and code points past U+10FFFF.
        if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10ffff))
            || (cp >= 0xd800 && cp <= 0xdfff))
            return i;
        i += more + 1;
    }
    return -1;
}

}  // namespace

QString read_script(const QString& path)
{
    QByteArray bytes = read_input_file(path);
    if (const qsizetype bad = first_bad_byte(bytes); bad >= 0)
        throw FileError(QStringLiteral("файл не є текстом UTF-8: байт 0x%1 у позиції %2")
                            .arg(static_cast<unsigned char>(bytes[bad]), 2, 16, QLatin1Char('0'))
                            .arg(bad));
    // The mark is removed only after the check, since its three bytes are themselves valid UTF-8.
    if (bytes.startsWith("\xef\xbb\xbf"))
        bytes.remove(0, 3);
    QString text = QString::fromUtf8(bytes);
    // CRLF pairs are joined first, so the lone-CR pass that follows does not turn them into two
    // line ends.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

void write_script(const QString& path, const QString& text, const QString& dbfile)
{
    // The check comes before anything is written, so the database file is never overwritten by a
    // script.
    if (is_same_file(path, dbfile))
        throw FileError(QStringLiteral("це відкрита БД питань; скріпт не можна записати на її місце"));
    write_document(path, text.toUtf8());
}

}  // namespace zorvik
