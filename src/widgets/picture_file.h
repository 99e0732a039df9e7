#pragma once
#include <QString>

class QWidget;

namespace zorvik {

// Pictures above this size make every page of the question slow to draw.
inline constexpr qint64 large_picture_bytes = 1024 * 1024;

// Asks the teacher before a chosen file is taken as a picture when it is not
// an image the program can show or when it is larger than
// large_picture_bytes. True when the file may be taken (nothing to ask, or
// every question answered yes).
bool accept_picture_file(QWidget* parent, const QString& title, const QString& path);

}  // namespace zorvik
