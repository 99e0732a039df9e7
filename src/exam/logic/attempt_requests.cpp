#include "exam/logic/exam_core_impl.h"

#include "exam/logic/question_parts.h"

// The student's requests: the state, the cards, the draw, the questions,
// the answers and the finish, and the views of an attempt they answer with.
namespace zorvik::exam {

ResultView ExamCore::Impl::student_result(const Attempt& a) const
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

AttemptView ExamCore::Impl::view(const Attempt& a, qint64 t) const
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

Attempt* ExamCore::Impl::by_cookie(const QByteArray& token)
{
    if (token.isEmpty())
        return nullptr;
    const auto it = by_token.constFind(hash_token(token));
    if (it == by_token.constEnd())
        return nullptr;
    Attempt& a = attempts.at(*it);
    return a.live() ? &a : nullptr;
}

std::optional<Refusal> ExamCore::Impl::drawing_refused(const Attempt* a) const
{
    if (ended_at)
        return Refusal::ExamEnded;
    if (!a)
        return Refusal::SignIn;
    if (a->ticket)
        return Refusal::TicketTaken;
    if (!open)
        return Refusal::NotStarted;
    return std::nullopt;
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
                return d->ended_at ? Outcome(Refusal::ExamEnded) : Outcome(Refusal::SignIn);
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
    if (const auto why = d->drawing_refused(d->by_cookie(token)))
        return Outcome(*why);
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
        Attempt* a = d->by_cookie(token);
        if (const auto why = d->drawing_refused(a))
            return Outcome(*why);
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

}  // namespace zorvik::exam
