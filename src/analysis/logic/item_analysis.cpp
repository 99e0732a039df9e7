/*
 * Computes the item analysis of one or more results files. analyse pools questions whose number,
 * description, variants and key all match, then scores each counted attempt and groups the
 * non-blank ones by ticket. Per ticket it derives summaries, KR-20 with Feldt's interval, mean
 * intervals and the pooled measurement error, and tests whether tickets differ with ANOVA and
 * chi-square. It then turns each answer into an Observation of its pooled question, and
 * question_stats derives facility, rest-of-ticket correlation, upper–lower difference, the
 * distractor table and flags from flag_rules. analyse_files reads the files and rejects a file
 * given twice.
 */
#include "analysis/logic/item_analysis.h"

#include "core/file_replace.h"

#include <QHash>
#include <algorithm>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <map>
#include <numeric>
#include <vector>

namespace zorvik::analysis {

bool counts_as_voided(const Attempt& a)
{
    return a.voided;
}

// Linear search of flag_rules by code string; asking for a code not in the table is treated as
// unreachable.
const FlagRule& flag_rule(const char* code)
{
    for (const FlagRule& r : flag_rules)
        if (qstrcmp(r.code, code) == 0)
            return r;
    // Only the program's own codes are asked for.
    Q_UNREACHABLE();
}

namespace {

// A finished attempt that got questions, with its figures.
struct Scored {
    const Attempt* attempt = nullptr;
    qint64 right = 0;
    qint64 total = 0;
    double percent = 0;
    bool blank = false;      // not a single answer given
    std::vector<int> items;  // the pooled question of each dealt one; -1 for one its file does not describe
    // The index of the sorted list of pooled items in analyse's forms map, so the same questions
    // dealt in any order share a form.
    int form = -1;           // the ticket's questions as a set, the same across files
};

double mean_of(const std::vector<double>& v)
{
    if (v.empty())
        return 0;
    return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

// Sum of squared deviations from the mean, two passes for accuracy.
double squares_of(const std::vector<double>& v)
{
    const double m = mean_of(v);
    double s = 0;
    for (double x : v)
        s += (x - m) * (x - m);
    return s;
}

// Population variance.
double variance_of(const std::vector<double>& v)
{
    return v.empty() ? 0 : squares_of(v) / static_cast<double>(v.size());
}

double median_of(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // For an even count the two middle values are averaged, so 1, 2, 3, 4 gives 2.5.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int bin_of(double percent)
{
    // 57.3 % falls in bin 5. A full 100 % would be bin 10 and is clamped into the last bin, and
    // anything negative goes to bin 0.
    const int b = static_cast<int>(std::floor(percent / 10));
    return std::clamp(b, 0, histogram_bins - 1);
}

// One bar per possible score when every attempt had the same short ticket
// (five questions give six bars, none empty by construction), ten bins of
// ten percent otherwise.
void fill_histogram(Summary& s, const std::vector<const Scored*>& attempts)
{
    // length stays the common ticket length only if every attempt has the same total; empty or
    // mixed lengths give 0.
    qint64 length = attempts.empty() ? 0 : attempts.front()->total;
    for (const Scored* a : attempts)
        if (a->total != length)
            length = 0;
    s.histogram.clear();
    s.histogram_from.clear();
    if (length > 0 && length <= per_score_bars_up_to) {
        s.histogram_length = length;
        // length + 1 bars, indexed by right answers from 0 to length. With length 4,
        // histogram_from holds 0, 25, 50, 75 and 100.
        s.histogram = QList<qint64>(length + 1, 0);
        for (qint64 i = 0; i <= length; ++i)
            s.histogram_from << 100.0 * static_cast<double>(i) / static_cast<double>(length);
        for (const Scored* a : attempts)
            ++s.histogram[a->right];
        return;
    }
    s.histogram_length = 0;
    s.histogram = QList<qint64>(histogram_bins, 0);
    for (int i = 0; i < histogram_bins; ++i)
        s.histogram_from << 10.0 * i;
    for (const Scored* a : attempts)
        ++s.histogram[bin_of(a->percent)];
}

Summary summary_of(const std::vector<const Scored*>& attempts)
{
    Summary s;
    s.attempts = static_cast<qint64>(attempts.size());
    fill_histogram(s, attempts);
    // With no attempts only the histogram is filled; mean, sd, median and pass rate keep their
    // defaults.
    if (attempts.empty())
        return s;
    std::vector<double> p;
    p.reserve(attempts.size());
    qint64 passed = 0;
    for (const Scored* a : attempts) {
        p.push_back(a->percent);
        // An attempt counts as passed only when passed is exactly 1; a missing value counts as not
        // passed.
        passed += a->attempt->passed.value_or(0) == 1 ? 1 : 0;
    }
    s.mean = mean_of(p);
    s.sd = std::sqrt(variance_of(p));
    s.median = median_of(p);
    s.pass_rate = static_cast<double>(passed) / static_cast<double>(attempts.size());
    return s;
}

std::optional<double> share(qint64 part, qint64 whole)
{
    // A zero denominator gives no value instead of a division by zero.
    if (whole == 0)
        return std::nullopt;
    return static_cast<double>(part) / static_cast<double>(whole);
}

QString whole_percent(double share)
{
    // Rounds a share to a whole percent, so 0.875 gives "88".
    return QString::number(std::lround(share * 100));
}

QString whole(double d)
{
    return QString::number(std::lround(d));
}

// What one attempt's answer to a question brings to that question's figures.
struct Observation {
    int form = 0;
    qint64 rest = 0;        // right answers on the rest of the ticket
    qint64 rest_total = 0;  // questions in the rest of the ticket
    bool right = false;
    int row = -1;  // the distractor row chosen; -1 for no answer
    bool top = false, bottom = false;
};

// The upper and lower groups within each ticket: 27 % of the attempts of that
// ticket that saw the question (at least one), by the rest of the ticket;
// ties with the last one taken join. When the tie reaches across the middle
// (the two groups would share attempts), the tied attempts join neither.
void mark_groups(std::vector<Observation>& obs)
{
    std::vector<size_t> order(obs.size());
    std::iota(order.begin(), order.end(), 0);
    // A stable sort by form keeps each ticket's observations contiguous, in their original order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return obs[a].form < obs[b].form; });
    for (size_t from = 0; from < order.size();) {
        size_t to = from;
        while (to < order.size() && obs[order[to]].form == obs[order[from]].form)
            ++to;
        const size_t n = to - from;
        // A form seen by fewer than two attempts gets no groups; top and bottom stay false.
        if (n >= 2) {
            std::vector<qint64> rests;
            for (size_t i = from; i < to; ++i)
                rests.push_back(obs[order[i]].rest);
            std::sort(rests.begin(), rests.end());
            // g is at least one. With n = 10 and a group_share of 0.27, g = llround(2.7) = 3.
            const auto g = static_cast<size_t>(std::max<qint64>(1, std::llround(group_share * static_cast<double>(n))));
            // lower_to is the g-th smallest rest and upper_from the g-th largest, so attempts tied
            // with either cut are taken too.
            const qint64 lower_to = rests[g - 1], upper_from = rests[n - g];
            for (size_t i = from; i < to; ++i) {
                Observation& o = obs[order[i]];
                // For rests 0, 1, 1, 1, 2 with g = 1 the cuts are 0 and 2, and inclusive tests
                // give one attempt per group. For rests 1, 1, 1 both cuts are 1, so the strict
                // tests leave both groups empty.
                if (upper_from > lower_to) {
                    o.top = o.rest >= upper_from;
                    o.bottom = o.rest <= lower_to;
                } else {
                    o.top = o.rest > upper_from;
                    o.bottom = o.rest < lower_to;
                }
            }
        }
        from = to;
    }
}

// A flag of the table, its sentence filled in with the figures.
Flag flag(const char* code, const QStringList& figures = {}, bool plural = false)
{
    const FlagRule& rule = flag_rule(code);
    // The plural sentence is used only when asked for and the rule has one. Each figure fills the
    // lowest remaining placeholder in turn.
    QString text = QString::fromUtf8(plural && rule.plural ? rule.plural : rule.sentence);
    for (const QString& f : figures)
        text = text.arg(f);
    return {QString::fromLatin1(code), text};
}

QList<Flag> flags_of(const QuestionStats& q)
{
    // Below the too_few bound that flag is returned alone, and no other test runs.
    if (q.seen < flag_rule("too_few").bound)
        return {flag("too_few")};
    QList<Flag> flags;
    const Distractor* key = nullptr;
    // If several rows were marked as key, the last one is kept.
    for (const Distractor& d : q.distractors)
        if (d.key)
            key = &d;
    // wrong_key is tested only when the key's top-group share exists, that is, when the upper
    // group is non-empty.
    if (key && key->share_top) {
        // Only on evidence: enough of the strongest chose it, clearly more
        // often than the key, and choosing it goes with doing well on the
        // rest of the ticket, more than choosing the key does.
        const Distractor* rival = nullptr;
        for (const Distractor& d : q.distractors) {
            if (!d.listed || !d.variant || d.key || !d.share_top)
                continue;
            // A rival needs at least wrong_key_min_top choices in the top group, and a top share
            // ahead of the key's by at least the wrong_key bound.
            if (d.count_top < wrong_key_min_top || *d.share_top - *key->share_top < flag_rule("wrong_key").bound)
                continue;
            // Its point-biserial must be positive and, when the key has one, larger than the
            // key's.
            if (!d.point_biserial || *d.point_biserial <= 0
                || (key->point_biserial && *d.point_biserial <= *key->point_biserial))
                continue;
            // Among rivals, the one with the highest top-group share is named.
            if (!rival || *d.share_top > *rival->share_top)
                rival = &d;
        }
        if (rival)
            flags.append(flag(
                "wrong_key",
                {*rival->variant, whole_percent(*rival->share_top), *key->variant, whole_percent(*key->share_top)}));
    }
    if (q.facility && *q.facility > flag_rule("too_easy").bound)
        flags.append(flag("too_easy", {whole_percent(*q.facility)}));
    if (q.facility && *q.facility < flag_rule("too_hard").bound)
        flags.append(flag("too_hard", {whole_percent(*q.facility)}));
    // The sign is exact (integer sums), so an exact zero is no inversion.
    if (q.discrimination && *q.discrimination < flag_rule("inverted").bound)
        flags.append(flag("inverted"));
    else if (q.discrimination && *q.discrimination < flag_rule("not_discriminating").bound)
        flags.append(flag("not_discriminating"));
    // Listed, non-key variants that no attempt chose.
    QStringList unused;
    for (const Distractor& d : q.distractors)
        if (d.listed && d.variant && !d.key && d.count == 0)
            unused << *d.variant;
    if (!unused.isEmpty())
        flags.append(flag("unused_distractor", {unused.join(QStringLiteral(", "))}, unused.size() > 1));
    return flags;
}

// The figures of one question from its observations.
QuestionStats question_stats(const Question& q, std::vector<Observation>& obs, const QStringList& unlisted)
{
    QuestionStats st;
    st.uid = q.uid;
    st.desc = q.desc;
    st.variants = q.variants;
    st.bingo = q.bingo;
    st.seen = static_cast<qint64>(obs.size());
    // Groups are marked first, because the tallies below read top and bottom.
    mark_groups(obs);
    qint64 right = 0, right_top = 0, right_bottom = 0;
    std::vector<RestObservation> scores;
    for (const Observation& o : obs) {
        right += o.right ? 1 : 0;
        st.n_top += o.top ? 1 : 0;
        st.n_bottom += o.bottom ? 1 : 0;
        right_top += o.top && o.right ? 1 : 0;
        right_bottom += o.bottom && o.right ? 1 : 0;
        // A one-question ticket has no rest, so rest_total is 0 and its observation is left out of
        // the correlation.
        if (o.rest_total > 0)
            scores.push_back({o.right, o.rest, o.rest_total});
    }
    st.facility = share(right, st.seen);
    st.discrimination = rest_correlation(scores);
    const auto top = share(right_top, st.n_top), bottom = share(right_bottom, st.n_bottom);
    // The upper–lower difference exists only when both groups are non-empty.
    if (top && bottom)
        st.upper_lower = *top - *bottom;

    // Builds one Distractor row for a given row index, matching Observation::row: listed variants
    // first, then unlisted ones, then -1 for no answer.
    const auto row = [&](std::optional<QString> variant, bool listed, int index) {
        Distractor d;
        d.variant = std::move(variant);
        d.listed = listed;
        // A row is the key only when it has a variant equal to a non-empty bingo.
        d.key = d.variant && !q.bingo.isEmpty() && *d.variant == q.bingo;
        double rest_sum = 0;
        qint64 rest_count = 0;
        std::vector<RestObservation> chose;
        for (const Observation& o : obs) {
            const bool mine = o.row == index;
            if (mine) {
                ++d.count;
                d.count_top += o.top ? 1 : 0;
                d.count_bottom += o.bottom ? 1 : 0;
                if (o.rest_total > 0) {
                    rest_sum += 100.0 * static_cast<double>(o.rest) / static_cast<double>(o.rest_total);
                    ++rest_count;
                }
            }
            // Every observation with a rest enters the correlation, with x telling whether it
            // chose this row.
            if (o.rest_total > 0)
                chose.push_back({mine, o.rest, o.rest_total});
        }
        // Shares are of all attempts that saw the question; none seen gives 0.
        d.share = share(d.count, st.seen).value_or(0);
        d.share_top = share(d.count_top, st.n_top);
        d.share_bottom = share(d.count_bottom, st.n_bottom);
        if (rest_count > 0)
            d.mean_percent = rest_sum / static_cast<double>(rest_count);
        d.point_biserial = rest_correlation(chose);
        st.distractors.append(d);
    };
    const int listed = static_cast<int>(q.variants.size());
    for (int v = 0; v < listed; ++v)
        row(q.variants[v], true, v);
    // Unlisted answers take rows after the listed ones, in the order analyse first met them.
    for (int v = 0; v < unlisted.size(); ++v)
        row(unlisted[v], false, listed + v);
    row(std::nullopt, true, -1);
    // Flags come last, because flags_of reads the finished distractor table.
    st.flags = flags_of(st);
    return st;
}

// A question as pooled across files: one version of its number, as each
// of its files carries it.
struct Pooled {
    const Question* question;
    QList<int> files;
    QList<const Question*> copies;  // one per entry of files
};

// The text the newest of the files carries (a file from before the runner
// kept texts carries none); an older wording of the same question yields to
// the one the teacher gave last.
std::optional<QString> newest_text(const Pooled& p, const QList<ResultsSource>& sources)
{
    std::optional<QString> text;
    QString newest;
    for (qsizetype i = 0; i < p.files.size(); ++i) {
        const QString& started = sources[p.files[i]].results.started;
        // The started fields are compared as strings, and >= lets a later file with an equal value
        // win. Files without text are never chosen.
        if (p.copies[i]->text && (!text || started >= newest)) {
            text = p.copies[i]->text;
            newest = started;
        }
    }
    return text;
}

bool same_version(const Question& a, const Question& b)
{
    // Two copies are one version only if number, description, variants and key all match.
    return a.uid == b.uid && a.desc == b.desc && a.variants == b.variants && a.bingo == b.bingo;
}

std::optional<Interval> mean_interval(const std::vector<double>& p)
{
    const auto n = static_cast<double>(p.size());
    // One figure gives no interval, because the sample deviation needs n − 1 > 0.
    if (p.size() < 2)
        return std::nullopt;
    // The sample deviation and the 0.975 quantile of t with n − 1 degrees of freedom give a
    // two-sided 95 % interval, clamped to 0–100.
    const double m = mean_of(p), s = std::sqrt(squares_of(p) / (n - 1));
    const double t = boost::math::quantile(boost::math::students_t(n - 1), 0.975);
    const double half = t * s / std::sqrt(n);
    return Interval{std::max(0.0, m - half), std::min(100.0, m + half)};
}

// Feldt's interval for a reliability coefficient of n attempts of k questions.
Interval feldt(double r, double n, double k)
{
    // F has n − 1 and (n − 1)(k − 1) degrees of freedom. The upper quantile gives the lower bound
    // because it multiplies 1 − r.
    const boost::math::fisher_f f(n - 1, (n - 1) * (k - 1));
    return {1 - (1 - r) * boost::math::quantile(f, 0.975), 1 - (1 - r) * boost::math::quantile(f, 0.025)};
}

}  // namespace

std::optional<double> rest_correlation(const std::vector<RestObservation>& obs)
{
    if (obs.size() < 2)
        return std::nullopt;
    // Every rest percent as an integer multiple of 100 / L, L the common
    // multiple of the rests' lengths: then the covariance's sign is exact.
    constexpr qint64 exact_up_to = qint64(1) << 24;
    // With rests out of 9 and 19 questions, common is 171 and a rest of 3 of 9 becomes y = 57. The
    // lcm stops growing once it passes 2^24.
    qint64 common = 1;
    for (const RestObservation& o : obs) {
        common = std::lcm(common, o.rest_total);
        if (common > exact_up_to)
            break;
    }
    // 128-bit sums keep the products of up to 2^24-scaled values from overflowing.
    const auto n = static_cast<__int128>(obs.size());
    if (common <= exact_up_to) {
        __int128 sx = 0, sy = 0, sxy = 0, syy = 0;
        for (const RestObservation& o : obs) {
            const __int128 y = static_cast<__int128>(o.rest) * (common / o.rest_total);
            sx += o.x ? 1 : 0;
            sy += y;
            sxy += o.x ? y : 0;
            syy += y * y;
        }
        // cov, vx and vy are n² times the covariance and variances, so their signs and zeros are
        // exact.
        const __int128 cov = n * sxy - sx * sy, vx = n * sx - sx * sx, vy = n * syy - sy * sy;
        // A constant choice or a constant rest gives no correlation.
        if (vx <= 0 || vy <= 0)
            return std::nullopt;
        if (cov == 0)
            return 0.0;
        return static_cast<double>(static_cast<long double>(cov)
                                   / std::sqrt(static_cast<long double>(vx) * static_cast<long double>(vy)));
    }
    // Tickets of many different lengths: no common denominator within reach.
    std::vector<double> x, y;
    // Fallback in doubles, centred on the means first.
    for (const RestObservation& o : obs) {
        x.push_back(o.x ? 1 : 0);
        y.push_back(100.0 * static_cast<double>(o.rest) / static_cast<double>(o.rest_total));
    }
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

Analysis analyse(const QList<ResultsSource>& sources)
{
    Analysis out;

    // Questions pooled by number, text, variants and key.
    std::vector<Pooled> pooled;
    // Maps each uid to the positions in pooled of its versions.
    QHash<qint64, QList<size_t>> versions;
    for (int f = 0; f < sources.size(); ++f)
        for (const Question& q : sources[f].results.questions) {
            bool found = false;
            // A copy whose description, variants or key differ from every existing version of its
            // number becomes a new version.
            for (size_t i : versions.value(q.uid))
                if (same_version(*pooled[i].question, q)) {
                    pooled[i].files << f;
                    pooled[i].copies << &q;
                    found = true;
                    break;
                }
            if (!found) {
                versions[q.uid] << pooled.size();
                // Pooled keeps pointers into sources' question lists, so sources must stay
                // unchanged while analyse runs.
                pooled.push_back({&q, {f}, {&q}});
            }
        }
    // By number, the versions of one number in the order of their first file.
    std::stable_sort(pooled.begin(), pooled.end(),
                     [](const Pooled& a, const Pooled& b) { return a.question->uid < b.question->uid; });
    // For each file, maps uid to the pooled index of the version that file carries.
    std::vector<QHash<qint64, int>> item_of(static_cast<size_t>(sources.size()));
    for (size_t i = 0; i < pooled.size(); ++i)
        for (int f : pooled[i].files)
            item_of[static_cast<size_t>(f)].insert(pooled[i].question->uid, static_cast<int>(i));

    // The attempts that count, and those named apart.
    std::vector<Scored> scored;
    std::map<std::vector<int>, int> forms;
    for (int f = 0; f < sources.size(); ++f) {
        const Results& r = sources[f].results;
        // The attempt count is the file's total, excluded attempts included.
        ResultsFileInfo info{sources[f].path, r.discipline, r.started, r.attempts.size(), {}};
        for (const Attempt& a : r.attempts) {
            // Voided, unfinished and answerless attempts are tested in that order, so each
            // excluded attempt lands in exactly one tally.
            if (counts_as_voided(a)) {
                ++out.voided_attempts;
                continue;
            }
            if (!a.finished) {
                ++out.unfinished_attempts;
                continue;
            }
            if (a.answers.isEmpty()) {
                ++out.without_questions;
                continue;
            }
            if (!info.groups.contains(a.group))
                info.groups << a.group;
            Scored s;
            s.attempt = &a;
            s.total = a.answers.size();
            s.blank = true;
            for (const AttemptAnswer& x : a.answers) {
                s.right += x.right ? 1 : 0;
                s.blank = s.blank && !x.variant;
                // An answer to a question the file does not describe gets item -1.
                s.items.push_back(item_of[static_cast<size_t>(f)].value(x.question, -1));
            }
            s.percent = 100.0 * static_cast<double>(s.right) / static_cast<double>(s.total);
            std::vector<int> form = s.items;
            std::sort(form.begin(), form.end());
            // emplace keeps the existing id for a known set; a new set gets the next id.
            s.form = forms.emplace(form, static_cast<int>(forms.size())).first->second;
            out.blank_attempts += s.blank ? 1 : 0;
            scored.push_back(std::move(s));
        }
        info.groups.sort();
        out.files << info;
    }

    // all includes blank attempts for the exam summary. active drops them, and by_ticket holds
    // only active attempts that name a ticket.
    std::vector<const Scored*> all, active;
    std::map<qint64, std::vector<const Scored*>> by_ticket;
    for (const Scored& s : scored) {
        all.push_back(&s);
        if (s.blank)
            continue;
        active.push_back(&s);
        if (s.attempt->ticket)
            by_ticket[*s.attempt->ticket].push_back(&s);
    }
    out.exam = summary_of(all);

    // Each ticket: its figures, KR-20 with Feldt's interval, and the
    // interval of its mean.
    double weight = 0, reliability = 0, error_percent = 0, error_questions = 0;
    for (const auto& [ticket, attempts] : by_ticket) {
        TicketStats t;
        t.ticket = ticket;
        t.summary = summary_of(attempts);
        // KR-20 over the questions this ticket's attempts were dealt; an
        // attempt that was not dealt one scores 0 on it.
        std::map<qint64, qint64> right_of;
        for (const Scored* s : attempts)
            for (size_t j = 0; j < s->items.size(); ++j) {
                const AttemptAnswer& x = s->attempt->answers[static_cast<qsizetype>(j)];
                // An undescribed question is keyed -1 − number, so number 7 becomes -8 and never
                // collides with a pooled index.
                const qint64 key = s->items[j] >= 0 ? s->items[j] : -1 - x.question;
                right_of[key] += x.right ? 1 : 0;
            }
        t.questions = static_cast<qint64>(right_of.size());
        std::vector<double> percents, totals;
        for (const Scored* s : attempts) {
            percents.push_back(s->percent);
            totals.push_back(static_cast<double>(s->right));
        }
        const double n = static_cast<double>(attempts.size());
        // KR-20 needs at least kr20_min_attempts attempts and two questions; zero score variance
        // leaves it unset.
        if (static_cast<qint64>(attempts.size()) >= kr20_min_attempts && t.questions >= 2) {
            double pq = 0;
            for (const auto& [question, r] : right_of) {
                // p divides by all the ticket's attempts, so an attempt not dealt the question
                // counts as wrong.
                const double p = static_cast<double>(r) / n;
                pq += p * (1 - p);
            }
            const double var = variance_of(totals);
            const double k = static_cast<double>(t.questions);
            if (var > 0) {
                // With k = 10, Σpq = 2 and variance 5, KR-20 = 10/9 × (1 − 0.4) ≈ 0.667.
                t.kr20 = k / (k - 1) * (1 - pq / var);
                t.kr20_ci = feldt(*t.kr20, n, k);
                // Tickets are weighted by attempts; 1 − KR-20 is clamped at 0 for the error terms.
                const double unreliable = std::max(0.0, 1 - *t.kr20);
                weight += n;
                reliability += n * *t.kr20;
                error_percent += n * variance_of(percents) * unreliable;
                error_questions += n * var * unreliable;
            }
        }
        t.ci = mean_interval(percents);
        out.tickets.append(t);
    }
    if (weight > 0) {
        out.reliability = reliability / weight;
        // The pooled errors are square roots of attempt-weighted means of variance × (1 − KR-20),
        // in percent and in questions.
        out.sem_percent = std::sqrt(error_percent / weight);
        out.sem_questions = std::sqrt(error_questions / weight);
    }

    // Did the tickets differ? One-way analysis of variance of the percents,
    // chi-square of passed / failed, both over the tickets' attempts.
    {
        std::vector<double> everything;
        qint64 passed_all = 0;
        for (const auto& [ticket, attempts] : by_ticket)
            for (const Scored* s : attempts) {
                everything.push_back(s->percent);
                passed_all += s->attempt->passed.value_or(0) == 1 ? 1 : 0;
            }
        const auto k = static_cast<qint64>(by_ticket.size());
        const auto big_n = static_cast<qint64>(everything.size());
        const double grand = mean_of(everything);
        double between = 0, within = 0, chi2 = 0;
        for (const auto& [ticket, attempts] : by_ticket) {
            std::vector<double> p;
            qint64 passed = 0;
            for (const Scored* s : attempts) {
                p.push_back(s->percent);
                passed += s->attempt->passed.value_or(0) == 1 ? 1 : 0;
            }
            const double n = static_cast<double>(p.size()), m = mean_of(p);
            between += n * (m - grand) * (m - grand);
            within += squares_of(p);
            // Chi-square is summed only when both passed and failed attempts exist overall, so no
            // expected count is zero.
            if (passed_all > 0 && passed_all < big_n) {
                const double expect_passed = n * static_cast<double>(passed_all) / static_cast<double>(big_n);
                const double expect_failed = n - expect_passed;
                const double failed = n - static_cast<double>(passed);
                chi2 += (static_cast<double>(passed) - expect_passed) * (static_cast<double>(passed) - expect_passed)
                        / expect_passed
                    + (failed - expect_failed) * (failed - expect_failed) / expect_failed;
            }
        }
        TicketsDiffer& d = out.tickets_differ;
        // ANOVA needs at least two tickets and more attempts than tickets; zero within-ticket
        // spread leaves F unset.
        if (k >= 2 && big_n > k) {
            d.df_between = k - 1;
            d.df_within = big_n - k;
            if (within > 0) {
                d.f = (between / static_cast<double>(k - 1)) / (within / static_cast<double>(big_n - k));
                // The p-value is the upper tail of F.
                d.p_anova = boost::math::cdf(boost::math::complement(
                    boost::math::fisher_f(static_cast<double>(k - 1), static_cast<double>(big_n - k)), *d.f));
            }
        }
        if (k >= 2 && passed_all > 0 && passed_all < big_n) {
            d.chi2 = chi2;
            d.p_chi2 = boost::math::cdf(
                boost::math::complement(boost::math::chi_squared(static_cast<double>(k - 1)), chi2));
        }
        const double sum_all = std::accumulate(everything.begin(), everything.end(), 0.0);
        for (TicketStats& t : out.tickets) {
            const qint64 others = big_n - t.summary.attempts;
            if (others == 0)
                continue;
            // rest_mean is the mean percent of every other ticket's attempts, recovered from the
            // overall sum.
            t.rest_mean = (sum_all - t.summary.mean * static_cast<double>(t.summary.attempts))
                / static_cast<double>(others);
            // Tickets are flagged only when ANOVA gives p < 0.05 and the ticket has a mean
            // interval.
            if (!d.p_anova || *d.p_anova >= 0.05 || !t.ci)
                continue;
            const QString figures = QStringLiteral("середній відсоток %1 (%2–%3) проти %4")
                                        .arg(whole(t.summary.mean), whole(t.ci->first), whole(t.ci->second),
                                             whole(t.rest_mean));
            // Easier only when the whole interval lies above the others' mean, harder only when it
            // lies below.
            if (t.ci->first > t.rest_mean)
                t.flags.append(
                    {QStringLiteral("easier"), QStringLiteral("Білет № %1 легший за інші: ").arg(t.ticket) + figures});
            else if (t.ci->second < t.rest_mean)
                t.flags.append(
                    {QStringLiteral("harder"), QStringLiteral("Білет № %1 важчий за інші: ").arg(t.ticket) + figures});
        }
    }

    // Each question from the attempts that answered something.
    std::vector<std::vector<Observation>> obs(pooled.size());
    std::vector<QStringList> unlisted(pooled.size());
    for (const Scored* s : active) {
        for (size_t j = 0; j < s->items.size(); ++j) {
            const int item = s->items[j];
            if (item < 0)
                continue;  // a question the file does not describe: nothing to tell about it
            const AttemptAnswer& x = s->attempt->answers[static_cast<qsizetype>(j)];
            const Question& q = *pooled[static_cast<size_t>(item)].question;
            Observation o;
            o.form = s->form;
            o.right = x.right;
            // The rest excludes this answer, so a question is never correlated with itself.
            o.rest = s->right - (x.right ? 1 : 0);
            o.rest_total = s->total - 1;
            if (x.variant) {
                // With four listed variants, the second distinct unlisted answer gets row 5. No
                // variant leaves row -1.
                qsizetype v = q.variants.indexOf(*x.variant);
                if (v < 0) {
                    QStringList& extra = unlisted[static_cast<size_t>(item)];
                    v = extra.indexOf(*x.variant);
                    if (v < 0) {
                        extra << *x.variant;
                        v = extra.size() - 1;
                    }
                    v += q.variants.size();
                }
                o.row = static_cast<int>(v);
            }
            obs[static_cast<size_t>(item)].push_back(o);
        }
    }
    for (size_t i = 0; i < pooled.size(); ++i) {
        QuestionStats st = question_stats(*pooled[i].question, obs[i], unlisted[i]);
        st.files = pooled[i].files;
        st.text = newest_text(pooled[i], sources);
        // Versioned when the number appeared with more than one version across the files.
        st.versioned = versions.value(st.uid).size() > 1;
        out.questions.append(st);
    }
    return out;
}

Analysis analyse(const Results& results)
{
    // A single source without a path.
    return analyse(QList<ResultsSource>{{QString(), results}});
}

Analysis analyse_files(const QStringList& paths)
{
    QList<ResultsSource> sources;
    for (const QString& path : paths) {
        // A file given twice is rejected before it is read; read_results may also throw
        // ResultsError.
        for (const ResultsSource& s : sources)
            if (is_same_file(s.path, path))
                throw ResultsError(QStringLiteral("Файл результатів «%1» уже є в аналізі.").arg(path));
        sources.append({path, read_results(path)});
    }
    return analyse(sources);
}

Analysis analyse_file(const QString& path)
{
    return analyse_files({path});
}

}  // namespace zorvik::analysis
