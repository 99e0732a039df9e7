#include "editor/logic/question_check.h"

#include "store/connection.h"

#include <QSet>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <cmath>
#include <memory>

namespace zorvik {

namespace {

// What the check decides on, read without the texts and pictures themselves:
// whether the first row for the question holds a value, as the reads of the
// question's page see it (a NULL reads as absent, like no row at all).
class Presence {
public:
    Presence(SQLite::Database& db, const char* sql) : st_(db, sql) { }
    bool of(qint64 n)
    {
        return guarded([&] {
            st_.reset();
            st_.bind(1, static_cast<int64_t>(n));
            return st_.executeStep() && st_.getColumn(0).getInt() != 0;
        });
    }

private:
    SQLite::Statement st_;
};

// The question numbers that have at least one answer variant, in one pass
// over the table (it has no index on the question number), keyed as the
// page's reads key them: an integer, or a real with an integral value.
QSet<qint64> with_variants(SQLite::Database& db)
{
    return guarded([&] {
        QSet<qint64> out;
        SQLite::Statement st(db, "select id from main_variants");
        while (st.executeStep()) {
            const SQLite::Column c = st.getColumn(0);
            if (c.getType() == SQLITE_INTEGER) {
                out.insert(c.getInt64());
            } else if (c.getType() == SQLITE_FLOAT) {
                const double r = c.getDouble();
                if (std::floor(r) == r && r >= -9223372036854775808.0 && r < 9223372036854775808.0)
                    out.insert(static_cast<qint64>(r));
            }
        }
        return out;
    });
}

}  // namespace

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
        // Only whether each part is there counts, not its text: the reads
        // below never turn a question's text, picture or variants into
        // strings (most of the check's time when they did).
        std::unique_ptr<Presence> text, picture, answer;
        QSet<qint64> variants;
        int count = 0;
        for (const qint64 n : numbers) {
            ++count;
            if (cancelled.load())
                return CheckResult::Cancelled;
            reports.value(count);
            if (!text) {
                // Prepared once: the lookups by a unique id are cheap, preparing them is not.
                SQLite::Database& db = reader.connection();
                text = guarded([&] {
                    return std::make_unique<Presence>(db,
                                                      "select question_text is not null from main_question where id=?");
                });
                picture = guarded([&] {
                    return std::make_unique<Presence>(db, "select pic is not null from main_picture where id=?");
                });
                answer = guarded([&] {
                    return std::make_unique<Presence>(db, "select bingo is not null from main_bingo where id=?");
                });
                variants = with_variants(db);
            }
            const bool no_text_or_picture = !text->of(n) && !picture->of(n);
            const bool no_variants = !variants.contains(n);
            const bool no_answer = !answer->of(n);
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
