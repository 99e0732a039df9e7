#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

class QImage;

class QWidget;

namespace zorvik {

// Pictures above this size make every page of the question slow to draw.
inline constexpr qint64 large_picture_bytes = 1024 * 1024;

// Asks the teacher before a chosen file is taken as a picture when it is not
// an image the program can show or when it is larger than
// large_picture_bytes. True when the file may be taken (nothing to ask, or
// every question answered yes).
bool accept_picture_file(QWidget* parent, const QString& title, const QString& path);

// The longer side of a picture made smaller for the pages.
inline constexpr int smaller_picture_side = 1600;

// Offers to make a large picture file smaller before it is taken: when the
// file is an image the program can show and is larger than
// large_picture_bytes, asks "Зменшити...?" (yes preset). The bytes of the
// smaller picture when the teacher said yes (and it could be made),
// otherwise absent, and the file goes on to accept_picture_file.
std::optional<QByteArray> offer_smaller_picture(QWidget* parent, const QString& title, const QString& path);

// The picture scaled to fit smaller_picture_side (never enlarged), as JPEG
// for a photograph (a JPEG file, or many colours and no transparency) and
// PNG for a drawing. Empty when it cannot be encoded.
QByteArray smaller_picture(const QImage& image, bool from_jpeg);

}  // namespace zorvik
