#pragma once
#include <QElapsedTimer>
#include <QPointer>
#include <QString>

class QProgressDialog;
class QWidget;

namespace zorvik {

// Lets the teacher give up on a read of the bank that takes too long (a
// hostile bank whose view never ends) instead of facing a frozen window.
// While a watch lives on the GUI thread, every SQLite statement that thread
// runs calls back now and then: after a short while a progress window with
// "Скасувати" appears and the window keeps answering; "Скасувати", or
// closing the main window, interrupts the statement (SQLite's "interrupted").
class ReadWatch {
public:
    ReadWatch(QWidget* parent, const QString& what);
    ~ReadWatch();
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;

    // Whether the teacher gave up.
    bool cancelled() const { return cancelled_; }
    void cancel() { cancelled_ = true; }

    // The watch the GUI thread runs under now, if any.
    static ReadWatch* active();

    // Called from SQLite's progress handler; true interrupts the statement.
    bool tick();

private:
    QPointer<QWidget> parent_;
    QString what_;
    QElapsedTimer started_;
    QElapsedTimer since_events_;
    QProgressDialog* dialog_ = nullptr;
    ReadWatch* outer_ = nullptr;
    bool cancelled_ = false;
};

// Gives every SQLite connection of the process the progress handler the
// watches rely on; called once at start (more calls do nothing).
void install_read_watch();

}  // namespace zorvik
