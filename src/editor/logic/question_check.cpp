#include "editor/logic/question_check.h"

namespace zorvik {

QString problem_line(qint64 n, bool no_text_or_picture, bool no_variants, bool no_answer)
{
    if (!no_text_or_picture && !no_variants && !no_answer)
        return {};
    QString line = QStringLiteral("питання № ") + QString::number(n) + QStringLiteral(". ");
    if (no_text_or_picture)
        line += QStringLiteral("немає головного питання і головного малюнка. ");
    if (no_variants)
        line += QStringLiteral("не задані варіанты відповіді. ");
    if (no_answer)
        line += QStringLiteral("не задана вірна відповідь.");
    return line + u'\n';
}

CheckResult check_questions(const Bank& bank, const CheckReports& reports, const std::atomic<bool>& cancelled)
{
    const qint64 discipline = 1;
    bool incomplete = false;
    try {
        // The list and every question through one connection in one read
        // transaction: the check sees one state of one file, even if another
        // program writes or replaces the bank meanwhile.
        const BankReader reader(bank.path());
        const QList<qint64> numbers = reader.get_question_numbers(discipline);
        if (cancelled.load())
            return CheckResult::Cancelled;
        reports.maximum(static_cast<int>(numbers.size()));
        int count = 0;
        for (const qint64 n : numbers) {
            ++count;
            if (cancelled.load())
                return CheckResult::Cancelled;
            reports.value(count);
            const bool no_text_or_picture = !reader.get_main_question(n) && !reader.get_main_pic(n);
            const bool no_variants = reader.get_main_variants(n).isEmpty();
            const bool no_answer = reader.get_main_bingo(n).is_null();
            const QString line = problem_line(n, no_text_or_picture, no_variants, no_answer);
            if (line.isEmpty())
                continue;
            incomplete = true;
            if (cancelled.load())
                return CheckResult::Cancelled;
            reports.append(line);
        }
    } catch (const BankError& e) {
        if (!cancelled.load())
            reports.append(QStringLiteral("Щось пішло не так...\n") + e.text() + u'\n');
        return cancelled.load() ? CheckResult::Cancelled : CheckResult::Failed;
    }
    if (incomplete)
        return CheckResult::Incomplete;
    if (cancelled.load())
        return CheckResult::Cancelled;
    reports.append(QStringLiteral("Все добре...\n"));
    return CheckResult::AllWell;
}

}  // namespace zorvik
