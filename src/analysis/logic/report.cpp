/*
 * Turns a finished Analysis into three reports: a short plain-text summary for a terminal, an
 * indented JSON document with every figure under fixed keys, and one HTML page with its own style
 * sheet and inline SVG histograms. The helpers in the anonymous namespace format numbers with a
 * decimal comma, intervals with a true minus, p-values and Ukrainian count words. The text report
 * and the page share exam_line, apart_line, reliability_line and tickets_differ_line, so both say
 * the same sentences. Both split the questions with needing_attention and too_few, which only read
 * the flags already stored in the Analysis. On the page, the attention table links to the sections
 * that question_section writes, through the ids that anchor_of builds.
 */
#include "analysis/logic/item_analysis.h"

#include "core/plural.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace zorvik::analysis {

namespace {

// Ukrainian writes a decimal comma.
QString fixed(double d, int decimals)
{
    // QString::number rounds to the given decimals, so a tiny negative such as -0.004 at 2
    // decimals comes out as "-0.00". The check removes the sign, point and zeros from a copy; if
    // nothing is left, the value printed as zero and its sign is dropped. Otherwise 0.456 at 2
    // decimals gives "0.46", returned as "0,46".
    QString s = QString::number(d, 'f', decimals);
    // A value that rounds to zero shows no sign ("-0.00" would read as a finding).
    if (s.startsWith(u'-') && QString(s).remove(u'-').remove(u'.').remove(u'0').isEmpty())
        s.remove(0, 1);
    return s.replace(u'.', u',');
}

// Fewer answers than this and a question is not judged.
qint64 too_few_bound()
{
    // The too_few bound is stored as a double in flag_rules; it is truncated to a whole count of
    // answers, 10 for the table as it stands.
    return static_cast<qint64>(flag_rule("too_few").bound);
}

// A bound of the flags' table as the definitions write it: "0,9", "0".
QString bound_text(double d)
{
    // Unlike fixed, the default number format adds no trailing zeros, so 0.9 reads "0,9", 0.1
    // reads "0,1" and 0 reads "0", matching how the bounds are written in flag_rules.
    return QString::number(d).replace(u'.', u',');
}

QString optional_fixed(const std::optional<double>& d, int decimals)
{
    // An absent figure shows an em dash in every table and line rather than a zero, so "not
    // computed" never reads as a result.
    return d ? fixed(*d, decimals) : QStringLiteral("—");
}

QString percent_of(double share)
{
    // A share from 0 to 1 shown as a whole percent: 0.8 gives "80 %".
    return fixed(share * 100, 0) + QStringLiteral(" %");
}

// A true minus sign, so that "−0,09–0,84" does not read as a range from 0,09.
QString interval_text(const std::optional<Interval>& i, int decimals)
{
    // An absent interval shows the same dash as an absent figure.
    if (!i)
        return QStringLiteral("—");
    // The minus is swapped only after fixed has dropped the sign of a value that rounds to zero.
    // So (-0.09, 0.84) at 2 decimals reads "−0,09–0,84", and an en dash separates the two bounds.
    const auto bound = [decimals](double d) { return fixed(d, decimals).replace(u'-', QChar(0x2212)); };
    return bound(i->first) + QStringLiteral("–") + bound(i->second);
}

// A p-value as a teacher reads it: small ones are "< 0,001".
QString p_text(double p)
{
    // The relation sign is part of the result because callers write "p %2": 0.0004 gives "p <
    // 0,001" and 0.0123 gives "p = 0,012".
    return p < 0.001 ? QStringLiteral("< 0,001") : QStringLiteral("= ") + fixed(p, 3);
}

QString name_of(const QuestionStats& q)
{
    // A question without a description is named by its number, so no heading or table cell is left
    // empty.
    return q.desc.isEmpty() ? QStringLiteral("питання № %1").arg(q.uid) : q.desc;
}

QString file_name(const QString& path)
{
    // An empty path gets a fixed label in place of a file name; otherwise only the last part of
    // the path is shown.
    return path.isEmpty() ? QStringLiteral("(у пам'яті)") : QFileInfo(path).fileName();
}

// The files a version of a question came from, when the number stands for
// different questions in different files.
QString version_label(const Analysis& a, const QuestionStats& q)
{
    // Only a question whose number stands for different versions across files gets a label; for
    // all others the callers add nothing.
    if (!q.versioned)
        return {};
    QStringList names;
    for (int f : q.files)
        names << file_name(a.files[f].path);
    // q.files holds indexes into a.files. The word switches between the singular and plural of
    // "file" by how many files carry this version.
    return QStringLiteral("версія з %1 %2")
        .arg(q.files.size() == 1 ? QStringLiteral("файлу") : QStringLiteral("файлів"),
             names.join(QStringLiteral(", ")));
}

// An anchor for each version of a question: q5, q5-2, ...
QString anchor_of(const Analysis& a, const QuestionStats& q)
{
    // The version number counts the earlier entries of a.questions that share q's uid, so the
    // first version of number 5 is "q5" and the second is "q5-2". The loop stops on q's own
    // address, so q must be an element of a.questions itself, not a copy.
    int version = 1;
    for (const QuestionStats& o : a.questions) {
        if (&o == &q)
            break;
        version += o.uid == q.uid ? 1 : 0;
    }
    return version == 1 ? QStringLiteral("q%1").arg(q.uid) : QStringLiteral("q%1-%2").arg(q.uid).arg(version);
}

QString attempts_word(qint64 n)
{
    // count_form is given the three Ukrainian forms of the noun for n, in this order.
    return count_form(n, QStringLiteral("спроба"), QStringLiteral("спроби"), QStringLiteral("спроб"));
}

QString questions_word(qint64 n)
{
    // The second and third forms are the same word for "questions", so only the first ever
    // differs.
    return count_form(n, QStringLiteral("питання"), QStringLiteral("питань"), QStringLiteral("питань"));
}

// The mean's 95 % interval, when given, stands beside the mean.
QString summary_line(const Summary& s, const std::optional<Interval>& ci = std::nullopt)
{
    // With no attempts the mean, deviation and median mean nothing, so only the count is written.
    if (s.attempts == 0)
        return QStringLiteral("0 спроб");
    // After %1 is filled, the six-argument arg fills %2 to %7 in ascending order. That puts the
    // interval, the last argument, at %7, right after the mean in the sentence. Without an
    // interval, %7 becomes an empty string.
    return QStringLiteral("%1 %2, середній відсоток %3%7, стандартне відхилення %4, медіана %5, склали %6")
        .arg(s.attempts)
        .arg(attempts_word(s.attempts), fixed(s.mean, 1), fixed(s.sd, 1), fixed(s.median, 1), percent_of(s.pass_rate),
             ci ? QStringLiteral(" (95 % інтервал ") + interval_text(ci, 1) + u')' : QString());
}

// "16.12.2026 09:00" in the computer's own time.
QString when(const QString& iso)
{
    // A stamp that does not parse as ISO is shown as stored; a valid one is converted to the local
    // time of the machine producing the report.
    const QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")) : iso;
}

QString day_of(const QString& iso)
{
    // Same parsing as when, but keeps only the date, so that attempts from one day collapse into
    // one entry in exam_line.
    const QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")) : iso;
}

// The exam in one line: the discipline, the days and the groups.
QString exam_line(const Analysis& a)
{
    // Disciplines and days are kept in the order of first appearance across the files, and
    // duplicates are skipped. Groups are also merged without duplicates, then sorted once every
    // file is read. Two files from the same day therefore give one date.
    QStringList disciplines, days, groups;
    for (const ResultsFileInfo& f : a.files) {
        if (!disciplines.contains(f.discipline))
            disciplines << f.discipline;
        if (!days.contains(day_of(f.started)))
            days << day_of(f.started);
        for (const QString& g : f.groups)
            if (!groups.contains(g))
                groups << g;
    }
    groups.sort();
    QStringList parts;
    // The discipline part is always written and uses the plural label as soon as the files name
    // more than one discipline.
    parts << (disciplines.size() == 1 ? QStringLiteral("Дисципліна (код) ") : QStringLiteral("Дисципліни (коди) "))
            + disciplines.join(QStringLiteral(", "));
    if (!days.isEmpty())
        parts << days.join(QStringLiteral(", "));
    if (!groups.isEmpty())
        parts << (groups.size() == 1 ? QStringLiteral("група ") : QStringLiteral("групи "))
                + groups.join(QStringLiteral(", "));
    return parts.join(QStringLiteral(" · "));
}

// The attempts named apart, in one sentence; empty when there are none.
QString apart_line(const Analysis& a)
{
    // Each kind of set-apart attempt is named only when its count is non-zero. The order is always
    // blank, unfinished, voided, then without questions, joined with semicolons.
    QStringList parts;
    if (a.blank_attempts)
        parts << QStringLiteral("%1 без жодної відповіді (враховано лише в цифрах іспиту, не в білетах і питаннях)")
                     .arg(a.blank_attempts);
    if (a.unfinished_attempts)
        parts << QStringLiteral("%1 незавершених (не враховано)").arg(a.unfinished_attempts);
    if (a.voided_attempts)
        parts << QStringLiteral("%1 анульованих (не враховано)").arg(a.voided_attempts);
    if (a.without_questions)
        parts << QStringLiteral("%1 завершених без жодного питання, білет не витягнуто (не враховано)")
                     .arg(a.without_questions);
    return parts.isEmpty() ? QString() : QStringLiteral("Окремо: ") + parts.join(QStringLiteral("; ")) + u'.';
}

QString reliability_line(const Analysis& a)
{
    // Without a reliability, the sentence names kr20_min_attempts as the reason.
    if (!a.reliability)
        return QStringLiteral("Надійність іспиту не обчислено: жоден білет не має щонайменше %1 спроб із розкидом.")
            .arg(kr20_min_attempts);
    // sem_percent and sem_questions are dereferenced without a check, so they must be set whenever
    // reliability is.
    return QStringLiteral("Надійність іспиту (KR-20 білетів, зважене за кількістю спроб) %1; стандартна похибка "
                          "вимірювання %2 відсоткового пункту (%3 питання).")
        .arg(fixed(*a.reliability, 2), fixed(*a.sem_percent, 1), fixed(*a.sem_questions, 2));
}

QString tickets_differ_line(const Analysis& a)
{
    // The sentence is omitted when neither test has a p-value. f and chi2 are read only through
    // the presence of their own p-value, so each must be set whenever its p-value is.
    const TicketsDiffer& d = a.tickets_differ;
    if (!d.p_anova && !d.p_chi2)
        return {};
    QStringList tests;
    if (d.p_anova)
        tests << QStringLiteral("дисперсійний аналіз відсотків: F = %1, p %2").arg(fixed(*d.f, 2), p_text(*d.p_anova));
    if (d.p_chi2)
        tests << QStringLiteral("склали / не склали: χ² = %1, p %2").arg(fixed(*d.chi2, 2), p_text(*d.p_chi2));
    // The tickets are said to differ when either test falls below 0.05. For example, p_anova 0.2
    // with p_chi2 0.03 still reads as differing.
    const bool differ = (d.p_anova && *d.p_anova < 0.05) || (d.p_chi2 && *d.p_chi2 < 0.05);
    return (differ ? QStringLiteral("Білети різняться за складністю (")
                   : QStringLiteral("Різниці між білетами не виявлено ("))
        + tests.join(QStringLiteral("; ")) + QStringLiteral(").");
}

// The headline over the questions a teacher should look at.
QString attention_heading(const Analysis& a, qsizetype marked)
{
    // The heading changes only when nothing is flagged for attention and some questions had too
    // few answers. Then it says how many of all questions could not be judged; otherwise it gives
    // the flagged count, even when that count is 0.
    const qsizetype few = too_few(a).size();
    if (marked == 0 && few > 0)
        return QStringLiteral("Замало відповідей для %1 з %2 %3 — додайте результати інших груп")
            .arg(few)
            .arg(a.questions.size())
            .arg(questions_word(a.questions.size()));
    return QStringLiteral("Питання, що потребують уваги (%1)").arg(marked);
}

QJsonValue json_number(const std::optional<double>& d)
{
    // Absent figures become JSON null, not 0, so a reader can tell "not computed" from a real
    // zero.
    return d ? QJsonValue(*d) : QJsonValue(QJsonValue::Null);
}

QJsonValue json_interval(const std::optional<Interval>& i)
{
    return i ? QJsonValue(QJsonArray{i->first, i->second}) : QJsonValue(QJsonValue::Null);
}

QJsonObject json_summary(const Summary& s)
{
    // The exam and each ticket get the same keys from here, and the ticket code then adds its own
    // fields to the returned object.
    QJsonArray h, from;
    for (qint64 c : s.histogram)
        h.append(c);
    for (double f : s.histogram_from)
        from.append(f);
    return {{QStringLiteral("attempts"), s.attempts},
            {QStringLiteral("mean"), s.mean},
            {QStringLiteral("sd"), s.sd},
            {QStringLiteral("median"), s.median},
            {QStringLiteral("pass_rate"), s.pass_rate},
            {QStringLiteral("histogram"), h},
            {QStringLiteral("histogram_from"), from},
            {QStringLiteral("histogram_length"), s.histogram_length}};
}

void json_flags(QJsonObject& o, const QList<Flag>& flags)
{
    // Codes and texts go into two parallel arrays, so flags[i] and flag_texts[i] describe the same
    // flag.
    QJsonArray codes, texts;
    for (const Flag& f : flags) {
        codes.append(f.code);
        texts.append(f.text);
    }
    o.insert(QStringLiteral("flags"), codes);
    o.insert(QStringLiteral("flag_texts"), texts);
}

// ---- The page ----

QString esc(const QString& s)
{
    // Every string that comes from the results files or from the sentences passes through here
    // before it reaches the page.
    return s.toHtmlEscaped();
}

// Bars with their counts above and what they stand for below; drawn in grey
// so a black and white printer keeps them. One bar per score reads its
// number of right answers under it.
QString histogram_svg(const Summary& s, int width, int height, bool labels)
{
    // The histogram must have at least one bar: max_element is dereferenced and the width is
    // divided by the count of bars. most is raised to 1, so an all-zero histogram draws flat bars
    // instead of dividing by zero.
    const auto bars = static_cast<int>(s.histogram.size());
    const qint64 most = std::max<qint64>(1, *std::max_element(s.histogram.begin(), s.histogram.end()));
    // The labelled chart reserves 18 px above the bars for the counts and 22 px below for the bar
    // labels. A per-score chart reserves 36 px so the caption line fits under the numbers. The
    // thumbnail keeps 4 px all round.
    const int top = labels ? 18 : 4, bottom = labels ? (s.histogram_length ? 36 : 22) : 4, left = 4;
    // For example, width 520 with 4 px margins gives 512 / 10 = 51.2 px per bin. Each rect is 2 px
    // narrower and shifted by 1 px, leaving a gap between bars.
    const double bar = static_cast<double>(width - 2 * left) / bars;
    const double room = height - top - bottom;
    QString svg = QStringLiteral("<svg width='%1' height='%2' viewBox='0 0 %1 %2' role='img'>").arg(width).arg(height);
    svg += QStringLiteral("<line x1='%1' y1='%2' x2='%3' y2='%2' stroke='#333' stroke-width='1'/>")
               .arg(left)
               .arg(top + room)
               .arg(width - left);
    for (int i = 0; i < bars; ++i) {
        const qint64 c = s.histogram[i];
        // Heights are scaled to the tallest bar, which fills the room. At 520×200 with labels the
        // room is 160 px, so a count of 5 against a maximum of 10 draws 80 px.
        const double h = room * static_cast<double>(c) / static_cast<double>(most);
        const double x = left + i * bar + 1;
        svg += QStringLiteral("<rect x='%1' y='%2' width='%3' height='%4' fill='#7a8fa6' stroke='#333' "
                              "stroke-width='0.5'/>")
                   .arg(x, 0, 'f', 1)
                   .arg(top + room - h, 0, 'f', 1)
                   .arg(bar - 2, 0, 'f', 1)
                   .arg(h, 0, 'f', 1);
        if (!labels)
            continue;
        svg += QStringLiteral("<text x='%1' y='%2' text-anchor='middle' font-size='12'>%3</text>")
                   .arg(x + (bar - 2) / 2, 0, 'f', 1)
                   .arg(top + room - h - 4, 0, 'f', 1)
                   .arg(c);
        // A per-score bar is labelled with its index, the number of right answers. A percent bin
        // is labelled by its range, and the last bin reads "90–100" because 100 % falls in it.
        const QString under = s.histogram_length
            ? QString::number(i)
            : QStringLiteral("%1–%2").arg(i * 10).arg(i == bars - 1 ? 100 : i * 10 + 9);
        svg += QStringLiteral("<text x='%1' y='%2' text-anchor='middle' font-size='11'>%3</text>")
                   .arg(x + (bar - 2) / 2, 0, 'f', 1)
                   .arg(top + room + 15, 0, 'f', 1)
                   .arg(under);
    }
    // Only per-score charts get the caption naming the tickets' length, since their labels are
    // counts of right answers rather than percents.
    if (labels && s.histogram_length)
        svg += QStringLiteral("<text x='%1' y='%2' text-anchor='middle' font-size='11'>вірних відповідей з %3</text>")
                   .arg(width / 2)
                   .arg(height - 4)
                   .arg(s.histogram_length);
    return svg + QStringLiteral("</svg>");
}

// Fixed styles for the page. The print rules drop the attention shading and keep table rows,
// figure boxes, charts and question sections from splitting across pages.
const char* page_style = R"(<style>
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 11pt; color: #111; margin: 1.5em; max-width: 60em; }
h1 { font-size: 1.6em; margin: 0 0 .2em 0; }
h2 { font-size: 1.25em; margin: 1.4em 0 .4em 0; border-bottom: 1px solid #999; }
h3 { font-size: 1.05em; margin: 0 0 .3em 0; }
p.question-text { white-space: pre-wrap; margin: 0 0 .4em 0; padding-left: .6em; border-left: 3px solid #bbb; }
p.meta { color: #444; margin: 0 0 .3em 0; }
.figures { display: flex; flex-wrap: wrap; gap: .5em; margin: .5em 0 1em 0; }
.figure { border: 1px solid #999; padding: .3em .7em; min-width: 7em; }
.figure b { display: block; font-size: 1.5em; }
table { border-collapse: collapse; margin: .3em 0 .8em 0; }
table.full { width: 100%; }
td.name { white-space: nowrap; }
th, td { border: 1px solid #aaa; padding: .15em .5em; text-align: right; vertical-align: top; }
th { background: #eee; }
td.text, th.text { text-align: left; }
tr.key td { font-weight: bold; }
.attention td { background: #fff4e0; }
ul.flags { margin: .2em 0 .5em 0; padding-left: 1.3em; }
ul.flags li { margin: .1em 0; }
section.question { border-top: 1px solid #ccc; padding-top: .5em; margin-top: .6em; break-inside: avoid; page-break-inside: avoid; }
.quiet { color: #555; }
.version { color: #555; font-weight: normal; }
dl dt { font-weight: bold; margin-top: .4em; }
dl dd { margin-left: 1.2em; }
@page { size: A4; margin: 14mm; }
@media print {
  body { margin: 0; font-size: 10pt; max-width: none; }
  .attention td { background: none; }
  tr, .figure, svg { break-inside: avoid; page-break-inside: avoid; }
  h2 { break-after: avoid; page-break-after: avoid; }
}
</style>)";

QString flag_list(const QList<Flag>& flags)
{
    // Only the flags' sentences are shown, escaped; their codes do not appear on the page.
    QString out = QStringLiteral("<ul class='flags'>");
    for (const Flag& f : flags)
        out += QStringLiteral("<li>") + esc(f.text) + QStringLiteral("</li>");
    return out + QStringLiteral("</ul>");
}

// "8 (80 %)": the count behind every share.
QString counted(qint64 count, const std::optional<double>& share)
{
    // When the share is absent, a dash stands for the whole cell, even though a count exists. For
    // example, count 8 with share 0.8 gives "8 (80 %)".
    return share ? QStringLiteral("%1 (%2)").arg(count).arg(percent_of(*share)) : QStringLiteral("—");
}

QString question_section(const Analysis& a, const QuestionStats& q)
{
    // The section's id comes from anchor_of, so links from the attention table reach the right
    // version of a renumbered question.
    const QString version = version_label(a, q);
    QString out = QStringLiteral("<section class='question' id='%1'>\n<h3>№ %2 — %3%4</h3>\n")
                      .arg(anchor_of(a, q))
                      .arg(q.uid)
                      .arg(esc(name_of(q)),
                           version.isEmpty() ? QString()
                                             : QStringLiteral(" <span class='version'>(%1)</span>").arg(esc(version)));
    // The teacher's words as text: escaped, line breaks kept by the style.
    if (q.text && !q.text->isEmpty())
        out += QStringLiteral("<p class='question-text'>%1</p>\n").arg(esc(*q.text));
    // After %1 is filled, one multi-argument arg fills %2 to %7 in a single pass. Text from the
    // results, such as the key, is therefore never scanned again for % markers.
    out += QStringLiteral("<p>Бачили: %1 · легкість %2 · розрізнення %3 · верхні − нижні %4 (у верхніх групах %5, "
                          "у нижніх %6) · вірна відповідь: %7</p>\n")
               .arg(q.seen)
               .arg(optional_fixed(q.facility, 2), optional_fixed(q.discrimination, 2),
                    optional_fixed(q.upper_lower, 2), QString::number(q.n_top), QString::number(q.n_bottom),
                    q.bingo.isEmpty() ? QStringLiteral("не задано") : esc(q.bingo));
    if (!q.flags.isEmpty())
        out += flag_list(q.flags) + u'\n';
    // The column headers carry the sizes of the upper and lower groups, so the shares below can be
    // read against them.
    out += QStringLiteral("<table class='full'><tr><th class='text'>Варіант</th><th>Обрали</th><th>Частка</th>"
                          "<th>Верхні групи (%1)</th><th>Нижні групи (%2)</th><th>Їхній середній відсоток</th>"
                          "<th>Точково-бісеріальна</th></tr>\n")
               .arg(q.n_top)
               .arg(q.n_bottom);
    for (const Distractor& d : q.distractors) {
        // A row without a variant is the "no answer" row. The key is marked as correct; a variant
        // the question does not list is marked as off the list.
        QString label = d.variant ? esc(*d.variant) : QStringLiteral("без відповіді");
        if (d.key)
            label += QStringLiteral(" ✔ вірна");
        else if (!d.listed)
            label += QStringLiteral(" (не з переліку)");
        // All eight cells are filled by one arg call, so a variant text holding "%3" or similar is
        // inserted literally.
        out += QStringLiteral("<tr%1><td class='text'>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td><td>%7</td>"
                              "<td>%8</td></tr>\n")
                   .arg(d.key ? QStringLiteral(" class='key'") : QString(), label, QString::number(d.count),
                        percent_of(d.share), counted(d.count_top, d.share_top), counted(d.count_bottom, d.share_bottom),
                        optional_fixed(d.mean_percent, 1), optional_fixed(d.point_biserial, 2));
    }
    return out + QStringLiteral("</table>\n</section>\n");
}

QString files_html(const Analysis& a)
{
    // One file gets a single sentence. Several files get a table with a row for each file,
    // including its groups.
    if (a.files.size() == 1) {
        const ResultsFileInfo& f = a.files.front();
        return QStringLiteral("<p class='meta'>Файл результатів %1, іспит почато %2, %3 %4 у файлі.</p>\n")
            .arg(esc(file_name(f.path)), esc(when(f.started)))
            .arg(f.attempts)
            .arg(attempts_word(f.attempts));
    }
    QString out = QStringLiteral("<table><tr><th class='text'>Файл результатів</th><th class='text'>Почато</th>"
                                 "<th class='text'>Групи</th><th>Спроб у файлі</th></tr>\n");
    for (const ResultsFileInfo& f : a.files)
        out += QStringLiteral(
                   "<tr><td class='text'>%1</td><td class='text'>%2</td><td class='text'>%3</td><td>%4</td></tr>\n")
                   .arg(esc(file_name(f.path)), esc(when(f.started)), esc(f.groups.join(QStringLiteral(", "))))
                   .arg(f.attempts);
    return out + QStringLiteral("</table>\n");
}

}  // namespace

// Only a question whose single flag is too_few is listed. A question with any other flag goes to
// needing_attention instead.
QList<const QuestionStats*> too_few(const Analysis& a)
{
    QList<const QuestionStats*> out;
    for (const QuestionStats& q : a.questions)
        if (q.flags.size() == 1 && q.flags.front().code == QLatin1String("too_few"))
            out << &q;
    return out;
}

QList<const QuestionStats*> needing_attention(const Analysis& a)
{
    // The table's order, without too_few: that one is listed apart.
    static const QStringList order = [] {
        QStringList codes;
        for (const FlagRule& r : flag_rules)
            if (qstrcmp(r.code, "too_few") != 0)
                codes << QString::fromLatin1(r.code);
        return codes;
    }();
    QList<std::pair<qsizetype, const QuestionStats*>> ranked;
    for (const QuestionStats& q : a.questions) {
        // A question's rank is the lowest index among its flags; the codes run wrong_key 0,
        // inverted 1, not_discriminating 2, too_hard 3, too_easy 4, unused_distractor 5. Flags
        // {too_easy, unused_distractor} therefore rank 4. Codes missing from the table, and a
        // question whose only flag is too_few, leave the rank at order.size(), so the question is
        // skipped.
        qsizetype rank = order.size();
        for (const Flag& f : q.flags)
            if (const qsizetype i = order.indexOf(f.code); i >= 0)
                rank = std::min(rank, i);
        if (rank < order.size())
            ranked.append({rank, &q});
    }
    // Stable: the questions come in number order already.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    QList<const QuestionStats*> out;
    for (const auto& r : ranked)
        out << r.second;
    return out;
}

// Writes, in order: the file names (only when there are several), the exam line, the exam's
// figures, the set-apart attempts, reliability, a line for each ticket, the ticket test, the
// ticket flags, then the flagged questions and the too-few list.
QString report_text(const Analysis& a)
{
    QString out;
    if (a.files.size() > 1) {
        QStringList names;
        for (const ResultsFileInfo& f : a.files)
            names << file_name(f.path);
        out += QStringLiteral("Файли результатів: %1.\n").arg(names.join(QStringLiteral(", ")));
    }
    out += exam_line(a) + QStringLiteral(".\n");
    out += QStringLiteral("Іспит: ") + summary_line(a.exam) + QStringLiteral(".\n");
    if (const QString apart = apart_line(a); !apart.isEmpty())
        out += apart + u'\n';
    out += reliability_line(a) + u'\n';
    for (const TicketStats& t : a.tickets) {
        out += QStringLiteral("Білет %1: ").arg(t.ticket) + summary_line(t.summary, t.ci);
        // KR-20 and its interval appear only for tickets where KR-20 was computed.
        if (t.kr20)
            out += QStringLiteral(", KR-20 ") + fixed(*t.kr20, 2) + QStringLiteral(" (") + interval_text(t.kr20_ci, 2)
                + u')';
        out += QStringLiteral(".\n");
    }
    if (const QString differ = tickets_differ_line(a); !differ.isEmpty())
        out += differ + u'\n';
    for (const TicketStats& t : a.tickets)
        for (const Flag& f : t.flags)
            out += f.text + QStringLiteral(".\n");
    const auto marked = needing_attention(a);
    const auto few = too_few(a);
    // With nothing flagged only because nothing could be judged, "0" would mislead.
    if (marked.isEmpty() && !few.isEmpty())
        out += QStringLiteral("\nПитань: %1.\n").arg(a.questions.size());
    else
        out += QStringLiteral("\nПитань: %1. Потребують уваги: %2.\n").arg(a.questions.size()).arg(marked.size());
    for (const QuestionStats* q : marked) {
        const QString version = version_label(a, *q);
        // The version label is appended after the name, and facility and discrimination follow in
        // brackets, with a dash when a figure is absent.
        out += QStringLiteral("\n№ %1 — %2%5 (легкість %3, розрізнення %4)\n")
                   .arg(q->uid)
                   .arg(name_of(*q), optional_fixed(q->facility, 2), optional_fixed(q->discrimination, 2),
                        version.isEmpty() ? QString() : QStringLiteral(", ") + version);
        for (const Flag& f : q->flags)
            out += QStringLiteral("  ") + f.text + u'\n';
    }
    if (!few.isEmpty()) {
        QStringList numbers;
        for (const QuestionStats* q : few)
            numbers << QString::number(q->uid);
        // The inner sentence is built first and then substituted whole for %1. The remaining %2
        // and %3 get the bound and the numbers. For example, 3 of 40 questions with bound 10 ends
        // in "(менше 10 спроб): 4, 17, 22."
        out += QStringLiteral("\n%1 (менше %2 спроб): %3.\n")
                   .arg(QStringLiteral("Замало відповідей для %1 з %2 %3 — додайте результати інших груп")
                            .arg(few.size())
                            .arg(a.questions.size())
                            .arg(questions_word(a.questions.size())))
                   .arg(too_few_bound())
                   .arg(numbers.join(QStringLiteral(", ")));
    }
    return out;
}

QByteArray report_json(const Analysis& a)
{
    // The exam object carries its summary plus the set-apart counts, the reliability with a fixed
    // method label, both standard errors and the ticket test. The files list is nested inside it
    // as well.
    QJsonObject exam = json_summary(a.exam);
    exam.insert(QStringLiteral("without_questions"), a.without_questions);
    exam.insert(QStringLiteral("blank_attempts"), a.blank_attempts);
    exam.insert(QStringLiteral("unfinished_attempts"), a.unfinished_attempts);
    exam.insert(QStringLiteral("voided_attempts"), a.voided_attempts);
    exam.insert(QStringLiteral("reliability"), json_number(a.reliability));
    exam.insert(QStringLiteral("reliability_method"), QStringLiteral("kr20_weighted_by_attempts"));
    exam.insert(QStringLiteral("sem_percent"), json_number(a.sem_percent));
    exam.insert(QStringLiteral("sem_questions"), json_number(a.sem_questions));
    const TicketsDiffer& d = a.tickets_differ;
    exam.insert(QStringLiteral("tickets_differ"),
                QJsonObject{{QStringLiteral("f"), json_number(d.f)},
                            {QStringLiteral("p_anova"), json_number(d.p_anova)},
                            {QStringLiteral("chi2"), json_number(d.chi2)},
                            {QStringLiteral("p_chi2"), json_number(d.p_chi2)}});
    QJsonArray files;
    for (const ResultsFileInfo& f : a.files)
        files.append(QJsonObject{{QStringLiteral("path"), f.path},
                                 {QStringLiteral("discipline"), f.discipline},
                                 {QStringLiteral("started"), f.started},
                                 {QStringLiteral("attempts"), f.attempts},
                                 {QStringLiteral("groups"), QJsonArray::fromStringList(f.groups)}});
    exam.insert(QStringLiteral("files"), files);
    QJsonArray tickets;
    // Each ticket's object starts from its summary's keys, then adds the ticket's own figures and
    // its flags.
    for (const TicketStats& t : a.tickets) {
        QJsonObject o = json_summary(t.summary);
        o.insert(QStringLiteral("ticket"), t.ticket);
        o.insert(QStringLiteral("questions"), t.questions);
        o.insert(QStringLiteral("kr20"), json_number(t.kr20));
        o.insert(QStringLiteral("kr20_ci"), json_interval(t.kr20_ci));
        o.insert(QStringLiteral("ci"), json_interval(t.ci));
        o.insert(QStringLiteral("rest_mean"), t.rest_mean);
        json_flags(o, t.flags);
        tickets.append(o);
    }
    QJsonArray questions;
    for (const QuestionStats& q : a.questions) {
        QJsonArray distractors, files_of;
        for (int f : q.files)
            files_of.append(f);
        // The "no answer" row has a null variant. Shares that could not be computed for a group
        // are null, not 0.
        for (const Distractor& x : q.distractors)
            distractors.append(QJsonObject{
                {QStringLiteral("variant"), x.variant ? QJsonValue(*x.variant) : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("listed"), x.listed},
                {QStringLiteral("key"), x.key},
                {QStringLiteral("count"), x.count},
                {QStringLiteral("share"), x.share},
                {QStringLiteral("count_top"), x.count_top},
                {QStringLiteral("count_bottom"), x.count_bottom},
                {QStringLiteral("share_top"), json_number(x.share_top)},
                {QStringLiteral("share_bottom"), json_number(x.share_bottom)},
                {QStringLiteral("mean_percent"), json_number(x.mean_percent)},
                {QStringLiteral("point_biserial"), json_number(x.point_biserial)},
            });
        // A question without a key gets a null "bingo" rather than an empty string, and a question
        // without stored text gets a null "text".
        QJsonObject o{
            {QStringLiteral("uid"), q.uid},
            {QStringLiteral("desc"), q.desc},
            {QStringLiteral("text"), q.text ? QJsonValue(*q.text) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("bingo"), q.bingo.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(q.bingo)},
            {QStringLiteral("files"), files_of},
            {QStringLiteral("seen"), q.seen},
            {QStringLiteral("facility"), json_number(q.facility)},
            {QStringLiteral("discrimination"), json_number(q.discrimination)},
            {QStringLiteral("n_top"), q.n_top},
            {QStringLiteral("n_bottom"), q.n_bottom},
            {QStringLiteral("upper_lower"), json_number(q.upper_lower)},
            {QStringLiteral("distractors"), distractors},
        };
        json_flags(o, q.flags);
        questions.append(o);
    }
    const QJsonObject root{
        {QStringLiteral("exam"), exam}, {QStringLiteral("tickets"), tickets}, {QStringLiteral("questions"), questions}};
    // Only the top-level keys exam, tickets and questions are written, indented for reading.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QString report_html(const Analysis& a)
{
    QStringList names;
    for (const ResultsFileInfo& f : a.files)
        names << file_name(f.path);
    // The title lists every file name, escaped like any other text from the results.
    QString out = QStringLiteral("<!DOCTYPE html>\n<html lang='uk'>\n<head>\n<meta charset='utf-8'>\n"
                                 "<title>Аналіз результатів іспиту — %1</title>\n")
                      .arg(esc(names.join(QStringLiteral(", "))));
    out += QString::fromUtf8(page_style) + QStringLiteral("\n</head>\n<body>\n");
    out += QStringLiteral("<h1>Аналіз результатів іспиту</h1>\n<p class='meta'>%1</p>\n").arg(esc(exam_line(a)));
    out += files_html(a);

    const Summary& e = a.exam;
    out += QStringLiteral("<div class='figures'>");
    // The figure boxes take name and value as they are. Every caller passes fixed labels or
    // formatted numbers, so no escaping is applied here.
    const auto figure = [&out](const QString& name, const QString& value) {
        out += QStringLiteral("<div class='figure'>%1<b>%2</b></div>").arg(name, value);
    };
    figure(QStringLiteral("Спроб"), QString::number(e.attempts));
    // With no attempts, the exam's figures show a dash instead of zeros.
    figure(QStringLiteral("Склали"), e.attempts ? percent_of(e.pass_rate) : QStringLiteral("—"));
    figure(QStringLiteral("Середній відсоток"), e.attempts ? fixed(e.mean, 1) : QStringLiteral("—"));
    figure(QStringLiteral("Медіана"), e.attempts ? fixed(e.median, 1) : QStringLiteral("—"));
    figure(QStringLiteral("Стандартне відхилення"), e.attempts ? fixed(e.sd, 1) : QStringLiteral("—"));
    figure(QStringLiteral("Похибка вимірювання"),
           a.sem_percent ? QStringLiteral("± ") + fixed(*a.sem_percent, 1) : QStringLiteral("—"));
    out += QStringLiteral("</div>\n");
    if (const QString apart = apart_line(a); !apart.isEmpty())
        out += QStringLiteral("<p class='quiet'>%1</p>\n").arg(esc(apart));
    out += QStringLiteral("<p>%1</p>\n").arg(esc(reliability_line(a)));

    const auto marked = needing_attention(a);
    out += QStringLiteral("<h2>%1</h2>\n").arg(esc(attention_heading(a, marked.size())));
    const auto few = too_few(a);
    // When nothing is flagged and no question had too few answers, a sentence says no question
    // needs attention. When nothing is flagged but some had too few answers, the heading has
    // already said so and no table is drawn.
    if (marked.isEmpty()) {
        if (few.isEmpty())
            out += QStringLiteral("<p>Жодне питання не потребує уваги.</p>\n");
    } else {
        out += QStringLiteral("<table class='full'><tr><th>№</th><th class='text'>Питання</th><th>Легкість</th>"
                              "<th>Розрізнення</th><th class='text'>Що не так</th></tr>\n");
        // %1 gets the number, then one multi-argument arg fills %2 to %6. flag_list's HTML and the
        // anchor arrive in one pass, so the escaped name cannot inject markers.
        for (const QuestionStats* q : marked)
            out += QStringLiteral("<tr class='attention'><td><a href='#%6'>%1</a></td><td class='text name'>%2</td>"
                                  "<td>%3</td><td>%4</td><td class='text'>%5</td></tr>\n")
                       .arg(q->uid)
                       .arg(esc(name_of(*q)), optional_fixed(q->facility, 2), optional_fixed(q->discrimination, 2),
                            flag_list(q->flags), anchor_of(a, *q));
        out += QStringLiteral("</table>\n");
    }
    if (!few.isEmpty()) {
        QStringList numbers;
        for (const QuestionStats* q : few)
            numbers << QString::number(q->uid);
        // Both templates have %1 for the bound and %2 for the numbers; only the longer one also
        // has %3 to %5, filled afterwards. For example, bound 10 with numbers "4, 17" gives "Менше
        // 10 відповідей … : 4, 17."
        QString lead = marked.isEmpty()
            ? QStringLiteral("Менше %1 відповідей на кожне з цих питань, тому без висновків: %2.")
            : QStringLiteral("Замало відповідей (менше %1) для %3 з %4 %5, тому без висновків: %2. "
                             "Додайте результати інших груп.");
        lead = lead.arg(too_few_bound()).arg(numbers.join(QStringLiteral(", ")));
        if (!marked.isEmpty())
            lead = lead.arg(few.size()).arg(a.questions.size()).arg(questions_word(a.questions.size()));
        out += QStringLiteral("<p class='quiet'>%1</p>\n").arg(esc(lead));
    }

    // The exam histogram gets the full labelled chart, 520×200.
    out += QStringLiteral("<h2>Розподіл відсотків</h2>\n") + histogram_svg(e, 520, 200, true) + u'\n';

    out += QStringLiteral("<h2>Білети</h2>\n");
    // Without tickets there is no table, only a sentence. Otherwise the ticket test comes first,
    // then all tickets' flags pooled into one list, then one row for each ticket.
    if (a.tickets.isEmpty()) {
        out += QStringLiteral("<p>Немає завершених спроб з відповідями.</p>\n");
    } else {
        if (const QString differ = tickets_differ_line(a); !differ.isEmpty())
            out += QStringLiteral("<p>%1</p>\n").arg(esc(differ));
        QList<Flag> ticket_flags;
        for (const TicketStats& t : a.tickets)
            ticket_flags += t.flags;
        if (!ticket_flags.isEmpty())
            out += flag_list(ticket_flags) + u'\n';
        // Each figure with its 95 % interval in small print beside it, so
        // the table fits a laptop's window and a page.
        const auto with_interval = [](const QString& value, const std::optional<Interval>& i, int decimals) {
            return i ? value + QStringLiteral(" <small>(") + interval_text(i, decimals) + QStringLiteral(")</small>")
                     : value;
        };
        out += QStringLiteral("<table class='tickets'><tr><th>Білет</th><th>Спроб</th><th>Середній (95 % інтервал)</th>"
                              "<th>Відхилення</th><th>Медіана</th><th>Склали</th><th>KR-20 (95 % інтервал)</th>"
                              "<th class='text'>Розподіл</th></tr>\n");
        // %1 to %3 are filled one at a time, then one multi-argument arg fills %4 to %9. A flagged
        // ticket's row is shaded, and each row ends with a 90×30 histogram without labels.
        for (const TicketStats& t : a.tickets)
            out += QStringLiteral("<tr%1><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td><td>%7</td><td>%8</td>"
                                  "<td class='text'>%9</td></tr>\n")
                       .arg(t.flags.isEmpty() ? QString() : QStringLiteral(" class='attention'"))
                       .arg(t.ticket)
                       .arg(t.summary.attempts)
                       .arg(with_interval(fixed(t.summary.mean, 1), t.ci, 1), fixed(t.summary.sd, 1),
                            fixed(t.summary.median, 1), percent_of(t.summary.pass_rate),
                            t.kr20 ? with_interval(fixed(*t.kr20, 2), t.kr20_ci, 2) : QStringLiteral("—"),
                            histogram_svg(t.summary, 90, 30, false));
        out += QStringLiteral("</table>\n");
    }

    out += QStringLiteral("<h2>Усі питання</h2>\n");
    for (const QuestionStats& q : a.questions)
        out += question_section(a, q);

    // The definitions take their bounds from flag_rules and the wrong-key constants, so they
    // follow the table. wrong_key_min_top fills %1, and the margin 0.15 becomes 15 for %2.
    // too_easy, too_hard, not_discriminating and inverted fill %3 to %6, written by bound_text as
    // "0,9", "0,2", "0,1" and "0".
    out +=
        QStringLiteral(
            "<h2>Як читати ці числа</h2>\n<dl>\n"
            "<dt>Відсоток спроби</dt><dd>вірні відповіді, поділені на кількість питань білета, × 100; питання без "
            "відповіді — невірне. Враховано лише завершені спроби; спроби без жодної відповіді враховано лише в цифрах "
            "іспиту вгорі, анульовані й незавершені — ніде.</dd>\n"
            "<dt>Легкість</dt><dd>частка тих, хто бачив питання і відповів правильно (від 0 до 1). Понад %3 — надто "
            "легке, менше %4 — надто важке.</dd>\n"
            "<dt>Розрізнення</dt><dd>кореляція відповіді на питання (1 або 0) з відсотком тієї ж спроби за "
            "<em>іншими</em> питаннями білета (скоригований точково-бісеріальний коефіцієнт). Менше %5 — питання "
            "не розрізняє сильніших і слабших, менше %6 — слабші відповідають краще.</dd>\n"
            "<dt>Верхні й нижні групи</dt><dd>у кожному білеті окремо: 27 % спроб цього білета з найкращим і з "
            "найгіршим результатом за <em>іншими</em> питаннями білета; спроби з тим самим результатом, що й остання "
            "в групі, теж входять до групи, а коли така нічия сягає через середину, ці спроби не входять до жодної. "
            "Групи всіх білетів, де було питання, складено разом; у дужках — скільки спроб за кожною часткою.</dd>\n"
            "<dt>Варіанти</dt><dd>для кожного варіанта — скільки обрали, частка серед усіх, хто бачив питання, серед "
            "верхніх і нижніх груп, середній відсоток тих, хто його обрав, за іншими питаннями білета, і "
            "точково-бісеріальна кореляція вибору цього варіанта з рештою білета. «Мабуть, вірну відповідь задано "
            "хибно» — лише тоді, коли інший варіант обрали щонайменше %1 спроби верхніх груп, у верхніх групах його "
            "обирають щонайменше на %2 відсоткових пунктів частіше, ніж вірну відповідь, і його кореляція з рештою "
            "білета додатна й більша, ніж у вірної відповіді.</dd>\n"
            "<dt>KR-20</dt><dd>надійність білета (Кьюдер — Річардсон 20), коли його склали щонайменше 10 спроб; "
            "ближче до 1 — узгодженіші питання. Поруч — 95 % інтервал за Фельдтом. Надійність іспиту — KR-20 білетів, "
            "усереднене з вагою кількості їхніх спроб.</dd>\n"
            "<dt>Похибка вимірювання</dt><dd>стандартна похибка вимірювання, σ·√(1 − KR-20) у кожному білеті, "
            "усереднена за спробами (через дисперсії): результат студента в межах однієї-двох похибок від межі "
            "«склав» — на межі.</dd>\n"
            "<dt>Білети</dt><dd>середній відсоток білета з 95 % інтервалом (t Стьюдента). Чи різняться білети, "
            "перевіряє однофакторний дисперсійний аналіз відсотків і χ² для «склав / не склав»; лише коли білети "
            "різняться (p &lt; 0,05), білет, чий інтервал лежить вище або нижче за середній відсоток решти білетів, "
            "названо легшим або важчим.</dd>\n"
            "<dt>Стандартне відхилення</dt><dd>генеральне: сума квадратів відхилень, поділена на кількість "
            "спроб.</dd>\n"
            "</dl>\n")
            .arg(wrong_key_min_top)
            .arg(std::lround(flag_rule("wrong_key").bound * 100))
            .arg(bound_text(flag_rule("too_easy").bound), bound_text(flag_rule("too_hard").bound),
                 bound_text(flag_rule("not_discriminating").bound), bound_text(flag_rule("inverted").bound));
    return out + QStringLiteral("</body>\n</html>\n");
}

}  // namespace zorvik::analysis
