#include "exam/logic/exam_core.h"

#include "core/file_replace.h"
#include "core/text_rules.h"
#include "exam/logic/question_parts.h"
#include "exam/logic/results_schema.h"
#include "exam/logic/results_store.h"
#include "exam/logic/results_store_rows.h"
#include "exam/logic/roster.h"
#include "store/bank.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <SQLiteCpp/Database.h>
#include <algorithm>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace zorvik::exam {

namespace {

constexpr qsizetype max_field = 100;
constexpr int wrong_codes_allowed = 20;
constexpr qint64 limit_window_ms = 60'000;
constexpr qint64 block_ms = 60'000;
// New attempts one address may start before the next waits for the teacher:
// a phone, a laptop and a slip; a made-up class needs the teacher's yes.
constexpr int new_attempts_per_address = 3;
// Requests one address may have waiting at once, so a device cannot fill
// the teacher's table.
constexpr int waiting_per_address = 3;
// The cookie outlives the deadline by this much, so the page that timed out
// can still fetch its result.
constexpr qint64 cookie_grace_s = 60;

QByteArray hash_token(const QByteArray& token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex();
}

QByteArray new_token()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Names and groups are compared as a teacher reads them: spaces run
// together, letters in any case (roster.h says the rest).
QString student_key(const QString& name, const QString& group)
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
bool is_loopback(const QString& address)
{
    return address.startsWith(QLatin1String("127.")) || address == QLatin1String("::1") ||
           address.startsWith(QLatin1String("::ffff:127."));
}

ActionResult done(const QString& text)
{
    return {true, text};
}

ActionResult refused(const QString& text)
{
    return {false, text};
}

QString who(const QString& name, const QString& group)
{
    return name + QStringLiteral(" (") + group + u')';
}

}  // namespace

Clock system_clock()
{
    return [] { return QDateTime::currentMSecsSinceEpoch(); };
}

int Snapshot::running() const
{
    return static_cast<int>(std::count_if(students.begin(), students.end(), [](const StudentRow& r) {
        return r.state == AttemptState::Joined || r.state == AttemptState::Answering;
    }));
}

int Snapshot::closed_without_ticket() const
{
    return static_cast<int>(std::count_if(students.begin(), students.end(),
                                          [](const StudentRow& r) { return r.state == AttemptState::Closed; }));
}

int Snapshot::voided() const
{
    return static_cast<int>(std::count_if(students.begin(), students.end(),
                                          [](const StudentRow& r) { return r.state == AttemptState::Voided; }));
}

QString terminal_safe(const QString& text)
{
    return replace_controls(text, u'?');
}

