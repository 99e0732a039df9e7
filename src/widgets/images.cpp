/*
 * Picture helpers: a halving that keeps only even-indexed pixels, and loading of the program's own
 * pictures by name from the Qt resource system.
 */
#include "widgets/images.h"

#include <QString>

namespace zorvik {

QImage halve(const QImage& image)
{
    // Converting first lets each row be read as 32-bit QRgb words, whatever the input format.
    const QImage src = image.convertToFormat(QImage::Format_ARGB32);
    QImage out((src.width() + 1) / 2, (src.height() + 1) / 2, QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        const QRgb* in_row = reinterpret_cast<const QRgb*>(src.constScanLine(2 * y));
        QRgb* out_row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            out_row[x] = in_row[2 * x];
    }
    return out;
}

QPixmap builtin_image(const char* name)
{
    return QPixmap(QStringLiteral(":/images/%1.png").arg(QLatin1String(name)));
}

}  // namespace zorvik
