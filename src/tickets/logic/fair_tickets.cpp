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
#include <limits>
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
    static const double bound = analysis::flag_rule("not_discriminating").bound;
    return q.facility && q.discrimination && *q.discrimination >= bound;
}

namespace {

size_t at(qint64 t)
{
    return static_cast<size_t>(t);
}

// What a question is to an arrangement: one without statistics, one that
// tells students apart (when the arrangement shares them out), or any other.
enum class Kind { Unknown, Telling, Plain };

// The tickets' means are compared to this much.
constexpr double tiny = 1e-12;

// One arrangement of the bank's questions into tickets, and the trades of a
// question of one ticket for one of another that improve it. Questions
// without statistics count at the mean facility and are dealt round the
// tickets first; trades keep each ticket's number of them where it is or
// within floor..ceiling of the even share. When `share_telling`, the
// questions that tell students apart are held the same way: each ticket is
// given its share of them before the rest are dealt.
class Arrangement {
public:
    Arrangement(const QList<QuestionRecord>& questions, const QList<qint64>& room, const QList<qint64>& order,
                bool share_telling)
        : questions_(questions), room_(room), tickets_(room.size()), share_(share_telling)
    {
        const auto count = static_cast<qint64>(questions.size());
        for (const QuestionRecord& q : questions)
            tells_.push_back(tells_students_apart(q));
        fill_ = mean_facility(questions);
        centre_ = fill_;  // every question counts at its facility or at the mean of them
        members_.resize(at(tickets_));
        sum_.assign(at(tickets_), 0);
        unknown_.assign(at(tickets_), 0);
        telling_.assign(at(tickets_), 0);
        std::vector<qint64> quota(at(tickets_), 0), kind_telling(at(tickets_), 0);
        std::vector<double> discrimination(at(tickets_), 0);
        const auto place = [&](qint64 i, qint64 t) {
            members_[at(t)].push_back(i);
            sum_[at(t)] += value(i);
            unknown_[at(t)] += kind(i) == Kind::Unknown;
            telling_[at(t)] += tells_[at(i)];
            kind_telling[at(t)] += kind(i) == Kind::Telling;
            if (tells_[at(i)])
                discrimination[at(t)] += *questions_[i].discrimination;
        };
        // The unknown first, round the tickets, so that no ticket gathers them.
        qint64 next = 0;
        for (qint64 i : order)
            if (kind(i) == Kind::Unknown) {
                while (held(next % tickets_) >= room_[next % tickets_])
                    ++next;
                place(i, next % tickets_);
                ++next;
            }
        // How many questions that tell students apart each ticket takes: one
        // at a time to the ticket that has fewest so far (the one with most
        // free room among equals), so the counts differ by one at most
        // wherever the tickets' room allows.
        const auto free_room = [&](qint64 t) { return room_[t] - unknown_[at(t)] - quota[at(t)]; };
        for (qint64 i = 0; i < count; ++i) {
            if (kind(i) != Kind::Telling)
                continue;
            qint64 best = -1;
            for (qint64 t = 0; t < tickets_; ++t)
                if (free_room(t) > 0
                    && (best < 0 || quota[at(t)] < quota[at(best)]
                        || (quota[at(t)] == quota[at(best)] && free_room(t) > free_room(best))))
                    best = t;
            ++quota[at(best)];
        }
        // The rest, the easiest first, each to the ticket with room for its
        // kind that expects least of its questions so far (per question it
        // will hold); among equals the one whose questions tell students
        // apart least.
        const auto has_room_for = [&](qint64 t, Kind k) {
            return k == Kind::Telling
                ? kind_telling[at(t)] < quota[at(t)]
                : held(t) - unknown_[at(t)] - kind_telling[at(t)] < room_[t] - unknown_[at(t)] - quota[at(t)];
        };
        for (qint64 i : order) {
            const Kind k = kind(i);
            if (k == Kind::Unknown)
                continue;
            qint64 best = -1;
            for (qint64 t = 0; t < tickets_; ++t) {
                if (!has_room_for(t, k))
                    continue;
                if (best < 0 || mean(t) < mean(best) - tiny
                    || (mean(t) <= mean(best) + tiny && discrimination[at(t)] < discrimination[at(best)]))
                    best = t;
            }
            place(i, best);
        }
        bound(unknown_, unknown_lo_, unknown_hi_);
        bound(telling_, telling_lo_, telling_hi_);
    }

