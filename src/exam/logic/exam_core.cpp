/*
 * Holds ExamCore's shared plumbing: the teacher's snapshot, the setters, the deadline sweep, grade
 * commits and event delivery. State lives in Impl behind mu. sweep() and settle() take db_mu
 * before mu, so that order must be kept wherever both are held. Events are collected while locks
 * are held and delivered by emit_events after they are released. Delivery also flushes alarms that
 * were queued under alarm_mu.
 */
#include "exam/logic/exam_core_impl.h"

#include "core/picture_tag.h"

#include <QDateTime>

// The core's state as the teacher sees it, its settings, the sweep of
// deadlines, the commits and the events.
namespace zorvik::exam {

// Milliseconds since the epoch, the unit every deadline in the core uses.
Clock system_clock()
{
    return [] { return QDateTime::currentMSecsSinceEpoch(); };
}

// Joined and Answering both count as running; Finished, Closed and Voided do not.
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

// The state is chosen in priority order: voided, then closed, then finished, then holding a
// ticket. For example, a voided attempt that was also finished shows as Voided. Seconds_left is
// set only for Answering, and the grade fields are set only once a grade exists.
StudentRow ExamCore::Impl::row(const Attempt& a, qint64 t) const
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

// Must be called with mu held. It waits until the attempt has no operations in flight. An attempt
// that is already finished returns without an event. Finished and grade are set only after the
// commit succeeds. If the commit throws, closing is cleared so that a later finish can retry.
void ExamCore::Impl::finish_locked(Attempt& a, qint64 when, QList<ExamEvent>& events)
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

// Unanswered questions count as wrong. Matched records whether any evaluation rule covers the
// resulting percent, and it is stored next to the grade.
trial::Grade ExamCore::Impl::write_grade(SQLite::Database& db, const Attempt& a, qint64 when)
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

// Alarms are swapped out under alarm_mu so each is delivered at most once. With no callback set,
// they and the new events are dropped. The callback runs under cb_mu, so a callback that calls
// set_event_callback would block.
void ExamCore::Impl::emit_events(const QList<ExamEvent>& events)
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

// Returns nullopt when there is nothing to await or the store succeeds. On failure it runs undo
// under db_mu then mu, the same order sweep uses, and reports ResultsGone or NotSaved with the
// error's text.
std::optional<Outcome> ExamCore::Impl::settle(const Queued& q)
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
    // Delivers alarms still pending.
    emit_events({});
    return failed;
}

const WorkDb& ExamCore::work_db() const
{
    return d->w;
}
QStringList ExamCore::problems() const
{
    return d->w.problems;
}
QString ExamCore::code() const
{
    return d->code;
}
bool ExamCore::continued() const
{
    return d->continued;
}
QString ExamCore::results_path() const
{
    return d->results;
}
QStringList ExamCore::notices() const
{
    return d->notices;
}

void ExamCore::report(const ExamEvent& event)
{
    d->emit_events({event});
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

void ExamCore::sweep()
{
    d->sweep(true);
}

// With wait false, a busy db_mu makes this return false at once instead of blocking. A failure on
// one attempt does not stop the others. Events are emitted only after both locks are released.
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

// tickets_used counts ticket numbers whose use count is above zero, not the number of draws.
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

// Voided attempts do not count as joined. A roster entry without a group matches on the name
// alone, in any group, while an entry with a group must match both name and group.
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

// Passing nullopt removes the roster, so has_roster becomes false and not_joined is empty.
void ExamCore::set_roster(std::optional<QList<RosterEntry>> roster)
{
    std::lock_guard lock(d->mu);
    if (roster)
        d->roster.emplace(*roster);
    else
        d->roster.reset();
}

// The content type is derived from the picture's bytes, not from a stored type.
QByteArray ExamCore::cover(bool active, QByteArray* content_type) const
{
    const QByteArray& bytes = active ? d->w.cover_active : d->w.cover_normal;
    if (content_type)
        *content_type = picture_media_type(bytes);
    return bytes;
}

}  // namespace zorvik::exam
