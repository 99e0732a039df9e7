#pragma once
#include <QObject>
#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zorvik {

// Queues work to run on the receiver's thread. The work crosses threads
// through Qt's event queue, whose locks a race detector cannot see inside a
// library not built with it; a lock of our own, held while the queued call is
// made and taken again before the work is touched, makes the hand-off
// visible to it as well. It costs a lock per report.
inline std::mutex& hand_off_mutex()
{
    static std::mutex m;
    return m;
}

inline void hand_to(QObject* receiver, std::function<void()> work)
{
    std::lock_guard lock(hand_off_mutex());
    QMetaObject::invokeMethod(
        receiver,
        [work = std::move(work)] {
            {
                std::lock_guard taken(hand_off_mutex());
            }
            work();
        },
        Qt::QueuedConnection);
}

// What a piece of background work shares with its window: the "cancelled"
// flag the window sets when it closes (or the program ends), and the way
// reports reach the GUI thread. After cancel() returns nothing more is handed
// over; work already queued is dropped by Qt with the window.
class BackgroundJob {
public:
    explicit BackgroundJob(QObject* receiver) : receiver_(receiver) { }

    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Runs work on the receiver's (GUI) thread; false, doing nothing, once
    // cancelled.
    bool post(std::function<void()> work)
    {
        std::lock_guard lock(m_);
        if (cancelled_.load() || !receiver_)
            return false;
        hand_to(receiver_, std::move(work));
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

// Marks the thread it is made on as the job's for its lifetime: a statement
// the thread runs on the bank is interrupted once the job is cancelled (the
// editor's SQLite progress handler asks job_of_this_thread()), so a window
// closed on work stuck in a statement that never ends leaves no thread
// reading on and on behind it.
class JobThread {
public:
    explicit JobThread(const BackgroundJob& job) : outer_(current()) { current() = &job; }
    ~JobThread() { current() = outer_; }
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    static const BackgroundJob* job_of_this_thread() { return current(); }

private:
    static const BackgroundJob*& current()
    {
        static thread_local const BackgroundJob* job = nullptr;
        return job;
    }
    const BackgroundJob* outer_;
};

// Runs work on a thread of its own and hands what it returns to done, or the
// text of what it threw to failed, on the job's receiver thread; nothing is
// handed over once the job is cancelled. The windows that start one piece of
// work and wait for its one outcome use it.
template <typename Work, typename Done>
void run_in_background(const std::shared_ptr<BackgroundJob>& job, Work work, Done done,
                       std::function<void(const QString&)> failed)
{
    std::thread([job, work = std::move(work), done = std::move(done), failed = std::move(failed)]() mutable {
        const JobThread mine(*job);
        try {
            auto result = work();
            job->post([done, result] { done(result); });
        } catch (const std::exception& e) {
            const QString text = QString::fromUtf8(e.what());
            job->post([failed, text] { failed(text); });
        }
    }).detach();
}

}  // namespace zorvik
