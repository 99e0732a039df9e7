/*
 * Two helpers for the editor's look: one fills a widget with a solid colour through its palette,
 * and the other builds a borderless, unfocusable tool button that shows one image.
 */
#include "widgets/painting.h"

#include <QIcon>
#include <QToolButton>
#include <QWidget>

namespace zorvik {

void paint_background(QWidget* w, const QColor& colour)
{
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
}

QToolButton* picture_button(QWidget* parent, const QPixmap& image, QSize icon_size)
{
    auto* b = new QToolButton(parent);
    b->setIcon(QIcon(image));
    // An empty icon_size, as in the default, means the image's own size.
    b->setIconSize(icon_size.isEmpty() ? image.size() : icon_size);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    return b;
}

}  // namespace zorvik
