#include "tickets/logic/fair_tickets.h"

#include "analysis/logic/item_analysis.h"
#include "audit/logic/audit_words.h"
#include "core/plural.h"
#include "store/bank.h"
#include "store/connection.h"

#include <QHash>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace zorvik {

namespace {

// How many questions each ticket holds: `size` each, the last what is left.
QList<qint64> capacities(qint64 count, qint64 size)
{
    QList<qint64> out;
    for (qint64 left = count; left > 0; left -= size)
        out << std::min(size, left);
    return out;
}

double mean_facility(const QList<QuestionRecord>& questions)
{
    double sum = 0;
    qint64 n = 0;
    for (const QuestionRecord& q : questions)
        if (q.facility) {
            sum += *q.facility;
            ++n;
        }
    return n ? sum / static_cast<double>(n) : 0.5;
}

QList<double> expected_of(const QList<TicketRow>& rows, const QList<QuestionRecord>& questions, qint64 tickets)
{
    const double fill = mean_facility(questions);
    QList<double> sum(tickets, 0), count(tickets, 0);
    for (const TicketRow& r : rows) {
        const auto& f = questions[r.question].facility;
        sum[r.ticket - 1] += f ? *f : fill;
        count[r.ticket - 1] += 1;
    }
    QList<double> out;
    for (qint64 t = 0; t < tickets; ++t)
        out << (count[t] > 0 ? 100 * sum[t] / count[t] : 0);
    return out;
}

double spread_in(const QList<double>& expected)
{
    if (expected.isEmpty())
        return 0;
    const auto [lo, hi] = std::minmax_element(expected.begin(), expected.end());
    return *hi - *lo;
}

}  // namespace

double spread_of(const QList<TicketRow>& rows, const QList<QuestionRecord>& questions)
{
    qint64 tickets = 0;
    for (const TicketRow& r : rows)
        tickets = std::max(tickets, r.ticket);
    return spread_in(expected_of(rows, questions, tickets));
}

bool tells_students_apart(const QuestionRecord& q)
{
    return q.facility && q.discrimination && *q.discrimination >= analysis::flag_rule("not_discriminating").bound;
}

