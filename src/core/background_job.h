#pragma once
#include <QObject>
#include <atomic>
#include <functional>
#include <mutex>

namespace zorvik {

// What a piece of background work shares with its window: the "cancelled"
// flag the window sets when it closes (or the program ends), and the way
// reports reach the GUI thread. After cancel() returns nothing more is handed
// over; work already queued is dropped by Qt with the window.
class BackgroundJob {
public:
    explicit BackgroundJob(QObject* receiver) : receiver_(receiver) {}

    // Runs work on the receiver's (GUI) thread; false, doing nothing, once
    // cancelled.
    bool post(std::function<void()> work)
    {
        std::lock_guard lock(m_);
        if (cancelled_.load() || !receiver_)
            return false;
        QMetaObject::invokeMethod(receiver_, std::move(work), Qt::QueuedConnection);
        return true;
    }

    void cancel()
    {
        std::lock_guard lock(m_);
        cancelled_ = true;
        receiver_ = nullptr;
    }

    const std::atomic<bool>& cancelled() const { return cancelled_; }

private:
    std::mutex m_;
    std::atomic<bool> cancelled_{false};
    QObject* receiver_;  // set to null by cancel(), which the window calls before it dies
};

}  // namespace zorvik
