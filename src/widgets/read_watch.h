#pragma once
#include <QString>
#include <memory>

class QWidget;

namespace zorvik {

class Waiting;

// Lets the teacher give up on work with the bank that takes too long (a
// hostile bank whose view never ends, a trigger that never returns) instead
// of facing a frozen window.
//
// Every SQLite statement the GUI thread runs calls back now and then. Once
// one has run for half a second, a progress window with "Скасувати" appears
// and the program keeps answering: "Скасувати", the progress window's close
// box or the close box of any other window interrupts the statement (SQLite
// undoes it and reports "interrupted"). Until then the other windows take no
// input, but their close boxes still work: that is why this is no modal
// window, which would leave the main window's close box dead.
//
// A ReadWatch names what is read (opening a bank); any other statement that
// runs long gets a general text.
class ReadWatch {
public:
    ReadWatch(QWidget* parent, const QString& what);
    ~ReadWatch();
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;

    // Whether the teacher gave up.
    bool cancelled() const;

    // A close that came while a statement was waiting: gives that statement
    // up and answers true. The window that asked stays open until its own
    // command has returned (see closes_itself); false when nothing waits.
    static bool give_up_waiting();
    // Whether the events handled now are handled while a statement waits.
    static bool waiting();
    // Whether the statement the GUI thread ran last was given up by the
    // teacher, to word the failure it caused.
    static bool given_up();
    // The main window closes itself once the command under a given-up read
    // has returned; the close box of any other window only gives the read up.
    static void closes_itself(QWidget* window);

private:
    std::unique_ptr<Waiting> waiting_;
    Waiting* outer_ = nullptr;
};

// Gives every SQLite connection of the process the progress handler the
// watches rely on; called once at start (more calls do nothing).
void install_read_watch();

}  // namespace zorvik