QString ExamEvent::line() const
{
    const QString who = terminal_safe(student.name) + QStringLiteral(" (") + terminal_safe(student.group) + u')';
    switch (kind) {
    case Kind::Joined:
        return QStringLiteral("joined: ") + who;
    case Kind::Resumed:
        return QStringLiteral("resumed: ") + who;
    case Kind::ApprovalAsked: {
        if (request.request == 0)
            return QStringLiteral("asks to resume from another browser: ") + who;
        const QString r = QString::number(request.request);
        const QString rwho = terminal_safe(request.name) + QStringLiteral(" (") + terminal_safe(request.group) + u')';
        if (request.attempt)
            return QStringLiteral("request ") + r + QStringLiteral(": ") + rwho +
                   QStringLiteral(" asks to continue attempt ") + QString::number(*request.attempt) +
                   QStringLiteral(" from ") + terminal_safe(request.address) + QStringLiteral(" (approve ") + r +
                   u')';
        return QStringLiteral("request ") + r + QStringLiteral(": ") + rwho +
               QStringLiteral(" asks for a new attempt from ") + terminal_safe(request.address) +
               QStringLiteral(", which has started ") + QString::number(new_attempts_per_address) +
               QStringLiteral(" already (approve ") + r + u')';
    }
    case Kind::RequestRefused:
        if (request.request == 0)
            return QStringLiteral("request refused: ") + who;
        return QStringLiteral("request ") + QString::number(request.request) + QStringLiteral(" refused: ") +
               terminal_safe(request.name) + QStringLiteral(" (") + terminal_safe(request.group) +
               QStringLiteral(") from ") + terminal_safe(request.address);
    case Kind::Closed:
        return QStringLiteral("closed without a ticket: ") + who;
    case Kind::Voided:
        return QStringLiteral("voided: attempt ") + QString::number(student.attempt) + u' ' + who;
    case Kind::NotOnRoster:
        return QStringLiteral("not on the class list: ") + who + QStringLiteral(" from ") + terminal_safe(address);
    case Kind::ExamEnded:
        return QStringLiteral("exam ended: %1 graded, %2 closed without a ticket").arg(graded).arg(closed);
    case Kind::ExamReopened:
        return QStringLiteral("exam reopened");
    case Kind::TicketDrawn:
        return QStringLiteral("ticket ") + QString::number(student.ticket.value_or(0)) + QStringLiteral(": ") + who;
    case Kind::ResultsGone:
    case Kind::AddressHeldBack:
    case Kind::LowDiskSpace:
        return terminal_safe(detail);
    case Kind::Finished: {
        QString s = QStringLiteral("finished: ") + who + u' ' + QString::number(student.right.value_or(0)) + u'/' +
                    QString::number(student.total) + u' ' + QString::number(student.percent.value_or(0)) + u'%';
        if (student.grade)
            s += u' ' + terminal_safe(*student.grade);
        return s;
    }
    }
    return who;
}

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
    QList<qint64> questions;                 // k - 1 -> question
    QList<std::optional<QString>> chosen;    // k - 1 -> latest variant
    std::optional<trial::Grade> grade;
    QList<qint64> card_order;                // the student's shuffled deck
    // Answers checked and on their way to the disk; a finish waits for them,
    // so none is acknowledged and then left out of the grade.
    int in_flight = 0;
    bool closing = false;                    // a finish is being committed
    qint64 answer_seq = 0;                   // answers queued so far
    QList<qint64> chosen_seq;                // k - 1 -> the queued answer `chosen` shows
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
    std::condition_variable_any settled;     // an answer's commit is done (under mu)
    std::unique_ptr<RunnerLock> runner_lock;
    std::unique_ptr<ResultsStore> store;
    QStringList notices;

    std::map<qint64, Attempt> attempts;
    QHash<QByteArray, qint64> by_token;
    QHash<QString, qint64> latest;           // the newest attempt of each name, voided ones left out
    QHash<qint64, int> ticket_uses;
    bool open = false;
    bool retake = false;
    bool hide = false;
    bool after_end = false;
    std::optional<qint64> ended_at;
    bool ending = false;                     // the end of the exam is being committed
    std::optional<Roster> roster;

    std::map<qint64, Request> requests;      // waiting, by request number
    QHash<QByteArray, qint64> by_pending;    // a waiting device's token hash -> request number
    QSet<QByteArray> refused;                // devices whose request the teacher did not take
    qint64 next_request = 1;
    QHash<QString, int> new_from;            // new attempts started from each address

    struct Limit {
        QList<qint64> failures;
        qint64 blocked_until = 0;
    };
    QHash<QString, Limit> limits;

    std::mutex cb_mu;
    std::function<void(const ExamEvent&)> callback;

    ~Impl()
    {
        // SQLite lets the file go before the lock beside it is given up.
        store.reset();
        runner_lock.reset();
    }

    qint64 now() const { return clock(); }

    StudentRow row(const Attempt& a, qint64 t) const
    {
        StudentRow r;
        r.attempt = a.id;
        r.name = a.name;
        r.group = a.group;
        r.ticket = a.ticket;
        r.total = static_cast<int>(a.questions.size());
        r.answered = static_cast<int>(a.answered());
        r.awaiting_approval = std::any_of(requests.begin(), requests.end(),
                                          [&](const auto& q) { return q.second.info.attempt == a.id; });
        if (a.voided) {
            r.state = AttemptState::Voided;
        } else if (a.closed()) {
            r.state = AttemptState::Closed;
        } else if (a.finished) {
            r.state = AttemptState::Finished;
        } else if (a.ticket) {
            r.state = AttemptState::Answering;
            r.seconds_left = seconds_left(a, t);
        }
        if (a.grade) {
            r.right = a.grade->right;
            r.percent = a.grade->percent;
            r.grade = a.grade->grade_text;
            r.passed = a.grade->status;
        }
        return r;
    }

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

    ResultView student_result(const Attempt& a) const
    {
        ResultView r;
        if (!result_shown(a)) {
            r.withheld = true;
            return r;
        }
        r.right = a.grade->right;
        r.total = a.grade->total;
        r.percent = a.grade->percent;
        r.graded = !hide;
        r.grade = a.grade->grade_text;
        if (a.grade->status)
            r.passed = *a.grade->status == 1;
        return r;
    }

    AttemptView view(const Attempt& a, qint64 t) const
    {
        AttemptView v;
        v.stage = stage(a);
        v.name = a.name;
        v.group = a.group;
        if (a.ticket) {
            v.ticket = *a.ticket;
            v.total = a.questions.size();
        }
        if (a.ticket && !a.finished) {
            v.seconds_left = seconds_left(a, t);
            // The page counts these before finishing and comes back to the first.
            for (qsizetype k = 0; k < a.chosen.size(); ++k)
                if (!a.chosen[k])
                    v.unanswered.append(k + 1);
            // Time is up but the grade is not written yet (the file refused
            // it): the page waits for the result instead of asking for
            // questions that are closed.
            if (a.deadline && *a.deadline <= t)
                v.stage = Stage::Ending;
        }
        if (a.grade)
            v.result = student_result(a);
        return v;
    }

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
    Attempt* by_cookie(const QByteArray& token)
    {
        if (token.isEmpty())
            return nullptr;
        const auto it = by_token.constFind(hash_token(token));
        if (it == by_token.constEnd())
            return nullptr;
        Attempt& a = attempts.at(*it);
        return a.live() ? &a : nullptr;
    }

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
    void finish_locked(Attempt& a, qint64 when, QList<ExamEvent>& events)
    {
        settled.wait(mu, [&] { return a.in_flight == 0; });
        if (a.finished)
            return;
        trial::Grade g;
        // Answers that arrive while the grade is committed are refused, as
        // they would be once it is.
        a.closing = true;
        try {
            commit_unlocked([&](SQLite::Database& db) { g = write_grade(db, a, when); });
        } catch (...) {
            a.closing = false;
            throw;
        }
        a.closing = false;
        a.finished = when;
        a.grade = g;
        events.append({ExamEvent::Kind::Finished, row(a, when)});
    }

    // Writes the attempt's grade (no change in memory) inside a write of the
    // store; db_mu held, no answer of the attempt in flight.
    trial::Grade write_grade(SQLite::Database& db, const Attempt& a, qint64 when)
    {
        qint64 right = 0;
        for (qsizetype i = 0; i < a.questions.size(); ++i)
            if (a.chosen[i] && trial::variant_is_right(*a.chosen[i], w.questions.value(a.questions[i]).bingo))
                ++right;
        const trial::Grade g = trial::grade_counts(right, a.questions.size(), w.rules);
        const bool matched = std::any_of(w.rules.begin(), w.rules.end(),
                                         [&](const trial::EvalRule& r) { return trial::rule_matches(r, g.percent); });
        results_rows::write_grade(db, a.id, when, g, matched);
        return g;
    }

    // Finishes the attempt when its time is up; db_mu and mu held.
    void expire_locked(Attempt& a, qint64 t, QList<ExamEvent>& events)
    {
        if (!a.finished && !a.voided && a.deadline && *a.deadline <= t)
            finish_locked(a, *a.deadline, events);
    }

    // Called with no lock held; the alarms raised meanwhile go first.
    void emit_events(const QList<ExamEvent>& events)
    {
        QList<ExamEvent> all;
        {
            std::lock_guard lock(alarm_mu);
            all.swap(alarms);
        }
        all += events;
        if (all.isEmpty())
            return;
        std::lock_guard lock(cb_mu);
        if (!callback)
            return;
        for (const ExamEvent& e : all)
            callback(e);
    }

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
    std::optional<Outcome> settle(const Queued& q)
    {
        if (!q.op)
            return std::nullopt;
        std::optional<Outcome> failed;
        try {
            store->await(q.op);
            return std::nullopt;
        } catch (const ResultsGone& e) {
            failed = Outcome(Refusal::ResultsGone);
        } catch (const std::exception& e) {
            failed = Outcome(Refusal::NotSaved, {error_text(e)});
        }
        {
            std::lock_guard db_lock(db_mu);
            std::lock_guard lock(mu);
            if (q.undo)
                q.undo();
        }
        emit_events({});
        return failed;
    }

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
    Attempt& create_attempt(const QString& name, const QString& group, const QString& key,
                            const QByteArray& token_hash, qint64 t);
    void note_failure(Limit& limit, qint64 t);
    void drop_request(qint64 number, bool refuse, QList<ExamEvent>& events);
    StudentRow asking_row(const Request& r, qint64 t) const;
    QList<RosterEntry> not_joined() const;
};

