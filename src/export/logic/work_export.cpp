/*
 * Copies one bank into a new working database for the examination runner. DB_Work_Creator first
 * builds the empty tables in a file beside the target. The steps of export_work then read the bank
 * through one BankReader and fill each table in its own transaction. Only when every step
 * succeeded is the new file renamed over the target. Cell carries each SQLite value with its
 * storage class from the read to the insert. Every report first calls check, which throws
 * Cancelled once the flag is set; the outer catch returns false, and the creator's destructor
 * removes the unfinished file.
 */
#include "export/logic/work_export.h"

#include "core/file_replace.h"
#include "export/logic/work_creator.h"
#include "export/logic/work_schema.h"
#include "pages/pages.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <QHash>
#include <QStringList>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace zorvik {

// Called, when set, before each question row is read, with the number of rows written so far; a
// std::exception it throws fails the questions step and rolls back that table.
std::function<void(int)> work_before_question;

namespace {

// Thrown by a report once the export is cancelled; deliberately no
// std::exception, so that no step takes it for a failure of its own.
struct Cancelled { };

// A value copied from the bank to the working database with the storage
// class SQLite gave it, blobs included.
struct Cell {
    // One of the SQLITE_* storage classes; only the member matching it is meaningful. The default
    // is NULL, so a default Cell binds NULL.
    int type = SQLITE_NULL;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;  // text or blob

    // The blob is copied with getBytes as its length, so zero bytes inside it survive the copy.
    static Cell of(const SQLite::Column& c)
    {
        Cell v;
        v.type = c.getType();
        switch (v.type) {
        case SQLITE_INTEGER:
            v.integer = c.getInt64();
            break;
        case SQLITE_FLOAT:
            v.real = c.getDouble();
            break;
        case SQLITE_TEXT:
            v.bytes = c.getString();
            break;
        case SQLITE_BLOB:
            v.bytes.assign(static_cast<const char*>(c.getBlob()), static_cast<size_t>(c.getBytes()));
            break;
        default:
            break;
        }
        return v;
    }
    // Binds with the same storage class that was read, so an integer stays an integer and a blob
    // stays a blob. A NULL or unknown class binds NULL.
    void bind(SQLite::Statement& st, int index) const
    {
        switch (type) {
        case SQLITE_INTEGER:
            st.bind(index, integer);
            break;
        case SQLITE_FLOAT:
            st.bind(index, real);
            break;
        case SQLITE_TEXT:
            st.bind(index, bytes);
            break;
        case SQLITE_BLOB:
            st.bind(index, bytes.data(), static_cast<int>(bytes.size()));
            break;
        default:
            st.bind(index);
            break;
        }
    }
    // NULL gives nothing; an integer gives its decimal digits (12 gives "12"); a float goes
    // through page_text; text and blob bytes are read as UTF-8.
    std::optional<QString> text() const
    {
        if (type == SQLITE_NULL)
            return std::nullopt;
        if (type == SQLITE_INTEGER)
            return QString::number(integer);
        if (type == SQLITE_FLOAT)
            return page_text(SqlValue::real(real));
        return QString::fromStdString(bytes);
    }
};

using Rows = std::vector<std::vector<Cell>>;

// Opened without OPEN_CREATE: a missing new file fails the step instead of quietly becoming an
// empty database. Each step opens a connection of its own.
SQLite::Database open_work(const QString& path)
{
    SQLite::Database db(sqlite_file_name(path), SQLite::OPEN_READWRITE, Bank::busy_timeout_ms);
    // Nobody sees the new file before it is complete, synced once and
    // renamed into place, so its commits need not wait for the disk.
    db.exec("pragma synchronous=off");
    return db;
}

// Every row of a query on the bank.
Rows read_rows(const BankReader& bank, const char* sql, bool first_only = false)
{
    // Runs on the bank's own connection. With first_only, reading stops after the first row.
    SQLite::Statement st(bank.connection(), sql);
    Rows rows;
    while (st.executeStep()) {
        std::vector<Cell> row;
        for (int i = 0; i < st.getColumnCount(); ++i)
            row.push_back(Cell::of(st.getColumn(i)));
        rows.push_back(std::move(row));
        if (first_only)
            break;
    }
    return rows;
}

// One prepared statement serves every row. Column i binds to parameter i + 1, so a query's column
// order must match the insert's placeholders. written, when set, is told 1, 2, 3… after each row.
void insert_rows(SQLite::Database& db, const char* sql, const Rows& rows, const std::function<void(int)>& written)
{
    SQLite::Statement st(db, sql);
    int n = 0;
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i].bind(st, static_cast<int>(i) + 1);
        st.exec();
        st.reset();
        // Without clearing, a parameter the next row leaves unbound would keep the previous row's
        // value.
        st.clearBindings();
        if (written)
            written(++n);
    }
}

