#include "analysis/logic/item_analysis.h"

#include "core/file_replace.h"

#include <QFile>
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
    QString s = QString::number(d, 'f', decimals);
    // A value that rounds to zero shows no sign ("-0.00" would read as a finding).
    if (s.startsWith(u'-') && QString(s).remove(u'-').remove(u'.').remove(u'0').isEmpty())
        s.remove(0, 1);
    return s.replace(u'.', u',');
}

QString optional_fixed(const std::optional<double>& d, int decimals)
{
    return d ? fixed(*d, decimals) : QStringLiteral("—");
}

QString percent_of(double share) { return fixed(share * 100, 0) + QStringLiteral(" %"); }

QString name_of(const QuestionStats& q)
{
    return q.desc.isEmpty() ? QStringLiteral("питання № %1").arg(q.uid) : q.desc;
}

QString attempts_word(qint64 n)
{
    const qint64 tens = n % 100, ones = n % 10;
    if (tens >= 11 && tens <= 14)
        return QStringLiteral("спроб");
    if (ones == 1)
        return QStringLiteral("спроба");
    if (ones >= 2 && ones <= 4)
        return QStringLiteral("спроби");
    return QStringLiteral("спроб");
}

QString summary_line(const Summary& s)
{
    if (s.attempts == 0)
        return QStringLiteral("0 спроб");
    return QStringLiteral("%1 %2, середній відсоток %3, стандартне відхилення %4, медіана %5, склали %6")
        .arg(s.attempts)
        .arg(attempts_word(s.attempts), fixed(s.mean, 1), fixed(s.sd, 1), fixed(s.median, 1), percent_of(s.pass_rate));
}

QList<const QuestionStats*> too_few(const Analysis& a)
{
    QList<const QuestionStats*> out;
    for (const QuestionStats& q : a.questions)
        if (q.flags.size() == 1 && q.flags.front().code == QLatin1String("too_few"))
            out << &q;
    return out;
}

QJsonValue json_number(const std::optional<double>& d)
{
    return d ? QJsonValue(*d) : QJsonValue(QJsonValue::Null);
}

QJsonArray json_histogram(const Summary& s)
{
    QJsonArray h;
    for (qint64 c : s.histogram)
        h.append(c);
    return h;
}

QJsonObject json_summary(const Summary& s)
{
    return {{QStringLiteral("attempts"), s.attempts},   {QStringLiteral("mean"), s.mean},
            {QStringLiteral("sd"), s.sd},               {QStringLiteral("median"), s.median},
            {QStringLiteral("pass_rate"), s.pass_rate}, {QStringLiteral("histogram"), json_histogram(s)}};
}

// ---- The page ----

QString esc(const QString& s) { return s.toHtmlEscaped(); }

// Bars of the ten percent bins with their counts above and their ranges
// below; drawn in grey so a black and white printer keeps them.
QString histogram_svg(const Summary& s, int width, int height, bool labels)
{
    const qint64 most = std::max<qint64>(1, *std::max_element(s.histogram.begin(), s.histogram.end()));
    const int top = labels ? 18 : 4, bottom = labels ? 22 : 4, left = 4;
    const double bar = static_cast<double>(width - 2 * left) / histogram_bins;
    const double room = height - top - bottom;
    QString svg = QStringLiteral("<svg width='%1' height='%2' viewBox='0 0 %1 %2' "
                                 "role='img'>")
                      .arg(width)
                      .arg(height);
    svg += QStringLiteral("<line x1='%1' y1='%2' x2='%3' y2='%2' stroke='#333' stroke-width='1'/>")
               .arg(left)
               .arg(top + room)
               .arg(width - left);
    for (int i = 0; i < histogram_bins; ++i) {
        const qint64 c = s.histogram[i];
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
        svg += QStringLiteral("<text x='%1' y='%2' text-anchor='middle' font-size='11'>%3–%4</text>")
                   .arg(x + (bar - 2) / 2, 0, 'f', 1)
                   .arg(height - 6)
                   .arg(i * 10)
                   .arg(i == histogram_bins - 1 ? 100 : i * 10 + 9);
    }
    return svg + QStringLiteral("</svg>");
}