void ExamCore::Impl::create_results(const QString& target)
{
    require_writable_folder(target);
    const QString fresh = new_file_beside(target);
    try {
        results_rows::create(fresh, w, now(), code);
        sync_file(fresh);
        notices += move_aside_leftover_logs(target);
        move_into_place(fresh, target);
    } catch (const FileError& e) {
        remove_new_file(fresh);
        throw ExamError(QStringLiteral("Не виходить створити файл результатів ") + target + QStringLiteral(": ") +
                        e.text());
    } catch (const std::exception& e) {
        remove_new_file(fresh);
        throw ExamError(QStringLiteral("Не виходить створити файл результатів ") + target + QStringLiteral(": ") +
                        error_text(e));
    }
}

void ExamCore::Impl::open_results(const ExamOptions& options)
{
    const QString target = options.results;
    const QFileInfo info(target);
    if (info.exists() && !info.isFile())
        throw ExamError(QStringLiteral("Це не файл результатів: ") + target);
    if (info.exists() && is_same_file(target, w.path))
        throw ExamError(QStringLiteral("Файл результатів не може бути самою робочою БД: ") + target);
    // One runner per results file: a second one would deal the same
    // students a second set of tickets. The lock lives beside the file, so it
    // holds after the file itself is deleted or replaced.
    runner_lock = std::make_unique<RunnerLock>(target);
    const bool existed = info.exists() && info.size() > 0;
    if (existed && !is_sqlite_file(target))
        throw ExamError(QStringLiteral("Це не файл результатів іспиту (не файл SQLite): ") + target);
    if (!existed) {
        code = options.code.value_or(QString());
        if (code.isEmpty())
            code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
        create_results(target);
    }

    try {
        store = std::make_unique<ResultsStore>(target);
        SQLite::Database& db = store->db();
        if (!db.tableExists("exam"))
            throw ExamError(QStringLiteral("Це не файл результатів іспиту (немає таблиці exam): ") + target);
        const std::optional<results_rows::ExamRow> row = results_rows::read_exam(db);
        if (!row)
            throw ExamError(QStringLiteral("Файл результатів не називає свого іспиту (таблиця exam порожня): ") +
                            target);
        const QString format = row->format;
        if (format != QLatin1String(results_schema::format))
            throw ExamError(QStringLiteral("Файл результатів іншого формату («") + format + QStringLiteral("»): ") +
                            target);
        const QString stored_path = row->workdb;
        const QByteArray stored_hash = row->workdb_sha256;
        const qint64 stored_discipline = row->discipline;
        const QString stored_code = row->code;
        if (stored_hash != w.sha256_hex)
            throw ExamError(QStringLiteral("Файл результатів ") + target +
                            QStringLiteral(" веде іспит за іншою робочою БД (") + stored_path +
                            QStringLiteral(", SHA-256 ") + QString::fromLatin1(stored_hash) +
                            QStringLiteral("), а дана робоча БД має SHA-256 ") + QString::fromLatin1(w.sha256_hex) +
                            QStringLiteral(". Продовжити іспит можна лише з тією самою робочою БД; для нового "
                                           "іспиту вкажіть новий файл результатів."));
        if (stored_discipline != w.discipline)
            throw ExamError(QStringLiteral("Файл результатів веде іспит дисципліни ") +
                            QString::number(stored_discipline) + QStringLiteral(", а не ") +
                            QString::number(w.discipline) + QStringLiteral(": ") + target);
        if (existed && options.code && *options.code != stored_code)
            throw ExamError(QStringLiteral("Цей іспит уже має код ") + stored_code +
                            QStringLiteral(": продовжуйте його без --code або з тим самим кодом"));
        code = stored_code;
        continued = existed;
        // Before the exam is served: nothing else writes yet.
        results_rows::add_missing_columns(db);
        ended_at = row->ended;
        open = row->drawing_open;
        load_attempts();
    } catch (const ExamError&) {
        throw;
    } catch (const std::exception& e) {
        throw ExamError(QStringLiteral("Не виходить прочитати файл результатів ") + target + QStringLiteral(": ") +
                        error_text(e));
    }
}

void ExamCore::Impl::load_attempts()
{
    for (results_rows::AttemptRow& row : results_rows::read_attempts(store->db())) {
        Attempt a;
        a.id = row.id;
        a.name = row.name;
        a.group = row.group;
        a.key = student_key(a.name, a.group);
        a.token_hash = row.token_hash;
        a.ticket = row.ticket;
        a.started = row.started;
        a.deadline = row.deadline;
        a.finished = row.finished;
        a.grade = row.grade;
        a.voided = row.voided;
        a.questions = row.questions;
        a.chosen = row.chosen;
        a.chosen_seq = QList<qint64>(a.questions.size(), 0);
        if (a.ticket)
            ++ticket_uses[*a.ticket];
        by_token.insert(a.token_hash, a.id);
        if (!a.voided)
            latest.insert(a.key, a.id);
        attempts.emplace(a.id, std::move(a));
    }
}

ExamCore::ExamCore() : d(std::make_unique<Impl>()) {}
ExamCore::~ExamCore() = default;

std::unique_ptr<ExamCore> ExamCore::open(const ExamOptions& options)
{
    if (options.code) {
        const QString& c = *options.code;
        const bool ok = !c.isEmpty() && c.size() <= 32 &&
                        std::all_of(c.begin(), c.end(), [](QChar ch) { return ch.isLetterOrNumber(); });
        if (!ok)
            throw ExamError(QStringLiteral("Код іспиту має складатися з 1–32 літер або цифр: ") + c);
    }
    std::unique_ptr<ExamCore> core(new ExamCore());
    Impl& d = *core->d;
    d.clock = options.clock ? options.clock : system_clock();
    d.w = load_work_db(options.work_db, options.discipline);
    d.results = QFileInfo(options.results).absoluteFilePath();
    d.open_results(options);
    Impl* self = &d;
    d.store->set_gone_callback([self](const QString& copy, const QString& failure) {
        QString text = QStringLiteral("УВАГА: файл результатів ") + self->results +
                       QStringLiteral(" зник або замінений іншим файлом. Відповіді більше не зберігаються: студенти "
                                      "бачать «Зверніться до викладача». ");
        if (!copy.isEmpty())
            text += QStringLiteral("Усе збережене досі записано в ") + copy +
                    QStringLiteral(". Зупиніть іспит, перенесіть цю копію на місце файлу результатів (") +
                    self->results + QStringLiteral(") і запустіть іспит знову: усі спроби продовжаться.");
        else
            text += QStringLiteral("Копію збереженого записати не вдалося (") + failure +
                    QStringLiteral("). Не зупиняйте іспит: поверніть файл результатів на місце, і відповіді знову "
                                   "прийматимуться.");
        self->raise_alarm(ExamEvent{ExamEvent::Kind::ResultsGone, {}, text});
    });
    d.store->set_space_callback([self](qint64 free, qint64 hour) {
        const auto mb = [](qint64 bytes) { return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1); };
        self->raise_alarm(ExamEvent{ExamEvent::Kind::LowDiskSpace, {},
                                     QStringLiteral("УВАГА: на диску з файлом результатів лишилося ") + mb(free) +
                                         QStringLiteral(" МБ — менше, ніж на годину відповідей класу (≈ ") + mb(hour) +
                                         QStringLiteral(" МБ). Звільніть місце на цьому диску.")});
    });
    if (options.free_space)
        d.store->set_free_space_probe(options.free_space);
    if (options.before_commit)
        d.store->set_before_commit(options.before_commit);
    return core;
}

