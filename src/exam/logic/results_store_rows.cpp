/*
 * Reads and writes the rows of the results database: the single exam row, the attempts, the
 * questions dealt to each attempt, and the answers. Times are stored as ISO text in UTC with
 * milliseconds and are read back as milliseconds since the epoch. Each function takes an open
 * Database and runs its statements on it; only create and add_missing_columns open transactions of
 * their own. read_attempts puts one attempt back together from three tables, matching answers to
 * dealt questions by question uid.
 */
#include "exam/logic/results_store_rows.h"

#include "store/results_schema.h"
#include "core/file_replace.h"

#include <QDateTime>
#include <QHash>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace zorvik::exam::results_rows {

namespace {

std::optional<qint64> opt_int(const SQLite::Column& c)
{
    if (c.isNull())
        return std::nullopt;
    return c.getInt64();
}

QString text(const SQLite::Column& c)
{
    return QString::fromStdString(c.getString());
}

std::optional<qint64> opt_time(const SQLite::Column& c)
{
    if (c.isNull())
        return std::nullopt;
    // A time that is present but cannot be parsed comes back as 0 rather than as nothing.
    return from_iso(text(c));
}

void bind_time(SQLite::Statement& st, int i, std::optional<qint64> ms)
{
    // A missing time is bound as SQL NULL.
    if (ms)
        st.bind(i, iso(*ms).toStdString());
    else
        st.bind(i);
}

}  // namespace

