#include "widgets/modal_window.h"

#include "widgets/prompts.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace zorvik {

namespace {

QPushButton* main_button(QWidget* window)
{
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        if (b->isDefault() && b->window() == window && b->isVisible() && b->isEnabled())
            return b;
    }
    return nullptr;
}

bool editable_text(const QWidget* w)
{
    if (const auto* e = qobject_cast<const QLineEdit*>(w))
        return !e->isReadOnly();
    if (const auto* e = qobject_cast<const QPlainTextEdit*>(w))
        return !e->isReadOnly();
    if (const auto* e = qobject_cast<const QTextEdit*>(w))
        return !e->isReadOnly();
    return false;
}

// Where Enter may lead: a place to type or to choose a value.
bool is_field(const QWidget* w)
{
    return editable_text(w) || qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

// The next field after `from` in the window's tab order, or nullptr when
// `from` is the last one.
QWidget* next_field(QWidget* window, QWidget* from)
{
    for (QWidget* w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain()) {
        // The chain comes back to the window itself after its last widget.
        if (w == window)
            return nullptr;
        if (w->window() != window || !w->isVisibleTo(window) || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        // The line inside a combo box or a spin box belongs to it.
        if (w->parentWidget() && is_field(w->parentWidget()))
            continue;
        if (is_field(w))
            return w;
    }
    return nullptr;
}

// Everything the user can type or choose in the window, in one list, so
// that "holds edits" is a comparison with the list taken when it was shown.
QStringList typed_state(const QWidget* window)
{
    QStringList out;
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window)
            continue;
        if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
            if (!e->isReadOnly())
                out << e->text();
        } else if (const auto* e = qobject_cast<const QPlainTextEdit*>(w)) {
            if (!e->isReadOnly())
                out << e->toPlainText();
        } else if (const auto* e = qobject_cast<const QTextEdit*>(w)) {
            if (!e->isReadOnly())
                out << e->toPlainText();
        } else if (const auto* c = qobject_cast<const QComboBox*>(w)) {
            out << QString::number(c->currentIndex());
        } else if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
            if (b->isCheckable())
                out << QString::number(b->isChecked());
        } else if (const auto* t = qobject_cast<const QTabWidget*>(w)) {
            out << QString::number(t->currentIndex());
        }
    }
    return out;
}

// Keys a teacher expects of any dialog. Enter in a line that is not the last
// field goes on to the next field, so that a half filled form is never
// stored; Enter in the last field presses the window's main button (the one
// marked default); Enter on another button presses that button. Escape
// closes the window as its close box does; both ask first when the window
// holds typed changes that its main button would write. Children that use
// these keys themselves (a multi-line text box, an open drop-down list) take
// them first; what they leave reaches the window here.
class DialogKeys : public QObject {
public:
    explicit DialogKeys(QWidget* window) : QObject(window), window_(window)
    {
        setObjectName(QStringLiteral("zorvik_dialog_keys"));
    }

    void take_snapshot() { shown_ = typed_state(window_); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window_)
            return false;
        if (event->type() == QEvent::Close)
            return close_box(static_cast<QCloseEvent*>(event));
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))
            return false;
        switch (key->key()) {
        case Qt::Key_Escape:
            escape();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return enter();
        default:
            return false;
        }
    }

