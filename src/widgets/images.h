#pragma once
#include <QImage>
#include <QPixmap>

namespace zorvik {

// Keeps every second pixel of every second row, starting with the first:
// a side of n pixels becomes (n + 1) / 2.
QImage halve(const QImage& image);

// One of the program's own pictures, decoded from the bytes built into it.
QPixmap builtin_image(const char* name);

}  // namespace zorvik
