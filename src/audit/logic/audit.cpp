/*
 * Runs the whole audit of a bank and holds two helpers that need no snapshot: the bank is read
 * once into a Snapshot that a Checker turns into findings, while rule coverage and number ranges
 * work on plain lists.
 */
#include "audit/logic/audit.h"

#include "audit/logic/checker.h"
#include "audit/logic/snapshot.h"
#include "store/bank.h"

#include <algorithm>

namespace zorvik::audit {

bool Audit::blocking() const
{
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& f) { return f.severity == Severity::Blocking; });
}

Audit audit_bank(const QString& path)
{
    Snapshot s;
    // A BankError passes through unchanged; any other standard exception is rewrapped as one, so
    // callers catch only BankError.
    try {
        s = read_snapshot(path);
    } catch (const BankError&) {
        throw;
    } catch (const std::exception& e) {
        throw BankError(error_text(e));
    }
    return Checker(s).run();
}

Coverage rules_coverage(const QList<trial::EvalRule>& rules)
{
    Coverage c;
    QList<int> run;
    qint64 start = 0;
    auto close_run = [&](qint64 end) {
        if (run.isEmpty())
            c.gaps.append({start, end});
        else if (run.size() > 1)
            c.overlaps.append({{start, end}, run});
    };
    for (qint64 p = 0; p <= 100; ++p) {
        QList<int> matching;
        for (int i = 0; i < rules.size(); ++i)
            if (trial::rule_matches(rules[i], p))
                matching.append(i);
        // The p > 0 test keeps percent 0 from closing a run that has not started. With rules 0–50
        // and 40–100, runs close at 39 (one rule, nothing recorded), at 50 (an overlap of rules 0
        // and 1) and at 100 (one rule).
        if (p > 0 && matching != run) {
            close_run(p - 1);
            start = p;
        }
        run = matching;
    }
    close_run(100);
    return c;
}

QString number_ranges(QList<qint64> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    QStringList parts;
    for (qsizetype i = 0; i < numbers.size();) {
        qsizetype j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        // Runs of two stay apart, so {3, 4} gives "3, 4", while {3, 4, 5} gives "3–5".
        if (j - i >= 2) {
            parts << QStringLiteral("%1–%2").arg(numbers[i]).arg(numbers[j]);
        } else {
            for (qsizetype k = i; k <= j; ++k)
                parts << QString::number(numbers[k]);
        }
        i = j + 1;
    }
    return parts.join(QStringLiteral(", "));
}

}  // namespace zorvik::audit