const WorkDb& ExamCore::work_db() const { return d->w; }
QStringList ExamCore::problems() const { return d->w.problems; }
QString ExamCore::code() const { return d->code; }
bool ExamCore::continued() const { return d->continued; }
QString ExamCore::results_path() const { return d->results; }
QStringList ExamCore::notices() const { return d->notices; }

void ExamCore::report(const ExamEvent& event)
{
    d->emit_events({event});
}

ActionResult ExamCore::set_open_for_drawing(bool open)
{
    try {
        std::lock_guard db_lock(d->db_mu);
        std::lock_guard lock(d->mu);
        if (open && d->ended_at)
            return refused(QStringLiteral("Іспит завершено: спершу відновіть його."));
        // Kept in the file, so a runner restarted mid-exam deals on (or not)
        // as the teacher left it.
        if (open != d->open) {
            d->commit_unlocked([open](SQLite::Database& db) { results_rows::set_drawing_open(db, open); });
        }
        d->open = open;
    } catch (const std::exception& e) {
        return refused(QStringLiteral("Видачу білетів не змінено: не вдалося записати файл результатів: ") +
                       error_text(e));
    }
    return done(open ? QStringLiteral("Видачу білетів відкрито.") : QStringLiteral("Видачу білетів закрито."));
}

void ExamCore::set_allow_retake(bool allow)
{
    std::lock_guard lock(d->mu);
    d->retake = allow;
}

void ExamCore::set_hide_grades(bool hide)
{
    std::lock_guard lock(d->mu);
    d->hide = hide;
}

void ExamCore::set_event_callback(std::function<void(const ExamEvent&)> callback)
{
    std::lock_guard lock(d->cb_mu);
    d->callback = std::move(callback);
}

ActionResult ExamCore::approve_resume(qint64 attempt)
{
    QList<qint64> waiting;
    {
        std::lock_guard lock(d->mu);
        for (const auto& [number, r] : d->requests)
            if (r.info.attempt == attempt)
                waiting.append(number);
    }
    if (waiting.isEmpty())
        return refused(QStringLiteral("Спроба %1 не чекає на дозвіл.").arg(attempt));
    if (waiting.size() > 1)
        return refused(QStringLiteral("Спробу %1 просять продовжити %2 пристрої: оберіть один запит.")
                           .arg(attempt)
                           .arg(waiting.size()));
    return approve(waiting.front());
}

void ExamCore::sweep()
{
    d->sweep(true);
}

bool ExamCore::Impl::sweep(bool wait)
{
    QList<ExamEvent> events;
    {
        std::unique_lock db_lock(db_mu, std::defer_lock);
        if (wait)
            db_lock.lock();
        else if (!db_lock.try_lock())
            return false;
        std::lock_guard lock(mu);
        const qint64 t = now();
        for (auto& [id, a] : attempts) {
            try {
                expire_locked(a, t, events);
            } catch (const std::exception&) {
                // The next sweep tries again; the attempt stays closed to
                // answers because its deadline has passed.
            }
        }
    }
    emit_events(events);
    return true;
}

Snapshot ExamCore::snapshot() const
{
    std::lock_guard lock(d->mu);
    Snapshot s;
    s.code = d->code;
    s.discipline = d->w.discipline;
    s.discipline_name = d->w.discipline_name;
    s.tickets = static_cast<int>(d->w.tickets.size());
    for (const WorkTicket& t : d->w.tickets)
        if (d->ticket_uses.value(t.number) > 0)
            ++s.tickets_used;
    s.open_for_drawing = d->open;
    s.allow_retake = d->retake;
    s.hide_grades = d->hide;
    s.results_after_end = d->after_end;
    s.ended = d->ended_at.has_value();
    s.ended_at = d->ended_at;
    const qint64 t = d->now();
    for (const auto& [id, a] : d->attempts)
        s.students.append(d->row(a, t));
    for (const auto& [number, r] : d->requests)
        s.requests.append(r.info);
    s.has_roster = d->roster.has_value();
    s.not_joined = d->not_joined();
    return s;
}

Outcome ExamCore::join(const QString& address, const QString& name_typed, const QString& group_typed,
                               const QString& code_typed, const QByteArray& token)
{
    QList<ExamEvent> events;
    Outcome out;
    Impl::Queued queued;
    {
        std::lock_guard db_lock(d->db_mu);
        std::lock_guard lock(d->mu);
        d->queue_into = &queued;
        try {
            out = d->join_locked(address, name_typed, group_typed, code_typed, token, events);
            d->queue_into = nullptr;
        } catch (const ResultsGone& e) {
            d->queue_into = nullptr;
            return Outcome(Refusal::ResultsGone);
        } catch (const std::exception& e) {
            d->queue_into = nullptr;
            return Outcome(Refusal::NotSaved, {error_text(e)});
        }
    }
    if (auto failed = d->settle(queued))
        return *failed;
    d->emit_events(events);
    return out;
}

