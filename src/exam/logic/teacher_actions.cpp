/*
 * Carries out the teacher's actions on the exam core's shared state. Each action takes the
 * database lock and then the state lock, in that order, writes its change to the results file
 * through commit_unlocked, and changes memory only after that call returns, so a throwing write
 * leaves memory unchanged. Actions that produce events run inside teacher_action, which sends the
 * collected events only after both locks are released. approve_resume only looks up the request
 * under the state lock and then goes through approve, which checks again.
 */
#include "exam/logic/exam_core_impl.h"

// The teacher's actions: drawing opened and closed, approval, voiding, the
// end of the exam and its reopening.
namespace zorvik::exam {

// Any exception from act, a failed commit among them, becomes a refusal prefixed by `failed`, and
// the events gathered so far are dropped unsent. On success the events are emitted after the try
// block has released both locks.
ActionResult ExamCore::Impl::teacher_action(const QString& failed,
                                            const std::function<ActionResult(QList<ExamEvent>&)>& act)
{
    QList<ExamEvent> events;
    ActionResult result;
    try {
        std::lock_guard db_lock(db_mu);
        std::lock_guard lock(mu);
        result = act(events);
    } catch (const std::exception& e) {
        return core_rules::refused(failed + QStringLiteral("не вдалося записати файл результатів: ") + error_text(e));
    }
    emit_events(events);
    return result;
}

ActionResult ExamCore::set_open_for_drawing(bool open)
{
    try {
        std::lock_guard db_lock(d->db_mu);
        std::lock_guard lock(d->mu);
        // Closing is allowed after the end; only opening is refused.
        if (open && d->ended_at)
            return refused(QStringLiteral("Іспит завершено: спершу відновіть його."));
        // Kept in the file, so a runner restarted mid-exam deals on (or not)
        // as the teacher left it.
        if (open != d->open) {
            d->commit_unlocked([open](SQLite::Database& db) { results_rows::set_drawing_open(db, open); });
        }
        d->open = open;
    } catch (const std::exception& e) {
        return refused(QStringLiteral("Видачу білетів не змінено: не вдалося записати файл результатів: ")
                       + error_text(e));
    }
    return done(open ? QStringLiteral("Видачу білетів відкрито.") : QStringLiteral("Видачу білетів закрито."));
}

ActionResult ExamCore::approve_resume(qint64 attempt)
{
    QList<qint64> waiting;
    {
        // Only the state lock is held here, and it is released before approve runs, so approve
        // looks the request up again in case it was handled meanwhile.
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

ActionResult ExamCore::approve(qint64 request)
{
    return d->teacher_action(QStringLiteral("Запит %1 не схвалено: ").arg(request), [&](QList<ExamEvent>& events) {
        ActionResult result;
        const auto it = d->requests.find(request);
        if (it == d->requests.end())
            return refused(QStringLiteral("Немає запиту %1: його вже розглянуто або він застарів.").arg(request));
        if (d->ended_at)
            return refused(QStringLiteral("Іспит завершено: спершу відновіть його."));
        const Request r = it->second;
        const qint64 t = d->now();
        QList<qint64> others;
        // Other requests for the same key and the same attempt, or for a new attempt when this one
        // is for a new attempt, are refused only if this approval succeeds.
        for (const auto& [number, q] : d->requests)
            if (number != request && q.key == r.key && q.info.attempt == r.info.attempt)
                others.append(number);
        Attempt* target = nullptr;
        // Resuming moves the attempt to the requesting device's token: the file is written first,
        // then the old token's by_token entry is removed, so the earlier device no longer maps to
        // the attempt. at() throws for an unknown id, which teacher_action reports as a refusal.
        if (r.info.attempt) {
            Attempt& a = d->attempts.at(*r.info.attempt);
            if (!a.live()) {
                d->drop_request(request, true, events);
                result = refused(
                    QStringLiteral("Спробу %1 уже скасовано або закрито: запит %2 знято.").arg(a.id).arg(request));
            } else {
                d->commit_unlocked([hash = r.token_hash, id = a.id](SQLite::Database& db) {
                    results_rows::set_token_hash(db, id, hash);
                });
                d->by_token.remove(a.token_hash);
                a.token_hash = r.token_hash;
                d->by_token.insert(a.token_hash, a.id);
                target = &a;
            }
        } else if (const auto live = d->latest.constFind(r.key); live != d->latest.constEnd()
                   && d->attempts.at(*live).live() && (!d->attempts.at(*live).finished || !d->retake)) {
            const Attempt& a = d->attempts.at(*live);
            d->drop_request(request, true, events);
            result = refused(QStringLiteral("%1 уже має спробу %2: запит %3 на нову спробу знято.")
                                 .arg(who(a.name, a.group))
                                 .arg(a.id)
                                 .arg(request));
        } else {
            target = &d->create_attempt(r.info.name, r.info.group, r.key, r.token_hash, t);
            // Counts the new attempts approved for each device address.
            ++d->new_from[r.info.address];
        }
        // Only on success are the request and its pending-token entry removed here and the other
        // requests refused.
        if (target) {
            d->requests.erase(request);
            d->by_pending.remove(r.token_hash);
            for (qint64 other : others)
                d->drop_request(other, true, events);
            ExamEvent e{r.info.attempt ? ExamEvent::Kind::Resumed : ExamEvent::Kind::Joined, d->row(*target, t)};
            e.request = r.info;
            // Prepended, so listeners receive the join or resume before the refusals of the other
            // requests that were appended earlier.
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
        return result;
    });
}

ActionResult ExamCore::void_attempt(qint64 attempt)
{
    return d->teacher_action(QStringLiteral("Спробу %1 не скасовано: ").arg(attempt), [&](QList<ExamEvent>& events) {
        ActionResult result;
        const auto it = d->attempts.find(attempt);
        if (it == d->attempts.end())
            return refused(QStringLiteral("Немає спроби %1.").arg(attempt));
        Attempt& a = it->second;
        if (a.voided)
            return refused(QStringLiteral("Спробу %1 уже скасовано.").arg(attempt));
        const qint64 t = d->now();
        // A second void of the same attempt is refused above, so the file's voided time is written
        // once.
        d->commit_unlocked([t, id = a.id](SQLite::Database& db) { results_rows::void_attempt(db, id, t); });
        a.voided = t;
        // The key's latest entry is removed only when it points to this attempt; with none left,
        // approve's new-attempt branch lets the student start again.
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
        return result;
    });
}

ActionResult ExamCore::finish_all()
{
    return d->teacher_action(QStringLiteral("Іспит не завершено: "), [&](QList<ExamEvent>& events) {
        ActionResult result;
        // When the exam has already ended, nothing is written: drawing is forced closed and the
        // result is still a success.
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
        // Clears `ending` on every exit from this lambda, a throwing commit included, so a failed
        // end does not go on refusing answers.
        struct EndingCleared {
            bool& flag;
            ~EndingCleared() { flag = false; }
        } cleared{d->ending};
        d->commit_unlocked([&](SQLite::Database& db) {
            // The lists are emptied at the start of the body, so they hold only what the committed
            // run wrote.
            graded.clear();
            closed.clear();
            for (auto& [id, a] : d->attempts) {
                if (a.finished || a.voided)
                    continue;
                if (a.ticket) {
                    // Attempts with a ticket are graded as of the earlier of now and their
                    // deadline: with a deadline of 10:00 and the end at 10:05, the grade is
                    // recorded at 10:00. Attempts without a ticket are closed ungraded at now.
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
            // The same finish time that was written to the file.
            a->finished = a->deadline ? std::min(t, *a->deadline) : t;
            a->grade = g;
            events.append({ExamEvent::Kind::Finished, d->row(*a, t)});
        }
        for (Attempt* a : closed) {
            a->finished = t;
            events.append({ExamEvent::Kind::Closed, d->row(*a, t)});
        }
        QList<qint64> waiting;
        // Every pending request is refused, whatever attempt it asks for.
        for (const auto& [number, q] : d->requests)
            waiting.append(number);
        for (qint64 number : waiting)
            d->drop_request(number, true, events);
        // The end event carries no student row, only the two counts.
        ExamEvent e{ExamEvent::Kind::ExamEnded, {}};
        e.graded = static_cast<int>(graded.size());
        e.closed = static_cast<int>(closed.size());
        events.append(e);
        result = done(QStringLiteral("Іспит завершено: оцінено спроб %1, закрито без білета %2.")
                          .arg(graded.size())
                          .arg(closed.size()));
        return result;
    });
}

ActionResult ExamCore::reopen()
{
    return d->teacher_action(QStringLiteral("Іспит не відновлено: "), [&](QList<ExamEvent>& events) {
        if (!d->ended_at)
            return refused(QStringLiteral("Іспит не завершено."));
        // d->open is left as it is; a committed finish_all has already set it false, so drawing
        // stays closed until it is opened again.
        d->commit_unlocked([](SQLite::Database& db) { results_rows::set_ended(db, std::nullopt); });
        d->ended_at.reset();
        d->refused.clear();
        events.append({ExamEvent::Kind::ExamReopened, {}});
        return done(QStringLiteral("Іспит відновлено: студенти можуть увійти знову. Видача білетів закрита, доки її "
                                   "не відкрити."));
    });
}

}  // namespace zorvik::exam
