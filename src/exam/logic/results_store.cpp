/*
 * Keeps a results database open for writing by one runner, and fences that runner off from a
 * second runner and from a file that has been swapped out under it. RunnerLock holds an flock on a
 * hidden file beside the results path for as long as it lives. ResultsStore takes changes from any
 * thread with queue_write, and await lets whichever caller finds no commit under way run the whole
 * queue as one transaction. Before that transaction begins and again before it commits, the store
 * checks the path against the identity it recorded. After the replies it folds the log into the
 * file and estimates whether the free space will last another hour.
 */
#include "exam/logic/results_store.h"

#include "core/file_replace.h"
#include "exam/logic/work_db.h"
#include "store/bank.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Backup.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace zorvik::exam {

namespace {

QString system_text(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

qint64 now_ms()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString stamp()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

// A name beside `base` that nothing holds yet: base itself, else base-2, base-3...
QString unused_name(const QString& base, const QString& ending = {})
{
    QString name = base + ending;
    // exists() follows symlinks, so the extra isSymLink() test also counts a dangling link as
    // taken; with base "r" and both "r" and "r-2" present, the loop returns "r-3", and the ending
    // is always added last.
    for (int n = 2; QFileInfo(name).exists() || QFileInfo(name).isSymLink(); ++n)
        name = base + u'-' + QString::number(n) + ending;
    return name;
}

int on_wal_commit(void* store, sqlite3*, const char*, int frames);

}  // namespace

// ---- RunnerLock ----

QString RunnerLock::lock_path(const QString& results)
{
    const QFileInfo info(results);
    // For example "/data/res.db" gives "/data/.res.db.lock".
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock");
}

RunnerLock::RunnerLock(const QString& results) : path_(lock_path(results))
{
    const QByteArray name = QFile::encodeName(path_);
    // The holder before us may remove the name on its way out, after we
    // opened it: a lock counts only on the file the name still gives.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // O_CREAT lets the first runner make the file; O_NOFOLLOW refuses a symlink planted at the
        // lock's name.
        fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd_ < 0)
            throw ExamError(QStringLiteral("Не виходить створити замок файлу результатів ") + path_
                            + QStringLiteral(": ") + system_text(errno));
        // LOCK_NB makes a held lock fail at once rather than block, so a second runner is turned
        // away instead of waiting.
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
            throw ExamError(QStringLiteral("Цей файл результатів уже веде інший запущений іспит: ") + results);
        }
        struct stat held { };
        struct stat named { };
        // Compares the locked descriptor with whatever the name points to now; if they differ, the
        // lock sits on an unlinked file that no later runner will open, so it is dropped and the
        // loop tries again.
        if (::fstat(fd_, &held) == 0 && ::stat(name.constData(), &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino) {
            return;
        }
        ::close(fd_);
        fd_ = -1;
    }
    // Reached only if all 20 attempts found the name replaced between open and flock.
    throw ExamError(QStringLiteral("Не виходить заблокувати файл результатів: ") + results);
}

RunnerLock::~RunnerLock()
{
    // A constructor that threw leaves fd_ at -1 and never unlinks a lock it does not hold.
    if (fd_ < 0)
        return;
    // Removed while still held: whoever opened the old name retries on a new one.
    ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
}

QStringList move_aside_leftover_logs(const QString& target)
{
    QStringList lines;
    // The order does not matter: each suffix is handled on its own, and the first rename that
    // fails throws, leaving the suffixes before it already moved.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QString leftover = target + QLatin1String(suffix);
        const QFileInfo info(leftover);
        // A dangling symlink is moved aside too, because SQLite would still follow the name.
        if (!info.exists() && !info.isSymLink())
            continue;
        // rename() on a symlink moves the link itself, not its target.
        const QString aside = unused_name(leftover + QStringLiteral(".old-") + stamp());
        if (::rename(QFile::encodeName(leftover).constData(), QFile::encodeName(aside).constData()) != 0)
            throw FileError(QStringLiteral("Не виходить відкласти залишок попереднього іспиту ") + leftover
                            + QStringLiteral(": ") + system_text(errno));
        lines << QStringLiteral("Залишок попереднього файлу результатів відкладено: ") + leftover
                + QStringLiteral(" → ") + aside;
    }
    return lines;
}

// ---- ResultsStore ----