    // The easiest ticket with the hardest, the second easiest with the second
    // hardest and so on, while a trade brings a pair closer to the mean (the
    // sum of squares round it): it gathers the tickets round the mean where
    // trades between the extremes alone would stop early, at the cost of one
    // look at each ticket a pass.
    void gather()
    {
        QList<qint64> by_mean(tickets_);
        std::iota(by_mean.begin(), by_mean.end(), 0);
        for (int pass = 0; pass < 50 && tickets_ > 1; ++pass) {
            std::sort(by_mean.begin(), by_mean.end(),
                      [&](qint64 a, qint64 b) { return mean(a) != mean(b) ? mean(a) > mean(b) : a < b; });
            bool traded = false;
            for (qint64 i = 0; i < tickets_ / 2; ++i) {
                const qint64 x = by_mean[i], y = by_mean[tickets_ - 1 - i];
                Trade best;
                best.squares = -tiny;
                for_each_trade(x, y, [&](size_t a, size_t b, double, double, double squares) {
                    if (squares < best.squares)
                        best = {x, y, a, b, 0, squares};
                });
                if (best.x >= 0) {
                    trade(best);
                    traded = true;
                }
            }
            if (!traded)
                break;
        }
    }

    // Trades that narrow the spread or, with the spread kept, bring the
    // tickets closer to the mean: between the easiest and the hardest ticket
    // first; when none helps there, between either of them and any other
    // ticket. Each lowers that pair of figures, so the loop ends; the cap is
    // a guard.
    void narrow()
    {
        for (qint64 round = 0; round < 50 * tickets_ && tickets_ > 1; ++round) {
            const Ends ends = ends_now();
            const double spread = mean(ends.easiest.front()) - mean(ends.hardest.front());
            if (spread <= tiny)
                return;
            Trade best;
            const auto judge = [&](qint64 x, qint64 y) {
                return [&, x, y](size_t a, size_t b, double new_x, double new_y, double squares) {
                    const double new_spread = ends.spread_with(*this, x, new_x, y, new_y);
                    if (new_spread >= spread - tiny && (new_spread > spread + tiny || squares >= -tiny))
                        return;
                    if (best.x < 0 || new_spread < best.spread - tiny
                        || (new_spread <= best.spread + tiny && squares < best.squares - tiny))
                        best = {x, y, a, b, new_spread, squares};
                };
            };
            const qint64 hi = ends.easiest.front(), lo = ends.hardest.front();
            for_each_trade(hi, lo, judge(hi, lo));
            if (best.x < 0)
                for (qint64 t = 0; t < tickets_; ++t)
                    if (t != hi && t != lo) {
                        for_each_trade(hi, t, judge(hi, t));
                        for_each_trade(t, lo, judge(t, lo));
                    }
            if (best.x < 0)
                return;
            trade(best);
        }
    }

