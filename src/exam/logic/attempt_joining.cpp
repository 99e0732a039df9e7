/*
 * Lets a student in by name, group and code, ties each device's cookie to one attempt, and turns a
 * second device, or an address past its quota, into a request the teacher must grant. join_locked
 * checks in order: exam ended, wrong-code wait, name shape, code, class list, then the device's
 * own attempt, before it resumes, asks or creates. create_attempt adds the attempt to attempts,
 * by_token and latest; inside a join it queues the row's write with an undo that restores those
 * maps. ask and drop_request keep requests and by_pending in step, and a refusal moves the token's
 * hash into refused.
 */
#include "exam/logic/exam_core_impl.h"

// Joining: names, codes and the class list, one device to one attempt,
// and the requests for the teacher's leave.
namespace zorvik::exam {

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
    // The lambda holds its own copies, so the queued write does not depend on n, which is moved
    // into the map below.
    auto insert = [id = n.id, name, group, hash = n.token_hash, t](SQLite::Database& db) {
        results_rows::insert_attempt(db, id, name, group, hash, t);
    };
    if (queue_into) {
        // A join: its commit is awaited once the locks are let go.
        queue_into->op = store->queue_write(insert);
        // latest is overwritten below, so the key's earlier attempt is kept for the undo: a retake
        // replacing attempt 3 points the key back at 3, while a first join removes the key.
        const std::optional<qint64> before = latest.contains(key) ? std::optional<qint64>(latest.value(key))
                                                                  : std::nullopt;
        queue_into->undo = [this, id = n.id, hash = n.token_hash, key, before] {
            by_token.remove(hash);
            attempts.erase(id);
            if (before)
                latest.insert(key, *before);
            else
                latest.remove(key);
        };
    } else {
        // Outside a join the row is committed here, before the maps below change.
        commit_unlocked(insert);
    }
    by_token.insert(n.token_hash, n.id);
    latest.insert(key, n.id);
    return attempts.emplace(n.id, std::move(n)).first->second;
}

StudentRow ExamCore::Impl::asking_row(const Request& r, qint64 t) const
{
    // A request to continue an existing attempt shows that attempt's row; a request for a new
    // attempt has only the name and group it asked with.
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
    // An unknown or already dropped number changes nothing.
    if (it == requests.end())
        return;
    const Request r = it->second;
    requests.erase(it);
    by_pending.remove(r.token_hash);
    // The refused token's hash is remembered, so state() answers that device TakenElsewhere
    // instead of SignIn.
    if (refuse) {
        refused.insert(r.token_hash);
        ExamEvent e{ExamEvent::Kind::RequestRefused, asking_row(r, now())};
        e.request = r.info;
        events.append(e);
    }
}

Outcome ExamCore::Impl::ask(const QString& address, const QString& name, const QString& group, const QString& key,
                            std::optional<qint64> attempt, qint64 t, QList<ExamEvent>& events)
{
    // Counts the requests already waiting from this address; at waiting_per_address the device is
    // refused rather than queued.
    const auto waiting = std::count_if(requests.begin(), requests.end(),
                                       [&](const auto& q) { return q.second.info.address == address; });
    if (waiting >= waiting_per_address)
        return Outcome(Refusal::TooManyWaiting);
    // The device gets a fresh cookie, and only its hash is kept; by_pending maps it back to this
    // request on the device's later calls.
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

Outcome ExamCore::Impl::join_locked(const QString& address, const QString& name_typed, const QString& group_typed,
                                    const QString& code_typed, const QByteArray& token, QList<ExamEvent>& events)
{
    const qint64 t = now();
    if (ended_at)
        return Outcome(Refusal::ExamEnded);
    // Checked before the name and code, so a blocked address learns nothing about them;
    // retry_after carries the seconds left.
    if (const qint64 wait = limits.wait_seconds(address, t); wait > 0) {
        Outcome blocked(Refusal::CodesBlocked);
        blocked.retry_after = wait;
        return blocked;
    }
    // simplified() trims and collapses inner whitespace, so "  Ann   Lee " and "Ann Lee" give one
    // key.
    QString name = name_typed.simplified();
    QString group = group_typed.simplified();
    if (name.isEmpty() || group.isEmpty())
        return Outcome(Refusal::NameMissing);
    if (name.size() > max_field || group.size() > max_field || has_invisible_char(name) || has_invisible_char(group))
        return Outcome(Refusal::NameForbidden);
    if (!has_visible_text(name) || !has_visible_text(group))
        return Outcome(Refusal::NameInvisible);
    if (code_typed.trimmed() != code) {
        limits.failed(address, t);
        return Outcome(Refusal::WrongCode);
    }
    if (roster) {
        const std::optional<RosterEntry> entry = roster->match(name, group);
        if (!entry) {
            // Counted as a wrong code: guessing names is guessing the way in.
            limits.failed(address, t);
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
        // Only a live attempt under another key binds the device; once that attempt is closed or
        // voided the device may join under a new name.
        if (const auto held = by_token.constFind(h); held != by_token.constEnd()) {
            const Attempt& b = attempts.at(*held);
            if (b.live() && b.key != key)
                return Outcome(Refusal::DeviceHasAttempt, {b.name, b.group});
        }
    }

    Attempt* a = nullptr;
    if (auto it = latest.constFind(key); it != latest.constEnd())
        a = &attempts.at(*it);
    // expire_locked runs before the tests below, which read live() and finished.
    if (a)
        expire_locked(*a, t, events);
    if (a && a->live() && !a->finished) {
        // The cookie matches the attempt's own: the device resumes, and keep_cookie renews the
        // cookie.
        if (!token.isEmpty() && h == a->token_hash) {
            events.append({ExamEvent::Kind::Resumed, row(*a, t)});
            Outcome out = Outcome(view(*a, t));
            keep_cookie(out, token, *a, t);
            return out;
        }
        // Another device: it waits for the teacher, who sees each asking
        // device as its own request and chooses one.
        if (const auto p = by_pending.constFind(h);
            !token.isEmpty() && p != by_pending.constEnd() && requests.at(*p).info.attempt == a->id)
            return Outcome(approval_view());
        return ask(address, a->name, a->group, key, a->id, t, events);
    }
    // With retake on, a finished attempt falls through to a new one.
    if (a && a->live() && a->finished && !retake)
        return Outcome(Refusal::AlreadyFinished);

    // A new attempt: no attempt of this name yet, a retake, or one closed
    // or voided.
    if (const auto p = by_pending.constFind(h);
        !token.isEmpty() && p != by_pending.constEnd() && !requests.at(*p).info.attempt && requests.at(*p).key == key)
        return Outcome(approval_view());
    // new_from counts the attempts created from each address, raised below; past
    // new_attempts_per_address a further name from that address needs the teacher's leave, except
    // from a loopback address.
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

}  // namespace zorvik::exam
