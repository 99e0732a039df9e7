/*
 * Reads an exam runner's SQLite results file into a Results value and renders it as tab-separated
 * terminal lines or as CSV. read_results first refuses a missing, empty or non-SQLite path. It
 * then opens the file read-only, checks the exam table and its format, and loads questions,
 * attempts, each attempt's dealt questions and the answer log, in that order. The later steps
 * reach attempts through an id-to-position index that is built while the attempts load.
 * attempts_text and attempts_csv only read a loaded Results, and every CSV cell passes through
 * csv_cell.
 */
#include "analysis/logic/results_file.h"

#include "core/file_replace.h"
#include "core/text_rules.h"
#include "store/results_schema.h"
#include "store/value.h"
#include "store/variant_numbers.h"

#include <QFileInfo>
#include <QHash>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <cmath>
#include <sqlite3.h>

namespace zorvik::analysis {

namespace {

// Takes the column's raw bytes with their stored length and decodes them as UTF-8, so a value
// holding a zero byte is not cut short there.
QString text_of(const SQLite::Column& c)
{
    return QString::fromUtf8(static_cast<const char*>(c.getBlob()), c.getBytes());
}

// A NULL column becomes an absent value rather than an empty string, so callers can tell a missing
// value from an empty one.
std::optional<QString> optional_text(const SQLite::Column& c)
{
    if (c.isNull())
        return std::nullopt;
    return text_of(c);
}

// Same rule for integers: NULL is absent, not 0.
std::optional<qint64> optional_integer(const SQLite::Column& c)
{
    if (c.isNull())
        return std::nullopt;
    return c.getInt64();
}

// The correct answer as text the way the runner compares it with the chosen
// variant, so the key the analysis marks is the one the grading used.
QString key_text(const SQLite::Column& c)
{
    // Chooses the rendering by the stored type. NULL gives the empty string, which Question::bingo
    // uses for no key. An integer such as 3, or a real, is rendered as a number through page_text.
    // Text, and anything else, goes through page_text as text.
    switch (c.getType()) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return page_text(SqlValue::integer(c.getInt64()));
    case SQLITE_FLOAT:
        return page_text(SqlValue::real(c.getDouble()));
    default:
        return page_text(SqlValue::text(text_of(c)));
    }
}

// A student's text on one line: control characters (a tab, a line break, an
// escape sequence, a bidi override that would turn the row around) become
// spaces.
QString one_line(const QString& s)
{
    return replace_controls(s, u' ');
}

void refuse_unreadable(const QString& path)
{
    // The checks run in this order so each case gets its own message: a missing path first, then a
    // zero-byte regular file, which is refused before the SQLite check, then a directory or any
    // file the SQLite check rejects.
    const QFileInfo info(path);
    if (!info.exists())
        throw ResultsError(QStringLiteral("Файл результатів «%1» не знайдено.").arg(path));
    if (info.isFile() && info.size() == 0)
        throw ResultsError(QStringLiteral("Файл «%1» порожній — це не файл результатів іспиту.").arg(path));
    if (!info.isFile() || !is_sqlite_file(path))
        throw ResultsError(
            QStringLiteral("Файл «%1» не є базою даних SQLite — це не файл результатів іспиту.").arg(path));
}

}  // namespace