const char* page_style = R"(<style>
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 11pt; color: #111; margin: 1.5em; max-width: 60em; }
h1 { font-size: 1.6em; margin: 0 0 .2em 0; }
h2 { font-size: 1.25em; margin: 1.4em 0 .4em 0; border-bottom: 1px solid #999; }
h3 { font-size: 1.05em; margin: 0 0 .3em 0; }
p.meta { color: #444; margin: 0 0 1em 0; }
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

QString flag_list(const QuestionStats& q)
{
    QString out = QStringLiteral("<ul class='flags'>");
    for (const Flag& f : q.flags)
        out += QStringLiteral("<li>") + esc(f.text) + QStringLiteral("</li>");
    return out + QStringLiteral("</ul>");
}

QString question_section(const QuestionStats& q)
{
    QString out = QStringLiteral("<section class='question' id='q%1'>\n<h3>№ %1 — %2</h3>\n").arg(q.uid).arg(esc(name_of(q)));
    out += QStringLiteral("<p>Бачили: %1 · легкість %2 · розрізнення %3 · верхні − нижні %4 · вірна відповідь: %5</p>\n")
               .arg(q.seen)
               .arg(optional_fixed(q.facility, 2), optional_fixed(q.discrimination, 2),
                    optional_fixed(q.upper_lower, 2),
                    q.bingo.isEmpty() ? QStringLiteral("не задано") : esc(q.bingo));
    if (!q.flags.isEmpty())
        out += flag_list(q) + u'\n';
    out += QStringLiteral("<table class='full'><tr><th class='text'>Варіант</th><th>Обрали</th><th>Частка</th>"
                          "<th>Верхня група</th><th>Нижня група</th><th>Їхній середній відсоток</th></tr>\n");
    for (const Distractor& d : q.distractors) {
        QString label = d.variant ? esc(*d.variant) : QStringLiteral("без відповіді");
        if (d.key)
            label += QStringLiteral(" ✔ вірна");
        else if (!d.listed)
            label += QStringLiteral(" (не з переліку)");
        out += QStringLiteral("<tr%1><td class='text'>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td><td>%7</td></tr>\n")
                   .arg(d.key ? QStringLiteral(" class='key'") : QString(), label, QString::number(d.count),
                        percent_of(d.share),
                        d.share_top ? percent_of(*d.share_top) : QStringLiteral("—"),
                        d.share_bottom ? percent_of(*d.share_bottom) : QStringLiteral("—"),
                        optional_fixed(d.mean_percent, 1));
    }
    return out + QStringLiteral("</table>\n</section>\n");
}

}  // namespace

QList<const QuestionStats*> needing_attention(const Analysis& a)
{
    static const QStringList order = {QStringLiteral("wrong_key"),  QStringLiteral("inverted"),
                                      QStringLiteral("not_discriminating"), QStringLiteral("too_hard"),
                                      QStringLiteral("too_easy"),   QStringLiteral("unused_distractor")};
    QList<std::pair<qsizetype, const QuestionStats*>> ranked;
    for (const QuestionStats& q : a.questions) {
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

QString report_text(const Analysis& a)
{
    QString out = QStringLiteral("Іспит: ") + summary_line(a.exam) + QStringLiteral(".\n");
    for (const TicketStats& t : a.tickets) {
        out += QStringLiteral("Білет %1: ").arg(t.ticket) + summary_line(t.summary);
        if (t.kr20)
            out += QStringLiteral(", KR-20 ") + fixed(*t.kr20, 2);
        out += QStringLiteral(".\n");
    }
    const auto marked = needing_attention(a);
    out += QStringLiteral("\nПитань: %1. Потребують уваги: %2.\n").arg(a.questions.size()).arg(marked.size());
    for (const QuestionStats* q : marked) {
        out += QStringLiteral("\n№ %1 — %2 (легкість %3, розрізнення %4)\n")
                   .arg(q->uid)
                   .arg(name_of(*q), optional_fixed(q->facility, 2), optional_fixed(q->discrimination, 2));
        for (const Flag& f : q->flags)
            out += QStringLiteral("  ") + f.text + u'\n';
    }
    const auto few = too_few(a);
    if (!few.isEmpty()) {
        QStringList numbers;
        for (const QuestionStats* q : few)
            numbers << QString::number(q->uid);
        out += QStringLiteral("\nЗамало відповідей (менше %1 спроб): %2.\n")
                   .arg(too_few_below)
                   .arg(numbers.join(QStringLiteral(", ")));
    }
    return out;
}

QByteArray report_json(const Analysis& a)
{
    QJsonObject exam = json_summary(a.exam);
    exam.insert(QStringLiteral("without_questions"), a.without_questions);
    exam.insert(QStringLiteral("group_size"), a.group_size);
    exam.insert(QStringLiteral("upper_from"), a.upper_from);
    exam.insert(QStringLiteral("lower_to"), a.lower_to);
    QJsonArray tickets;
    for (const TicketStats& t : a.tickets) {
        QJsonObject o = json_summary(t.summary);
        o.insert(QStringLiteral("ticket"), t.ticket);
        o.insert(QStringLiteral("questions"), t.questions);
        o.insert(QStringLiteral("kr20"), json_number(t.kr20));
        tickets.append(o);
    }
    QJsonArray questions;
    for (const QuestionStats& q : a.questions) {
        QJsonArray codes, texts, distractors;
        for (const Flag& f : q.flags) {
            codes.append(f.code);
            texts.append(f.text);
        }
        for (const Distractor& d : q.distractors)
            distractors.append(QJsonObject{
                {QStringLiteral("variant"), d.variant ? QJsonValue(*d.variant) : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("listed"), d.listed},
                {QStringLiteral("key"), d.key},
                {QStringLiteral("count"), d.count},
                {QStringLiteral("share"), d.share},
                {QStringLiteral("share_top"), json_number(d.share_top)},
                {QStringLiteral("share_bottom"), json_number(d.share_bottom)},
                {QStringLiteral("mean_percent"), json_number(d.mean_percent)},
            });
        questions.append(QJsonObject{
            {QStringLiteral("uid"), q.uid},
            {QStringLiteral("desc"), q.desc},
            {QStringLiteral("bingo"), q.bingo.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(q.bingo)},
            {QStringLiteral("seen"), q.seen},
            {QStringLiteral("facility"), json_number(q.facility)},
            {QStringLiteral("discrimination"), json_number(q.discrimination)},
            {QStringLiteral("upper_lower"), json_number(q.upper_lower)},
            {QStringLiteral("flags"), codes},
            {QStringLiteral("flag_texts"), texts},
            {QStringLiteral("distractors"), distractors},
        });
    }
    const QJsonObject root{{QStringLiteral("exam"), exam},
                           {QStringLiteral("tickets"), tickets},
                           {QStringLiteral("questions"), questions}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QString report_html(const QString& results_name, const Analysis& a)
{
    QString out = QStringLiteral("<!DOCTYPE html>\n<html lang='uk'>\n<head>\n<meta charset='utf-8'>\n"
                                 "<title>Аналіз результатів іспиту — %1</title>\n")
                      .arg(esc(results_name));
    out += QString::fromUtf8(page_style) + QStringLiteral("\n</head>\n<body>\n");
    out += QStringLiteral("<h1>Аналіз результатів іспиту</h1>\n<p class='meta'>%1</p>\n").arg(esc(results_name));

    const Summary& e = a.exam;
    out += QStringLiteral("<div class='figures'>");
    const auto figure = [&out](const QString& name, const QString& value) {
        out += QStringLiteral("<div class='figure'>%1<b>%2</b></div>").arg(name, value);
    };
    figure(QStringLiteral("Спроб"), QString::number(e.attempts));
    figure(QStringLiteral("Склали"), e.attempts ? percent_of(e.pass_rate) : QStringLiteral("—"));
    figure(QStringLiteral("Середній відсоток"), e.attempts ? fixed(e.mean, 1) : QStringLiteral("—"));
    figure(QStringLiteral("Медіана"), e.attempts ? fixed(e.median, 1) : QStringLiteral("—"));
    figure(QStringLiteral("Стандартне відхилення"), e.attempts ? fixed(e.sd, 1) : QStringLiteral("—"));
    out += QStringLiteral("</div>\n");
    if (a.without_questions > 0)
        out += QStringLiteral("<p class='quiet'>Ще %1 завершених спроб без жодного питання (білет не витягнуто) "
                              "не враховано.</p>\n")
                   .arg(a.without_questions);

    const auto marked = needing_attention(a);
    out += QStringLiteral("<h2>Питання, що потребують уваги (%1)</h2>\n").arg(marked.size());
    if (marked.isEmpty()) {
        out += QStringLiteral("<p>Жодне питання з достатньою кількістю відповідей не потребує уваги.</p>\n");
    } else {
        out += QStringLiteral("<table class='full'><tr><th>№</th><th class='text'>Питання</th><th>Легкість</th>"
                              "<th>Розрізнення</th><th class='text'>Що не так</th></tr>\n");
        for (const QuestionStats* q : marked)
            out += QStringLiteral("<tr class='attention'><td><a href='#q%1'>%1</a></td><td class='text name'>%2</td>"
                                  "<td>%3</td><td>%4</td><td class='text'>%5</td></tr>\n")
                       .arg(q->uid)
                       .arg(esc(name_of(*q)), optional_fixed(q->facility, 2), optional_fixed(q->discrimination, 2),
                            flag_list(*q));
        out += QStringLiteral("</table>\n");
    }
    const auto few = too_few(a);
    if (!few.isEmpty()) {
        QStringList numbers;
        for (const QuestionStats* q : few)
            numbers << QString::number(q->uid);
        out += QStringLiteral("<p class='quiet'>Замало відповідей (менше %1 спроб), тому без висновків: %2.</p>\n")
                   .arg(too_few_below)
                   .arg(numbers.join(QStringLiteral(", ")));
    }

    out += QStringLiteral("<h2>Розподіл відсотків</h2>\n") + histogram_svg(e, 520, 200, true) + u'\n';

    out += QStringLiteral("<h2>Білети</h2>\n");
    if (a.tickets.isEmpty()) {
        out += QStringLiteral("<p>Немає завершених спроб.</p>\n");
    } else {
        out += QStringLiteral("<table><tr><th>Білет</th><th>Спроб</th><th>Середній</th><th>Відхилення</th>"
                              "<th>Медіана</th><th>Склали</th><th>KR-20</th><th class='text'>Розподіл</th></tr>\n");
        for (const TicketStats& t : a.tickets)
            out += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td><td>%7</td>"
                                  "<td class='text'>%8</td></tr>\n")
                       .arg(t.ticket)
                       .arg(t.summary.attempts)
                       .arg(fixed(t.summary.mean, 1), fixed(t.summary.sd, 1), fixed(t.summary.median, 1),
                            percent_of(t.summary.pass_rate), optional_fixed(t.kr20, 2),
                            histogram_svg(t.summary, 120, 30, false));
        out += QStringLiteral("</table>\n");
    }

    out += QStringLiteral("<h2>Усі питання</h2>\n");
    for (const QuestionStats& q : a.questions)
        out += question_section(q);

    out += QStringLiteral(
        "<h2>Як читати ці числа</h2>\n<dl>\n"
        "<dt>Відсоток спроби</dt><dd>вірні відповіді, поділені на кількість питань білета, × 100; питання без "
        "відповіді — невірне. Враховано лише завершені спроби.</dd>\n"
        "<dt>Легкість</dt><dd>частка тих, хто бачив питання і відповів правильно (від 0 до 1). Понад 0,9 — надто "
        "легке, менше 0,2 — надто важке.</dd>\n"
        "<dt>Розрізнення</dt><dd>кореляція відповіді на питання (1 або 0) з відсотком тієї ж спроби за "
        "<em>іншими</em> питаннями білета (скоригований точково-бісеріальний коефіцієнт). Менше 0,1 — питання "
        "не розрізняє сильніших і слабших, менше 0 — слабші відповідають краще.</dd>\n"
        "<dt>Верхні − нижні</dt><dd>частка вірних серед 27 % спроб з найвищими відсотками мінус частка серед 27 % "
        "з найнижчими; спроби з тим самим відсотком, що й остання в групі, теж входять до групи.</dd>\n"
        "<dt>Варіанти</dt><dd>для кожного варіанта — скільки обрали, частка серед усіх, хто бачив питання, серед "
        "верхньої й нижньої груп і середній відсоток тих, хто його обрав. Якщо верхня група частіше обирає "
        "інший варіант, ніж вірний, — мабуть, вірну відповідь задано хибно.</dd>\n"
        "<dt>KR-20</dt><dd>надійність білета (Кьюдер — Річардсон 20), коли його склали щонайменше 10 спроб; "
        "ближче до 1 — узгодженіші питання.</dd>\n"
        "<dt>Стандартне відхилення</dt><dd>генеральне: сума квадратів відхилень, поділена на кількість спроб.</dd>\n"
        "</dl>\n");
    return out + QStringLiteral("</body>\n</html>\n");
}

void write_report_file(const QString& target, const QByteArray& bytes)
{
    require_writable_folder(target);
    const QString fresh = new_file_beside(target);
    try {
        QFile f(fresh);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(bytes) != bytes.size() || !f.flush())
            throw FileError(f.errorString());
        f.close();
        sync_file(fresh);
        move_into_place(fresh, target);
    } catch (...) {
        remove_new_file(fresh);
        throw;
    }
}

}  // namespace zorvik::analysis
