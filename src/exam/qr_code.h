#pragma once
#include <QImage>
#include <QString>

namespace zorvik::exam {

// The QR code of a text (the address students type), black on white with
// the four-module quiet zone phones need to find it, each module scale
// pixels wide. A null image when the text does not fit a QR code.
QImage qr_image(const QString& text, int scale);

}  // namespace zorvik::exam