// NULL is kept apart from an empty text.
std::optional<QString> text_or_absent(const SQLite::Column& c)
{
    if (c.isNull())
        return std::nullopt;
    return QString::fromStdString(c.getString());
}

// The four reads of a question whose number a script stored as a text or a
// fraction: keyed by the value as stored, as the bank's own rows refer to it.
QuestionData read_question_keyed(const BankReader& bank, const Cell& uid)
{
    try {
        SQLite::Database& db = bank.connection();
        QuestionData q;
        auto first = [&](const char* sql) -> std::optional<QString> {
            SQLite::Statement st(db, sql);
            // The key is bound with the storage class it was read with, so the rows are matched by
            // the number as stored.
            uid.bind(st, 1);
            if (!st.executeStep())
                return std::nullopt;
            return text_or_absent(st.getColumn(0));
        };
        q.text = first("select question_text from main_question where id=?");
        q.pic = first("select pic from main_picture where id=?");
        SQLite::Statement vs(db, "select variant, number from main_variants where id=?");
        uid.bind(vs, 1);
        while (vs.executeStep())
            q.variants.append({text_or_absent(vs.getColumn(0)), column_value(vs.getColumn(1))});
        SQLite::Statement bs(db, "select bingo from main_bingo where id=?");
        uid.bind(bs, 1);
        if (bs.executeStep())
            q.answer = column_value(bs.getColumn(0));
        return q;
    } catch (const std::exception& e) {
        // Any SQLite error surfaces as a BankError carrying error_text's wording.
        throw BankError(error_text(e));
    }
}

// A working database still being built is committed table by table, in one
// transaction each: the file is nobody's until it is complete.
template <class F> void in_transaction(SQLite::Database& db, F&& fill)
{
    // If fill throws, the uncommitted transaction is rolled back when t goes out of scope, so a
    // table is either fully written or left empty.
    SQLite::Transaction t(db);
    fill();
    t.commit();
}

}  // namespace

// Keeps the tag from "data:image" onward and drops its last three characters. For "ab
// data:image/png,XYZ" the result is "data:image/png,". A missing tag, an empty tag, or one without
// "data:image" gives an empty string.
QString trunc_img_data(const std::optional<QString>& tag)
{
    if (!tag || tag->isEmpty())
        return {};
    const qsizetype at = tag->indexOf(QLatin1String("data:image"));
    if (at < 0)
        return {};
    QString out = tag->mid(at);
    // Three characters, not three UTF-16 units: a character beyond the basic
    // plane counts once.
    for (int i = 0; i < 3 && !out.isEmpty(); ++i) {
        // A low surrogate preceded by a high one is one character, so both units go together.
        const bool pair = out.size() >= 2 && out.back().isLowSurrogate() && out.at(out.size() - 2).isHighSurrogate();
        out.chop(pair ? 2 : 1);
    }
    return out;
}

// Each number that is not NULL is written in page_text form and followed by a comma, the last one
// included. Numbers 1 and 3 give "1,3,"; variants without a number are skipped.
QString variant_numbers(const QList<Variant>& variants)
{
    QString out;
    for (const Variant& v : variants)
        if (!v.number.is_null())
            out += page_text(v.number) + u',';
    return out;
}

