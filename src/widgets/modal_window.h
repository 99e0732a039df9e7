#pragma once
#include <QSize>
#include <QString>

class QPushButton;
class QWidget;

namespace zorvik {

// The common dress of every window opened from the editor: a top-level
// window over its opener, fixed size, the program's grey background,
// destroyed on close, blocking the rest of the program while it is open.
// The window keeps to the screen it opens on (see keep_on_screen).
void dress_window(QWidget* w, const QSize& size, const QString& title, bool resizable = false);

// The button that Enter presses in its window; what the window holds when it
// is shown counts as unchanged, and typed changes are not dropped on Escape
// or the close box without asking.
void set_main_button(QPushButton* b);

// Shows the window, takes the input grab and the focus.
void show_modal(QWidget* w);

// Keeps top-level window w, meant to be `size` large, wholly on the screen it
// opens on: the size where the screen's free area holds it with the window
// frame, else that area less the frame, and the frame moved inside it. Done
// when the window is shown and again once the window manager has told the
// frame's size.
void keep_on_screen(QWidget* w, const QSize& size);

// The largest client size that lets w with its frame into the free area of
// its screen. Before the window manager has framed w, the frame of another
// window of the program stands in for it.
QSize room_on_screen(const QWidget* w);

}  // namespace zorvik
