#pragma once
// The inside of ExamCore, shared by the files that hold its parts: opening
// the exam (exam_opening.cpp), the student's requests (attempt_requests.cpp),
// joining and approval (attempt_joining.cpp), the teacher's actions
// (teacher_actions.cpp) and the rest (exam_core.cpp). Not for use outside
// the core.
#include "core/file_replace.h"
#include "core/text_rules.h"
#include "exam/logic/code_limit.h"
#include "exam/logic/exam_core.h"
#include "exam/logic/results_store.h"
#include "exam/logic/results_store_rows.h"
#include "exam/logic/roster.h"
#include "store/bank.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <SQLiteCpp/Database.h>
#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

namespace zorvik::exam {

namespace core_rules {

inline constexpr qsizetype max_field = 100;
// New attempts one address may start before the next waits for the teacher:
// a phone, a laptop and a slip; a made-up class needs the teacher's yes.
inline constexpr int new_attempts_per_address = 3;
// Requests one address may have waiting at once, so a device cannot fill
// the teacher's table.
inline constexpr int waiting_per_address = 3;
// The cookie outlives the deadline by this much, so the page that timed out
// can still fetch its result.
inline constexpr qint64 cookie_grace_s = 60;

inline QByteArray hash_token(const QByteArray& token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex();
}

inline QByteArray new_token()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Names and groups are compared as a teacher reads them: spaces run
// together, letters in any case (roster.h says the rest).
inline QString student_key(const QString& name, const QString& group)
{
    return name_key(name) + QChar(0x1f) + group_key(group);
}

// Lets the state lock go while a commit reaches the disk, so pages and states
// are read meanwhile; the change lock (db_mu) still keeps every other change
// out until the commit is done.
struct Unlocked {
    explicit Unlocked(std::mutex& m) : m_(m) { m_.unlock(); }
    ~Unlocked() { m_.lock(); }
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;
    std::mutex& m_;
};

// The teacher's own laptop: the runner's tests, benchmarks and a teacher
// trying the page are not a class of devices behind one address.
inline bool is_loopback(const QString& address)
{
    return address.startsWith(QLatin1String("127.")) || address == QLatin1String("::1")
        || address.startsWith(QLatin1String("::ffff:127."));
}

inline ActionResult done(const QString& text)
{
    return {true, text};
}

inline ActionResult refused(const QString& text)
{
    return {false, text};
}

inline QString who(const QString& name, const QString& group)
{
    return name + QStringLiteral(" (") + group + u')';
}

}  // namespace core_rules

using namespace core_rules;

struct Attempt {
    qint64 id = 0;
    QString name;
    QString group;
    QString key;
    QByteArray token_hash;
    std::optional<qint64> ticket;
    qint64 started = 0;
    std::optional<qint64> deadline;
    std::optional<qint64> finished;
    QList<qint64> questions;               // k - 1 -> question
    QList<std::optional<QString>> chosen;  // k - 1 -> latest variant
    std::optional<trial::Grade> grade;
    QList<qint64> card_order;  // the student's shuffled deck
    // Answers checked and on their way to the disk; a finish waits for them,
    // so none is acknowledged and then left out of the grade.
    int in_flight = 0;
    bool closing = false;      // a finish is being committed
    qint64 answer_seq = 0;     // answers queued so far
    QList<qint64> chosen_seq;  // k - 1 -> the queued answer `chosen` shows
    std::optional<qint64> voided;

    bool closed() const { return finished && !ticket; }
    // Still this student's attempt: joining again under the name resumes it.
    bool live() const { return !voided && !closed(); }
    qsizetype answered() const
    {
        return std::count_if(chosen.begin(), chosen.end(), [](const auto& c) { return c.has_value(); });
    }
};

// A device waiting for the teacher's leave (ApprovalRequest is what is shown).
struct Request {
    ApprovalRequest info;
    QByteArray token_hash;
    QString key;
};

struct ExamCore::Impl {
    WorkDb w;
    QString results;
    QString code;
    bool continued = false;
    Clock clock;

    // Lock order: db_mu before mu. db_mu guards the results connection and
    // is held from a change's check to its commit, so nothing changes an
    // attempt between the two; mu guards the state that reads need and is
    // let go while a commit is on its way to the disk (commit_unlocked), so
    // pages and states never wait for one.
    std::mutex db_mu;
    mutable std::mutex mu;
    std::condition_variable_any settled;  // an answer's commit is done (under mu)
    std::unique_ptr<RunnerLock> runner_lock;
    std::unique_ptr<ResultsStore> store;
    QStringList notices;

    std::map<qint64, Attempt> attempts;
    QHash<QByteArray, qint64> by_token;
    QHash<QString, qint64> latest;  // the newest attempt of each name, voided ones left out
    QHash<qint64, int> ticket_uses;
    bool open = false;
    bool retake = false;
    bool hide = false;
    bool after_end = false;
    std::optional<qint64> ended_at;
    bool ending = false;  // the end of the exam is being committed
    std::optional<Roster> roster;

    std::map<qint64, Request> requests;    // waiting, by request number
    QHash<QByteArray, qint64> by_pending;  // a waiting device's token hash -> request number
    QSet<QByteArray> refused;              // devices whose request the teacher did not take
    qint64 next_request = 1;
    QHash<QString, int> new_from;  // new attempts started from each address

    CodeLimit limits;

    std::mutex cb_mu;
    std::function<void(const ExamEvent&)> callback;