private:
    bool holds_edits() const { return main_button(window_) && typed_state(window_) != shown_; }

    Prompts::SaveAnswer ask() const
    {
        return prompts().ask_save(window_, window_->windowTitle(), QStringLiteral("Зберегти зміни?"));
    }

    void escape()
    {
        if (!holds_edits()) {
            window_->close();
            return;
        }
        switch (ask()) {
        case Prompts::SaveAnswer::Save:
            // The button's own checks decide: a refused form stays open.
            if (QPushButton* b = main_button(window_))
                b->click();
            return;
        case Prompts::SaveAnswer::Discard:
            shown_ = typed_state(window_);
            window_->close();
            return;
        case Prompts::SaveAnswer::Cancel:
            return;
        }
    }

    // Only the close box (a close the window system asks for) is questioned:
    // the window's own handlers close it after they have written or when the
    // teacher chose to leave.
    bool close_box(QCloseEvent* event)
    {
        if (!event->spontaneous() || !holds_edits())
            return false;
        switch (ask()) {
        case Prompts::SaveAnswer::Save:
            event->ignore();
            // Qt ignores a close asked for while a close is being handled,
            // so the button that writes and closes runs after this one.
            if (QPushButton* b = main_button(window_))
                QTimer::singleShot(0, b, &QPushButton::click);
            return true;
        case Prompts::SaveAnswer::Discard:
            shown_ = typed_state(window_);
            return false;
        case Prompts::SaveAnswer::Cancel:
            event->ignore();
            return true;
        }
        return false;
    }

    bool enter()
    {
        QWidget* focus = window_->focusWidget();
        if (focus && focus->window() == window_) {
            if (auto* b = qobject_cast<QPushButton*>(focus); b && !b->isDefault()) {
                if (b->isEnabled())
                    b->click();
                return true;
            }
            if (qobject_cast<QLineEdit*>(focus)) {
                QWidget* field = focus;
                // A combo or spin box answers for the line inside it.
                if (focus->parentWidget() && is_field(focus->parentWidget()))
                    field = focus->parentWidget();
                if (QWidget* next = next_field(window_, field)) {
                    next->setFocus(Qt::TabFocusReason);
                    return true;
                }
            }
        }
        if (QPushButton* b = main_button(window_)) {
            b->click();
            return true;
        }
        return false;
    }

    QWidget* window_;
    QStringList shown_;
};

QMargins known_frame(const QWidget* w)
{
    if (const QWindow* h = w->windowHandle(); h && h->isVisible())
        return h->frameMargins();
    return {};
}

QMargins guessed_frame(const QWidget* w)
{
    // The opener first: it was framed by the same window manager.
    if (const QWidget* opener = w->parentWidget()) {
        const QMargins m = known_frame(opener->window());
        if (!m.isNull())
            return m;
    }
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == w || !other->isVisible())
            continue;
        const QMargins m = known_frame(other);
        if (!m.isNull())
            return m;
    }
    return {};
}

QScreen* screen_of(const QWidget* w)
{
    if (QScreen* s = QGuiApplication::screenAt(w->geometry().center()))
        return s;
    if (QScreen* s = w->screen())
        return s;
    return QGuiApplication::primaryScreen();
}

QMargins frame_of(const QWidget* w)
{
    const QMargins m = known_frame(w);
    return m.isNull() ? guessed_frame(w) : m;
}

QSize room_for(const QWidget* w, const QMargins& frame)
{
    const QScreen* screen = screen_of(w);
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QRect area = screen->availableGeometry();
    return QSize(std::max(1, area.width() - frame.left() - frame.right()),
                 std::max(1, area.height() - frame.top() - frame.bottom()));
}

