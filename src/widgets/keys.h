#pragma once
#include <QList>
#include <functional>

class QAbstractButton;
class QListWidget;
class QPushButton;
class QWidget;

namespace zorvik {

// Ctrl+Enter (and Ctrl+Return) anywhere in `window` presses `save`: in a
// text box a plain Enter is a line break, so the save needs a key of its own.
void ctrl_enter_presses(QWidget* window, QPushButton* save);

// A picture button the keyboard can use: Tab reaches it, a frame shows
// where the focus is, and Space, Enter or Return press it.
void keyboard_button(QAbstractButton* b);

// The keys of a window that picks one row of `list`. Up or Down pressed on
// one of `others` (the window itself, its buttons, its entry) goes to the
// list, and the first
// one selects the first row when none is; Enter or Return on the list
// chooses the selected row through `choose`.
void picker_keys(QListWidget* list, const QList<QWidget*>& others, std::function<void()> choose);

}  // namespace zorvik
