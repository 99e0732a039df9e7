/*
 * Makes up exam results in memory and writes them as a results file of the runner's schema.
 * simulate_exam draws a question bank and a class from seeded mt19937_64 generators, using its own
 * uniform and normal draws. write_results stores any Results in a new file beside the target and
 * moves it into place only once it is complete. wrong_key_family runs simulate_exam and analyse
 * over many seeds, keys one question wrongly each time, and counts where the wrong_key flag lands.
 */
#include "analysis/logic/simulated_results.h"

#include "analysis/logic/item_analysis.h"
#include "core/file_replace.h"
#include "store/results_schema.h"

#include <QDateTime>
#include <QHash>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <cmath>
#include <random>

namespace zorvik::analysis {

namespace {

// Uniform in [0, 1) from the top 53 bits, the same on every library.
double uniform(std::mt19937_64& g)
{
    // g() >> 11 lies in [0, 2^53), so scaling by 2^-53 gives exactly representable values from 0
    // up to just below 1.
    return static_cast<double>(g() >> 11) * 0x1.0p-53;
}

// Box–Muller, for the same reason.
double normal(std::mt19937_64& g)
{
    // u is 1 minus a uniform draw, so it lies in (0, 1] and the logarithm is never taken of zero;
    // each normal value costs two uniform draws.
    const double u = 1 - uniform(g), v = uniform(g);
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
}

}  // namespace

void write_results(const QString& target, const Results& results)
{
    // All writing goes to a new file beside the target. The target is replaced only after the
    // connection is closed and the new file synced, and a caught failure removes the new file.
    const QString fresh = new_file_beside(target);
    try {
        {
            SQLite::Database db(sqlite_file_name(fresh), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec("pragma journal_mode = wal");
            SQLite::Transaction tr(db);
            for (const char* sql :
                 {results_schema::exam, results_schema::questions, results_schema::attempts,
                  results_schema::attempt_questions, results_schema::answers, results_schema::answers_index})
                db.exec(sql);
            // As the runner writes a new file: with the columns added later.
            for (const results_schema::AddedColumn& c : results_schema::added_columns)
                db.exec(c.statement);
            // The exam row gets id 1, the row read_results reads. An empty discipline is stored as
            // 1.
            SQLite::Statement exam(db,
                                   "insert into exam (id, format, workdb, workdb_sha256, discipline, started, code) "
                                   "values (1, ?, 'work.sqlite3', '', ?, ?, '000000')");
            exam.bind(1, results_schema::format);
            exam.bind(2, results.discipline.isEmpty() ? std::string("1") : results.discipline.toStdString());
            exam.bind(3, results.started.toStdString());
            exam.exec();
            SQLite::Statement q(db, "insert into questions (uid, desc, variants, bingo, text) values (?, ?, ?, ?, ?)");
            QHash<qint64, QString> keys;
            for (const Question& x : results.questions) {
                q.bind(1, static_cast<int64_t>(x.uid));
                q.bind(2, x.desc.toStdString());
                // Variants are joined by commas with one trailing comma, so 1, 2, 3 is stored as
                // the text 1,2,3 followed by a comma; an empty list stores an empty string.
                q.bind(
                    3,
                    (x.variants.join(u',') + (x.variants.isEmpty() ? QString() : QStringLiteral(","))).toStdString());
                // The key is stored by its shape: an empty key as NULL, a key that parses as a
                // whole number such as 3 as an integer, and anything else as text. read_results
                // turns each type back into text through key_text.
                bool whole = false;
                const qint64 n = x.bingo.toLongLong(&whole);
                if (x.bingo.isEmpty())
                    q.bind(4);
                else if (whole)
                    q.bind(4, static_cast<int64_t>(n));
                else
                    q.bind(4, x.bingo.toStdString());
                if (x.text)
                    q.bind(5, x.text->toStdString());
                else
                    q.bind(5);
                q.exec();
                // reset lets the prepared statement run again with the next question's bindings.
                q.reset();
                // Keeps each question's key text, so logged answers can be marked right by
                // comparison.
                keys.insert(x.uid, x.bingo);
            }
            SQLite::Statement a(db,
                                "insert into attempts (id, name, grp, token_hash, ticket, started, deadline, finished, "
                                "right_count, total, percent, grade, passed) "
                                "values (?, ?, ?, 'token', ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            SQLite::Statement aq(db, "insert into attempt_questions values (?, ?, ?)");
            SQLite::Statement an(db,
                                 "insert into answers (attempt, question, variant, right, at) values (?, ?, ?, ?, ?)");
            const auto optional_integer = [](SQLite::Statement& st, int i, const std::optional<qint64>& v) {
                if (v)
                    st.bind(i, static_cast<int64_t>(*v));
                else
                    st.bind(i);
            };
            for (const Attempt& t : results.attempts) {
                a.bind(1, static_cast<int64_t>(t.id));
                a.bind(2, t.name.toStdString());
                a.bind(3, t.group.toStdString());
                optional_integer(a, 4, t.ticket);
                a.bind(5, t.started.toStdString());
                // The deadline column gets the start time when the attempt has a ticket, and NULL
                // otherwise.
                if (t.ticket)
                    a.bind(6, t.started.toStdString());
                else
                    a.bind(6);
                if (t.finished)
                    a.bind(7, t.finished->toStdString());
                else
                    a.bind(7);
                optional_integer(a, 8, t.right_count);
                optional_integer(a, 9, t.total);
                optional_integer(a, 10, t.percent);
                if (t.grade)
                    a.bind(11, t.grade->toStdString());
                else
                    a.bind(11);
                optional_integer(a, 12, t.passed);
                a.exec();
                a.reset();
                qint64 k = 0;
                for (const AttemptAnswer& x : t.answers) {
                    aq.bind(1, static_cast<int64_t>(t.id));
                    // k numbers the attempt's dealt questions from 1 in the order of its answers;
                    // read_results orders by it to restore that order.
                    aq.bind(2, static_cast<int64_t>(++k));
                    aq.bind(3, static_cast<int64_t>(x.question));
                    aq.exec();
                    aq.reset();
                    // An unanswered question is only recorded among the dealt questions and gets
                    // no row in the answer log.
                    if (!x.variant)
                        continue;
                    an.bind(1, static_cast<int64_t>(t.id));
                    an.bind(2, static_cast<int64_t>(x.question));
                    an.bind(3, x.variant->toStdString());
                    // Right is 1 only when the variant text equals the question's key text
                    // exactly. A question missing from results.questions compares against an empty
                    // key.
                    an.bind(4, *x.variant == keys.value(x.question) ? 1 : 0);
                    // Each logged answer takes the attempt's start time as its time.
                    an.bind(5, t.started.toStdString());
                    an.exec();
                    an.reset();
                }
            }
            // A voided attempt as the runner marks it: the time in `voided`,
            // the column added the way the runner adds it to an older file.
            bool any_voided = false;
            for (const Attempt& t : results.attempts)
                any_voided = any_voided || t.voided;
            // The voided column is added by alter table only if added_columns did not already
            // create it. Each voided attempt then gets its start time there. With no voided
            // attempt, the table is left as created.
            if (any_voided) {
                SQLite::Statement has(db, "select count(*) from pragma_table_info('attempts') where name = 'voided'");
                has.executeStep();
                if (has.getColumn(0).getInt64() == 0)
                    db.exec("alter table attempts add column voided text");
                SQLite::Statement v(db, "update attempts set voided = ? where id = ?");
                for (const Attempt& t : results.attempts)
                    if (t.voided) {
                        v.bind(1, t.started.toStdString());
                        v.bind(2, static_cast<int64_t>(t.id));
                        v.exec();
                        v.reset();
                    }
            }
            tr.commit();
            // After commit, the truncating checkpoint copies the WAL into the main database file
            // and empties the log, so the file that is synced and moved holds every committed row.
            db.exec("pragma wal_checkpoint(truncate)");
        }
        sync_file(fresh);
        move_into_place(fresh, target);
    } catch (const SQLite::Exception& e) {
        // Both SQLite and file errors remove the new file and are rethrown as ResultsError with
        // the original message.
        remove_new_file(fresh);
        throw ResultsError(QString::fromUtf8(e.what()));
    } catch (const FileError& e) {
        remove_new_file(fresh);
        throw ResultsError(e.text());
    }
}

Results simulate_exam(const SimulatedExam& o)
{
    // The class draws all come from seed. When bank_seed is not 0, the keys come from its own
    // generator, so classes with different seeds but the same bank_seed get identical keys.
    // Otherwise the keys take the first draws of g.
    std::mt19937_64 g(o.seed);
    std::mt19937_64 own_bank(o.bank_seed);
    std::mt19937_64& bank = o.bank_seed ? own_bank : g;
    Results r;
    r.discipline = QStringLiteral("1");
    r.started = o.started;
    QList<qint64> truth;  // the variant knowledge leads to, per question
    QList<double> difficulty;
    for (qint64 uid = 1; uid <= o.questions; ++uid) {
        Question q;
        q.uid = uid;
        q.desc = QStringLiteral("питання № %1").arg(uid);
        q.text = QStringLiteral("Оберіть правильне твердження до теми %1.").arg(uid);
        for (qint64 v = 1; v <= o.variants; ++v)
            q.variants << QString::number(v);
        // The variant that knowledge leads to, drawn in 1..variants.
        const qint64 right = 1 + static_cast<qint64>(bank() % static_cast<quint64>(o.variants));
        truth << right;
        // A wrongly keyed question stores the next variant after the true one, wrapping around:
        // with 4 variants, a true 2 is keyed 3 and a true 4 is keyed 1.
        q.bingo = QString::number(o.wrong_keys.contains(uid) ? right % o.variants + 1 : right);
        // Difficulty rises evenly with uid, from -2 for the first question to 1 for the last. With
        // 40 questions, uid 21 gets -2 + 3·20/39 ≈ -0.46. A single question gets 0.
        difficulty << (o.questions > 1
                           ? -2.0 + 3.0 * static_cast<double>(uid - 1) / static_cast<double>(o.questions - 1)
                           : 0.0);
        r.questions << q;
    }
    // With 40 questions in tickets of 10 there are 4 tickets; the count is never below 1, even
    // when ticket_size exceeds the number of questions.
    const qint64 tickets = std::max<qint64>(1, o.questions / std::max<qint64>(1, o.ticket_size));
    for (qint64 id = o.first_id; id < o.first_id + o.attempts; ++id) {
        Attempt a;
        a.id = id;
        a.name = QStringLiteral("Студент %1").arg(id);
        // An empty group option spreads the attempts over three groups by id modulo 3.
        a.group = o.group.isEmpty() ? QStringLiteral("КН-%1").arg(11 + id % 3) : o.group;
        // Tickets are dealt in turn by id: with 4 tickets, ids 1 to 5 get tickets 1, 2, 3, 4, 1.
        a.ticket = 1 + (id - 1) % tickets;
        a.started = r.started;
        // Every attempt finishes 40 minutes after the class start; the time is parsed and written
        // as an ISO date with milliseconds.
        a.finished = QDateTime::fromString(r.started, Qt::ISODateWithMs).addSecs(40 * 60).toString(Qt::ISODateWithMs);
        const double ability = normal(g);
        qint64 right = 0;
        // Ticket t takes questions t, t+T, t+2T and so on, until ticket_size are taken or the next
        // uid would pass the last question. With 4 tickets and 40 questions, ticket 3 takes 3, 7,
        // and so on up to 39.
        for (qint64 j = 0; j < o.ticket_size && *a.ticket + j * tickets <= o.questions; ++j) {
            const qint64 uid = *a.ticket + j * tickets;
            const qint64 known = truth[uid - 1];
            AttemptAnswer x;
            x.question = uid;
            // A draw below the unanswered chance leaves the question with no variant and not
            // right.
            if (uniform(g) >= o.unanswered) {
                // With slope 1.7, an ability equal to the difficulty gives a chance of 0.5, and an
                // ability one above gives about 0.85.
                const double p = 1 / (1 + std::exp(-1.7 * (ability - difficulty[uid - 1])));
                qint64 chosen = known;
                // A miss picks uniformly among the other variants. It draws from 1..variants-1 and
                // shifts values at or above the known one up by one, so with 4 variants and known
                // 2, the draws 1, 2, 3 give 1, 3, 4. With a single variant the known one is always
                // chosen.
                if (uniform(g) >= p && o.variants > 1) {
                    chosen = 1 + static_cast<qint64>(g() % static_cast<quint64>(o.variants - 1));
                    if (chosen >= known)
                        ++chosen;
                }
                x.variant = QString::number(chosen);
                // Right is judged against the stored key, not the truth, so on a wrongly keyed
                // question a student who knows the answer is marked wrong.
                x.right = *x.variant == r.questions[uid - 1].bingo;
            }
            right += x.right ? 1 : 0;
            a.answers << x;
        }
        a.right_count = right;
        a.total = a.answers.size();
        // The percent is rounded to the nearest whole number: 7 of 10 gives 70 and 2 of 3 gives
        // 67. An attempt dealt no question gets 0. Passing needs at least 60.
        a.percent = a.total ? std::llround(100.0 * static_cast<double>(right) / static_cast<double>(*a.total)) : 0;
        a.passed = *a.percent >= 60 ? 1 : 0;
        a.grade = *a.passed ? QStringLiteral("зараховано") : QStringLiteral("не зараховано");
        r.attempts << a;
    }
    return r;
}

WrongKeyRates wrong_key_family(const SimulatedExam& base, qint64 exams, quint64 seed)
{
    std::mt19937_64 g(seed);
    WrongKeyRates rates;
    for (qint64 e = 0; e < exams; ++e) {
        SimulatedExam o = base;
        // Each exam takes its seed and then its miskeyed uid, in 1..questions, from g, so the same
        // seed gives the same family.
        o.seed = g();
        const qint64 wrong = 1 + static_cast<qint64>(g() % static_cast<quint64>(o.questions));
        o.wrong_keys = {wrong};
        const Analysis a = analyse(simulate_exam(o));
        ++rates.exams;
        // A question counts as flagged when any of its flags has the code wrong_key. The miskeyed
        // question adds to found; every other question adds to right_questions, and to false_flags
        // when flagged.
        for (const QuestionStats& q : a.questions) {
            bool flagged = false;
            for (const Flag& f : q.flags)
                flagged = flagged || f.code == QLatin1String("wrong_key");
            if (q.uid == wrong) {
                rates.found += flagged ? 1 : 0;
            } else {
                ++rates.right_questions;
                rates.false_flags += flagged ? 1 : 0;
            }
        }
    }
    return rates;
}

}  // namespace zorvik::analysis
