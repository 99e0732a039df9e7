#include "widgets/modal_window.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace zorvik {

namespace {

// Keys a teacher expects of any dialog: Enter presses the window's main
// button (the one marked default), Escape closes it as its close box does.
// Children that use these keys themselves (a multi-line text box, an open
// drop-down list) take them first; what they leave reaches the window here.
class DialogKeys : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* window = static_cast<QWidget*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))
            return false;
        switch (key->key()) {
        case Qt::Key_Escape:
            window->close();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            for (QPushButton* b : window->findChildren<QPushButton*>()) {
                if (b->isDefault() && b->isVisible() && b->isEnabled()) {
                    b->click();
                    return true;
                }
            }
            return false;
        default:
            return false;
        }
    }
};

}  // namespace

void set_main_button(QPushButton* b)
{
    b->setDefault(true);
}

void dress_window(QWidget* w, const QSize& size, const QString& title, bool resizable)
{
    w->setWindowFlag(Qt::Window, true);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowModality(Qt::ApplicationModal);
    w->setWindowTitle(title);
    w->installEventFilter(new DialogKeys(w));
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
