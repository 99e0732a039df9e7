#include "analysis/logic/item_analysis.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <vector>

namespace zorvik::analysis {

namespace {

// A finished attempt that got questions, with its figures.
struct Scored {
    const Attempt* attempt;
    qint64 right = 0;
    qint64 total = 0;
    double percent = 0;
    bool upper = false;
    bool lower = false;
};

double mean_of(const std::vector<double>& v)
{
    if (v.empty())
        return 0;
    return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

// Population variance, two passes for accuracy.
double variance_of(const std::vector<double>& v)
{
    if (v.empty())
        return 0;
    const double m = mean_of(v);
    double s = 0;
    for (double x : v)
        s += (x - m) * (x - m);
    return s / static_cast<double>(v.size());
}

double median_of(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int bin_of(double percent)
{
    const int b = static_cast<int>(std::floor(percent / 10));
    return std::clamp(b, 0, histogram_bins - 1);
}

Summary summary_of(const std::vector<const Scored*>& attempts)
{
    Summary s;
    s.attempts = static_cast<qint64>(attempts.size());
    s.histogram = QList<qint64>(histogram_bins, 0);
    if (attempts.empty())
        return s;
    std::vector<double> p;
    p.reserve(attempts.size());
    qint64 passed = 0;
    for (const Scored* a : attempts) {
        p.push_back(a->percent);
        ++s.histogram[bin_of(a->percent)];
        passed += a->attempt->passed.value_or(0) == 1 ? 1 : 0;
    }
    s.mean = mean_of(p);
    s.sd = std::sqrt(variance_of(p));
    s.median = median_of(p);
    s.pass_rate = static_cast<double>(passed) / static_cast<double>(attempts.size());
    return s;
}

// Pearson's correlation; absent when either side does not vary.
std::optional<double> correlation(const std::vector<double>& x, const std::vector<double>& y)
{
    if (x.size() < 2)
        return std::nullopt;
    const double mx = mean_of(x), my = mean_of(y);
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    if (sxx <= 0 || syy <= 0)
        return std::nullopt;
    return sxy / std::sqrt(sxx * syy);
}

std::optional<double> share(qint64 part, qint64 whole)
{
    if (whole == 0)
        return std::nullopt;
    return static_cast<double>(part) / static_cast<double>(whole);
}

QString whole_percent(double share)
{
    return QString::number(std::lround(share * 100));
}

// The figures of one question, gathered over the attempts that saw it.
struct Tally {
    qint64 seen = 0, right = 0, seen_top = 0, right_top = 0, seen_bottom = 0, right_bottom = 0;
    std::vector<double> x, y;  // own score, percent of the rest of the ticket
    // One per row of the distractor table: chosen, by the upper group, by
    // the lower group, sum of the choosers' percents.
    struct Row {
        qint64 count = 0, top = 0, bottom = 0;
        double percent_sum = 0;
    };
    std::vector<Row> rows;  // listed variants, then answers the question does not list
    Row none;               // no answer
    QStringList unlisted;
};

QList<Flag> flags_of(const QuestionStats& q)
{
    if (q.seen < too_few_below)
        return {{QStringLiteral("too_few"), QStringLiteral("замало відповідей")}};
    QList<Flag> flags;
    const Distractor* key = nullptr;
    for (const Distractor& d : q.distractors)
        if (d.key)
            key = &d;
    if (key && key->share_top) {
        const Distractor* rival = nullptr;
        for (const Distractor& d : q.distractors)
            if (d.listed && d.variant && !d.key && d.share_top && *d.share_top > *key->share_top
                && (!rival || *d.share_top > *rival->share_top))
                rival = &d;
        if (rival)
            flags.append({QStringLiteral("wrong_key"),
                          QStringLiteral("Найсильніші студенти частіше обирають варіант %1 (%2 %), ніж вірну "
                                         "відповідь %3 (%4 %): мабуть, вірну відповідь задано хибно.")
                              .arg(*rival->variant, whole_percent(*rival->share_top), *key->variant,
                                   whole_percent(*key->share_top))});
    }
    if (q.facility && *q.facility > 0.9)
        flags.append({QStringLiteral("too_easy"),
                      QStringLiteral("Надто легке: правильно відповіли %1 % студентів.").arg(whole_percent(*q.facility))});
    if (q.facility && *q.facility < 0.2)
        flags.append({QStringLiteral("too_hard"),
                      QStringLiteral("Надто важке: правильно відповіли лише %1 % студентів.")
                          .arg(whole_percent(*q.facility))});
    if (q.discrimination && *q.discrimination < 0)
        flags.append({QStringLiteral("inverted"),
                      QStringLiteral("Слабші студенти відповідають на нього краще, ніж сильніші: перевірте "
                                     "питання і вірну відповідь.")});
    else if (q.discrimination && *q.discrimination < 0.1)
        flags.append({QStringLiteral("not_discriminating"),
                      QStringLiteral("Не відрізняє сильніших студентів від слабших: його результат майже не "
                                     "пов'язаний з рештою білета.")});
    QStringList unused;
    for (const Distractor& d : q.distractors)
        if (d.listed && d.variant && !d.key && d.count == 0)
            unused << *d.variant;
    if (unused.size() == 1)
        flags.append({QStringLiteral("unused_distractor"),
                      QStringLiteral("Варіант %1 не обрав жоден студент.").arg(unused.front())});
    else if (unused.size() > 1)
        flags.append({QStringLiteral("unused_distractor"),
                      QStringLiteral("Варіанти %1 не обрав жоден студент.").arg(unused.join(QStringLiteral(", ")))});
    return flags;
}

}  // namespace

Analysis analyse(const Results& results)
{
    Analysis out;
    std::vector<Scored> scored;
    for (const Attempt& a : results.attempts) {
        if (!a.finished)
            continue;
        if (a.answers.isEmpty()) {
            ++out.without_questions;
            continue;
        }
        Scored s{&a};
        s.total = a.answers.size();
        for (const AttemptAnswer& x : a.answers)
            s.right += x.right ? 1 : 0;
        s.percent = 100.0 * static_cast<double>(s.right) / static_cast<double>(s.total);
        scored.push_back(s);
    }

    // The upper and lower groups: 27 % of the attempts each (at least one),
    // counted from either end by percent, and every attempt tied with the
    // last one counted in as well, so equal scores are never split by an
    // arbitrary order.
    if (!scored.empty()) {
        std::vector<double> sorted;
        for (const Scored& s : scored)
            sorted.push_back(s.percent);
        std::sort(sorted.begin(), sorted.end());
        const auto n = static_cast<qint64>(sorted.size());
        out.group_size = std::max<qint64>(1, std::llround(group_share * static_cast<double>(n)));
        out.upper_from = sorted[static_cast<size_t>(n - out.group_size)];
        out.lower_to = sorted[static_cast<size_t>(out.group_size - 1)];
        for (Scored& s : scored) {
            s.upper = s.percent >= out.upper_from;
            s.lower = s.percent <= out.lower_to;
        }
    }

    std::vector<const Scored*> all;
    std::map<qint64, std::vector<const Scored*>> by_ticket;
    for (const Scored& s : scored) {
        all.push_back(&s);
        if (s.attempt->ticket)
            by_ticket[*s.attempt->ticket].push_back(&s);
    }
    out.exam = summary_of(all);

    for (const auto& [ticket, attempts] : by_ticket) {
        TicketStats t;
        t.ticket = ticket;
        t.summary = summary_of(attempts);
        // KR-20 over the questions this ticket's attempts were dealt; an
        // attempt that was not dealt one scores 0 on it.
        QHash<qint64, qint64> right_of;
        for (const Scored* s : attempts)
            for (const AttemptAnswer& x : s->attempt->answers)
                right_of[x.question] += x.right ? 1 : 0;
        t.questions = right_of.size();
        if (static_cast<qint64>(attempts.size()) >= kr20_min_attempts && t.questions >= 2) {
            const double n = static_cast<double>(attempts.size());
            double pq = 0;
            for (qint64 r : right_of) {
                const double p = static_cast<double>(r) / n;
                pq += p * (1 - p);
            }
            std::vector<double> totals;
            for (const Scored* s : attempts)
                totals.push_back(static_cast<double>(s->right));
            const double var = variance_of(totals);
            const double k = static_cast<double>(t.questions);
            if (var > 0)
                t.kr20 = k / (k - 1) * (1 - pq / var);
        }
        out.tickets.append(t);
    }

    QHash<qint64, qsizetype> question_index;
    std::vector<Tally> tallies(static_cast<size_t>(results.questions.size()));
    for (qsizetype i = 0; i < results.questions.size(); ++i) {
        question_index.insert(results.questions[i].uid, i);
        tallies[static_cast<size_t>(i)].rows.resize(static_cast<size_t>(results.questions[i].variants.size()));
    }
    for (const Scored& s : scored) {
        for (const AttemptAnswer& x : s.attempt->answers) {
            const auto it = question_index.constFind(x.question);
            if (it == question_index.constEnd())
                continue;  // a question the file does not describe: nothing to tell about it
            const Question& q = results.questions[*it];
            Tally& t = tallies[static_cast<size_t>(*it)];
            const int right = x.right ? 1 : 0;
            ++t.seen;
            t.right += right;
            if (s.upper) {
                ++t.seen_top;
                t.right_top += right;
            }
            if (s.lower) {
                ++t.seen_bottom;
                t.right_bottom += right;
            }
            if (s.total >= 2) {
                t.x.push_back(right);
                t.y.push_back(100.0 * static_cast<double>(s.right - right) / static_cast<double>(s.total - 1));
            }
            Tally::Row* r = &t.none;
            if (x.variant) {
                qsizetype v = q.variants.indexOf(*x.variant);
                if (v < 0) {
                    v = t.unlisted.indexOf(*x.variant);
                    if (v < 0) {
                        t.unlisted << *x.variant;
                        t.rows.resize(t.rows.size() + 1);
                        v = t.unlisted.size() - 1;
                    }
                    v += q.variants.size();
                }
                r = &t.rows[static_cast<size_t>(v)];
            }
            ++r->count;
            r->top += s.upper ? 1 : 0;
            r->bottom += s.lower ? 1 : 0;
            r->percent_sum += s.percent;
        }
    }

    for (qsizetype i = 0; i < results.questions.size(); ++i) {
        const Question& q = results.questions[i];
        const Tally& t = tallies[static_cast<size_t>(i)];
        QuestionStats st;
        st.uid = q.uid;
        st.desc = q.desc;
        st.bingo = q.bingo;
        st.seen = t.seen;
        st.facility = share(t.right, t.seen);
        st.discrimination = correlation(t.x, t.y);
        const auto top = share(t.right_top, t.seen_top), bottom = share(t.right_bottom, t.seen_bottom);
        if (top && bottom)
            st.upper_lower = *top - *bottom;
        const auto row = [&](std::optional<QString> variant, bool listed, const Tally::Row& r) {
            Distractor d;
            d.variant = std::move(variant);
            d.listed = listed;
            d.key = d.variant && !q.bingo.isEmpty() && *d.variant == q.bingo;
            d.count = r.count;
            d.share = share(r.count, t.seen).value_or(0);
            d.share_top = share(r.top, t.seen_top);
            d.share_bottom = share(r.bottom, t.seen_bottom);
            if (r.count > 0)
                d.mean_percent = r.percent_sum / static_cast<double>(r.count);
            st.distractors.append(d);
        };
        for (qsizetype v = 0; v < q.variants.size(); ++v)
            row(q.variants[v], true, t.rows[static_cast<size_t>(v)]);
        for (qsizetype v = 0; v < t.unlisted.size(); ++v)
            row(t.unlisted[v], false, t.rows[static_cast<size_t>(q.variants.size() + v)]);
        row(std::nullopt, true, t.none);
        st.flags = flags_of(st);
        out.questions.append(st);
    }
    return out;
}

Analysis analyse_file(const QString& path)
{
    return analyse(read_results(path));
}

}  // namespace zorvik::analysis