FairDeal deal_fair_tickets(const QList<QuestionRecord>& questions, qint64 size, quint64 seed)
{
    FairDeal deal;
    const auto count = static_cast<qint64>(questions.size());
    const QList<qint64> room = capacities(count, size);
    const auto tickets = static_cast<qint64>(room.size());
    const auto at = [](qint64 t) { return static_cast<size_t>(t); };
    const double fill = mean_facility(questions);
    const auto value = [&](qint64 i) { return questions[i].facility.value_or(fill); };
    // What a question is to the deal: no statistics, one that tells students
    // apart, or any other. Swaps keep a question's kind in its ticket, so every
    // ticket keeps the share of each kind it was dealt.
    enum Kind { Unknown, Telling, Plain };
    const auto kind = [&](qint64 i) {
        return !questions[i].facility ? Unknown : tells_students_apart(questions[i]) ? Telling : Plain;
    };

    // The seed decides among equals, so the same seed gives the same tickets.
    std::mt19937_64 engine(seed);
    QList<qint64> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), engine);
    std::stable_sort(order.begin(), order.end(), [&](qint64 a, qint64 b) {
        const double fa = value(a), fb = value(b);
        if (fa != fb)
            return fa > fb;
        return questions[a].discrimination.value_or(0) > questions[b].discrimination.value_or(0);
    });

    std::vector<std::vector<qint64>> members(at(tickets));
    std::vector<double> sum(at(tickets), 0), telling_sum(at(tickets), 0);
    std::vector<qint64> unknown(at(tickets), 0), telling(at(tickets), 0), quota(at(tickets), 0);
    const auto held = [&](qint64 t) { return static_cast<qint64>(members[at(t)].size()); };
    // The unknown first, round the tickets, so that no ticket gathers them.
    qint64 next = 0;
    for (qint64 i : order)
        if (kind(i) == Unknown) {
            ++deal.without_statistics;
            while (held(next % tickets) >= room[next % tickets])
                ++next;
            members[at(next % tickets)].push_back(i);
            sum[at(next % tickets)] += fill;
            ++unknown[at(next % tickets)];
            ++next;
        }
    // How many questions that tell students apart each ticket takes: one at a
    // time to the ticket that has fewest so far (the one with most free room
    // among equals), so the counts differ by one at most wherever the
    // tickets' room allows.
    const auto free_room = [&](qint64 t) { return room[t] - unknown[at(t)] - quota[at(t)]; };
    for (qint64 i = 0; i < count; ++i) {
        if (kind(i) != Telling)
            continue;
        qint64 best = -1;
        for (qint64 t = 0; t < tickets; ++t)
            if (free_room(t) > 0
                && (best < 0 || quota[at(t)] < quota[at(best)]
                    || (quota[at(t)] == quota[at(best)] && free_room(t) > free_room(best))))
                best = t;
        ++quota[at(best)];
    }
    // The rest, the easiest first, each to the ticket with room for its kind
    // that expects least of its questions so far (per question it will hold);
    // among equals the one whose questions tell students apart least.
    const auto has_room_for = [&](qint64 t, Kind k) {
        return k == Telling ? telling[at(t)] < quota[at(t)]
                            : held(t) - unknown[at(t)] - telling[at(t)] < room[t] - unknown[at(t)] - quota[at(t)];
    };
    const auto mean_of = [&](qint64 t) { return sum[at(t)] / static_cast<double>(room[t]); };
    for (qint64 i : order) {
        const Kind k = kind(i);
        if (k == Unknown)
            continue;
        qint64 best = -1;
        for (qint64 t = 0; t < tickets; ++t) {
            if (!has_room_for(t, k))
                continue;
            if (best < 0 || mean_of(t) < mean_of(best) - 1e-12
                || (mean_of(t) <= mean_of(best) + 1e-12 && telling_sum[at(t)] < telling_sum[at(best)]))
                best = t;
        }
        members[at(best)].push_back(i);
        sum[at(best)] += value(i);
        if (k == Telling) {
            ++telling[at(best)];
            telling_sum[at(best)] += *questions[i].discrimination;
        }
    }
    // Swaps of questions of one kind while they narrow the spread: between
    // the easiest and the hardest ticket first; when none helps there,
    // between either of them and any other ticket, both staying strictly
    // inside the spread. Every swap lowers the top or raises the bottom, or
    // takes a ticket off it, so the loop ends; the cap is a guard.
    struct Swap {
        qint64 x = -1, y = -1;
        size_t a = 0, b = 0;
        double score = 0;
    };
    const auto consider = [&](qint64 x, qint64 y, double bottom, double top, double centre, Swap& best) {
        // x expects more of its questions than y.
        const auto& X = members[at(x)];
        const auto& Y = members[at(y)];
        for (size_t a = 0; a < X.size(); ++a) {
            const Kind ka = kind(X[a]);
            if (ka == Unknown)
                continue;
            for (size_t b = 0; b < Y.size(); ++b) {
                const double d = value(X[a]) - value(Y[b]);
                if (d <= 0 || kind(Y[b]) != ka)
                    continue;
                const double new_x = mean_of(x) - d / static_cast<double>(room[x]);
                const double new_y = mean_of(y) + d / static_cast<double>(room[y]);
                if (new_x <= bottom + 1e-12 || new_y >= top - 1e-12)
                    continue;
                const double score = std::max(std::abs(new_x - centre), std::abs(new_y - centre));
                if (best.x < 0 || score < best.score - 1e-12)
                    best = {x, y, a, b, score};
            }
        }
    };
    for (qint64 round = 0; round < 50 * tickets && tickets > 1; ++round) {
        qint64 hi = 0, lo = 0;
        for (qint64 t = 1; t < tickets; ++t) {
            if (mean_of(t) > mean_of(hi))
                hi = t;
            if (mean_of(t) < mean_of(lo))
                lo = t;
        }
        const double top = mean_of(hi), bottom = mean_of(lo), centre = (top + bottom) / 2;
        if (top - bottom <= 1e-12)
            break;
        Swap best;
        consider(hi, lo, bottom, top, centre, best);
        if (best.x < 0)
            for (qint64 t = 0; t < tickets; ++t)
                if (t != hi && t != lo) {
                    consider(hi, t, bottom, top, centre, best);
                    consider(t, lo, bottom, top, centre, best);
                }
        if (best.x < 0)
            break;
        auto& X = members[at(best.x)];
        auto& Y = members[at(best.y)];
        const double d = value(X[best.a]) - value(Y[best.b]);
        std::swap(X[best.a], Y[best.b]);
        sum[at(best.x)] -= d;
        sum[at(best.y)] += d;
    }
    for (qint64 t = 0; t < tickets; ++t) {
        auto& m = members[at(t)];
        std::sort(m.begin(), m.end());
        for (qint64 i : m)
            deal.rows.append({t + 1, i});
    }
    deal.expected = expected_of(deal.rows, questions, tickets);
    deal.spread = spread_in(deal.expected);

    // What the shuffled generation of the same bank and seed would give.
    QList<qint64> shuffled(count);
    std::iota(shuffled.begin(), shuffled.end(), 0);
    UniformShuffle(seed).shuffle(shuffled);
    deal.shuffled_spread = spread_of(cut_into_tickets(shuffled, size), questions);
    return deal;
}