QString iso(qint64 ms)
{
    // Qt::UTC gives every stored time the same zone, whatever the machine's zone is.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

qint64 from_iso(const QString& text)
{
    const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Invalid or empty text becomes 0, so a stored start time that cannot be read turns into the
    // epoch instead of throwing.
    return t.isValid() ? t.toMSecsSinceEpoch() : 0;
}

void create(const QString& path, const WorkDb& w, qint64 started, const QString& code)
{
    // OPEN_CREATE opens an existing file too; if a table already exists, the schema statements
    // throw and the transaction is rolled back.
    SQLite::Database db(sqlite_file_name(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // The whole schema and the exam row commit together, so the file never holds tables without
    // its exam row.
    SQLite::Transaction t(db);
    db.exec(results_schema::exam);
    db.exec(results_schema::questions);
    db.exec(results_schema::attempts);
    db.exec(results_schema::attempt_questions);
    db.exec(results_schema::answers);
    db.exec(results_schema::answers_index);
    // A new file gets the added columns at once, so add_missing_columns finds nothing to do on it.
    for (const results_schema::AddedColumn& c : results_schema::added_columns)
        db.exec(c.statement);
    // The exam row always has id 1; every read and update here addresses that id.
    SQLite::Statement st(db,
                         "insert into exam (id, format, workdb, workdb_sha256, discipline, started, code) "
                         "values (1, ?, ?, ?, ?, ?, ?)");
    st.bind(1, results_schema::format);
    st.bind(2, w.path.toStdString());
    st.bind(3, w.sha256_hex.toStdString());
    st.bind(4, static_cast<int64_t>(w.discipline));
    st.bind(5, iso(started).toStdString());
    st.bind(6, code.toStdString());
    st.exec();
    t.commit();
    // Switched only after the commit, because SQLite cannot change into WAL mode inside a
    // transaction; the mode stays with the file for later connections.
    db.exec("pragma journal_mode=WAL");
}

std::optional<ExamRow> read_exam(SQLite::Database& db)
{
    // No exam table, or no row 1, gives nothing instead of an exception.
    if (!db.tableExists("exam"))
        return std::nullopt;
    SQLite::Statement st(db, "select format, workdb, workdb_sha256, discipline, code from exam where id = 1");
    if (!st.executeStep())
        return std::nullopt;
    ExamRow r;
    r.format = text(st.getColumn(0));
    r.workdb = text(st.getColumn(1));
    r.workdb_sha256 = QByteArray::fromStdString(st.getColumn(2).getString());
    r.discipline = st.getColumn(3).getInt64();
    r.code = text(st.getColumn(4));
    // Columns a file of an older runner gains only once it is continued.
    SQLite::Statement has(db, "select count(*) from pragma_table_info('exam') where name in ('ended', 'drawing_open')");
    // Both columns must be present; with only one of them, ended and drawing_open keep the values
    // ExamRow starts with.
    if (has.executeStep() && has.getColumn(0).getInt64() == 2) {
        SQLite::Statement e(db, "select ended, drawing_open from exam where id = 1");
        if (e.executeStep()) {
            r.ended = opt_time(e.getColumn(0));
            // An ended exam never reports drawing as open, whatever drawing_open holds; NULL
            // counts as closed.
            r.drawing_open = !r.ended && !e.getColumn(1).isNull() && e.getColumn(1).getInt64() == 1;
        }
    }
    return r;
}

void add_missing_columns(SQLite::Database& db)
{
    QList<const results_schema::AddedColumn*> missing;
    for (const results_schema::AddedColumn& c : results_schema::added_columns) {
        SQLite::Statement has(db, "select count(*) from pragma_table_info(?) where name = ?");
        has.bind(1, c.table);
        has.bind(2, c.column);
        if (has.executeStep() && has.getColumn(0).getInt64() == 0)
            missing.append(&c);
    }
    if (missing.isEmpty())
        return;
    // All missing columns are added in one transaction, so a failure leaves the table as it was.
    SQLite::Transaction t(db);
    for (const results_schema::AddedColumn* c : missing)
        db.exec(c->statement);
    t.commit();
}

QList<AttemptRow> read_attempts(SQLite::Database& db)
{
    QList<AttemptRow> out;
    // Maps an attempt id to its index in out, so question and answer rows can be attached in a
    // single pass each.
    QHash<qint64, qsizetype> at;
    SQLite::Statement st(db,
                         "select id, name, grp, token_hash, ticket, started, deadline, finished, right_count, "
                         "total, percent, grade, passed, voided from attempts order by id");
    while (st.executeStep()) {
        AttemptRow a;
        a.id = st.getColumn(0).getInt64();
        a.name = text(st.getColumn(1));
        a.group = text(st.getColumn(2));
        a.token_hash = QByteArray::fromStdString(st.getColumn(3).getString());
        a.ticket = opt_int(st.getColumn(4));
        a.started = from_iso(text(st.getColumn(5)));
        a.deadline = opt_time(st.getColumn(6));
        a.finished = opt_time(st.getColumn(7));
        // A grade is built only when the attempt is finished and has a total; a finished attempt
        // without one (see close_ungraded) has no grade.
        if (!st.getColumn(7).isNull() && !st.getColumn(9).isNull()) {
            trial::Grade g;
            g.right = st.getColumn(8).getInt64();
            g.total = st.getColumn(9).getInt64();
            g.percent = st.getColumn(10).getInt64();
            // A NULL grade was written when no rule matched (see write_grade) and reads back as
            // trial::no_rule_text.
            g.grade_text = st.getColumn(11).isNull() ? trial::no_rule_text : text(st.getColumn(11));
            g.status = opt_int(st.getColumn(12));
            a.grade = g;
        }
        a.voided = opt_time(st.getColumn(13));
        // Ids come in ascending order, so out stays ordered by id.
        at.insert(a.id, out.size());
        out.append(std::move(a));
    }
    // Ordered by k, so questions keeps the dealt order; rows for attempts not read are skipped.
    SQLite::Statement aq(db, "select attempt, k, question from attempt_questions order by attempt, k");
    while (aq.executeStep()) {
        const auto it = at.constFind(aq.getColumn(0).getInt64());
        if (it == at.constEnd())
            continue;
        out[*it].questions.append(aq.getColumn(2).getInt64());
        // chosen runs alongside questions, one slot per dealt question, empty until an answer
        // fills it.
        out[*it].chosen.append(std::nullopt);
    }
    // Ordered by answer id, so when a question was answered more than once, the latest answer
    // overwrites the earlier ones.
    SQLite::Statement an(db, "select attempt, question, variant from answers order by id");
    while (an.executeStep()) {
        const auto it = at.constFind(an.getColumn(0).getInt64());
        if (it == at.constEnd())
            continue;
        AttemptRow& a = out[*it];
        // indexOf finds the first position of the question; an answer to a question not dealt to
        // this attempt is ignored.
        const qsizetype k = a.questions.indexOf(an.getColumn(1).getInt64());
        if (k >= 0)
            a.chosen[k] = text(an.getColumn(2));
    }
    return out;
}

void insert_attempt(SQLite::Database& db, qint64 id, const QString& name, const QString& group,
                    const QByteArray& token_hash, qint64 started)
{
    // Ticket, deadline, finish and grade columns are left out here; deal and write_grade fill them
    // later.
    SQLite::Statement st(db, "insert into attempts (id, name, grp, token_hash, started) values (?, ?, ?, ?, ?)");
    st.bind(1, static_cast<int64_t>(id));
    st.bind(2, name.toStdString());
    st.bind(3, group.toStdString());
    st.bind(4, token_hash.toStdString());
    st.bind(5, iso(started).toStdString());
    st.exec();
}

void set_token_hash(SQLite::Database& db, qint64 attempt, const QByteArray& token_hash)
{
    SQLite::Statement st(db, "update attempts set token_hash = ? where id = ?");
    st.bind(1, token_hash.toStdString());
    st.bind(2, static_cast<int64_t>(attempt));
    st.exec();
}

void deal(SQLite::Database& db, qint64 attempt, const WorkTicket& ticket, qint64 deadline, const WorkDb& w)
{
    // The ticket number and deadline go into the attempt row first, then its questions are written
    // one by one.
    SQLite::Statement up(db, "update attempts set ticket = ?, deadline = ? where id = ?");
    up.bind(1, static_cast<int64_t>(ticket.number));
    up.bind(2, iso(deadline).toStdString());
    up.bind(3, static_cast<int64_t>(attempt));
    up.exec();
    // insert or ignore skips a question row that conflicts with one already stored, so a question
    // dealt to an earlier attempt keeps its stored copy.
    SQLite::Statement q(db,
                        "insert or ignore into questions (uid, desc, variants, bingo, text) values (?, ?, ?, ?, ?)");
    SQLite::Statement aq(db, "insert into attempt_questions (attempt, k, question) values (?, ?, ?)");
    for (qsizetype k = 0; k < ticket.questions.size(); ++k) {
        // ticket.questions holds indices into w.questions; the stored reference is the question's
        // uid.
        const WorkQuestion& wq = w.questions[ticket.questions[k]];
        q.reset();
        q.bind(1, static_cast<int64_t>(wq.uid));
        q.bind(2, wq.desc.toStdString());
        q.bind(3, wq.variants_text.toStdString());
        // The answer key is bound as the type it holds: integer, real or text, otherwise NULL.
        if (wq.bingo.is_integer())
            q.bind(4, static_cast<int64_t>(wq.bingo.as_integer()));
        else if (wq.bingo.is_real())
            q.bind(4, wq.bingo.as_real());
        else if (wq.bingo.is_text())
            q.bind(4, wq.bingo.as_text().toStdString());
        else
            q.bind(4);
        q.bind(5, wq.text.toStdString());
        q.exec();
        aq.reset();
        aq.bind(1, static_cast<int64_t>(attempt));
        // k is stored counting from 1, while the loop counts from 0.
        aq.bind(2, static_cast<int64_t>(k + 1));
        aq.bind(3, static_cast<int64_t>(wq.uid));
        aq.exec();
    }
}

void insert_answer(SQLite::Database& db, qint64 attempt, qint64 question, const QString& variant, bool right, qint64 at)
{
    // Each call adds a new row; read_attempts keeps only the latest one per question.
    SQLite::Statement st(db, "insert into answers (attempt, question, variant, right, at) values (?, ?, ?, ?, ?)");
    st.bind(1, static_cast<int64_t>(attempt));
    st.bind(2, static_cast<int64_t>(question));
    st.bind(3, variant.toStdString());
    st.bind(4, right ? 1 : 0);
    st.bind(5, iso(at).toStdString());
    st.exec();
}

void write_grade(SQLite::Database& db, qint64 attempt, qint64 finished, const trial::Grade& g, bool matched)
{
    SQLite::Statement st(db,
                         "update attempts set finished = ?, right_count = ?, total = ?, percent = ?, "
                         "grade = ?, passed = ? where id = ?");
    st.bind(1, iso(finished).toStdString());
    st.bind(2, static_cast<int64_t>(g.right));
    st.bind(3, static_cast<int64_t>(g.total));
    st.bind(4, static_cast<int64_t>(g.percent));
    // An unmatched grade is stored as NULL and read back as the no-rule text.
    if (matched)
        st.bind(5, g.grade_text.toStdString());
    else
        st.bind(5);
    // A grade without a status leaves passed NULL, which opt_int reads back as nothing.
    if (g.status)
        st.bind(6, static_cast<int64_t>(*g.status));
    else
        st.bind(6);
    st.bind(7, static_cast<int64_t>(attempt));
    st.exec();
}

void close_ungraded(SQLite::Database& db, qint64 attempt, qint64 finished)
{
    SQLite::Statement st(db, "update attempts set finished = ? where id = ?");
    st.bind(1, iso(finished).toStdString());
    st.bind(2, static_cast<int64_t>(attempt));
    st.exec();
}

void void_attempt(SQLite::Database& db, qint64 attempt, qint64 at)
{
    SQLite::Statement st(db, "update attempts set voided = ? where id = ?");
    st.bind(1, iso(at).toStdString());
    st.bind(2, static_cast<int64_t>(attempt));
    st.exec();
}

void set_ended(SQLite::Database& db, std::optional<qint64> at)
{
    // Clearing the end leaves drawing_open as it is.
    if (!at) {
        db.exec("update exam set ended = null where id = 1");
        return;
    }
    // Ending the exam also closes drawing in the same statement, so the two columns never disagree
    // after it.
    SQLite::Statement st(db, "update exam set ended = ?, drawing_open = 0 where id = 1");
    bind_time(st, 1, at);
    st.exec();
}

void set_drawing_open(SQLite::Database& db, bool open)
{
    SQLite::Statement st(db, "update exam set drawing_open = ? where id = 1");
    st.bind(1, open ? 1 : 0);
    st.exec();
}

}  // namespace zorvik::exam::results_rows