Outcome ExamCore::state(const QByteArray& token)
{
    for (int pass = 0;; ++pass) {
        {
            std::lock_guard lock(d->mu);
            if (token.isEmpty())
                return Outcome(Refusal::SignIn);
            const QByteArray h = hash_token(token);
            if (d->by_pending.contains(h) || d->refused.contains(h)) {
                if (d->ended_at)
                    return Outcome(Refusal::ExamEnded);
                if (d->refused.contains(h))
                    return Outcome(Refusal::TakenElsewhere);
                return Outcome(approval_view());
            }
            const auto it = d->by_token.constFind(h);
            if (it == d->by_token.constEnd())
                return Outcome(Refusal::SignIn);
            const Attempt& a = d->attempts.at(*it);
            if (a.voided)
                return Outcome(Refusal::Voided);
            if (a.closed())
                return d->ended_at ? Outcome(Refusal::ExamEnded)
                                   : Outcome(Refusal::SignIn);
            const qint64 t = d->now();
            const bool overdue = a.deadline && !a.finished && *a.deadline <= t;
            // Past the second pass its finish could not be written: the
            // state says "ending", never "answer", as the questions refuse it.
            if (!overdue || pass > 0) {
                Outcome out = Outcome(d->view(a, t));
                d->keep_cookie(out, token, a, t);
                return out;
            }
        }
        // Its time is up: finish it first, so the page shows the result.
        // While another change is on its way to the disk the page is told
        // "ending" at once and asks again, rather than wait behind it.
        if (!d->sweep(false))
            ++pass;
    }
}

Outcome ExamCore::tickets(const QByteArray& token)
{
    std::lock_guard lock(d->mu);
    if (d->ended_at)
        return Outcome(Refusal::ExamEnded);
    Attempt* a = d->by_cookie(token);
    if (!a)
        return Outcome(Refusal::SignIn);
    if (a->ticket)
        return Outcome(Refusal::TicketTaken);
    if (!d->open)
        return Outcome(Refusal::NotStarted);
    return Outcome(Cards{d->w.tickets.size()});
}

Outcome ExamCore::draw(const QByteArray& token, qint64 card)
{
    QList<ExamEvent> events;
    Outcome out;
    Impl::Queued queued;
    {
        std::lock_guard db_lock(d->db_mu);
        std::lock_guard lock(d->mu);
        if (d->ended_at)
            return Outcome(Refusal::ExamEnded);
        Attempt* a = d->by_cookie(token);
        if (!a)
            return Outcome(Refusal::SignIn);
        if (a->ticket)
            return Outcome(Refusal::TicketTaken);
        if (!d->open)
            return Outcome(Refusal::NotStarted);
        const qsizetype n = d->w.tickets.size();
        if (card < 0 || card >= n)
            return Outcome(Refusal::NoSuchCard);
        if (a->card_order.isEmpty()) {
            for (qsizetype i = 0; i < n; ++i)
                a->card_order.append(i);
            std::shuffle(a->card_order.begin(), a->card_order.end(), *QRandomGenerator::system());
        }
        // The card's own ticket unless someone has it and a ticket nobody
        // has is left: then the next such one in this student's deck.
        qsizetype index = a->card_order[card];
        if (d->ticket_uses.value(d->w.tickets[index].number) > 0) {
            for (qsizetype step = 1; step < n; ++step) {
                const qsizetype other = a->card_order[(card + step) % n];
                if (d->ticket_uses.value(d->w.tickets[other].number) == 0) {
                    index = other;
                    break;
                }
            }
        }
        const WorkTicket& ticket = d->w.tickets[index];
        const qint64 t = d->now();
        const qint64 deadline = t + d->w.seconds * 1000;
        {
            queued.op = d->store->queue_write([id = a->id, tk = &ticket, deadline, wdb = &d->w](SQLite::Database& db) {
                results_rows::deal(db, id, *tk, deadline, *wdb);
            });
            queued.undo = [d = d.get(), id = a->id, number = ticket.number] {
                Attempt& back = d->attempts.at(id);
                back.ticket.reset();
                back.deadline.reset();
                back.questions.clear();
                back.chosen.clear();
                back.chosen_seq.clear();
                --d->ticket_uses[number];
            };
        }
        a->ticket = ticket.number;
        a->deadline = deadline;
        a->questions = ticket.questions;
        a->chosen = QList<std::optional<QString>>(ticket.questions.size());
        a->chosen_seq = QList<qint64>(ticket.questions.size(), 0);
        ++d->ticket_uses[ticket.number];
        events.append({ExamEvent::Kind::TicketDrawn, d->row(*a, t)});
        out = Outcome(Drawn{ticket.number, ticket.questions.size(), Impl::seconds_left(*a, t)});
        d->keep_cookie(out, token, *a, t);
    }
    if (auto failed = d->settle(queued))
        return *failed;
    d->emit_events(events);
    return out;
}

Outcome ExamCore::question(const QByteArray& token, qint64 k)
{
    std::lock_guard lock(d->mu);
    Attempt* a = d->by_cookie(token);
    if (!a)
        return Outcome(Refusal::SignIn);
    const qint64 t = d->now();
    if (!a->ticket)
        return Outcome(Refusal::DrawFirst);
    if (a->finished || (a->deadline && *a->deadline <= t))
        return Outcome(Refusal::AttemptOver);
    if (k < 1 || k > a->questions.size())
        return Outcome(Refusal::NoSuchQuestion);
    const WorkQuestion& wq = d->w.questions[a->questions[k - 1]];
    const QuestionParts parts = split_question_page(wq.page, wq.variants);
    return Outcome(QuestionView{k, a->questions.size(), parts.question, wq.variants, parts.faces, a->chosen[k - 1],
                                Impl::seconds_left(*a, t)});
}

Outcome ExamCore::answer(const QByteArray& token, qint64 k, const QString& variant)
{
    // The answer is checked and queued under the state lock alone: answers
    // that arrive while a commit is on its way share the next one, and a
    // finish of the attempt waits until they are settled. The reply goes out
    // only once the answer is on the disk.
    qint64 attempt_id = 0;
    qint64 question = 0;
    qint64 seq = 0;
    bool right = false;
    qint64 t = 0;
    std::optional<Outcome> failed;
    std::shared_ptr<ResultsStore::Op> pending;
    {
        std::lock_guard lock(d->mu);
        Attempt* a = d->by_cookie(token);
        if (!a)
            return Outcome(Refusal::SignIn);
        t = d->now();
        if (!a->ticket)
            return Outcome(Refusal::DrawFirst);
        if (a->finished || a->closing || d->ending || (a->deadline && *a->deadline <= t))
            return Outcome(Refusal::AnswerClosed);
        if (k < 1 || k > a->questions.size())
            return Outcome(Refusal::AnswerToNoQuestion);
        const WorkQuestion& wq = d->w.questions[a->questions[k - 1]];
        if (!wq.variants.contains(variant))
            return Outcome(Refusal::NoSuchVariant);
        attempt_id = a->id;
        question = wq.uid;
        right = trial::variant_is_right(variant, wq.bingo);
        seq = ++a->answer_seq;
        ++a->in_flight;
        // Queued under the lock, so the file keeps this attempt's answers in
        // the order `seq` gives them.
        pending = d->store->queue_write([attempt_id, question, variant, right, t](SQLite::Database& db) {
            results_rows::insert_answer(db, attempt_id, question, variant, right, t);
        });
    }
    try {
        d->store->await(pending);
    } catch (const ResultsGone& e) {
        failed = Outcome(Refusal::ResultsGone);
    } catch (const std::exception& e) {
        failed = Outcome(Refusal::AnswerNotSaved, {error_text(e)});
    }
    {
        std::lock_guard lock(d->mu);
        Attempt& a = d->attempts.at(attempt_id);
        // Two answers to one question in flight at once: the latest queued is
        // the file's latest too, and the one shown.
        if (!failed && seq > a.chosen_seq[k - 1]) {
            a.chosen[k - 1] = variant;
            a.chosen_seq[k - 1] = seq;
        }
        --a.in_flight;
    }
    d->settled.notify_all();
    if (failed) {
        d->emit_events({});
        return *failed;
    }
    return Outcome(Answered{k, variant});
}