struct ResultsStore::Op {
    // Runs on the leading thread, inside the batch's transaction and its own savepoint.
    std::function<void(SQLite::Database&)> change;
    // Set by the change itself, by the commit, or to ResultsGone; await rethrows it to the caller.
    std::exception_ptr error;
    // Read and written only under queue_mu_; it becomes true after run_batch returns, whatever the
    // outcome.
    bool done = false;
};

namespace {
// Registered with sqlite3_wal_hook: after each commit SQLite reports how many frames the log now
// holds, and checkpoint() reads that count.
int on_wal_commit(void* store, sqlite3*, const char*, int frames)
{
    *static_cast<int*>(store) = frames;
    return SQLITE_OK;
}
}  // namespace

ResultsStore::ResultsStore(const QString& path) : path_(path)
{
    // The file is opened without OPEN_CREATE, so a missing path throws instead of making an empty
    // database; the 5000 is the busy timeout in milliseconds.
    db_ = std::make_unique<SQLite::Database>(sqlite_file_name(path), SQLite::OPEN_READWRITE, 5000);
    db_->exec("pragma journal_mode=WAL");
    // With FULL in WAL mode each commit syncs the log, which is why write() returns only once its
    // commit is on the disk.
    db_->exec("pragma synchronous=FULL");
    // The log is folded in by the store itself (see checkpoint()), and cut
    // back should a reader ever have let it grow.
    db_->exec("pragma journal_size_limit=1048576");
    // The hook writes straight into wal_frames_; only the committing thread touches that field,
    // since commits run one at a time.
    sqlite3_wal_hook(db_->getHandle(), &on_wal_commit, &wal_frames_);
    // SQLite reads nothing until a statement runs, so this query makes a file that is not a
    // database fail here rather than on the first write.
    db_->exec("select count(*) from sqlite_master");
    // The identity is taken after the open and the first read, and every later check compares
    // against it.
    remember();
}

ResultsStore::~ResultsStore() = default;

void ResultsStore::set_gone_callback(std::function<void(const QString&, const QString&)> callback)
{
    std::lock_guard lock(cb_mu_);
    gone_cb_ = std::move(callback);
}

void ResultsStore::set_space_callback(std::function<void(qint64, qint64)> callback)
{
    std::lock_guard lock(cb_mu_);
    space_cb_ = std::move(callback);
}

void ResultsStore::set_free_space_probe(std::function<qint64()> probe)
{
    std::lock_guard lock(cb_mu_);
    probe_ = std::move(probe);
}

void ResultsStore::set_before_commit(std::function<void()> hook)
{
    std::lock_guard lock(cb_mu_);
    before_commit_ = std::move(hook);
}

