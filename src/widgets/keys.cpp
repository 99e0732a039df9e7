/*
 * Key handling rests on KeyWatch, an event filter that passes each key press to a callback and
 * swallows the key when the callback returns true. Ctrl+Enter in a window clicks its save button,
 * Enter clicks a focused picture button, and a list picker chooses on Enter and takes Up/Down from
 * nearby widgets. Each filter is parented to the widget it serves.
 */
#include "widgets/keys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>

namespace zorvik {

namespace {

bool is_enter(const QKeyEvent* k)
{
    return k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
}

// Runs `on_key` for the key presses of the widgets it watches; a true
// answer takes the key.
class KeyWatch : public QObject {
public:
    KeyWatch(QObject* owner, std::function<bool(QObject*, QKeyEvent*)> on_key)
        : QObject(owner), on_key_(std::move(on_key))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        return on_key_(watched, static_cast<QKeyEvent*>(event));
    }

private:
    std::function<bool(QObject*, QKeyEvent*)> on_key_;
};

bool ctrl_enter(const QKeyEvent* k)
{
    return is_enter(k) && (k->modifiers() & Qt::ControlModifier);
}

}  // namespace

void ctrl_enter_presses(QWidget* window, QPushButton* save)
{
    // The key is taken even when save is disabled, so no child handles Ctrl+Enter itself.
    auto* watch = new KeyWatch(save, [save](QObject*, QKeyEvent* k) {
        if (!ctrl_enter(k))
            return false;
        if (save->isEnabled())
            save->click();
        return true;
    });
    window->installEventFilter(watch);
    // Only children that exist now are watched; widgets added later get no Ctrl+Enter.
    for (QWidget* w : window->findChildren<QWidget*>())
        w->installEventFilter(watch);
}

void keyboard_button(QAbstractButton* b)
{
    b->setFocusPolicy(Qt::TabFocus);
    // The picture has no frame of its own: a thin one shows the focus, and
    // an invisible one of the same width keeps the picture in place.
    b->setStyleSheet(QStringLiteral("QToolButton { border: 2px solid transparent; background: transparent; "
                                    "padding: 0; } QToolButton:focus { border: 2px solid palette(highlight); }"));
    auto* watch = new KeyWatch(b, [b](QObject*, QKeyEvent* k) {
        // Any modifier other than the keypad flag lets the key through, so numeric-pad Enter still
        // counts but Shift+Enter does not.
        if (!is_enter(k) || (k->modifiers() & ~Qt::KeypadModifier))
            return false;
        if (b->isEnabled())
            b->click();
        return true;
    });
    b->installEventFilter(watch);
}

void picker_keys(QListWidget* list, const QList<QWidget*>& others, std::function<void()> choose)
{
    auto* watch = new KeyWatch(list, [list, choose](QObject* watched, QKeyEvent* k) {
        if (k->modifiers() & ~Qt::KeypadModifier)
            return false;
        if (watched == list && is_enter(k)) {
            choose();
            return true;
        }
        if (k->key() != Qt::Key_Down && k->key() != Qt::Key_Up)
            return false;
        if (watched != list)
            list->setFocus(Qt::OtherFocusReason);
        // With nothing selected, Down picks the first row and Up the last, instead of moving from
        // no row.
        if (list->count() > 0 && list->selectedItems().isEmpty()) {
            list->setCurrentRow(k->key() == Qt::Key_Down ? 0 : list->count() - 1);
            return true;
        }
        if (watched == list)
            return false;
        // A key pressed in another widget is replayed to the list, which moves its selection as if
        // the key were pressed there.
        QKeyEvent again(QEvent::KeyPress, k->key(), k->modifiers());
        QApplication::sendEvent(list, &again);
        return true;
    });
    list->installEventFilter(watch);
    for (QWidget* w : others)
        w->installEventFilter(watch);
}

}  // namespace zorvik
