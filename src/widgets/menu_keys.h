#pragma once

class QMenuBar;

namespace zorvik {

// Opens the first menu of `bar` when F10 is pressed, or Alt is pressed and
// released alone, while the bar's window is active: the keyboard way into
// the menus of most desktop programs, which Qt's own style here leaves out.
void open_menus_by_keyboard(QMenuBar* bar);

}  // namespace zorvik