std::optional<ResultsStore::Seen> ResultsStore::look(const QString& p) const
{
    struct stat st { };
    if (::stat(QFile::encodeName(p).constData(), &st) != 0)
        return std::nullopt;
    // Nanoseconds are kept so that two changes within the same second still differ.
    return Seen{st.st_dev, st.st_ino, st.st_size, qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

void ResultsStore::remember()
{
    const auto f = look(path_);
    if (!f)
        throw ResultsGone();
    file_ = *f;
    // When no log exists at this point, wal_ stays empty and still_ours never checks the log.
    wal_ = look(path_ + QStringLiteral("-wal"));
}

bool ResultsStore::still_ours()
{
    const auto f = look(path_);
    // Size and time of the main file change only through checkpoint(), which records the new
    // values, so any other difference means someone else's hand.
    if (!f || f->device != file_.device || f->inode != file_.inode || f->size != file_.size
        || f->mtime_ns != file_.mtime_ns)
        return false;
    if (wal_) {
        const auto w = look(path_ + QStringLiteral("-wal"));
        // Only device and inode are compared for the log: its size and time move with every commit
        // of our own.
        if (!w || w->device != wal_->device || w->inode != wal_->inode)
            return false;
    }
    return true;
}

qint64 ResultsStore::free_bytes() const
{
    struct statvfs st { };
    if (::statvfs(QFile::encodeName(QFileInfo(path_).absolutePath()).constData(), &st) != 0)
        return -1;
    // f_bavail counts only the blocks an unprivileged process may use.
    return static_cast<qint64>(st.f_bavail) * static_cast<qint64>(st.f_frsize);
}

void ResultsStore::write(std::function<void(SQLite::Database&)> change)
{
    // Queued first, so even a lone write goes through the same batching path.
    await(queue_write(std::move(change)));
}

std::shared_ptr<ResultsStore::Op> ResultsStore::queue_write(std::function<void(SQLite::Database&)> change)
{
    auto op = std::make_shared<Op>();
    op->change = std::move(change);
    // Only the push is guarded; nothing is committed until some caller enters await.
    std::lock_guard lock(queue_mu_);
    queue_.push_back(op);
    return op;
}

void ResultsStore::await(const std::shared_ptr<Op>& op)
{
    std::unique_lock lock(queue_mu_);
    while (!op->done) {
        // Another thread is committing or checkpointing; this op may land in its batch, or wait
        // for the next one.
        if (leading_) {
            queue_cv_.wait(lock);
            continue;
        }
        // Nobody is committing: this thread commits everything queued.
        leading_ = true;
        // The batch is copied out and the queue cleared under the lock, so changes queued while
        // run_batch works go to the next batch.
        const std::vector<std::shared_ptr<Op>> batch(queue_.begin(), queue_.end());
        queue_.clear();
        lock.unlock();
        run_batch(batch);
        lock.lock();
        for (const auto& o : batch)
            o->done = true;
        queue_cv_.notify_all();
        // The replies go out now; what queued meanwhile waits for the log to
        // be folded in, and then shares one commit.
        lock.unlock();
        // leading_ stays true through the checkpoint and the space check, so nobody else starts a
        // commit in the meantime; their ops gather for one later batch.
        checkpoint();
        watch_space(batch.size());
        lock.lock();
        // Clearing leading_ wakes a waiter whose op is still pending; it becomes the next leader.
        leading_ = false;
        queue_cv_.notify_all();
    }
    lock.unlock();
    // The error is rethrown outside queue_mu_, so the caller's handler never runs under the
    // queue's lock.
    if (op->error)
        std::rethrow_exception(op->error);
}

void ResultsStore::run_batch(const std::vector<std::shared_ptr<Op>>& batch)
{
    // Hands a failure to every op that has no error of its own yet, leaving each change's own
    // exception as it was.
    const auto fail_rest = [&](const std::exception_ptr& e) {
        for (const auto& o : batch)
            if (!o->error)
                o->error = e;
    };
    // The hook is copied under cb_mu_ and called without it, so a hook that blocks holds up only
    // this commit, not the setters.
    std::function<void()> before_commit;
    {
        std::lock_guard lock(cb_mu_);
        before_commit = before_commit_;
    }
    // Checked before SQLite reads a byte of a file that may be someone
    // else's, and again just before the commit.
    if (!still_ours()) {
        lost(batch);
        return;
    }
    try {
        // BEGIN IMMEDIATE takes the write lock at once, so waiting on a busy database happens here
        // under the busy timeout rather than partway through the changes.
        db_->exec("begin immediate");
    } catch (...) {
        fail_rest(std::current_exception());
        return;
    }
    for (const auto& o : batch) {
        try {
            // Each change gets a savepoint, so a change that throws is undone alone while the
            // others in the batch still commit.
            db_->exec("savepoint one_write");
            o->change(*db_);
            db_->exec("release one_write");
        } catch (...) {
            // The change's exception is kept even if undoing the savepoint fails as well.
            o->error = std::current_exception();
            try {
                db_->exec("rollback to one_write");
                db_->exec("release one_write");
            } catch (...) {
            }
        }
    }
    // Runs after every change and before the second identity check, so a held commit still sees a
    // file swapped during the hold.
    if (before_commit)
        before_commit();
    if (!still_ours()) {
        try {
            db_->exec("rollback");
        } catch (...) {
        }
        lost(batch);
        return;
    }
    // A batch that passes the check clears gone_, so a later loss is reported and rescued again
    // and checkpoints resume.
    gone_ = false;
    try {
        db_->exec("commit");
    } catch (...) {
        const std::exception_ptr e = std::current_exception();
        try {
            db_->exec("rollback");
        } catch (...) {
        }
        // After a failed commit every op without its own error gets the commit's exception,
        // including those whose changes succeeded.
        fail_rest(e);
    }
}

void ResultsStore::lost(const std::vector<std::shared_ptr<Op>>& batch)
{
    const std::exception_ptr gone = std::make_exception_ptr(ResultsGone());
    // ResultsGone replaces any error a change already had, because nothing from this batch reached
    // the file.
    for (const auto& o : batch)
        o->error = gone;
    // Only the first lost batch after a good commit makes a rescue copy and calls back; later
    // batches just fail.
    if (gone_)
        return;
    gone_ = true;
    QString error;
    // The copy is read through the connection still open on the old file, so it holds what was
    // committed, including pages still in the log.
    const QString copy = rescue_copy(&error);
    std::function<void(const QString&, const QString&)> cb;
    {
        std::lock_guard lock(cb_mu_);
        cb = gone_cb_;
    }
    // The callback runs on this committing thread, outside cb_mu_.
    if (cb)
        cb(copy, error);
}

void ResultsStore::checkpoint()
{
    // Skipped while gone_ is set, so pages are never folded into a file that is no longer ours;
    // below 64 frames the log is left to grow.
    if (gone_ || wal_frames_ < checkpoint_frames)
        return;
    // log and done receive the frames in the log and the frames copied back; PASSIVE copies what
    // it can without waiting on readers.
    int log = 0;
    int done = 0;
    // A failure (a full disk) leaves the log as it is; the next commit tries again.
    if (sqlite3_wal_checkpoint_v2(db_->getHandle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &done) != SQLITE_OK)
        return;
    // The counter is reset only when the whole log was copied; a partial pass leaves it, so the
    // next commit tries again.
    if (log == done)
        wal_frames_ = 0;
    // The file changed by our own hand: its new size and time are ours. A
    // file that is no longer ours keeps failing the next check.
    if (const auto f = look(path_); f && f->device == file_.device && f->inode == file_.inode) {
        file_.size = f->size;
        file_.mtime_ns = f->mtime_ns;
    }
}

void ResultsStore::watch_space(size_t writes)
{
    // Each batch is one sample of (time, writes); samples older than five minutes are dropped
    // before the rate is taken.
    const qint64 t = now_ms();
    constexpr qint64 window_ms = 5 * 60'000;
    recent_.emplace_back(t, writes);
    while (!recent_.empty() && recent_.front().first < t - window_ms)
        recent_.pop_front();
    size_t total = 0;
    for (const auto& [at, n] : recent_)
        total += n;
    // At least a minute, so the first answers of the class do not look like a flood.
    const double seconds = std::max<double>(60.0, double(t - recent_.front().first) / 1000.0);
    // For example 30 writes within the first 10 seconds use 60 seconds: 30 / 60 × 3600 × 2048 =
    // 3,686,400 bytes per hour.
    const qint64 hour = static_cast<qint64>(double(total) / seconds * 3600.0 * double(bytes_per_write));
    std::function<qint64()> probe;
    std::function<void(qint64, qint64)> cb;
    {
        std::lock_guard lock(cb_mu_);
        probe = probe_;
        cb = space_cb_;
    }
    // A test probe replaces the file system reading; -1 from either means unknown and gives no
    // warning.
    const qint64 free = probe ? probe() : free_bytes();
    if (free < 0 || free >= hour)
        return;
    // Once warned, the next warning waits five minutes even if space keeps shrinking.
    if (last_space_warning_ != 0 && t - last_space_warning_ < window_ms)
        return;
    last_space_warning_ = t;
    if (cb)
        cb(free, hour);
}

QString ResultsStore::rescue_copy(QString* error)
{
    const QFileInfo info(path_);
    // For "/d/res.db" this makes "/d/res-врятовано-STAMP.db", and a clash adds "-2" before ".db"
    // because the suffix is passed as the ending.
    const QString copy = unused_name(info.absolutePath() + u'/' + info.completeBaseName()
                                         + QStringLiteral("-врятовано-") + stamp(),
                                     info.suffix().isEmpty() ? QString() : u'.' + info.suffix());
    try {
        // OPEN_CREATE together with a name unused_name just found makes a new file; nothing
        // existing is written over.
        SQLite::Database to(sqlite_file_name(copy), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        to.exec("pragma synchronous=FULL");
        {
            SQLite::Backup backup(to, *db_);
            // -1 copies every page in one step, so the source cannot change partway through the
            // copy.
            backup.executeStep(-1);
        }
        // Pages the log had not folded in yet may have gone with the file:
        // only a sound copy is offered.
        SQLite::Statement check(to, "pragma quick_check");
        // Anything but a single "ok" row counts as damage.
        if (!check.executeStep() || check.getColumn(0).getString() != "ok")
            throw ExamError(QStringLiteral("копія вийшла пошкодженою"));
        return copy;
    } catch (const std::exception& e) {
        // A half-written or damaged copy is removed, and the caller gets an empty path and the
        // reason.
        remove_new_file(copy);
        *error = error_text(e);
        return {};
    }
}

}  // namespace zorvik::exam
