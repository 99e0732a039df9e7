#pragma once
#include <QImage>

namespace zorvik {

// Where "paste a picture" takes its picture from, so a test can offer one
// (or none) without touching the system clipboard.
class ClipboardImage {
public:
    virtual ~ClipboardImage() = default;
    // The picture on the clipboard; a null image when it holds none.
    virtual QImage image() = 0;
};

// The clipboard in force; the system's unless a test installed another.
ClipboardImage& clipboard_image();
// Installs c (not owned) and returns the previous one; nullptr restores the system's.
ClipboardImage* set_clipboard_image(ClipboardImage* c);

}  // namespace zorvik
