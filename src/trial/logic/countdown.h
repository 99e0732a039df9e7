#pragma once
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// The test's countdown (`timer_update`): a loop that runs on its
// own thread, touches no widget and reports through callbacks.
namespace zorvik::trial {

// The clock seam: the real clock sleeps a real second; tests install one that
// runs a 1200-second test in milliseconds or steps it one tick at a time.
class Clock {
public:
    virtual ~Clock() = default;
    // Sleeps one second of this clock; returns early once stop is set, so a
    // stopped countdown ends within one tick.
    virtual void sleep_second(const std::atomic<bool>& stop) = 0;
};

// The clock a new test takes; the real one unless a test installed another.
std::shared_ptr<Clock> current_clock();
// Installs c and returns the previous one; nullptr restores the real clock.
std::shared_ptr<Clock> set_clock(std::shared_ptr<Clock> c);

// What the countdown shares with its window. The two flags are written by
// the GUI thread and read by the countdown at every tick.
struct CountdownState {
    std::atomic<bool> test_active{false};
    std::atomic<bool> timer_stopped{false};
    std::atomic<qint64> seconds_for_solving{1200};
};

struct CountdownReports {
    std::function<void(const QString&)> show;  // a timer label text
    std::function<void()> finish;              // time is up
};

// The loop of `timer_update`, run on the calling thread: while seconds are
// left and the timer is not stopped, report the timer text, count one second
// down and sleep; when time ran out on an active test, request the finish.
void run_countdown(CountdownState& state, Clock& clock, const CountdownReports& reports);

// Hands work from a worker thread to the GUI thread, to one receiver, until
// the receiver closes the box: after `close()` returns nothing more is handed
// over, and work already queued is dropped by Qt when the receiver is
// destroyed.
class GuiMailbox {
public:
    explicit GuiMailbox(QObject* receiver) : receiver_(receiver) { }
    // False once closed.
    bool post(std::function<void()> work);
    void close();

private:
    std::mutex m_;
    QObject* receiver_;
};

}  // namespace zorvik::trial
