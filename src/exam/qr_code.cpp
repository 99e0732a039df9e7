/*
 * Encodes a text as a QR symbol with libqrencode and paints it into a white image, each dark
 * module as a scale-by-scale black square, with four empty modules on every side. For example, a
 * 25-module symbol at scale 4 gives (25 + 8) * 4 = 132 pixels square.
 */
#include "exam/qr_code.h"

#include <memory>
#include <qrencode.h>

namespace zorvik::exam {

QImage qr_image(const QString& text, int scale)
{
    // Passed as 8-bit data and version 0, so libqrencode picks the smallest symbol that holds the
    // bytes.
    const QByteArray utf8 = text.toUtf8();
    // Level M survives a smudged projector or a glare on the screen.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M),
                                                    QRcode_free);
    // The unique_ptr frees the symbol on every return; a scale under 1 gives a null image too.
    if (!code || scale < 1)
        return {};
    constexpr int quiet = 4;
    const int modules = code->width + 2 * quiet;
    QImage image(modules * scale, modules * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        image.setPixel((x + quiet) * scale + dx, (y + quiet) * scale + dy, qRgb(0, 0, 0));
    return image;
}

}  // namespace zorvik::exam