    // Trades of a question that tells students apart for one that does not
    // (both with statistics) that bring every ticket's number of them within
    // floor..ceiling of the even share, as far as they can without widening
    // the spread past `bound`. A ticket that can be helped by none is left.
    void even_shares(double bound)
    {
        const auto [floor, ceiling] = even_share(telling_);
        const qint64 k = std::accumulate(telling_.begin(), telling_.end(), qint64{0});
        std::vector<bool> stuck(at(tickets_), false);
        for (qint64 round = 0; round < 2 * tickets_ + k; ++round) {
            // The ticket furthest from its share: too many, or too few.
            qint64 worst = -1, worst_by = 0;
            for (qint64 t = 0; t < tickets_; ++t) {
                const qint64 by = std::max(telling_[at(t)] - ceiling, floor - telling_[at(t)]);
                if (!stuck[at(t)] && by > 0 && by > worst_by) {
                    worst = t;
                    worst_by = by;
                }
            }
            if (worst < 0)
                return;
            const bool gives = telling_[at(worst)] > ceiling;
            const Ends ends = ends_now();
            Trade best;
            for (qint64 t = 0; t < tickets_; ++t) {
                // The other ticket takes one while below the ceiling, or gives
                // one while above the floor.
                if (t == worst || (gives ? telling_[at(t)] >= ceiling : telling_[at(t)] <= floor))
                    continue;
                const qint64 x = gives ? worst : t, y = gives ? t : worst;  // x gives y one
                const auto& X = members_[at(x)];
                const auto& Y = members_[at(y)];
                for (size_t a = 0; a < X.size(); ++a) {
                    if (!tells_[at(X[a])])
                        continue;
                    for (size_t b = 0; b < Y.size(); ++b) {
                        if (!questions_[Y[b]].facility || tells_[at(Y[b])])
                            continue;
                        const double d = value(X[a]) - value(Y[b]);
                        const double new_x = mean(x) - d / static_cast<double>(room_[x]);
                        const double new_y = mean(y) + d / static_cast<double>(room_[y]);
                        const double new_spread = ends.spread_with(*this, x, new_x, y, new_y);
                        if (new_spread > bound + tiny)
                            continue;
                        const double squares = square(new_x) + square(new_y) - square(mean(x)) - square(mean(y));
                        if (best.x < 0 || new_spread < best.spread - tiny
                            || (new_spread <= best.spread + tiny && squares < best.squares - tiny))
                            best = {x, y, a, b, new_spread, squares};
                    }
                }
            }
            if (best.x < 0)
                stuck[at(worst)] = true;
            else
                trade(best);
        }
    }

    // From now on trades keep every ticket's number of questions that tell
    // students apart where it is or within floor..ceiling of the even share.
    void hold_shares()
    {
        share_ = true;
        bound(telling_, telling_lo_, telling_hi_);
    }

    double spread() const
    {
        const Ends ends = ends_now();
        return mean(ends.easiest.front()) - mean(ends.hardest.front());
    }

    // How far the tickets' numbers of questions that tell students apart lie
    // outside floor..ceiling of the even share, summed.
    qint64 uneven_shares() const
    {
        const auto [floor, ceiling] = even_share(telling_);
        qint64 out = 0;
        for (qint64 n : telling_)
            out += std::max<qint64>({0, n - ceiling, floor - n});
        return out;
    }

    QList<TicketRow> rows() const
    {
        QList<TicketRow> out;
        for (qint64 t = 0; t < tickets_; ++t) {
            std::vector<qint64> m = members_[at(t)];
            std::sort(m.begin(), m.end());
            for (qint64 i : m)
                out.append({t + 1, i});
        }
        return out;
    }

private:
    struct Trade {
        qint64 x = -1, y = -1;
        size_t a = 0, b = 0;
        double spread = 0, squares = 0;  // what the trade makes of the spread; the change of the sum of squares
    };

    // The three easiest and the three hardest tickets: the spread after a
    // trade between two tickets is that of the two and the others' extremes.
    struct Ends {
        QList<qint64> easiest, hardest;
        double spread_with(const Arrangement& arr, qint64 x, double new_x, qint64 y, double new_y) const
        {
            double top = std::max(new_x, new_y), bottom = std::min(new_x, new_y);
            for (qint64 t : easiest)
                if (t != x && t != y) {
                    top = std::max(top, arr.mean(t));
                    break;
                }
            for (qint64 t : hardest)
                if (t != x && t != y) {
                    bottom = std::min(bottom, arr.mean(t));
                    break;
                }
            return top - bottom;
        }
    };
    Ends ends_now() const
    {
        QList<qint64> by_mean(tickets_);
        std::iota(by_mean.begin(), by_mean.end(), 0);
        const qsizetype n = std::min<qsizetype>(3, tickets_);
        Ends e;
        std::partial_sort(by_mean.begin(), by_mean.begin() + n, by_mean.end(),
                          [&](qint64 a, qint64 b) { return mean(a) > mean(b); });
        e.easiest = by_mean.first(n);
        std::partial_sort(by_mean.begin(), by_mean.begin() + n, by_mean.end(),
                          [&](qint64 a, qint64 b) { return mean(a) < mean(b); });
        e.hardest = by_mean.first(n);
        return e;
    }

