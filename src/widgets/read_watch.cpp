#include "widgets/read_watch.h"

#include "core/background_job.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QWindow>
#include <sqlite3.h>
#include <thread>
#include <utility>

namespace zorvik {

// One stretch of waiting on the bank: its progress window, and the filter
// that keeps input away from the other windows while it is up.
class Waiting : public QObject {
public:
    Waiting(QWidget* parent, const QString& what) : parent_(parent), what_(what)
    {
        started_.start();
        since_events_.start();
    }
    ~Waiting() override { end(); }

    bool cancelled() const { return cancelled_; }
    void cancel() { cancelled_ = true; }
    // A new stretch of work under the same watch: half a second again before
    // the progress window (one already shown stays).
    void restart() { started_.restart(); }
    // Called from SQLite's progress handler; true interrupts the statement.
    bool tick();
    // Takes the progress window and the filter away.
    void end();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    bool inside_dialog(QObject* o) const;

    QPointer<QWidget> parent_;
    QString what_;
    QElapsedTimer started_;
    QElapsedTimer since_events_;
    QPointer<QProgressDialog> dialog_;
    bool cancelled_ = false;
};

namespace {

// Set and used by the GUI thread only; other threads never look at them.
std::thread::id gui_thread;
Waiting* current = nullptr;  // the innermost ReadWatch
Waiting* ambient = nullptr;  // any other statement that runs long
QElapsedTimer ambient_last_tick;
bool in_events = false;  // events are handled inside a tick
QPointer<QWidget> main_window;

// A statement given up on interrupts the statements after it of the same
// command; the next time an event loop runs, the command has returned and
// the next statement is the teacher's next command, watched afresh.
bool reap_pending = false;
void reap_given_up()
{
    if (in_events) {
        QTimer::singleShot(0, QCoreApplication::instance(), reap_given_up);
        return;
    }
    reap_pending = false;
    if (ambient && ambient->cancelled())
        delete std::exchange(ambient, nullptr);
}

// Any statement of the GUI thread outside a ReadWatch: once one has run for
// half a second, the general progress window.
bool ambient_tick(sqlite3* db)
{
    if (!ambient) {
        const QString file = QString::fromUtf8(sqlite3_db_filename(db, "main"));
        ambient = new Waiting(QApplication::activeWindow(), QStringLiteral("Триває робота з БД питань...\n") + file);
        ambient_last_tick.start();
        // Once the statements have stopped coming, the stretch is over; the
        // check runs in an event loop, that is after the command returned.
        static QPointer<QTimer> idle;
        if (!idle) {
            idle = new QTimer(QCoreApplication::instance());
            idle->setInterval(100);
            QObject::connect(idle, &QTimer::timeout, [] {
                // Inside a tick the stretch is on, however long the events
                // handled there take (a box, a nested wait).
                if (in_events || (ambient && ambient_last_tick.elapsed() < 200))
                    return;
                idle->stop();
                delete std::exchange(ambient, nullptr);
            });
        }
        idle->start();
    } else if (ambient_last_tick.elapsed() > 150 && !ambient->cancelled()) {
        // The GUI thread did other things meanwhile: a new statement.
        ambient->restart();
    }
    ambient_last_tick.restart();
    const bool stop = ambient->tick();
    if (stop && !reap_pending) {
        reap_pending = true;
        QTimer::singleShot(0, QCoreApplication::instance(), reap_given_up);
    }
    return stop;
}

int on_progress(void* db)
{
    // Background work stops when its window gives it up, also inside a
    // statement that would never end.
    if (std::this_thread::get_id() != gui_thread) {
        const BackgroundJob* job = JobThread::job_of_this_thread();
        return job && job->cancelled().load() ? 1 : 0;
    }
    // A statement run by an event handled while another waits is left
    // alone: handling events there again would nest without end.
    if (in_events)
        return 0;
    if (current)
        return current->tick() ? 1 : 0;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    return ambient_tick(static_cast<sqlite3*>(db)) ? 1 : 0;
}

int bind_connection(sqlite3* db, char**, const sqlite3_api_routines*)
{
    sqlite3_progress_handler(db, 20000, on_progress, db);
    return SQLITE_OK;
}

}  // namespace

bool Waiting::tick()
{
    if (cancelled_)
        return true;
    // An ordinary statement ends before anything is shown.
    if (started_.elapsed() < 500)
        return false;
    if (!dialog_) {
        dialog_ = new QProgressDialog(QString(), QStringLiteral("Скасувати"), 0, 0, parent_);
        // The text names the bank's file: a name is shown as it is, never
        // read as markup.
        auto* label = new QLabel(dialog_);
        label->setTextFormat(Qt::PlainText);
        dialog_->setLabel(label);
        dialog_->setLabelText(what_);
        dialog_->setWindowTitle(QStringLiteral("Roro Zorvik"));
        dialog_->setMinimumDuration(0);
        dialog_->setAttribute(Qt::WA_DeleteOnClose, false);
        QCoreApplication::instance()->installEventFilter(this);
        dialog_->show();
    }
    if (since_events_.elapsed() >= 30) {
        since_events_.restart();
        in_events = true;
        QCoreApplication::processEvents();
        in_events = false;
    }
    if (!dialog_ || dialog_->wasCanceled())
        cancelled_ = true;
    return cancelled_;
}

void Waiting::end()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    delete dialog_.data();
}

bool Waiting::inside_dialog(QObject* o) const
{
    if (!dialog_)
        return false;
    if (auto* w = qobject_cast<QWidget*>(o))
        return w == dialog_ || dialog_->isAncestorOf(w);
    if (auto* win = qobject_cast<QWindow*>(o))
        return win == dialog_->windowHandle();
    return false;
}

bool Waiting::eventFilter(QObject* o, QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
    case QEvent::Drop:
        // Nothing else may start on the bank while this waits.
        return !inside_dialog(o);
    case QEvent::Close: {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || !w->isWindow() || inside_dialog(o) || w == main_window)
            return false;
        // The window's own command is under this statement: it cannot go
        // from under it. The close gives the statement up; the window stays.
        cancelled_ = true;
        e->ignore();
        return true;
    }
    default:
        return false;
    }
}

void install_read_watch()
{
    static const bool installed = [] {
        // Called by the editor at start, on the GUI thread.
        gui_thread = std::this_thread::get_id();
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(bind_connection));
        return true;
    }();
    (void)installed;
}

ReadWatch::ReadWatch(QWidget* parent, const QString& what)
    : waiting_(std::make_unique<Waiting>(parent, what)), outer_(current)
{
    install_read_watch();
    current = waiting_.get();
}

ReadWatch::~ReadWatch()
{
    current = outer_;
}

bool ReadWatch::cancelled() const
{
    return waiting_->cancelled();
}

bool ReadWatch::give_up_waiting()
{
    if (!in_events)
        return false;
    if (current)
        current->cancel();
    else if (ambient)
        ambient->cancel();
    else
        return false;
    return true;
}

bool ReadWatch::waiting()
{
    return in_events;
}

bool ReadWatch::given_up()
{
    return (current && current->cancelled()) || (ambient && ambient->cancelled());
}

void ReadWatch::closes_itself(QWidget* window)
{
    main_window = window;
}

}  // namespace zorvik