Results read_results(const QString& path)
{
    // A bad path is refused here, before any connection is opened.
    refuse_unreadable(path);
    Results r;
    try {
        SQLite::Database db(sqlite_file_name(path), SQLite::OPEN_READONLY);
        // Waits up to 5000 ms for a lock held by another connection before a statement fails as
        // busy.
        db.setBusyTimeout(5000);
        // One state of the file, even while the runner appends answers.
        db.exec("begin");
        {
            // Looks the table up in sqlite_master first, so an unrelated SQLite database gets a
            // readable refusal rather than an SQLite error about a missing table.
            SQLite::Statement has_exam(db, "select count(*) from sqlite_master where type = 'table' and name = 'exam'");
            has_exam.executeStep();
            if (has_exam.getColumn(0).getInt64() == 0)
                throw ResultsError(
                    QStringLiteral("Файл «%1» — не файл результатів іспиту: у ньому немає таблиці exam.").arg(path));
        }
        {
            // Only the row with id 1 is read. A missing row is refused, and so is a format that
            // differs from results_schema::format; that message names both formats.
            SQLite::Statement exam(db, "select format, discipline, started from exam where id = 1");
            if (!exam.executeStep())
                throw ResultsError(
                    QStringLiteral("Файл «%1» — не файл результатів іспиту: таблиця exam порожня.").arg(path));
            const QString format = text_of(exam.getColumn(0));
            if (format != QLatin1String(results_schema::format))
                throw ResultsError(
                    QStringLiteral("Файл «%1» — результати іншого формату («%2»), а читається лише «%3».")
                        .arg(path, format, QLatin1String(results_schema::format)));
            r.discipline = text_of(exam.getColumn(1));
            r.started = text_of(exam.getColumn(2));
        }
        // Columns the runner added later: a file no such runner has opened
        // lacks them (no question's text, no voided attempt).
        const auto has_column = [&db](const char* table, const char* column) {
            SQLite::Statement c(db, "select count(*) from pragma_table_info(?) where name = ?");
            c.bind(1, table);
            c.bind(2, column);
            c.executeStep();
            return c.getColumn(0).getInt64() > 0;
        };
        // Where a column is missing, the query selects null in its place, so the column indices
        // stay the same and the value reads back as absent.
        const bool has_text = has_column("questions", "text");
        const bool has_voided = has_column("attempts", "voided");
        {
            SQLite::Statement q(db,
                                std::string("select uid, desc, variants, bingo, ") + (has_text ? "text" : "null")
                                    + " from questions order by uid");
            // Rows come ordered by uid, which gives Results::questions its ascending order; the
            // key passes through key_text so it matches the runner's comparison.
            while (q.executeStep())
                r.questions.append({q.getColumn(0).getInt64(), text_of(q.getColumn(1)),
                                    split_variants(text_of(q.getColumn(2))), key_text(q.getColumn(3)),
                                    optional_text(q.getColumn(4))});
        }
        // Maps an attempt id to its position in r.attempts, so the later loops reach an attempt
        // without a search.
        QHash<qint64, qsizetype> index;
        {
            SQLite::Statement a(db,
                                std::string("select id, name, grp, ticket, started, finished, right_count, total, "
                                            "percent, grade, passed, ")
                                    + (has_voided ? "voided" : "null") + " from attempts order by id");
            while (a.executeStep()) {
                Attempt t;
                t.id = a.getColumn(0).getInt64();
                t.name = text_of(a.getColumn(1));
                t.group = text_of(a.getColumn(2));
                t.ticket = optional_integer(a.getColumn(3));
                t.started = text_of(a.getColumn(4));
                t.finished = optional_text(a.getColumn(5));
                t.right_count = optional_integer(a.getColumn(6));
                t.total = optional_integer(a.getColumn(7));
                t.percent = optional_integer(a.getColumn(8));
                t.grade = optional_text(a.getColumn(9));
                t.passed = optional_integer(a.getColumn(10));
                // Any non-NULL value in voided, whatever it holds, marks the attempt voided;
                // without the column the selected null leaves it false.
                t.voided = !a.getColumn(11).isNull();
                // The position is taken before the append, so it is the index the attempt lands
                // at.
                index.insert(t.id, r.attempts.size());
                r.attempts.append(std::move(t));
            }
        }
        {
            // Ordered by attempt and k, so each attempt's entries follow the ticket's order. Each
            // entry starts unanswered and not right. A row whose attempt id was not loaded is
            // dropped.
            SQLite::Statement aq(db, "select attempt, question from attempt_questions order by attempt, k");
            while (aq.executeStep()) {
                const auto it = index.constFind(aq.getColumn(0).getInt64());
                if (it != index.constEnd())
                    r.attempts[*it].answers.append({aq.getColumn(1).getInt64(), std::nullopt, false});
            }
        }
        {
            // In the log's own order, so a later answer to a question
            // replaces an earlier one: the latest is the one that stands.
            SQLite::Statement an(db, "select attempt, question, variant, right from answers order by id");
            // Caches the previous row's attempt; the index lookup runs again only when the attempt
            // id changes or the last lookup found nothing.
            qint64 last_attempt = -1;
            Attempt* current = nullptr;
            while (an.executeStep()) {
                const qint64 attempt = an.getColumn(0).getInt64();
                if (attempt != last_attempt || !current) {
                    const auto it = index.constFind(attempt);
                    current = it == index.constEnd() ? nullptr : &r.attempts[*it];
                    last_attempt = attempt;
                }
                // A log row for an attempt that was not loaded is skipped.
                if (!current)
                    continue;
                const qint64 question = an.getColumn(1).getInt64();
                // Only questions dealt to the attempt take the answer. A log row for a question
                // outside its ticket changes nothing, and a question dealt twice gets the answer
                // in both entries.
                for (AttemptAnswer& x : current->answers)
                    if (x.question == question) {
                        x.variant = text_of(an.getColumn(2));
                        x.right = an.getColumn(3).getInt64() != 0;
                    }
            }
        }
        // Ends the read transaction; nothing was written.
        db.exec("commit");
    } catch (const SQLite::Exception& e) {
        // Any SQLite failure, such as a missing table or column, is rethrown as ResultsError with
        // SQLite's own message. A ResultsError thrown inside the try is not an SQLite::Exception,
        // so it passes through unchanged.
        throw ResultsError(
            QStringLiteral("Не вдається прочитати файл результатів «%1»: %2").arg(path, QString::fromUtf8(e.what())));
    }
    return r;
}