Outcome ExamCore::finish(const QByteArray& token)
{
    QList<ExamEvent> events;
    Outcome out;
    {
        std::lock_guard db_lock(d->db_mu);
        std::lock_guard lock(d->mu);
        Attempt* a = d->by_cookie(token);
        if (!a)
            return Outcome(Refusal::SignIn);
        if (!a->ticket)
            return Outcome(Refusal::DrawFirst);
        if (!a->finished) {
            const qint64 t = d->now();
            try {
                d->finish_locked(*a, a->deadline ? std::min(t, *a->deadline) : t, events);
            } catch (const ResultsGone& e) {
                return Outcome(Refusal::ResultsGone);
            } catch (const std::exception& e) {
                return Outcome(Refusal::NotSaved, {error_text(e)});
            }
        }
        out = Outcome(d->student_result(*a));
    }
    d->emit_events(events);
    return out;
}

// ---- the attempt rules: joining, approval, voiding and the end ----

void ExamCore::Impl::note_failure(Limit& limit, qint64 t)
{
    limit.failures.removeIf([&](qint64 at) { return at <= t - limit_window_ms; });
    limit.failures.append(t);
    if (limit.failures.size() >= wrong_codes_allowed) {
        limit.failures.clear();
        limit.blocked_until = t + block_ms;
    }
}

Attempt& ExamCore::Impl::create_attempt(const QString& name, const QString& group, const QString& key,
                                        const QByteArray& token_hash, qint64 t)
{
    Attempt n;
    n.name = name;
    n.group = group;
    n.key = key;
    n.token_hash = token_hash;
    n.started = t;
    // The id is the file's next one: every attempt it holds is in memory.
    n.id = attempts.empty() ? 1 : attempts.rbegin()->first + 1;
    auto insert = [id = n.id, name, group, hash = n.token_hash, t](SQLite::Database& db) {
        results_rows::insert_attempt(db, id, name, group, hash, t);
    };
    if (queue_into) {
        // A join: its commit is awaited once the locks are let go.
        queue_into->op = store->queue_write(insert);
        const std::optional<qint64> before =
            latest.contains(key) ? std::optional<qint64>(latest.value(key)) : std::nullopt;
        queue_into->undo = [this, id = n.id, hash = n.token_hash, key, before] {
            by_token.remove(hash);
            attempts.erase(id);
            if (before)
                latest.insert(key, *before);
            else
                latest.remove(key);
        };
    } else {
        commit_unlocked(insert);
    }
    by_token.insert(n.token_hash, n.id);
    latest.insert(key, n.id);
    return attempts.emplace(n.id, std::move(n)).first->second;
}

StudentRow ExamCore::Impl::asking_row(const Request& r, qint64 t) const
{
    if (r.info.attempt)
        if (const auto it = attempts.find(*r.info.attempt); it != attempts.end())
            return row(it->second, t);
    StudentRow s;
    s.name = r.info.name;
    s.group = r.info.group;
    return s;
}

void ExamCore::Impl::drop_request(qint64 number, bool refuse, QList<ExamEvent>& events)
{
    const auto it = requests.find(number);
    if (it == requests.end())
        return;
    const Request r = it->second;
    requests.erase(it);
    by_pending.remove(r.token_hash);
    if (refuse) {
        refused.insert(r.token_hash);
        ExamEvent e{ExamEvent::Kind::RequestRefused, asking_row(r, now())};
        e.request = r.info;
        events.append(e);
    }
}

Outcome ExamCore::Impl::ask(const QString& address, const QString& name, const QString& group,
                                    const QString& key, std::optional<qint64> attempt, qint64 t,
                                    QList<ExamEvent>& events)
{
    const auto waiting = std::count_if(requests.begin(), requests.end(),
                                       [&](const auto& q) { return q.second.info.address == address; });
    if (waiting >= waiting_per_address)
        return Outcome(Refusal::TooManyWaiting);
    const QByteArray fresh = new_token();
    Request r;
    r.info.request = next_request++;
    r.info.attempt = attempt;
    r.info.name = name;
    r.info.group = group;
    r.info.address = address;
    r.info.asked_at = t;
    r.token_hash = hash_token(fresh);
    r.key = key;
    requests.emplace(r.info.request, r);
    by_pending.insert(r.token_hash, r.info.request);
    ExamEvent e{ExamEvent::Kind::ApprovalAsked, asking_row(r, t)};
    e.request = r.info;
    events.append(e);
    Outcome out = Outcome(approval_view());
    out.set_token = fresh;
    return out;
}