// Fits its window when it is shown, and once more when the window manager
// has framed it and the frame's real size is known.
class ScreenKeeper : public QObject {
public:
    ScreenKeeper(QWidget* window, const QSize& size) : QObject(window), window_(window), size_(size) { }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window_)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            fit(frame_of(window_));
            // The window manager frames the window in its own time: on a
            // busy machine after every event that would tell us. Until the
            // frame is known the window is looked at again, so it is placed
            // by its real frame even when nothing else happens to it.
            if (known_frame(window_).isNull())
                watch_frame();
            break;
        case QEvent::Hide:
            stop_watching();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
            if (window_->isVisible()) {
                const QMargins m = known_frame(window_);
                if (!m.isNull() && (m != fitted_ || title_bar_off_screen()))
                    fit(m);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    // A window moved by the program with its client's corner where its
    // frame's should be has its title bar above the screen, out of reach.
    bool title_bar_off_screen() const
    {
        const QScreen* screen = screen_of(window_);
        if (!screen)
            return false;
        const QRect frame = window_->frameGeometry();
        const QRect area = screen->availableGeometry();
        return frame.top() < area.top() || frame.left() < area.left();
    }

    void watch_frame()
    {
        if (!timer_) {
            timer_ = new QTimer(this);
            timer_->setInterval(50);
            connect(timer_, &QTimer::timeout, this, [this] {
                // A window manager that never frames it (none running) leaves it as placed.
                if (!window_->isVisible() || ++looks_ > 200) {
                    stop_watching();
                    return;
                }
                const QMargins m = known_frame(window_);
                if (m.isNull())
                    return;
                stop_watching();
                if (m != fitted_ || title_bar_off_screen())
                    fit(m);
            });
        }
        looks_ = 0;
        timer_->start();
    }

    void stop_watching()
    {
        if (timer_)
            timer_->stop();
    }

    void fit(const QMargins& frame)
    {
        fitted_ = frame;
        const QScreen* screen = screen_of(window_);
        if (!screen)
            return;
        const QRect area = screen->availableGeometry();
        const QSize room = room_for(window_, frame);
        const bool fixed = window_->minimumSize() == window_->maximumSize();
        const QSize target = (fixed ? size_ : window_->size()).boundedTo(room);
        if (fixed && window_->size() != target)
            window_->setFixedSize(target);
        else if (!fixed && window_->size() != target)
            window_->resize(target);
        // The frame's top left corner, as move() takes it for a window.
        const QSize outer = target.grownBy(frame);
        QPoint at = window_->pos();
        if (!window_->testAttribute(Qt::WA_Moved) && !window_->isVisible()) {
            // Not placed by the program: the middle of the free area when it
            // does not fit as the window manager would place it anyway.
            if (target == size_)
                return;
            at = area.center() - QPoint(outer.width() / 2, outer.height() / 2);
        }
        // Left and top edges win where even the smallest window is too large.
        at.setX(std::max(area.left(), std::min(at.x(), area.left() + area.width() - outer.width())));
        at.setY(std::max(area.top(), std::min(at.y(), area.top() + area.height() - outer.height())));
        if (at == window_->frameGeometry().topLeft())
            return;
        // Placed by its client area once the frame is known: a move() of a
        // window the window manager is framing anew can land the client's
        // corner where the frame's should be, with the title bar off screen.
        if (frame.isNull())
            window_->move(at);
        else
            window_->setGeometry(QRect(at + QPoint(frame.left(), frame.top()), target));
    }

    QWidget* window_;
    QSize size_;
    QMargins fitted_;
    QTimer* timer_ = nullptr;
    int looks_ = 0;
};

DialogKeys* keys_of(QWidget* window)
{
    return window->findChild<DialogKeys*>(QStringLiteral("zorvik_dialog_keys"), Qt::FindDirectChildrenOnly);
}

}  // namespace

void set_main_button(QPushButton* b)
{
    b->setDefault(true);
}

QSize room_on_screen(const QWidget* w)
{
    return room_for(w, frame_of(w));
}

void keep_on_screen(QWidget* w, const QSize& size)
{
    w->installEventFilter(new ScreenKeeper(w, size));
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
    // Built at the size it is meant to have; the screen it opens on may
    // make it smaller when it is shown.
    if (resizable)
        w->resize(size);
    else
        w->setFixedSize(size);
    keep_on_screen(w, size);
}

void show_modal(QWidget* w)
{
    // Over the middle of the window it was opened from, where the teacher
    // looks; kept on screen when it is shown.
    if (QWidget* opener = w->parentWidget()) {
        const QRect area = opener->window()->geometry();
        const QSize size = w->size().boundedTo(room_on_screen(w));
        w->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    if (DialogKeys* keys = keys_of(w))
        keys->take_snapshot();
    w->show();
    w->raise();
    w->activateWindow();
    w->setFocus();
}

}  // namespace zorvik
