#pragma once
#include <QString>
#include <QStringList>
#include <SQLiteCpp/Database.h>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <sys/types.h>
#include <vector>

// The examination runner's hold on its results file: the lock that keeps a
// second runner off it, the one connection that writes it, and the commits.
//
// Writes from many threads share commits: whoever arrives while a commit is
// on its way to the disk is put into the next one, so a slow disk costs one
// sync per batch, not one per answer. Each write still returns only once the
// commit holding it is on the disk.
//
// Before every commit the store checks that the path still names the file it
// opened, unchanged by anyone else (device, inode, size and time of the last
// change it made itself); a file deleted, renamed over, copied over or cut
// short gets nothing written and each write throws ResultsGone.
namespace zorvik::exam {

// The reply a student gets for a write the results file can no longer take.
inline constexpr const char* results_gone_text =
    "Файл результатів зник або замінений — відповідь не збережено. Зверніться до викладача.";

class ResultsGone : public std::runtime_error {
public:
    ResultsGone() : std::runtime_error(results_gone_text) { }
    QString text() const { return QString::fromUtf8(what()); }
};

// The runner's lock on a results path: a hidden file beside it (".NAME.lock")
// held with flock, so it holds while the results file itself is deleted or
// replaced, and the system lets it go when the runner dies however it dies.
class RunnerLock {
public:
    // Throws ExamError naming the runner that holds the path (its process id).
    explicit RunnerLock(const QString& results);
    ~RunnerLock();
    RunnerLock(const RunnerLock&) = delete;
    RunnerLock& operator=(const RunnerLock&) = delete;
    static QString lock_path(const QString& results);

private:
    QString path_;
    int fd_ = -1;
};

// Moves aside whatever SQLite files of an older database lie beside `target`
// ("-wal", "-shm", "-journal"), so a new file renamed in there never takes in
// a log that is not its own. Returns one line per file moved, for the teacher.
QStringList move_aside_leftover_logs(const QString& target);

class ResultsStore {
public:
    // Opens the existing results file with SQLite (WAL, synchronous=FULL,
    // its own checkpoints). Throws SQLite::Exception.
    explicit ResultsStore(const QString& path);
    ~ResultsStore();
    ResultsStore(const ResultsStore&) = delete;
    ResultsStore& operator=(const ResultsStore&) = delete;

    // For reading while the exam is opened, before any write.
    SQLite::Database& db() { return *db_; }

    // Runs the change inside the next shared commit and returns once that
    // commit is on the disk. The change's own exception comes back from here
    // (the change is undone, the others in its commit are not); a failed
    // commit throws its SQLite::Exception; a file no longer the one opened
    // throws ResultsGone.
    void write(std::function<void(SQLite::Database&)> change);

    // write() in two steps, for a caller that must fix the order of its
    // writes under a lock of its own and wait for the disk outside it.
    struct Op;
    std::shared_ptr<Op> queue_write(std::function<void(SQLite::Database&)> change);
    void await(const std::shared_ptr<Op>& op);

    // Told once each time the file stops being the one opened: the copy of
    // everything committed so far (empty when it could not be written) and
    // that copy's failure, if any. Called on the writing thread.
    void set_gone_callback(std::function<void(const QString& copy, const QString& error)> callback);
    // Told when the free space beside the file holds less than an hour of
    // writes at the rate of the last minutes: the free bytes and the bytes an
    // hour needs. At most once every five minutes.
    void set_space_callback(std::function<void(qint64 free, qint64 hour)> callback);
    // Where the free space is read from: the file system by default; tests
    // give a disk of their own size.
    void set_free_space_probe(std::function<qint64()> probe);
    // Called on the committing thread just before each commit is sent to the
    // disk: tests hold a commit there, as a slow disk would.
    void set_before_commit(std::function<void()> hook);

    // The free space an answer needs at most: what one write adds to the
    // file, with the log folded back into it often enough that it never holds
    // more than a few commits.
    static constexpr qint64 bytes_per_write = 2048;
    // Frames the log may hold before the store folds it into the file.
    static constexpr int checkpoint_frames = 64;

    // The free bytes of the file system the results file is on (-1 unknown).
    qint64 free_bytes() const;

private:
    struct Seen {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 mtime_ns = 0;
    };
    std::optional<Seen> look(const QString& p) const;
    bool still_ours();
    void remember();
    void run_batch(const std::vector<std::shared_ptr<Op>>& batch);
    void lost(const std::vector<std::shared_ptr<Op>>& batch);
    void checkpoint();
    void watch_space(size_t writes);
    QString rescue_copy(QString* error);

    QString path_;
    std::unique_ptr<SQLite::Database> db_;
    Seen file_{};
    std::optional<Seen> wal_;
    bool gone_ = false;

    std::mutex queue_mu_;
    std::condition_variable queue_cv_;
    std::deque<std::shared_ptr<Op>> queue_;
    bool leading_ = false;
    int wal_frames_ = 0;

    std::mutex cb_mu_;
    std::function<void(const QString&, const QString&)> gone_cb_;
    std::function<void(qint64, qint64)> space_cb_;
    std::function<qint64()> probe_;
    std::function<void()> before_commit_;
    std::deque<std::pair<qint64, size_t>> recent_;  // (ms, writes) of recent commits
    qint64 last_space_warning_ = 0;
};

}  // namespace zorvik::exam
