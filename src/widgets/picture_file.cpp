/*
 * Checks a chosen picture file before it is taken, and offers to shrink large ones. QImageReader
 * always decides the format from the file's bytes. offer_smaller_picture asks with Yes preset and
 * re-encodes through smaller_picture. That function scales the image down to smaller_picture_side
 * and picks JPEG or PNG, using a colour count when the source is not JPEG. accept_picture_file
 * asks, with No preset, about files the reader cannot show and about oversized ones.
 */
#include "widgets/picture_file.h"

#include "widgets/prompts.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSet>

namespace zorvik {

bool accept_picture_file(QWidget* parent, const QString& title, const QString& path)
{
    const QFileInfo info(path);
    // A file that cannot be read at all is reported by the reading itself.
    if (!info.isFile() || !info.isReadable())
        return true;
    const QString name = info.fileName();
    // Read from the bytes, not the name: a photo saved as ".txt" is still one.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // Declining the question refuses the file; an answer of yes goes on to the size check.
    if (!reader.canRead()
        && !prompts().ask_yes_no(parent, title,
                                 QStringLiteral("Файл \"") + name
                                     + QStringLiteral("\" не є малюнком, який програма може показати.\n"
                                                      "Все одно взяти його як малюнок?"),
                                 Prompts::Preset::No))
        return false;
    // Only sizes strictly above 1 MiB ask; for example, 1572864 bytes reads as "1.5" MB.
    if (info.size() > large_picture_bytes
        && !prompts().ask_yes_no(parent, title,
                                 QStringLiteral("Малюнок \"") + name + QStringLiteral("\" займає ")
                                     + QString::number(double(info.size()) / (1024 * 1024), 'f', 1)
                                     + QStringLiteral(" МБ (більше 1 МБ): сторінки з ним відкриватимуться повільно.\n"
                                                      "Все одно взяти його?"),
                                 Prompts::Preset::No))
        return false;
    return true;
}

namespace {

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024 * 1024), 'f', 1);
}

// A photograph has many colours; a drawing, a chart or a screenshot few.
bool looks_like_photo(const QImage& image)
{
    // JPEG has no transparency, so an image with alpha stays a drawing and becomes PNG.
    if (image.hasAlphaChannel())
        return false;
    constexpr int many = 4096;
    QSet<QRgb> colours;
    // Samples about 200000 pixels at most: a 4000x3000 image gives step 60, so every 60th pixel is
    // read; images under 200000 pixels are read whole.
    const int step = std::max(1, image.width() * image.height() / 200000);
    // The product is taken in 64 bits so a huge image cannot overflow int. A zero-width image
    // skips the loop, so no division by zero is done, and the result is false.
    for (qint64 i = 0; i < qint64(image.width()) * image.height(); i += step) {
        colours.insert(image.pixel(int(i % image.width()), int(i / image.width())));
        // Stops as soon as more than 4096 distinct colours are seen.
        if (colours.size() > many)
            return true;
    }
    return false;
}

}  // namespace

QByteArray smaller_picture(const QImage& image, bool from_jpeg)
{
    // Keeps the aspect ratio: 4000x3000 becomes 1600x1200, while an image already within 1600 on
    // both sides is kept as it is.
    const QImage fitted = image.width() > smaller_picture_side || image.height() > smaller_picture_side
        ? image.scaled(smaller_picture_side, smaller_picture_side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        : image;
    // A JPEG source skips the colour count.
    const bool photo = !fitted.hasAlphaChannel() && (from_jpeg || looks_like_photo(fitted));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, photo ? "jpeg" : "png");
    if (photo)
        writer.setQuality(85);
    // A failed encode gives empty bytes, which callers treat as failure.
    if (!writer.write(fitted))
        return {};
    return bytes;
}

std::optional<QByteArray> offer_smaller_picture(QWidget* parent, const QString& title, const QString& path)
{
    const QFileInfo info(path);
    // Files of 1 MiB or less, or ones that cannot be read, return absent without a question.
    if (!info.isFile() || !info.isReadable() || info.size() <= large_picture_bytes)
        return std::nullopt;
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return std::nullopt;
    // The format comes from the content, so a JPEG renamed to another extension still counts as
    // one.
    const bool jpeg = reader.format() == "jpeg";
    if (!prompts().ask_yes_no(parent, title,
                              QStringLiteral("Малюнок \"") + info.fileName() + QStringLiteral("\" займає ")
                                  + megabytes(info.size())
                                  + QStringLiteral(" МБ (більше 1 МБ): сторінки з ним відкриватимуться повільно.\n"
                                                   "Зменшити його до %1 пікселів по більшій стороні (фото — JPEG, "
                                                   "рисунок — PNG)?")
                                        .arg(smaller_picture_side),
                              Prompts::Preset::Yes))
        return std::nullopt;
    // A photo taken upright is stored turned: read as it is shown.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    // Read failure tells the teacher why, then returns absent.
    if (image.isNull()) {
        prompts().warning(parent, title,
                          QStringLiteral("Не вдалося прочитати малюнок, щоб зменшити його:\n") + reader.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = smaller_picture(image, jpeg);
    if (bytes.isEmpty()) {
        prompts().warning(parent, title, QStringLiteral("Не вдалося зменшити малюнок."));
        return std::nullopt;
    }
    return bytes;
}

}  // namespace zorvik