    ~Impl()
    {
        // SQLite lets the file go before the lock beside it is given up.
        store.reset();
        runner_lock.reset();
    }

    qint64 now() const { return clock(); }

    StudentRow row(const Attempt& a, qint64 t) const;

    static qint64 seconds_left(const Attempt& a, qint64 t)
    {
        if (!a.deadline)
            return 0;
        const qint64 ms = *a.deadline - t;
        return ms <= 0 ? 0 : (ms + 999) / 1000;
    }

    Stage stage(const Attempt& a) const
    {
        if (a.finished)
            return Stage::Finished;
        if (a.ticket)
            return Stage::Answer;
        return open ? Stage::Draw : Stage::Wait;
    }

    // Before the end, a result that could be added up into the answer key
    // (one question answered, then finished) is withheld.
    bool result_shown(const Attempt& a) const
    {
        if (ended_at)
            return true;
        return !after_end && 2 * a.answered() >= a.questions.size();
    }

    ResultView student_result(const Attempt& a) const;

    AttemptView view(const Attempt& a, qint64 t) const;

    // The cookie of an attempt with a deadline lives until just after it, so
    // a shared computer does not hand the attempt to the next student.
    void keep_cookie(Outcome& out, const QByteArray& token, const Attempt& a, qint64 t) const
    {
        if (token.isEmpty() || !a.deadline || a.finished)
            return;
        out.set_token = token;
        out.cookie_seconds = seconds_left(a, t) + cookie_grace_s;
    }

    // The attempt the cookie's token opens, or null. A voided attempt, or one
    // the end closed without a ticket, is no longer its student's: after a
    // reopening the name starts afresh, and the old cookie signs in again.
    Attempt* by_cookie(const QByteArray& token);

    // Why the cookie's attempt may not see the cards or draw one, in the order
    // the student is told: the exam ended, no attempt, a ticket already
    // taken, drawing not open. Nothing when it may.
    std::optional<Refusal> drawing_refused(const Attempt* a) const;

    // Commits the change with the state lock let go, so pages, states and
    // the teacher's table are read while it reaches the disk; db_mu, which
    // the caller holds, keeps every other change out until it is done, and
    // memory follows only once the commit is on the disk. mu held on entry
    // and on return.
    void commit_unlocked(const std::function<void(SQLite::Database&)>& change)
    {
        Unlocked unlocked(mu);
        store->write(change);
    }

    // Grades the attempt with what it has and writes it; db_mu and mu held.
    // Throws when the file refuses, leaving the attempt running.
    void finish_locked(Attempt& a, qint64 when, QList<ExamEvent>& events);

    // Writes the attempt's grade (no change in memory) inside a write of the
    // store; db_mu held, no answer of the attempt in flight.
    trial::Grade write_grade(SQLite::Database& db, const Attempt& a, qint64 when);

    // Finishes the attempt when its time is up; db_mu and mu held.
    void expire_locked(Attempt& a, qint64 t, QList<ExamEvent>& events)
    {
        if (!a.finished && !a.voided && a.deadline && *a.deadline <= t)
            finish_locked(a, *a.deadline, events);
    }

    // Called with no lock held; the alarms raised meanwhile go first.
    void emit_events(const QList<ExamEvent>& events);

    // The store's alarms arise on whichever thread commits, perhaps under
    // the core's locks: they wait for the next emit_events (the sweep's at
    // the latest, within a second).
    std::mutex alarm_mu;
    QList<ExamEvent> alarms;
    void raise_alarm(ExamEvent e)
    {
        std::lock_guard lock(alarm_mu);
        alarms.append(std::move(e));
    }

    // A change queued under the locks and awaited after them, so the next
    // student's change is checked and queued while this one's commit is on
    // its way, and both share it. Memory shows the change at once; `undo`
    // takes it back (under both locks) should the commit fail.
    struct Queued {
        std::shared_ptr<ResultsStore::Op> op;
        std::function<void()> undo;
    };
    std::optional<Outcome> settle(const Queued& q);

    // The opening and close every teacher's action that writes shares: both
    // locks held while `act` runs, a write the file refuses told as
    // `failed` + the reason (nothing changed in memory), and the events it
    // raised sent once the locks are let go.
    ActionResult teacher_action(const QString& failed, const std::function<ActionResult(QList<ExamEvent>&)>& act);

    // Where create_attempt queues its insert instead of waiting for it
    // (set by join, under db_mu).
    Queued* queue_into = nullptr;

    // Finishes the attempts whose deadline passed; without `wait`, only when
    // no other change holds the results file (false: nothing done).
    bool sweep(bool wait);

    void create_results(const QString& target);
    void open_results(const ExamOptions& options);
    void load_attempts();

    // The attempt rules (joining, approval, voiding, the end); db_mu and mu held.
    Outcome join_locked(const QString& address, const QString& name_typed, const QString& group_typed,
                        const QString& code_typed, const QByteArray& token, QList<ExamEvent>& events);
    Outcome ask(const QString& address, const QString& name, const QString& group, const QString& key,
                std::optional<qint64> attempt, qint64 t, QList<ExamEvent>& events);
    Attempt& create_attempt(const QString& name, const QString& group, const QString& key, const QByteArray& token_hash,
                            qint64 t);
    void drop_request(qint64 number, bool refuse, QList<ExamEvent>& events);
    StudentRow asking_row(const Request& r, qint64 t) const;
    QList<RosterEntry> not_joined() const;
};

}  // namespace zorvik::exam
