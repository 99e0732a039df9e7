#include "widgets/read_watch.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <atomic>
#include <sqlite3.h>
#include <thread>

namespace zorvik {

namespace {

// Set and used by the GUI thread only; other threads never look at it.
ReadWatch* current = nullptr;
std::thread::id gui_thread;

int on_progress(void*)
{
    // Background work has its own way to stop; only the GUI thread's reads
    // are watched here.
    if (std::this_thread::get_id() != gui_thread || !current)
        return 0;
    return current->tick() ? 1 : 0;
}

int bind_connection(sqlite3* db, char**, const sqlite3_api_routines*)
{
    sqlite3_progress_handler(db, 20000, on_progress, nullptr);
    return SQLITE_OK;
}

}  // namespace

void install_read_watch()
{
    static const bool installed = [] {
        // The first watch is made by a window, on the GUI thread.
        gui_thread = std::this_thread::get_id();
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(bind_connection));
        return true;
    }();
    (void)installed;
}

ReadWatch::ReadWatch(QWidget* parent, const QString& what) : parent_(parent), what_(what), outer_(current)
{
    install_read_watch();
    started_.start();
    since_events_.start();
    current = this;
}

ReadWatch::~ReadWatch()
{
    current = outer_;
    delete dialog_;
}

ReadWatch* ReadWatch::active() { return current; }

bool ReadWatch::tick()
{
    if (cancelled_)
        return true;
    // A read of an ordinary bank ends before anything is shown.
    if (started_.elapsed() < 500)
        return false;
    if (!dialog_) {
        dialog_ = new QProgressDialog(what_, QStringLiteral("Скасувати"), 0, 0, parent_);
        dialog_->setWindowTitle(QStringLiteral("Roro Zorvik"));
        // Modal: while the read waits for the teacher, nothing else may
        // start on the bank from the window behind it.
        dialog_->setWindowModality(Qt::ApplicationModal);
        dialog_->setMinimumDuration(0);
        dialog_->show();
    }
    if (since_events_.elapsed() >= 30) {
        since_events_.restart();
        QCoreApplication::processEvents();
    }
    if (dialog_->wasCanceled())
        cancelled_ = true;
    return cancelled_;
}

}  // namespace zorvik
