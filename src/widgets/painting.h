#pragma once
#include <QColor>
#include <QPixmap>
#include <QSize>

class QToolButton;
class QWidget;

namespace zorvik {

// The program's grey, behind every pane and window.
inline const QColor pane_grey(0xf0, 0xf0, 0xf0);

// Fills the widget's background with one colour.
void paint_background(QWidget* w, const QColor& colour);

// A flat picture button: the image alone, no border, no highlight ring, no
// keyboard focus, as the editor's picture buttons all are. The image is shown
// at icon_size (its own size when empty).
QToolButton* picture_button(QWidget* parent, const QPixmap& image, QSize icon_size = {});

}  // namespace zorvik