QString attempts_text(const Results& r)
{
    QString out;
    for (const Attempt& a : r.attempts) {
        QStringList f;
        f << QString::number(a.id) << one_line(a.name) << one_line(a.group)
          << (a.ticket ? QStringLiteral("білет %1").arg(*a.ticket) : QStringLiteral("без білета"));
        // A finished attempt shows right/total only when both counts are present and a dash
        // otherwise, then its percent and grade, each with a placeholder when absent.
        if (a.finished) {
            f << (a.right_count && a.total ? QStringLiteral("%1/%2").arg(*a.right_count).arg(*a.total)
                                           : QStringLiteral("—"))
              << (a.percent ? QStringLiteral("%1 %").arg(*a.percent) : QStringLiteral("—"))
              << (a.grade ? one_line(*a.grade) : QStringLiteral("без оцінки")) << QStringLiteral("завершено");
        } else {
            // An attempt still running shows three dashes, then how many of its dealt questions
            // already have a variant: 7 answered of 10 dealt gives the counts 7 and 10.
            qint64 answered = 0;
            for (const AttemptAnswer& x : a.answers)
                answered += x.variant ? 1 : 0;
            f << QStringLiteral("—") << QStringLiteral("—") << QStringLiteral("—")
              << QStringLiteral("триває (відповідей %1 з %2)").arg(answered).arg(a.answers.size());
        }
        // Fields are joined with tabs, and each attempt ends with a line feed. The student-typed
        // fields went through one_line, so none of them adds a tab or a line break.
        out += f.join(u'\t') + u'\n';
    }
    return out;
}

QString csv_cell(const QString& value)
{
    // The leading-character check runs before quoting, so a prefixed value is quoted as a whole.
    // For example, =1+2 becomes '=1+2, a,b is wrapped in double quotes, and a value holding a
    // double quote has it doubled inside the quotes. An empty value stays empty.
    QString v = value;
    if (!v.isEmpty()) {
        const QChar c = v.front();
        if (c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r')
            v.prepend(u'\'');
    }
    if (v.contains(u',') || v.contains(u'"') || v.contains(u'\n') || v.contains(u'\r'))
        v = u'"' + QString(v).replace(u'"', QStringLiteral("\"\"")) + u'"';
    return v;
}

QByteArray attempts_csv(const Results& r)
{
    QStringList head = {QStringLiteral("спроба"), QStringLiteral("ім'я"),   QStringLiteral("група"),
                        QStringLiteral("білет"),  QStringLiteral("почато"), QStringLiteral("завершено"),
                        QStringLiteral("вірних"), QStringLiteral("усього"), QStringLiteral("відсоток"),
                        QStringLiteral("оцінка"), QStringLiteral("склав")};
    // Maps each uid to its position among r.questions, so each question owns two adjacent columns
    // after the 11 fixed ones; the first listed question fills columns 12 and 13.
    QHash<qint64, qsizetype> column;
    for (const Question& q : r.questions) {
        column.insert(q.uid, column.size());
        head << QStringLiteral("питання %1: варіант").arg(q.uid) << QStringLiteral("питання %1: вірно").arg(q.uid);
    }
    // An absent number becomes an empty cell, not 0.
    const auto number = [](const std::optional<qint64>& n) { return n ? QString::number(*n) : QString(); };
    QString out;
    // Escapes every cell through csv_cell, joins the cells with commas and ends the row with CRLF.
    const auto row = [&out](const QStringList& cells) {
        QStringList escaped;
        escaped.reserve(cells.size());
        for (const QString& c : cells)
            escaped << csv_cell(c);
        out += escaped.join(u',') + QStringLiteral("\r\n");
    };
    row(head);
    for (const Attempt& a : r.attempts) {
        QStringList cells = {QString::number(a.id),
                             a.name,
                             a.group,
                             number(a.ticket),
                             a.started,
                             a.finished.value_or(QString()),
                             number(a.right_count),
                             number(a.total),
                             number(a.percent),
                             a.grade.value_or(QString()),
                             number(a.passed)};
        // Starts with two empty cells per question. A question not dealt to the attempt keeps both
        // cells empty, while a dealt but unanswered one gets an empty variant and 0 for right.
        QStringList per_question(2 * r.questions.size());
        for (const AttemptAnswer& x : a.answers) {
            const auto it = column.constFind(x.question);
            // An answer to a question missing from r.questions has no column and is left out.
            if (it == column.constEnd())
                continue;
            per_question[2 * *it] = x.variant.value_or(QString());
            per_question[2 * *it + 1] = x.right ? QStringLiteral("1") : QStringLiteral("0");
        }
        row(cells + per_question);
    }
    // The CSV text is returned encoded as UTF-8.
    return out.toUtf8();
}

}  // namespace zorvik::analysis
