/*
 * Audits the exam tickets of discipline 1 held in the snapshot. It groups the bilets rows by
 * ticket number, then walks the tickets in ascending number order and reports three kinds of
 * problem: questions missing from the bank, entries that are not a question number, and questions
 * repeated within a ticket. It then compares ticket sizes through check_sizes, and bank questions
 * that no ticket names become a note. The constructor's questions_ and in_bank_ must already hold
 * the discipline's questions.
 */
#include "audit/logic/checker.h"

#include "audit/logic/audit_words.h"
#include "core/markup_check.h"
#include "core/plural.h"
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

qint64 Checker::check_tickets()
{
    // Without a bilets table nothing is reported here and the ticket count is 0.
    if (!s_.has("bilets"))
        return 0;
    QList<SqlValue> numbers;              // discipline 1's tickets, ascending
    QHash<int, QList<SqlValue>> rows_of;  // position in numbers -> its questions
    QHash<QString, int> position;         // a ticket's number -> its position in numbers
    QList<SqlValue> codes;
    QSet<QString> code_keys;
    // Every discipline code is collected once, in first-seen order, so that when discipline 1 has
    // no tickets the finding can name the codes that do; only discipline 1's rows are grouped,
    // each ticket number taking the next position the first time its value_key is met.
    for (const TicketRow& r : s_.bilets) {
        if (!code_keys.contains(value_key(r.discipline))) {
            code_keys.insert(value_key(r.discipline));
            codes.append(r.discipline);
        }
        if (!is_code(r.discipline, editor_discipline))
            continue;
        const QString key = value_key(r.number);
        auto at = position.find(key);
        if (at == position.end()) {
            at = position.insert(key, int(numbers.size()));
            numbers.append(r.number);
        }
        // Within a ticket the rows keep their rowid order with duplicates included, because
        // repeats are counted below.
        rows_of[*at].append(r.question);
    }
    // No ticket for discipline 1: if rows exist under other codes the finding points there,
    // otherwise the bank has no ticket at all.
    if (numbers.isEmpty()) {
        const QList<SqlValue> others = other_codes(codes);
        if (others.isEmpty())
            blocking(QStringLiteral("у банку немає жодного білета, тож пробному тесту та іспиту нема з чого "
                                    "обирати. Сформуйте білети %1.")
                         .arg(menu_tickets));
        else
            only_elsewhere(QStringLiteral("білети записані"), QStringLiteral("їх"), others, "bilets");
        return 0;
    }
    QList<int> order(numbers.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    // Positions are sorted instead of the numbers themselves, so rows_of stays keyed by first-seen
    // position; the stable sort keeps first-seen order among numbers that value_less treats as
    // equal.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return value_less(numbers[a], numbers[b]); });

    QSet<qint64> in_tickets;
    QList<std::pair<QString, qsizetype>> sizes;
    for (int at : order) {
        const QString ticket = QStringLiteral("білет № ") + shown(numbers[at]);
        const QList<SqlValue>& rows = rows_of[at];
        // The size counts every row, odd and missing ones included, and is recorded before any
        // continue, so every ticket takes part in check_sizes.
        sizes.append({ticket, rows.size()});
        QList<qint64> missing;
        QStringList odd;
        QHash<qint64, int> seen;  // a question -> how many rows name it
        QList<qint64> twice;
        bool any_in_bank = false;
        for (const SqlValue& q : rows) {
            if (!q.is_integer()) {
                // A NULL entry becomes an empty string, which the messages below show as an empty
                // record.
                odd << (q.is_null() ? QString() : quoted(page_text(q)));
                continue;
            }
            const qint64 n = q.as_integer();
            in_tickets.insert(n);
            int& times = seen[n];
            // A missing number is listed once however often it repeats, while any_in_bank records
            // whether the ticket holds at least one real question.
            if (in_bank_.contains(n))
                any_in_bank = true;
            else if (times == 0)
                missing.append(n);
            // Only the second sighting adds to twice, so a question named three times gets one
            // warning, and that warning reads its count (3) from seen after the loop.
            if (++times == 2)
                twice.append(n);
        }
        const QString missing_named = QStringLiteral("%1: питання № %2 немає в банку")
                                          .arg(ticket,
                                               missing.size() == 1 ? QString::number(missing.first())
                                                                   : number_ranges(missing));
        // A ticket with nothing from the bank gets a single blocking finding and skips the
        // odd-entry and repeat findings.
        if (!any_in_bank) {
            if (missing.isEmpty())
                blocking(QStringLiteral("%1: не містить жодного питання з банку, тож студент отримає видалені або "
                                        "порожні питання. Видаліть білет або додайте до нього питання %2.")
                             .arg(ticket, menu_manual));
            else
                blocking(missing_named
                         + QStringLiteral(", а інших питань з банку в білеті немає, тож студент отримає видалені "
                                          "або порожні питання. Видаліть білет або додайте до нього питання %1.")
                               .arg(menu_manual));
            continue;
        }
        if (missing.size() == 1)
            blocking(missing_named
                     + QStringLiteral(", тож студент отримає видалене або порожнє питання. Приберіть "
                                      "його з білета %1 або створіть питання № %2 знову.")
                           .arg(menu_manual)
                           .arg(missing.first()));
        else if (missing.size() > 1)
            blocking(missing_named
                     + QStringLiteral(", тож студент отримає видалені або порожні питання. Приберіть "
                                      "їх з білета %1 або створіть ці питання знову.")
                           .arg(menu_manual));
        if (odd.size() == 1)
            blocking(QStringLiteral("%1: має %2 замість номера питання, тож на його місці студент отримає "
                                    "порожню сторінку. Видаліть білет і складіть його заново %3.")
                         .arg(ticket,
                              odd.first().isEmpty() ? QStringLiteral("порожній запис")
                                                    : QStringLiteral("запис ") + odd.first(),
                              menu_manual));
        else if (odd.size() > 1) {
            for (QString& o : odd)
                if (o.isEmpty())
                    o = QStringLiteral("порожній");
            blocking(QStringLiteral("%1: має %2 %3 замість номерів питань (%4), тож на їхньому місці студент "
                                    "отримає порожні сторінки. Видаліть білет і складіть його заново %5.")
                         .arg(ticket)
                         .arg(odd.size())
                         .arg(count_form(odd.size(), QStringLiteral("запис"), QStringLiteral("записи"),
                                         QStringLiteral("записів")),
                              odd.join(QStringLiteral(", ")), menu_manual));
        }
        for (qint64 n : twice)
            warning(QStringLiteral("%1: питання № %2 записане в ньому %3 %4, тож студент побачить його кілька "
                                   "разів і воно важитиме більше за інші. Приберіть його з білета й додайте один "
                                   "раз знову %5.")
                        .arg(ticket)
                        .arg(n)
                        .arg(seen.value(n))
                        .arg(count_form(seen.value(n), QStringLiteral("раз"), QStringLiteral("рази"),
                                        QStringLiteral("разів")),
                             menu_manual));
    }
    check_sizes(sizes);

    // questions_ is sorted ascending, so outside lists its numbers in ascending order too.
    QList<qint64> outside;
    for (qint64 n : questions_)
        if (!in_tickets.contains(n))
            outside.append(n);
    if (outside.size() == 1)
        note(QStringLiteral("питання № %1 не входить до жодного білета, тож на іспиті його не буде. Додайте його "
                            "до білета %2, якщо воно потрібне.")
                 .arg(outside.first())
                 .arg(menu_manual));
    else if (outside.size() > 1)
        note(QStringLiteral("питання № %1 не входять до жодного білета, тож на іспиті їх не буде. Додайте їх до "
                            "білетів %2, якщо вони потрібні.")
                 .arg(number_ranges(outside), menu_manual));
    // The count is of distinct ticket numbers for discipline 1, not of rows.
    return numbers.size();
}

void Checker::check_sizes(const QList<std::pair<QString, qsizetype>>& sizes)
{
    // With fewer than two tickets there is nothing to compare.
    if (sizes.size() < 2)
        return;
    std::map<qsizetype, int> counts;
    for (const auto& s : sizes)
        ++counts[s.second];
    qsizetype usual = 0;
    int best = 0;
    for (const auto& [size, count] : counts)
        if (count >= best) {  // ascending sizes: a tie goes to the larger
            usual = size;
            best = count;
        }
    for (const auto& [ticket, size] : sizes) {
        const qsizetype lo = std::min(size, usual);
        const qsizetype hi = std::max(size, usual);
        // A ticket passes when the smaller of its size and the usual size is at least three
        // quarters of the larger. With usual 4, sizes 3 and 5 pass (12 ≥ 12, 16 ≥ 15) while 2 and
        // 6 are warned (8 < 12, 16 < 18); a ticket of the usual size always passes.
        if (4 * lo >= 3 * hi)
            continue;
        warning(
            QStringLiteral("%1: %2 %3, а в більшості білетів — по %4, тож студенти отримають нерівні "
                           "завдання. Вирівняйте білети %5.")
                .arg(ticket)
                .arg(size)
                .arg(count_form(size, QStringLiteral("питання"), QStringLiteral("питання"), QStringLiteral("питань")))
                .arg(usual)
                .arg(menu_tickets));
    }
}

}  // namespace zorvik::audit
