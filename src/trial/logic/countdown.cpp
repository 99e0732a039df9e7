/*
 * Drives the test's countdown and passes its results to the GUI thread. A process-wide clock,
 * swapped under clock_mutex, lets tests replace the real one-second sleep. run_countdown ticks a
 * shared CountdownState and reports through callbacks. GuiMailbox posts work to one receiver until
 * it is closed.
 */
#include "trial/logic/countdown.h"

#include "core/background_job.h"
#include "trial/logic/trial_logic.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <thread>

namespace zorvik::trial {

namespace {

class RealClock : public Clock {
public:
    void sleep_second(const std::atomic<bool>& stop) override
    {
        using namespace std::chrono;
        // The second is slept in slices of at most 50 ms, and stop is checked between slices, so a
        // stop is noticed within about 50 ms. A full second takes about 20 slices.
        const auto until = steady_clock::now() + seconds(1);
        while (!stop.load()) {
            const auto now = steady_clock::now();
            if (now >= until)
                return;
            std::this_thread::sleep_for(std::min<steady_clock::duration>(until - now, milliseconds(50)));
        }
    }
};

std::mutex clock_mutex;
std::shared_ptr<Clock>& installed()
{
    static std::shared_ptr<Clock> c = std::make_shared<RealClock>();
    return c;
}

}  // namespace

std::shared_ptr<Clock> current_clock()
{
    std::lock_guard lock(clock_mutex);
    return installed();
}

std::shared_ptr<Clock> set_clock(std::shared_ptr<Clock> c)
{
    std::lock_guard lock(clock_mutex);
    auto previous = installed();
    // A null clock restores the real one, so current_clock never returns null.
    installed() = c ? std::move(c) : std::make_shared<RealClock>();
    return previous;
}

void run_countdown(CountdownState& state, Clock& clock, const CountdownReports& reports)
{
    // Trace with 2 seconds left: show 00:02, go to 1, sleep; show 00:01, go to 0, sleep; the loop
    // ends. finish runs only if the test is still active and was not stopped. The loop never shows
    // 00:00.
    while (state.seconds_for_solving.load() > 0 && !state.timer_stopped.load()) {
        reports.show(timer_text(state.seconds_for_solving.load()));
        state.seconds_for_solving.fetch_sub(1);
        clock.sleep_second(state.timer_stopped);
    }
    if (state.test_active.load() && !state.timer_stopped.load())
        reports.finish();
}

bool GuiMailbox::post(std::function<void()> work)
{
    // The lock is held across hand_to, so close() waits for a post in progress. Once close()
    // returns, no further work is handed over.
    std::lock_guard lock(m_);
    if (!receiver_)
        return false;
    hand_to(receiver_, std::move(work));
    return true;
}

void GuiMailbox::close()
{
    std::lock_guard lock(m_);
    receiver_ = nullptr;
}

}  // namespace zorvik::trial