    double value(qint64 i) const { return questions_[i].facility.value_or(fill_); }
    // Floor and ceiling of the even share of what the tickets hold of a kind.
    std::pair<qint64, qint64> even_share(const std::vector<qint64>& held_now) const
    {
        const qint64 total = std::accumulate(held_now.begin(), held_now.end(), qint64{0});
        return {total / tickets_, (total + tickets_ - 1) / tickets_};
    }
    // What trades may do to each ticket's count of a kind: keep it where it
    // is, or within floor..ceiling of the even share.
    void bound(const std::vector<qint64>& held_now, std::vector<qint64>& lo, std::vector<qint64>& hi) const
    {
        const auto [floor, ceiling] = even_share(held_now);
        lo.resize(at(tickets_));
        hi.resize(at(tickets_));
        for (qint64 t = 0; t < tickets_; ++t) {
            lo[at(t)] = std::min(held_now[at(t)], floor);
            hi[at(t)] = std::max(held_now[at(t)], ceiling);
        }
    }
    Kind kind(qint64 i) const
    {
        return !questions_[i].facility ? Kind::Unknown : share_ && tells_[at(i)] ? Kind::Telling : Kind::Plain;
    }
    qint64 held(qint64 t) const { return static_cast<qint64>(members_[at(t)].size()); }
    double mean(qint64 t) const { return sum_[at(t)] / static_cast<double>(room_[t]); }
    double square(double m) const { return (m - centre_) * (m - centre_); }

    // Whether question a of ticket x may trade places with question b of
    // ticket y: the counts held stay within their bounds.
    bool may_trade(qint64 x, qint64 a, qint64 y, qint64 b) const
    {
        const auto within = [&](const std::vector<qint64>& now, const std::vector<qint64>& lo,
                                const std::vector<qint64>& hi, bool in_a, bool in_b) {
            const qint64 change = static_cast<qint64>(in_b) - static_cast<qint64>(in_a);
            const qint64 nx = now[at(x)] + change, ny = now[at(y)] - change;
            return nx >= lo[at(x)] && nx <= hi[at(x)] && ny >= lo[at(y)] && ny <= hi[at(y)];
        };
        if (!within(unknown_, unknown_lo_, unknown_hi_, !questions_[a].facility, !questions_[b].facility))
            return false;
        return !share_ || within(telling_, telling_lo_, telling_hi_, tells_[at(a)], tells_[at(b)]);
    }

    // Calls f(a, b, new mean of x, new mean of y, change of the sum of
    // squares) for every trade of a question of x for a different one of y
    // that the bounds allow.
    template <class F> void for_each_trade(qint64 x, qint64 y, F&& f) const
    {
        const auto& X = members_[at(x)];
        const auto& Y = members_[at(y)];
        for (size_t a = 0; a < X.size(); ++a)
            for (size_t b = 0; b < Y.size(); ++b) {
                const double d = value(X[a]) - value(Y[b]);
                if (d == 0 || !may_trade(x, X[a], y, Y[b]))
                    continue;
                const double new_x = mean(x) - d / static_cast<double>(room_[x]);
                const double new_y = mean(y) + d / static_cast<double>(room_[y]);
                f(a, b, new_x, new_y, square(new_x) + square(new_y) - square(mean(x)) - square(mean(y)));
            }
    }