bool export_work(const QString& bank_path, const QString& target, const WorkReports& reports,
                 const std::atomic<bool>* cancelled)
{
    // Every report calls this first, so a cancel is noticed at the next log, maximum or value.
    auto check = [&] {
        if (cancelled && cancelled->load())
            throw Cancelled{};
    };
    auto log = [&](const QString& text) {
        check();
        if (reports.log)
            reports.log(text);
    };
    auto maximum = [&](int n) {
        check();
        if (reports.maximum)
            reports.maximum(n);
    };
    auto value = [&](int n) {
        check();
        if (reports.value)
            reports.value(n);
    };
    // Logs a UTF-8 literal as one line.
    auto line = [&](const char* text) { log(QString::fromUtf8(text) + u'\n'); };

    try {
        // Declared inside the try, so a Cancelled unwinding past it destroys the creator, and its
        // destructor removes the new file.
        DB_Work_Creator creator(target);
        bool ok = true;
        // Runs one step; a failure logs its text with the error's and skips
        // every later step.
        auto step = [&](const char* failure, const std::function<void()>& action) {
            if (!ok)
                return;
            try {
                action();
            } catch (const std::exception& e) {
                ok = false;
                log(QString::fromUtf8(failure) + u'\n' + error_text(e) + u'\n');
            }
        };

        {
            // When create fails, ok is false, so every later step is skipped and the bank is never
            // opened.
            const auto [created, error] = creator.create();
            check();
            if (created) {
                line("Робоча БД успішно створена...");
            } else {
                ok = false;
                log(QStringLiteral("Робоча БД не створена...\n") + error);
            }
        }
        const QString work = creator.new_file();

        // Every read of the export goes through one connection in one read
        // transaction, opened by the first step that reads: the working
        // database is made from one state of one bank, even if the file is
        // written or replaced by another program while the export runs.
        std::optional<BankReader> held;
        // The reader is opened lazily by the first step that reads; every later read reuses it.
        auto bank = [&]() -> const BankReader& {
            if (!held)
                held.emplace(bank_path);
            return *held;
        };

        step("Помилка при копіюванні таблиці disciplines...", [&] {
            const Rows rows = read_rows(bank(), "select uid, name, description from disciplines;");
            auto db = open_work(work);
            line("копіювання disciplines ...");
            in_transaction(db, [&] { insert_rows(db, work_schema::disciplines_row, rows, {}); });
            line("таблиця disciplines скопійована...");
        });

        step("Помилка при формуванні таблиці questions...", [&] {
            line("формування questions ...");
            // Sorted by discipline and then uid, so the questions table is written in that order.
            const Rows rows = read_rows(bank(),
                                        "select uid, discipline from questions_numbers order by discipline, uid");
            auto db = open_work(work);
            maximum(static_cast<int>(rows.size()));
            in_transaction(db, [&] {
                SQLite::Statement st(db, work_schema::questions_row);
                int written = 0;
                for (const auto& row : rows) {
                    if (work_before_question)
                        work_before_question(written);
                    const Cell& uid = row[0];
                    // An integer uid goes through read_question. A uid stored as text or a
                    // fraction goes through the keyed reads, so it still finds its rows.
                    const QuestionData q = uid.type == SQLITE_INTEGER ? read_question(bank(), uid.integer)
                                                                      : read_question_keyed(bank(), uid);
                    uid.bind(st, 1);
                    row[1].bind(st, 2);
                    st.bind(3, (QStringLiteral("питання № ") + uid.text().value_or(QString())).toStdString());
                    st.bind(4, work_page(q).toStdString());
                    // The answer is bound as NULL, integer, real or text, keeping the kind it had
                    // in the bank.
                    if (q.answer.is_null())
                        st.bind(5);
                    else if (q.answer.is_integer())
                        st.bind(5, static_cast<int64_t>(q.answer.as_integer()));
                    else if (q.answer.is_real())
                        st.bind(5, q.answer.as_real());
                    else
                        st.bind(5, q.answer.as_text().toStdString());
                    st.bind(6, variant_numbers(q.variants).toStdString());
                    st.exec();
                    st.reset();
                    st.clearBindings();
                    // Reports progress and checks for a cancel; a Cancelled thrown here rolls the
                    // table's transaction back.
                    value(++written);
                }
            });
            line("таблиця questions сформована...");
        });

        // A ticket naming a question the working database will not hold is an
        // exam ticket with a hole in it: the runner must never get one.
        step("Помилка при копіюванні таблиці bilets...", [&] {
            // Finds each ticket row whose question is not among the questions of the same
            // discipline, ordered by discipline, ticket and question.
            SQLite::Statement st(bank().connection(),
                                 "select b.number, b.num_quest from bilets b where not exists (select 1 from "
                                 "questions_numbers q where q.uid = b.num_quest and q.discipline = b.discipline) "
                                 "order by b.discipline, b.number, b.num_quest");
            QStringList tickets;
            QHash<QString, QStringList> missing;
            while (st.executeStep()) {
                const Cell number = Cell::of(st.getColumn(0));
                const Cell question = Cell::of(st.getColumn(1));
                const QString ticket = number.text().value_or(QString());
                // tickets keeps the order in which tickets are first seen, since QHash keeps none.
                // Tickets are keyed by number alone, so equal numbers in two disciplines share one
                // line.
                if (!missing.contains(ticket))
                    tickets << ticket;
                QStringList& list = missing[ticket];
                const QString n = question.text().value_or(QString());
                if (!list.contains(n))
                    list << n;
            }
            for (const QString& ticket : tickets) {
                log(QStringLiteral("білет № %1: питання № %2 немає в БД\n")
                        .arg(ticket, missing.value(ticket).join(QStringLiteral(", "))));
                // The step throws nothing, but clearing ok skips every later step and keeps the
                // target unchanged.
                ok = false;
            }
        });

        // The step's failure label is built from the table name. After the step, the progress is
        // reset to 0 of 100 even when the step was skipped or failed.
        auto copy_counted = [&](const char* table, const char* sql, const char* insert) {
            const QString name = QString::fromUtf8(table);
            step(("Помилка при копіюванні таблиці " + std::string(table) + "...").c_str(), [&] {
                const Rows rows = read_rows(bank(), sql);
                log(QStringLiteral("Копіювання ") + name + QStringLiteral(" ...\n"));
                maximum(static_cast<int>(rows.size()));
                auto db = open_work(work);
                in_transaction(db, [&] { insert_rows(db, insert, rows, value); });
                log(QStringLiteral("таблиця ") + name + QStringLiteral(" скопійована...\n"));
            });
            maximum(100);
            value(0);
        };
        copy_counted("bilets", "select number, discipline, num_quest from bilets;", work_schema::bilets_row);
        copy_counted("evaluations", "select discipline, eval_name, min_value, max_value, passed  from evaluations;",
                     work_schema::evaluations_row);

        step("Помилка при копіюванні таблиці duration...", [&] {
            const Rows rows = read_rows(bank(), "select discipline, duration_in_seconds from duration;");
            line("Копіювання duration ...");
            auto db = open_work(work);
            in_transaction(db, [&] { insert_rows(db, work_schema::duration_row, rows, {}); });
            line("таблиця duration скопійована...");
        });

        step("Помилка при оновленні таблиці cover...", [&] {
            // Only the first row with uid 1 is read. When there is none, the cover row written by
            // create stays as it is.
            const Rows rows = read_rows(bank(), "select pic_active, pic_normal from cover where uid=1;", true);
            if (rows.empty()) {
                line("таблиця cover не обновлювалась через те, що нульові значення...");
                return;
            }
            auto db = open_work(work);
            SQLite::Statement st(db, work_schema::cover_update);
            // Each picture tag is cut down by trunc_img_data before it is stored.
            st.bind(1, trunc_img_data(rows[0][0].text()).toStdString());
            st.bind(2, trunc_img_data(rows[0][1].text()).toStdString());
            st.exec();
            line("таблиця cover оновлена...");
        });

        // The complete file takes the old one's place; it is the only moment
        // the target changes.
        if (ok) {
            // A cancel that arrives after the last step still leaves the target untouched.
            check();
            try {
                creator.put_in_place();
            } catch (const std::exception& e) {
                ok = false;
                // Uses the same failure header as a failed create, followed by the replace label
                // and the system's text.
                log(QStringLiteral("Робоча БД не створена...\n") + QString::fromUtf8(work_schema::replace_label) + u'\n'
                    + error_text(e) + u'\n');
            }
        }
        // finished is reported after a failure too, but not after a cancel.
        check();
        if (reports.finished)
            reports.finished();
        line(ok ? "Експорт в робочу БД успішно виконан..." : "Експорт закінчився невдало...");
        return ok;
    } catch (const Cancelled&) {
        // A cancel logs no final line.
        return false;
    }
}

}  // namespace zorvik
