/*
 * Holds one process-wide pointer to the clipboard source in force, starting at a static instance
 * that reads the system clipboard.
 */
#include "widgets/clipboard_image.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zorvik {

namespace {

class SystemClipboardImage : public ClipboardImage {
public:
    QImage image() override { return QGuiApplication::clipboard()->image(); }
};

SystemClipboardImage system_clipboard;
ClipboardImage* current = &system_clipboard;

}  // namespace

ClipboardImage& clipboard_image()
{
    return *current;
}

ClipboardImage* set_clipboard_image(ClipboardImage* c)
{
    ClipboardImage* old = current;
    // A null argument restores the system instance, so current never becomes null.
    current = c ? c : &system_clipboard;
    return old;
}

}  // namespace zorvik