Outcome ExamCore::Impl::join_locked(const QString& address, const QString& name_typed,
                                            const QString& group_typed, const QString& code_typed,
                                            const QByteArray& token, QList<ExamEvent>& events)
{
    const qint64 t = now();
    if (ended_at)
        return Outcome(Refusal::ExamEnded);
    Limit& limit = limits[address];
    if (limit.blocked_until > t) {
        Outcome blocked(Refusal::CodesBlocked);
        blocked.retry_after = (limit.blocked_until - t + 999) / 1000;
        return blocked;
    }
    QString name = name_typed.simplified();
    QString group = group_typed.simplified();
    if (name.isEmpty() || group.isEmpty())
        return Outcome(Refusal::NameMissing);
    if (name.size() > max_field || group.size() > max_field || has_invisible_char(name) || has_invisible_char(group))
        return Outcome(Refusal::NameForbidden);
    if (!has_visible_text(name) || !has_visible_text(group))
        return Outcome(Refusal::NameInvisible);
    if (code_typed.trimmed() != code) {
        note_failure(limit, t);
        return Outcome(Refusal::WrongCode);
    }
    if (roster) {
        const std::optional<RosterEntry> entry = roster->match(name, group);
        if (!entry) {
            // Counted as a wrong code: guessing names is guessing the way in.
            note_failure(limit, t);
            ExamEvent e{ExamEvent::Kind::NotOnRoster, {}};
            e.student.name = name;
            e.student.group = group;
            e.address = address;
            events.append(e);
            return Outcome(Refusal::NotOnRoster);
        }
        // The class list's spelling, so the table reads as the teacher wrote it.
        name = entry->name;
        group = entry->group;
    }
    const QString key = student_key(name, group);
    const QByteArray h = token.isEmpty() ? QByteArray() : hash_token(token);

    // A device that holds an attempt stays that student: a cookie cannot be
    // used to start a class of made-up names one after another.
    if (!token.isEmpty()) {
        if (const auto held = by_token.constFind(h); held != by_token.constEnd()) {
            const Attempt& b = attempts.at(*held);
            if (b.live() && b.key != key)
                return Outcome(Refusal::DeviceHasAttempt, {b.name, b.group});
        }
    }

    Attempt* a = nullptr;
    if (auto it = latest.constFind(key); it != latest.constEnd())
        a = &attempts.at(*it);
    if (a)
        expire_locked(*a, t, events);
    if (a && a->live() && !a->finished) {
        if (!token.isEmpty() && h == a->token_hash) {
            events.append({ExamEvent::Kind::Resumed, row(*a, t)});
            Outcome out = Outcome(view(*a, t));
            keep_cookie(out, token, *a, t);
            return out;
        }
        // Another device: it waits for the teacher, who sees each asking
        // device as its own request and chooses one.
        if (const auto p = by_pending.constFind(h); !token.isEmpty() && p != by_pending.constEnd() &&
                                                    requests.at(*p).info.attempt == a->id)
            return Outcome(approval_view());
        return ask(address, a->name, a->group, key, a->id, t, events);
    }
    if (a && a->live() && a->finished && !retake)
        return Outcome(Refusal::AlreadyFinished);

    // A new attempt: no attempt of this name yet, a retake, or one closed
    // or voided.
    if (const auto p = by_pending.constFind(h); !token.isEmpty() && p != by_pending.constEnd() &&
                                                !requests.at(*p).info.attempt && requests.at(*p).key == key)
        return Outcome(approval_view());
    if (!is_loopback(address) && new_from.value(address) >= new_attempts_per_address)
        return ask(address, name, group, key, std::nullopt, t, events);
    const QByteArray fresh = new_token();
    Attempt& stored = create_attempt(name, group, key, hash_token(fresh), t);
    ++new_from[address];
    events.append({ExamEvent::Kind::Joined, row(stored, t)});
    Outcome out = Outcome(view(stored, t));
    out.set_token = fresh;
    return out;
}

QList<RosterEntry> ExamCore::Impl::not_joined() const
{
    if (!roster)
        return {};
    QSet<QString> names;
    QSet<QString> keys;
    for (const auto& [id, a] : attempts) {
        if (a.voided)
            continue;
        names.insert(name_key(a.name));
        keys.insert(a.key);
    }
    QList<RosterEntry> out;
    for (const RosterEntry& e : roster->entries()) {
        const bool joined = e.group.isEmpty() ? names.contains(name_key(e.name))
                                              : keys.contains(student_key(e.name, e.group));
        if (!joined)
            out.append(e);
    }
    return out;
}

bool ExamCore::ended() const
{
    std::lock_guard lock(d->mu);
    return d->ended_at.has_value();
}

void ExamCore::set_results_after_end(bool after_end)
{
    std::lock_guard lock(d->mu);
    d->after_end = after_end;
}

void ExamCore::set_roster(std::optional<QList<RosterEntry>> roster)
{
    std::lock_guard lock(d->mu);
    if (roster)
        d->roster.emplace(*roster);
    else
        d->roster.reset();
}

ActionResult ExamCore::approve(qint64 request)
{
    QList<ExamEvent> events;
    ActionResult result;
    try {
        std::lock_guard db_lock(d->db_mu);
        std::lock_guard lock(d->mu);
        const auto it = d->requests.find(request);
        if (it == d->requests.end())
            return refused(QStringLiteral("Немає запиту %1: його вже розглянуто або він застарів.").arg(request));
        if (d->ended_at)
            return refused(QStringLiteral("Іспит завершено: спершу відновіть його."));
        const Request r = it->second;
        const qint64 t = d->now();
        QList<qint64> others;
        for (const auto& [number, q] : d->requests)
            if (number != request && q.key == r.key && q.info.attempt == r.info.attempt)
                others.append(number);
        Attempt* target = nullptr;
        if (r.info.attempt) {
            Attempt& a = d->attempts.at(*r.info.attempt);
            if (!a.live()) {
                d->drop_request(request, true, events);
                result = refused(QStringLiteral("Спробу %1 уже скасовано або закрито: запит %2 знято.")
                                     .arg(a.id)
                                     .arg(request));
            } else {
                d->commit_unlocked([hash = r.token_hash, id = a.id](SQLite::Database& db) {
                    results_rows::set_token_hash(db, id, hash);
                });
                d->by_token.remove(a.token_hash);
                a.token_hash = r.token_hash;
                d->by_token.insert(a.token_hash, a.id);
                target = &a;
            }
        } else if (const auto live = d->latest.constFind(r.key);
                   live != d->latest.constEnd() && d->attempts.at(*live).live() &&
                   (!d->attempts.at(*live).finished || !d->retake)) {
            const Attempt& a = d->attempts.at(*live);
            d->drop_request(request, true, events);
            result = refused(QStringLiteral("%1 уже має спробу %2: запит %3 на нову спробу знято.")
                                 .arg(who(a.name, a.group))
                                 .arg(a.id)
                                 .arg(request));
        } else {
            target = &d->create_attempt(r.info.name, r.info.group, r.key, r.token_hash, t);
            ++d->new_from[r.info.address];
        }
        if (target) {
            d->requests.erase(request);
            d->by_pending.remove(r.token_hash);
            for (qint64 other : others)
                d->drop_request(other, true, events);
            ExamEvent e{r.info.attempt ? ExamEvent::Kind::Resumed : ExamEvent::Kind::Joined, d->row(*target, t)};
            e.request = r.info;
            events.prepend(e);
            QString text = QStringLiteral("Запит %1 схвалено: %2, спроба %3, пристрій %4.")
                               .arg(request)
                               .arg(who(target->name, target->group))
                               .arg(target->id)
                               .arg(r.info.address);
            if (!others.isEmpty())
                text += QStringLiteral(" Інші запити цієї спроби відхилено: %1.").arg(others.size());
            result = done(text);
        }
    } catch (const std::exception& e) {
        return refused(QStringLiteral("Запит %1 не схвалено: не вдалося записати файл результатів: ").arg(request) +
                       error_text(e));
    }
    d->emit_events(events);
    return result;
}

