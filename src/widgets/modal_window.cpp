#include "widgets/modal_window.h"

#include <QWidget>

namespace zorvik {

void dress_window(QWidget* w, const QSize& size, const QString& title, bool resizable)
{
    w->setWindowFlag(Qt::Window, true);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowModality(Qt::ApplicationModal);
    w->setWindowTitle(title);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(0xf0, 0xf0, 0xf0));
    w->setPalette(pal);
    if (resizable)
        w->resize(size);
    else
        w->setFixedSize(size);
}

void show_modal(QWidget* w)
{
    // Over the middle of the window it was opened from, where the teacher looks.
    if (QWidget* opener = w->parentWidget()) {
        const QRect area = opener->window()->geometry();
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
    }
    w->show();
    w->raise();
    w->activateWindow();
    w->setFocus();
}

}  // namespace zorvik