    void trade(const Trade& t)
    {
        auto& X = members_[at(t.x)];
        auto& Y = members_[at(t.y)];
        const qint64 a = X[t.a], b = Y[t.b];
        const auto move = [&](std::vector<qint64>& counts, bool in_a, bool in_b) {
            const qint64 change = static_cast<qint64>(in_b) - static_cast<qint64>(in_a);
            counts[at(t.x)] += change;
            counts[at(t.y)] -= change;
        };
        move(unknown_, !questions_[a].facility, !questions_[b].facility);
        move(telling_, tells_[at(a)], tells_[at(b)]);
        const double d = value(a) - value(b);
        std::swap(X[t.a], Y[t.b]);
        sum_[at(t.x)] -= d;
        sum_[at(t.y)] += d;
    }

    const QList<QuestionRecord>& questions_;
    const QList<qint64> room_;
    const qint64 tickets_;
    bool share_;
    double fill_ = 0.5, centre_ = 0.5;
    std::vector<std::vector<qint64>> members_;
    std::vector<double> sum_;
    std::vector<qint64> unknown_, telling_;
    std::vector<qint64> unknown_lo_, unknown_hi_, telling_lo_, telling_hi_;
    std::vector<bool> tells_;  // of each question, read once
};

}  // namespace

FairDeal deal_fair_tickets(const QList<QuestionRecord>& questions, qint64 size, quint64 seed)
{
    FairDeal deal;
    const auto count = static_cast<qint64>(questions.size());
    for (const QuestionRecord& q : questions)
        deal.without_statistics += q.facility ? 0 : 1;
    const QList<qint64> room = capacities(count, size);
    if (!room.isEmpty()) {
        // The seed decides among equals, so the same seed gives the same
        // tickets; the easiest first, the one that tells students apart best
        // first among equally easy ones.
        const double fill = mean_facility(questions);
        const auto value = [&](qint64 i) { return questions[i].facility.value_or(fill); };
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
        // Three deals: one that gives every ticket its share of the questions
        // that tell students apart from the start; one dealt for the spread
        // alone whose shares are then evened out and held while the spread
        // is narrowed again; and the one dealt for the spread alone, its
        // shares evened only as far as that costs no spread. Of those whose
        // spread is within share_points of the narrowest, the one with the
        // most even shares wins, the narrower spread between equals.
        Arrangement shared(questions, room, order, true);
        shared.gather();
        shared.narrow();
        Arrangement free(questions, room, order, false);
        free.gather();
        free.narrow();
        Arrangement evened = free;
        evened.even_shares(std::numeric_limits<double>::infinity());
        evened.hold_shares();
        evened.gather();
        evened.narrow();
        free.even_shares(free.spread());
        const std::initializer_list<const Arrangement*> deals = {&shared, &evened, &free};
        double narrowest = std::numeric_limits<double>::infinity();
        for (const Arrangement* d : deals)
            narrowest = std::min(narrowest, d->spread());
        const Arrangement* best = nullptr;
        for (const Arrangement* d : deals) {
            if (100 * (d->spread() - narrowest) > share_points + 1e-9)
                continue;
            if (!best || d->uneven_shares() < best->uneven_shares()
                || (d->uneven_shares() == best->uneven_shares() && d->spread() < best->spread() - 1e-12))
                best = d;
        }
        deal.rows = best->rows();
    }
    deal.expected = expected_of(deal.rows, questions, static_cast<qint64>(room.size()));
    deal.spread = spread_in(deal.expected);

    // What the shuffled generation of the same bank and seed would give.
    QList<qint64> shuffled(count);
    std::iota(shuffled.begin(), shuffled.end(), 0);
    UniformShuffle(seed).shuffle(shuffled);
    deal.shuffled_spread = spread_of(cut_into_tickets(shuffled, size), questions);
    return deal;
}

QList<QuestionRecord> question_records(const QString& bank, const QList<SqlValue>& stored, const QStringList& results)
{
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
        records = question_records(bank, stored, results);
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
                                                                   question_records(bank, stored, results));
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
