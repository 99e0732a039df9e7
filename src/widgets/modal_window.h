#pragma once
#include <QSize>
#include <QString>

class QPushButton;
class QWidget;

namespace zorvik {

// The common dress of every window opened from the editor: a top-level
// window over its opener, fixed size, the program's grey background,
// destroyed on close, blocking the rest of the program while it is open.
void dress_window(QWidget* w, const QSize& size, const QString& title, bool resizable = false);

// The button that Enter presses in its window.
void set_main_button(QPushButton* b);

// Shows the window, takes the input grab and the focus.
void show_modal(QWidget* w);

}  // namespace zorvik