QList<QuestionRecord> question_records(const QString& bank, qint64 discipline, const QList<SqlValue>& stored,
                                       const QStringList& results)
{
    (void)discipline;
    const analysis::Analysis a = analysis::analyse_files(results);
    QList<QuestionRecord> out;
    guarded([&] {
        auto db = open_connection(bank);
        SQLite::Statement vs(db, "select number from main_variants where id=?");
        SQLite::Statement bs(db, "select bingo from main_bingo where id=?");
        for (const SqlValue& uid : stored) {
            QuestionRecord r;
            out.append(r);
            if (!uid.is_integer())
                continue;  // a number a script wrote as text: no exam dealt it under that number
            // The question as the working database would carry it.
            QStringList variants;
            vs.bind(1, static_cast<int64_t>(uid.as_integer()));
            while (vs.executeStep()) {
                const SqlValue n = column_value(vs.getColumn(0));
                if (!n.is_null())
                    variants << page_text(n);
            }
            vs.reset();
            QString key;
            bs.bind(1, static_cast<int64_t>(uid.as_integer()));
            if (bs.executeStep())
                key = page_text(column_value(bs.getColumn(0)));
            bs.reset();
            const QString desc = QStringLiteral("питання № %1").arg(uid.as_integer());
            for (const analysis::QuestionStats& q : a.questions)
                if (q.uid == uid.as_integer() && q.desc == desc && q.variants == variants && q.bingo == key
                    && q.facility) {
                    out.back().facility = q.facility;
                    out.back().discrimination = q.discrimination;
                }
        }
        return 0;
    });
    return out;
}

FairOutcome generate_fair_tickets(const QString& bank, qint64 discipline, const QString& size_text,
                                  const QStringList& results, quint64 seed)
{
    const GroupSize size = parse_group_size(size_text);
    if (!size.size)
        return {std::nullopt, size.message};
    QList<SqlValue> stored;
    QList<QuestionRecord> records;
    try {
        stored = read_generation_questions(bank, discipline);
        records = question_records(bank, discipline, stored, results);
    } catch (const BankError& e) {
        return {std::nullopt, read_failure_message(e.text())};
    } catch (const analysis::ResultsError& e) {
        return {std::nullopt, e.text()};
    }
    FairDeal deal = deal_fair_tickets(records, *size.size, seed);
    try {
        replace_all_tickets(bank, discipline, deal.rows, stored);
    } catch (const BankError& e) {
        return {std::nullopt, write_failure_message(e.text())};
    }
    return {std::move(deal), QString()};
}

QList<TicketExpectation> present_expectations(const QString& bank, qint64 discipline, const QList<SqlValue>& stored,
                                              const QList<QuestionRecord>& records)
{
    const double fill = mean_facility(records);
    QHash<QString, double> facility_of;
    for (qsizetype i = 0; i < stored.size(); ++i)
        facility_of.insert(page_text(stored[i]), records[i].facility.value_or(fill));
    QList<TicketExpectation> out;
    for (const TicketListing& t : list_tickets(bank, discipline)) {
        double sum = 0;
        for (const QString& q : t.questions)
            sum += facility_of.value(q, fill);
        if (!t.questions.isEmpty())
            out.append({t.ticket, 100 * sum / static_cast<double>(t.questions.size())});
    }
    return out;
}

QStringList uneven_tickets(const QString& bank, qint64 discipline, const QStringList& results)
{
    const QList<SqlValue> stored = read_generation_questions(bank, discipline);
    const QList<TicketExpectation> expected = present_expectations(bank, discipline, stored,
                                                                   question_records(bank, discipline, stored, results));
    if (expected.isEmpty())
        return {};
    double mean = 0;
    for (const TicketExpectation& e : expected)
        mean += e.percent;
    mean /= static_cast<double>(expected.size());
    QStringList out;
    for (const auto& [ticket, percent] : expected) {
        if (std::abs(percent - mean) <= uneven_ticket_points)
            continue;
        const qint64 points = std::lround(std::abs(percent - mean));
        out << QStringLiteral("білет № %1: очікуваний відсоток %2 — %3 за середній по білетах %4 на %5 %7 "
                              "(за результатами попередніх іспитів), тож витягнути його — %6. Сформуйте білети "
                              "рівноцінними (zorvik tickets --balance) або замініть у ньому питання.")
                   .arg(ticket, QString::number(std::lround(percent)),
                        percent > mean ? QStringLiteral("вище") : QStringLiteral("нижче"),
                        QString::number(std::lround(mean)), QString::number(points),
                        percent > mean ? QStringLiteral("удача") : QStringLiteral("невдача"),
                        count_form(points, QStringLiteral("пункт"), QStringLiteral("пункти"),
                                   QStringLiteral("пунктів")));
    }
    return out;
}

audit::Audit audit_with_results(const QString& bank, const QStringList& results)
{
    audit::Audit result = audit::audit_bank(bank);
    // Tickets that earlier exams show to be much easier or harder than the rest.
    if (!results.isEmpty())
        for (const QString& text : uneven_tickets(bank, audit::editor_discipline, results))
            result.findings.append({audit::Severity::Warning, text});
    return result;
}

}  // namespace zorvik