ActionResult ExamCore::void_attempt(qint64 attempt)
{
    QList<ExamEvent> events;
    ActionResult result;
    try {
        std::lock_guard db_lock(d->db_mu);
        std::lock_guard lock(d->mu);
        const auto it = d->attempts.find(attempt);
        if (it == d->attempts.end())
            return refused(QStringLiteral("Немає спроби %1.").arg(attempt));
        Attempt& a = it->second;
        if (a.voided)
            return refused(QStringLiteral("Спробу %1 уже скасовано.").arg(attempt));
        const qint64 t = d->now();
        d->commit_unlocked([t, id = a.id](SQLite::Database& db) { results_rows::void_attempt(db, id, t); });
        a.voided = t;
        if (d->latest.value(a.key) == a.id)
            d->latest.remove(a.key);
        // Devices waiting for this attempt are let go, not refused: the
        // student among them joins again and starts afresh.
        QList<qint64> waiting;
        for (const auto& [number, q] : d->requests)
            if (q.info.attempt == a.id)
                waiting.append(number);
        for (qint64 number : waiting)
            d->drop_request(number, false, events);
        events.append({ExamEvent::Kind::Voided, d->row(a, t)});
        result = done(QStringLiteral("Спробу %1 (%2) скасовано: її не буде оцінено, студент може почати спочатку.")
                          .arg(a.id)
                          .arg(who(a.name, a.group)));
    } catch (const std::exception& e) {
        return refused(QStringLiteral("Спробу %1 не скасовано: не вдалося записати файл результатів: ").arg(attempt) +
                       error_text(e));
    }
    d->emit_events(events);
    return result;
}

ActionResult ExamCore::finish_all()
{
    QList<ExamEvent> events;
    ActionResult result;
    try {
        std::lock_guard db_lock(d->db_mu);
        std::lock_guard lock(d->mu);
        if (d->ended_at) {
            d->open = false;
            return done(QStringLiteral("Іспит уже завершено."));
        }
        const qint64 t = d->now();
        // One transaction: the grades, the closings and the end are in the
        // file together or not at all, and memory follows only a commit.
        QList<std::pair<Attempt*, trial::Grade>> graded;
        QList<Attempt*> closed;
        // Answers already on their way are in the grades; later ones wait
        // for the state lock and find the exam ended.
        d->settled.wait(d->mu, [&] {
            return std::all_of(d->attempts.begin(), d->attempts.end(),
                               [](const auto& kv) { return kv.second.in_flight == 0; });
        });
        // Answers that arrive while the end is committed are refused, as
        // they would be once it is.
        d->ending = true;
        struct EndingCleared {
            bool& flag;
            ~EndingCleared() { flag = false; }
        } cleared{d->ending};
        d->commit_unlocked([&](SQLite::Database& db) {
            graded.clear();
            closed.clear();
            for (auto& [id, a] : d->attempts) {
                if (a.finished || a.voided)
                    continue;
                if (a.ticket) {
                    graded.append({&a, d->write_grade(db, a, a.deadline ? std::min(t, *a.deadline) : t)});
                } else {
                    results_rows::close_ungraded(db, a.id, t);
                    closed.append(&a);
                }
            }
            results_rows::set_ended(db, t);
        });
        d->ended_at = t;
        d->open = false;
        for (auto& [a, g] : graded) {
            a->finished = a->deadline ? std::min(t, *a->deadline) : t;
            a->grade = g;
            events.append({ExamEvent::Kind::Finished, d->row(*a, t)});
        }
        for (Attempt* a : closed) {
            a->finished = t;
            events.append({ExamEvent::Kind::Closed, d->row(*a, t)});
        }
        QList<qint64> waiting;
        for (const auto& [number, q] : d->requests)
            waiting.append(number);
        for (qint64 number : waiting)
            d->drop_request(number, true, events);
        ExamEvent e{ExamEvent::Kind::ExamEnded, {}};
        e.graded = static_cast<int>(graded.size());
        e.closed = static_cast<int>(closed.size());
        events.append(e);
        result = done(QStringLiteral("Іспит завершено: оцінено спроб %1, закрито без білета %2.")
                          .arg(graded.size())
                          .arg(closed.size()));
    } catch (const std::exception& e) {
        return refused(QStringLiteral("Іспит не завершено: не вдалося записати файл результатів: ") + error_text(e));
    }
    d->emit_events(events);
    return result;
}

ActionResult ExamCore::reopen()
{
    QList<ExamEvent> events;
    try {
        std::lock_guard db_lock(d->db_mu);
        std::lock_guard lock(d->mu);
        if (!d->ended_at)
            return refused(QStringLiteral("Іспит не завершено."));
        d->commit_unlocked([](SQLite::Database& db) { results_rows::set_ended(db, std::nullopt); });
        d->ended_at.reset();
        d->refused.clear();
        events.append({ExamEvent::Kind::ExamReopened, {}});
    } catch (const std::exception& e) {
        return refused(QStringLiteral("Іспит не відновлено: не вдалося записати файл результатів: ") + error_text(e));
    }
    d->emit_events(events);
    return done(QStringLiteral("Іспит відновлено: студенти можуть увійти знову. Видача білетів закрита, доки її не "
                               "відкрити."));
}

QByteArray ExamCore::cover(bool active, QByteArray* content_type) const
{
    const QByteArray& bytes = active ? d->w.cover_active : d->w.cover_normal;
    if (content_type) {
        if (bytes.startsWith("\x89PNG"))
            *content_type = "image/png";
        else if (bytes.startsWith("GIF8"))
            *content_type = "image/gif";
        else if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
            *content_type = "image/webp";
        else if (bytes.startsWith("BM"))
            *content_type = "image/bmp";
        else
            *content_type = "image/jpeg";
    }
    return bytes;
}

}  // namespace zorvik::exam
