/*
 * An application-wide event filter watches every key press and release while the menu bar's window
 * is active and no popup or modal widget is open, and opens the bar's first menu on F10 or on a
 * lone Alt tap. open_menus_by_keyboard decides once, from the style, whether Alt is handled here,
 * then installs the filter with the bar as its parent.
 */
#include "widgets/menu_keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QStyle>

namespace zorvik {

namespace {

class MenuKeys : public QObject {
public:
    MenuKeys(QMenuBar* bar, bool alt) : QObject(bar), bar_(bar), alt_(alt) { }

    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
            return false;
        QWidget* window = bar_->window();
        // An open menu or a modal dialog already owns the keys, so nothing is opened behind it.
        if (!window->isActiveWindow() || QApplication::activePopupWidget() || QApplication::activeModalWidget())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Repeats of a held key pass untouched, so holding F10 opens the menu once.
        if (key->isAutoRepeat())
            return false;
        // Every press sets armed_ afresh, so the letter pressed during Alt+letter disarms it
        // before Alt is released.
        if (type == QEvent::KeyPress) {
            // Alt counts only alone: Alt+letter and Alt+F4 are other keys.
            armed_ = alt_ && key->key() == Qt::Key_Alt && key->modifiers() == Qt::AltModifier;
            if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::NoModifier) {
                open_first();
                return true;
            }
            return false;
        }
        // The release is swallowed as well as acted on, so the bar does not also react to it.
        if (key->key() == Qt::Key_Alt && armed_) {
            armed_ = false;
            open_first();
            return true;
        }
        return false;
    }

private:
    void open_first()
    {
        const QList<QAction*> menus = bar_->actions();
        // A bar with no menus does nothing.
        if (!menus.isEmpty())
            bar_->setActiveAction(menus.first());
    }

    QMenuBar* bar_;
    bool alt_;
    bool armed_ = false;
};

}  // namespace

void open_menus_by_keyboard(QMenuBar* bar)
{
    // A style that answers Alt itself keeps its own way with it.
    const bool alt = !bar->style()->styleHint(QStyle::SH_MenuBar_AltKeyNavigation, nullptr, bar);
    qApp->installEventFilter(new MenuKeys(bar, alt));
}

}  // namespace zorvik
