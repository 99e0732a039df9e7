/*
 * Builds the bank's image tags as base64 data URLs from a file's bytes or a built-in resource, and
 * guesses a picture's media type from its first bytes.
 */
#include "core/picture_tag.h"

#include "core/file_replace.h"
#include "store/bank.h"

#include <QFile>

static void init_cover_resources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, so it is called from this function
    // outside zorvik.
    Q_INIT_RESOURCE(covers);
}

namespace zorvik {

namespace {

QString embedded_tag(const QString& resource)
{
    init_cover_resources();
    QFile f(resource);
    if (!f.open(QIODevice::ReadOnly))
        throw BankError(QStringLiteral("built-in picture missing: ") + resource);
    return picture_tag(f.readAll());
}

}  // namespace

QString picture_tag(const QByteArray& bytes)
{
    return QStringLiteral("<img src=\"data:image/jpg;base64,") + QString::fromLatin1(bytes.toBase64())
        + QStringLiteral("\"/>");
}

QString pic_to_base64(const QString& path)
{
    try {
        return picture_tag(read_input_file(path));
    } catch (const FileError& e) {
        // The reading error's text is kept; only the exception type becomes BankError.
        throw BankError(e.text());
    }
}

QString img_cover()
{
    // Built on the first call; if it throws, the next call tries again.
    static const QString tag = embedded_tag(QStringLiteral(":/covers/img_cover.png"));
    return tag;
}

QString img_cover_a()
{
    static const QString tag = embedded_tag(QStringLiteral(":/covers/img_cover_a.png"));
    return tag;
}

QByteArray picture_media_type(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG"))
        return "image/png";
    if (bytes.startsWith("GIF8"))
        return "image/gif";
    // "WEBP" sits after the 4-byte "RIFF" tag and the 4-byte size.
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return "image/webp";
    if (bytes.startsWith("BM"))
        return "image/bmp";
    return "image/jpeg";
}

}  // namespace zorvik
