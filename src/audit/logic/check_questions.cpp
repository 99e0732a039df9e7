/*
 * Checks each discipline-1 question as the trial and examination would show and grade it, and
 * notes questions stored under other disciplines. check_questions walks the question numbers and
 * runs check_question on each; that reads the question's text, picture, variants and stored answer
 * from the snapshot and hands the variants to check_numbering and the answer to check_bingo.
 * Findings go out through blocking, warning and note. Checks tied to a table run only when the
 * snapshot has that table.
 */
#include "audit/logic/checker.h"

#include "audit/logic/audit_words.h"
#include "core/markup_check.h"
#include "core/file_replace.h"
#include "core/text_rules.h"
#include "store/bank.h"
#include "store/schema.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <map>
#include <vector>

namespace zorvik::audit {

void Checker::check_questions()
{
    // Only when the numbers table exists: its absence is reported by check_tables, and an empty
    // list then would add nothing.
    if (s_.has("questions_numbers") && questions_.isEmpty())
        blocking(QStringLiteral("у банку немає жодного питання дисципліни 1, з якою працюють редактор і тест. "
                                "Створіть питання %1.")
                     .arg(menu_new_question));
    for (qint64 n : questions_)
        check_question(n);
}

void Checker::check_question(qint64 n)
{
    const QString q = QStringLiteral("питання № %1: ").arg(n);
    // QHash::value returns a default-constructed value for an absent key, so a question without
    // text gets an empty optional.
    const std::optional<QString> text = s_.texts.value(n);
    const PictureRow pic = s_.pictures.value(n);
    const QList<Variant> variants = s_.variants.value(n);

    // Both tables are needed to judge what the student sees; a text that strips to nothing and a
    // picture whose check found a problem both count as not showing.
    if (s_.has("main_question") && s_.has("main_picture")) {
        const bool text_shows = text && !strip(*text).isEmpty();
        const bool pic_shows = pic.present && !pic.check.problem;
        if (!text_shows && !pic_shows) {
            QString what;
            // The wording names each side: no stored text versus a blank one, and no picture
            // versus one that cannot show.
            if (!text && !pic.present)
                what = QStringLiteral("немає ні тексту питання, ні малюнка");
            else
                what = (text ? QStringLiteral("текст питання порожній") : QStringLiteral("немає тексту питання"))
                    + (pic.present ? QStringLiteral(", а малюнок не показується")
                                   : QStringLiteral(", а малюнка немає"));
            blocking(q + what
                     + QStringLiteral(", тож студент побачить лише варіанти відповіді. Задайте текст %1 "
                                      "або малюнок %2.")
                           .arg(menu_text, menu_pic));
        }
    }
    if (s_.has("main_variants")) {
        if (variants.isEmpty())
            blocking(q
                     + QStringLiteral("немає жодного варіанта відповіді, тож студентові нема з чого обрати. "
                                      "Додайте варіанти %1.")
                           .arg(menu_variants));
        else
            check_numbering(q, variants, s_.bingos.value(n));
    }
    // A count of -1 is passed when the variants table is missing, so check_bingo then only tests
    // that an answer is set, not its range.
    if (s_.has("main_bingo"))
        check_bingo(q, s_.bingos.value(n), s_.has("main_variants") ? variants.size() : -1);
    if (text)
        if (const QStringList urls = urls_in(*text); !urls.isEmpty())
            warning(q + link_text(QStringLiteral("текст питання"), urls));
    if (text)
        if (const auto piece = swallowed_markup(*text))
            warning(q + swallowed_text(QStringLiteral("текст питання"), *piece, menu_text));
    // i + 1 turns the index into the 1-based place used in every message.
    for (int i = 0; i < variants.size(); ++i)
        if (variants[i].text)
            if (const auto piece = swallowed_markup(*variants[i].text))
                warning(q + swallowed_text(QStringLiteral("варіант на місці %1").arg(i + 1), *piece, menu_variants));
    QList<int> empty;
    for (int i = 0; i < variants.size(); ++i) {
        // An empty variant gets no address check; all empty places are gathered into one warning,
        // worded for one place or for several.
        if (!variants[i].text || strip(*variants[i].text).isEmpty())
            empty.append(i + 1);
        else if (const QStringList urls = urls_in(*variants[i].text); !urls.isEmpty())
            warning(q + link_text(QStringLiteral("варіант на місці %1").arg(i + 1), urls));
    }
    if (!empty.isEmpty()) {
        QStringList places;
        for (int p : empty)
            places << QString::number(p);
        warning(q
                + (empty.size() == 1
                       ? QStringLiteral("порожній варіант на місці %1, тож у списку відповідей тесту студент "
                                        "побачить лише його номер. Задайте йому текст або видаліть його %2.")
                       : QStringLiteral("порожній варіант на місцях %1, тож у списку відповідей тесту студент "
                                        "побачить лише їхні номери. Задайте їм текст або видаліть їх %2."))
                      .arg(places.join(QStringLiteral(", ")), menu_variants));
    }
    // A picture that cannot show gets a warning; a good one over large_picture_bytes gets a note
    // in megabytes with one decimal and a comma, so 3 670 016 bytes shows as 3,5.
    if (pic.present) {
        if (pic.check.problem)
            warning(q
                    + QStringLiteral("малюнок не вдасться показати: %1. Завантажте малюнок заново %2.")
                          .arg(*pic.check.problem, menu_pic));
        else if (pic.check.bytes > large_picture_bytes)
            note(q
                 + QStringLiteral("малюнок займає %1 МБ, а його несуть робоча БД і кожна сторінка з цим "
                                  "питанням. Зменшіть малюнок, якщо якість дозволяє.")
                       .arg(QString::number(double(pic.check.bytes) / (1024.0 * 1024.0), 'f', 1).replace(u'.', u',')));
    }
}

QString Checker::swallowed_text(const QString& where, const QString& piece, const QString& menu)
{
    return QStringLiteral("%1 містить «%2», що сторінка читає як розмітку HTML, тож частини тексту студент не "
                          "побачить. Напишіть &lt; замість < або закрийте тег %3.")
        .arg(where, piece, menu);
}

QString Checker::link_text(const QString& where, const QStringList& urls)
{
    QString extra;
    // Only the first address is quoted; three addresses add "(і ще 2)".
    if (urls.size() > 1)
        extra = QStringLiteral(" (і ще %1)").arg(urls.size() - 1);
    return QStringLiteral(
               "%1 посилається на %2%3, а програма іспиту може не дістатися до нього (інший "
               "комп'ютер, немає мережі). Вбудуйте потрібне в саме питання (малюнок — через «Керування питанням» → "
               "«Задати малюнок») замість посилання.")
        .arg(where, url_shown(urls.first()), extra);
}

void Checker::check_numbering(const QString& q, const QList<Variant>& variants, const SqlValue& bingo)
{
    QList<int> unnumbered;
    std::vector<bool> is_unnumbered(variants.size(), false);
    for (int i = 0; i < variants.size(); ++i) {
        const SqlValue& v = variants[i].number;
        // A variant counts as unnumbered when its number is NULL or a text that strips to nothing;
        // zero or any other value is a number.
        if (v.is_null() || (v.is_text() && strip(v.as_text()).isEmpty())) {
            unnumbered.append(i + 1);
            is_unnumbered[i] = true;
        }
    }
    if (unnumbered.size() == variants.size()) {
        warning(q
                + QStringLiteral("жоден варіант не має номера, тож у списку відповідей тесту всі пункти "
                                 "виглядають однаково («варіант № »). Пронумеруйте варіанти за порядком: %1 %2.")
                      .arg(expected_numbering(variants.size()), menu_variants));
        // With no numbers at all, the partial, duplicate and order checks would only repeat this
        // finding.
        return;
    }
    if (!unnumbered.isEmpty()) {
        QStringList places;
        for (int p : unnumbered)
            places << QString::number(p);
        warning(q
                + (unnumbered.size() == 1
                       ? QStringLiteral("варіант на місці %1 не має номера, хоча інші мають, тож у списку "
                                        "відповідей тесту він стоїть як «варіант № ». Задайте йому номер %2.")
                       : QStringLiteral("варіанти на місцях %1 не мають номера, хоча інші мають, тож у списку "
                                        "відповідей тесту вони стоять як «варіант № ». Задайте їм номери %2."))
                      .arg(places.join(QStringLiteral(", ")), menu_variants));
    }
    // Places by number in one pass: a question may have a great many variants.
    QHash<QString, QStringList> places_of;
    // Keyed by storage class and value, so integer 2 and text 2 are different numbers; each places
    // list keeps the variants' order.
    for (int i = 0; i < variants.size(); ++i)
        if (!is_unnumbered[i])
            places_of[value_key(variants[i].number)] << QString::number(i + 1);
    QList<SqlValue> repeated;
    QSet<QString> told;
    for (int i = 0; i < variants.size(); ++i) {
        const SqlValue& v = variants[i].number;
        if (is_unnumbered[i])
            continue;
        const QString key = value_key(v);
        const QStringList& places = places_of[key];
        // Each repeated number is reported once, in the order the numbers first appear, with all
        // its places.
        if (places.size() < 2 || told.contains(key))
            continue;
        told.insert(key);
        repeated.append(v);
        warning(q
                + QStringLiteral("номер %1 мають кілька варіантів (на місцях %2), тож студент не розрізнить їх "
                                 "за номером. Дайте варіантам різні номери %3.")
                      .arg(page_text(v), places.join(QStringLiteral(", ")), menu_variants));
    }
    // The order check runs only when every variant has a distinct number, since the earlier
    // warnings already ask for new numbers.
    if (!unnumbered.isEmpty() || !repeated.isEmpty())
        return;
    bool in_order = true;
    QStringList numbers;
    for (int i = 0; i < variants.size(); ++i) {
        numbers << page_text(variants[i].number);
        // In order means each number is the integer equal to its 1-based place; numbers 2, 1, 3
        // are not in order.
        if (!is_code(variants[i].number, i + 1))
            in_order = false;
    }
    if (in_order)
        return;
    // What the stored answer picks when judged by place, when that is
    // not the variant bearing its number.
    QString consequence;
    // An answer within 1..count picks a place; when that place holds another number it is spelled
    // out. With numbers 2, 1, 3 and answer 1, the message says answer 1 means the variant numbered
    // 2. Other answers are left to check_bingo.
    if (bingo.is_integer() && bingo.as_integer() >= 1 && bingo.as_integer() <= variants.size()) {
        const qint64 k = bingo.as_integer();
        if (!is_code(variants[k - 1].number, k))
            consequence = QStringLiteral(", тож вірна відповідь %1 означає варіант з номером %2")
                              .arg(k)
                              .arg(page_text(variants[k - 1].number));
    }
    warning(q
            + QStringLiteral("варіанти пронумеровано %1, а не %2 за порядком, а тест зараховує відповідь за "
                             "місцем варіанта, не за номером%3. Перенумеруйте варіанти за порядком %4 і "
                             "перевірте вірну відповідь.")
                  .arg(numbers.join(QStringLiteral(", ")), expected_numbering(variants.size()), consequence,
                       menu_variants));
}

void Checker::check_bingo(const QString& q, const SqlValue& bingo, qsizetype count)
{
    // A NULL answer is blocking whether or not the variant count is known.
    if (bingo.is_null()) {
        blocking(q
                 + QStringLiteral("не задана вірна відповідь, тож жодна відповідь не буде зарахована. Задайте "
                                  "її %1.")
                       .arg(menu_bingo));
        return;
    }
    // A count of -1 or 0 leaves no range to test the answer against.
    if (count <= 0)
        return;
    const QString fix = (count == 1 ? QStringLiteral("Задайте вірну відповідь 1 %1.")
                                    : QStringLiteral("Задайте вірну відповідь від 1 до %2 %1."))
                            .arg(menu_bingo)
                            .arg(count);
    // A real or a text answer is not of the integer storage class and is blocking here.
    if (!bingo.is_integer()) {
        blocking(q
                 + QStringLiteral("вірна відповідь %1 не є цілим числом, тож жодна відповідь не буде "
                                  "зарахована. ")
                       .arg(quoted(page_text(bingo)))
                 + fix);
        return;
    }
    const qint64 k = bingo.as_integer();
    // Answer 5 with 3 variants is blocking, with the noun chosen by count; below 1, answers 0 and
    // -1 get their own explanation and anything lower the generic one.
    if (k > count) {
        blocking(q
                 + QStringLiteral("вірна відповідь %1, а %2 лише %3, тож жодна відповідь не буде зарахована. ")
                       .arg(k)
                       .arg(count == 1 ? QStringLiteral("варіант") : QStringLiteral("варіантів"))
                       .arg(count)
                 + fix);
    } else if (k < 1) {
        // The trial compares the answer's position as it is, so 0 and -1
        // do match something: the placeholder picked again, no answer.
        const QString matched = k == 0
            ? QStringLiteral("а пробний тест зарахує її тому, хто повернеться до рядка «Оберіть варіант "
                             "відповіді»")
            : k == -1 ? QStringLiteral("а пробний тест зарахує її тому, хто не відповість зовсім")
                      : QStringLiteral("тож жодна відповідь не буде зарахована");
        blocking(q
                 + QStringLiteral("вірна відповідь %1 не вказує на жоден варіант (варіанти рахуються з 1), %2. ")
                       .arg(k)
                       .arg(matched)
                 + fix);
    }
}

void Checker::check_other_questions()
{
    QList<SqlValue> codes;
    QHash<int, QList<qint64>> by_code;
    // Rows under discipline 1 and rows whose uid is not an integer are skipped; the rest are
    // grouped by code in first-appearance order, with codes compared by SqlValue equality.
    for (const auto& [uid, discipline] : s_.numbers) {
        if (is_code(discipline, editor_discipline) || !uid.is_integer())
            continue;
        qsizetype at = codes.indexOf(discipline);
        if (at < 0) {
            at = codes.size();
            codes.append(discipline);
        }
        by_code[int(at)].append(uid.as_integer());
    }
    // One note per code, its numbers joined by number_ranges, with singular or plural forms: uids
    // 5, 6, 7 under code 2 give "питання № 5–7 записані під дисципліною 2".
    for (int i = 0; i < codes.size(); ++i) {
        const QList<qint64>& list = by_code[i];
        note(QStringLiteral("питання № %1 %2 під дисципліною %3, тож редактор, білети й пробний тест %4 не "
                            "бачать. Якщо %5 потрібн%6, перенесіть %4 %7: update questions_numbers set "
                            "discipline=1 where discipline=%3;")
                 .arg(number_ranges(list), list.size() == 1 ? QStringLiteral("записане") : QStringLiteral("записані"),
                      shown(codes[i]), list.size() == 1 ? QStringLiteral("його") : QStringLiteral("їх"),
                      list.size() == 1 ? QStringLiteral("воно") : QStringLiteral("вони"),
                      list.size() == 1 ? QStringLiteral("е") : QStringLiteral("і"), menu_console));
    }
}

}  // namespace zorvik::audit
