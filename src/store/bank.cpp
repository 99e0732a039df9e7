/*
 * Implements the bank's SQLite reads and writes in two ways. Bank opens a fresh connection through
 * open_connection for every call and runs each body through guarded; the per-question reads are
 * shared helpers that take whatever connection the caller holds. BankReader instead keeps one
 * connection with a deferred transaction for its whole life, so a series of reads such as an
 * export sees one snapshot. It also keeps its prepared per-id lookups for reuse and loads the
 * whole variants table once into a hash. column_value maps SQLite storage classes to SqlValue for
 * both. Writes to tables with one row per id check for a row first, then update or insert.
 */
#include "store/bank.h"
#include "store/connection.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <cmath>
#include <memory>
#include <sqlite3.h>

namespace zorvik {

namespace {

void bind_text(SQLite::Statement& st, int index, const QString& v)
{
    // toStdString gives UTF-8 bytes, which are bound as text.
    st.bind(index, v.toStdString());
}

// The four reads of a question, on whatever connection the caller holds.
std::optional<QString> main_question_of(SQLite::Database& db, qint64 n)
{
    SQLite::Statement st(db, "select question_text from main_question where id=?");
    st.bind(1, static_cast<int64_t>(n));
    // Only the first row is read; further rows with the same id are ignored.
    if (!st.executeStep())
        return std::nullopt;
    // A row holding NULL reads as absent, like no row at all.
    return opt_text(st.getColumn(0));
}

std::optional<QString> main_pic_of(SQLite::Database& db, qint64 n)
{
    SQLite::Statement st(db, "select pic from main_picture where id=?");
    st.bind(1, static_cast<int64_t>(n));
    if (!st.executeStep())
        return std::nullopt;
    return opt_text(st.getColumn(0));
}

QList<Variant> main_variants_of(SQLite::Database& db, qint64 n)
{
    // There is no ORDER BY, so rows come in the order SQLite returns them. An id with no rows
    // gives an empty list. The number column is kept as a SqlValue because it may hold an integer,
    // text or NULL.
    SQLite::Statement st(db, "select variant, number from main_variants where id=?");
    st.bind(1, static_cast<int64_t>(n));
    QList<Variant> out;
    while (st.executeStep())
        out.append({opt_text(st.getColumn(0)), column_value(st.getColumn(1))});
    return out;
}

SqlValue main_bingo_of(SQLite::Database& db, qint64 n)
{
    SQLite::Statement st(db, "select bingo from main_bingo where id=?");
    st.bind(1, static_cast<int64_t>(n));
    // No row gives the default SqlValue, the same value a row holding NULL gives through
    // column_value.
    if (!st.executeStep())
        return {};
    return column_value(st.getColumn(0));
}

}  // namespace

QString error_text(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

SqlValue column_value(const SQLite::Column& c)
{
    // A blob takes the default branch and is read through getString, its bytes decoded as UTF-8
    // into a QString.
    switch (c.getType()) {
    case SQLITE_INTEGER:
        return SqlValue::integer(c.getInt64());
    case SQLITE_FLOAT:
        return SqlValue::real(c.getDouble());
    case SQLITE_NULL:
        return SqlValue();
    default:
        return SqlValue::text(QString::fromStdString(c.getString()));
    }
}

OpenResult Bank::open_and_check(const QString& path)
{
    try {
        auto db = open_connection(path);
        // There are three outcomes. If identify has a row, the result is its version and "Ok". An
        // empty table gives no version and an empty message. Any exception, such as a missing file
        // or table, gives no version and the exception's text, and only in that case is the last
        // field true.
        SQLite::Statement st(db, "select version from identify");
        if (st.executeStep())
            return {QString::fromStdString(st.getColumn(0).getString()), QStringLiteral("Ok"), false};
        return {std::nullopt, QString(), false};
    } catch (const std::exception& e) {
        return {std::nullopt, error_text(e), true};
    }
}

namespace {

QList<qint64> question_numbers_of(SQLite::Database& db, qint64 discipline)
{
    // Uids come back in ascending order.
    SQLite::Statement st(db, "select uid from questions_numbers where discipline=? order by uid");
    st.bind(1, static_cast<int64_t>(discipline));
    QList<qint64> out;
    // Only a number stored as an integer names a question the program can
    // address; a script's text or real (the column's integer affinity
    // already made every integral value an integer) is passed over.
    while (st.executeStep())
        if (st.getColumn(0).getType() == SQLITE_INTEGER)
            out.append(st.getColumn(0).getInt64());
    return out;
}

}  // namespace

QList<qint64> Bank::get_question_numbers(qint64 discipline) const
{
    return guarded([&] {
        // The connection lives only for this call and closes when db leaves scope, as in every
        // Bank method below.
        auto db = open_connection(path_);
        return question_numbers_of(db, discipline);
    });
}

std::optional<QString> Bank::get_main_question(qint64 n) const
{
    return guarded([&] {
        auto db = open_connection(path_);
        return main_question_of(db, n);
    });
}

std::optional<QString> Bank::get_main_pic(qint64 n) const
{
    return guarded([&] {
        auto db = open_connection(path_);
        return main_pic_of(db, n);
    });
}

QList<Variant> Bank::get_main_variants(qint64 n) const
{
    return guarded([&] {
        auto db = open_connection(path_);
        return main_variants_of(db, n);
    });
}

SqlValue Bank::get_main_bingo(qint64 n) const
{
    return guarded([&] {
        auto db = open_connection(path_);
        return main_bingo_of(db, n);
    });
}

void Bank::set_bingo(qint64 n, qint64 answer) const
{
    guarded([&] {
        auto db = open_connection(path_);
        SQLite::Statement sel(db, "select bingo from main_bingo where id=?");
        sel.bind(1, static_cast<int64_t>(n));
        const bool exists = sel.executeStep();
        // The select is reset so that it is no longer active when the write runs on the same
        // connection. If several rows share the id, the update changes all of them.
        sel.reset();
        SQLite::Statement st(
            db, exists ? "update main_bingo set bingo=? where id=?" : "insert into main_bingo (bingo,id) values(?,?)");
        st.bind(1, static_cast<int64_t>(answer));
        st.bind(2, static_cast<int64_t>(n));
        st.exec();
    });
}

void Bank::new_question(qint64 n, qint64 discipline) const
{
    guarded([&] {
        auto db = open_connection(path_);
        SQLite::Statement st(db, "insert into questions_numbers (uid, discipline) values(?,?)");
        st.bind(1, static_cast<int64_t>(n));
        st.bind(2, static_cast<int64_t>(discipline));
        st.exec();
    });
}

void Bank::new_variant(qint64 n, const QString& number, const QString& text) const
{
    guarded([&] {
        auto db = open_connection(path_);
        // The arguments come in as (number, text) but are bound the other way round: text goes to
        // variant and number to number.
        SQLite::Statement st(db, "insert into main_variants (id, variant, number) values(?,?,?)");
        st.bind(1, static_cast<int64_t>(n));
        bind_text(st, 2, text);
        bind_text(st, 3, number);
        st.exec();
    });
}

bool Bank::edit_variant(qint64 rowid, const QString& number, const QString& text) const
{
    return guarded([&] {
        auto db = open_connection(path_);
        SQLite::Statement st(db, "update main_variants set variant=?, number=? where rowid=?");
        bind_text(st, 1, text);
        bind_text(st, 2, number);
        st.bind(3, static_cast<int64_t>(rowid));
        // Returns true only if a row changed, so a rowid with no row gives false.
        return st.exec() > 0;
    });
}

bool Bank::del_variant(qint64 rowid) const
{
    return guarded([&] {
        auto db = open_connection(path_);
        SQLite::Statement st(db, "delete from main_variants where rowid=?");
        st.bind(1, static_cast<int64_t>(rowid));
        return st.exec() > 0;
    });
}

void Bank::del_all_variants(qint64 n) const
{
    guarded([&] {
        auto db = open_connection(path_);
        SQLite::Statement st(db, "delete from main_variants where id=?");
        st.bind(1, static_cast<int64_t>(n));
        st.exec();
    });
}

void Bank::delete_question(qint64 discipline, qint64 n) const
{
    guarded([&] {
        auto db = open_connection(path_);
        SQLite::Statement st(db, "delete from questions_numbers where discipline=? and uid=?");
        st.bind(1, static_cast<int64_t>(discipline));
        st.bind(2, static_cast<int64_t>(n));
        st.exec();
    });
}

void Bank::delete_all_questions() const
{
    guarded([&] {
        auto db = open_connection(path_);
        // Only questions_numbers is emptied; texts, pictures, variants and answers stored under
        // those ids stay in their tables.
        db.exec("delete from questions_numbers");
    });
}

void Bank::save_main_question(qint64 n, const QString& text) const
{
    guarded([&] {
        auto db = open_connection(path_);
        SQLite::Statement sel(db, "select question_text from main_question where id=?");
        sel.bind(1, static_cast<int64_t>(n));
        const bool exists = sel.executeStep();
        sel.reset();
        SQLite::Statement st(db,
                             exists ? "update main_question set question_text=? where id=?"
                                    : "insert into main_question (question_text,id) values(?,?)");
        bind_text(st, 1, text);
        st.bind(2, static_cast<int64_t>(n));
        st.exec();
    });
}

void Bank::save_main_pic(qint64 n, const std::optional<QString>& pic) const
{
    guarded([&] {
        auto db = open_connection(path_);
        SQLite::Statement sel(db, "select pic from main_picture where id=?");
        sel.bind(1, static_cast<int64_t>(n));
        const bool exists = sel.executeStep();
        sel.reset();
        SQLite::Statement st(
            db, exists ? "update main_picture set pic=? where id=?" : "insert into main_picture (pic,id) values(?,?)");
        // An absent or empty picture is stored as NULL, keeping the row, and the reads give that
        // back as no picture.
        if (pic && !pic->isEmpty())
            bind_text(st, 1, *pic);
        else
            st.bind(1);
        st.bind(2, static_cast<int64_t>(n));
        st.exec();
    });
}

std::optional<VariantRow> Bank::get_variant(qint64 rowid) const
{
    return guarded([&]() -> std::optional<VariantRow> {
        auto db = open_connection(path_);
        SQLite::Statement st(db, "select id, variant, number from main_variants where rowid=?");
        st.bind(1, static_cast<int64_t>(rowid));
        if (!st.executeStep())
            return std::nullopt;
        // The id is kept as a SqlValue because the stored id need not be an integer.
        return VariantRow{rowid, column_value(st.getColumn(0)), opt_text(st.getColumn(1)),
                          column_value(st.getColumn(2))};
    });
}

QList<VariantRow> Bank::get_variants(qint64 n, bool by_number) const
{
    return guarded([&] {
        auto db = open_connection(path_);
        SQLite::Statement st(db,
                             by_number ? "select rowid, variant, number from main_variants where id=? order by number"
                                       : "select rowid, variant, number from main_variants where id=?");
        st.bind(1, static_cast<int64_t>(n));
        QList<VariantRow> out;
        while (st.executeStep())
            out.append({st.getColumn(0).getInt64(), SqlValue::integer(n), opt_text(st.getColumn(1)),
                        column_value(st.getColumn(2))});
        return out;
    });
}

InfoResult Bank::info() const
{
    // A ruling line of 36 underscores separates the sections of the report.
    const QString rule = QString(36, u'_');
    InfoResult r;
    r.text = QStringLiteral("файл БД\n") + path_ + u'\n' + rule + u'\n';
    try {
        auto db = open_connection(path_);
        {
            SQLite::Statement st(db, "select uid, name, description from disciplines");
            QString uid, name, description;
            // Only the first disciplines row is read; if there is none, the three fields print
            // empty.
            if (st.executeStep()) {
                uid = page_text(column_value(st.getColumn(0)));
                name = page_text(column_value(st.getColumn(1)));
                description = page_text(column_value(st.getColumn(2)));
            }
            r.text += QStringLiteral("код дисципліни: ") + uid + u'\n' + QStringLiteral("дисципліна: ") + name + u'\n'
                + QStringLiteral("опис: ") + description + u'\n';
        }
        {
            SQLite::Statement st(db, "select count(*) from questions_numbers");
            st.executeStep();
            r.text += rule + u'\n' + QStringLiteral("кільк. питань: ") + QString::number(st.getColumn(0).getInt64())
                + u'\n';
        }
        {
            // Counts distinct ticket numbers in bilets, not rows. An exception at any step keeps
            // the text written so far and sets error.
            SQLite::Statement st(db, "select count(*) from (select distinct number from bilets)");
            st.executeStep();
            r.text += rule + u'\n' + QStringLiteral("кільк. білетів: ") + QString::number(st.getColumn(0).getInt64())
                + u'\n';
        }
    } catch (const std::exception& e) {
        r.error = error_text(e);
    }
    return r;
}

BankReader::BankReader(const QString& path)
{
    guarded([&] {
        // The transaction stays open until the destructor rolls it back; every read through this
        // reader runs inside it.
        db_ = std::make_unique<SQLite::Database>(open_connection(path));
        // Deferred: the snapshot starts with the first read and holds until
        // the reader is gone; writers wait for it as for any reader.
        db_->exec("begin");
    });
}

BankReader::~BankReader()
{
    // The cached statements go first, so none is still open on the connection when the transaction
    // ends.
    question_.reset();
    pic_.reset();
    bingo_.reset();
    try {
        db_->exec("rollback");
    } catch (...) {
        // Nothing was written; closing the connection ends the transaction anyway.
    }
}

namespace {

// The first row's column 0 of a prepared lookup by id, kept for the next call.
std::optional<SQLite::Column> first_by_id(std::unique_ptr<SQLite::Statement>& st, SQLite::Database& db, const char* sql,
                                          qint64 n)
{
    // The statement is prepared on the first call and kept in the member the caller passes, then
    // reset and rebound on each call. The returned Column refers to the statement's current row,
    // so it holds only until the next call for the same lookup.
    if (!st)
        st = std::make_unique<SQLite::Statement>(db, sql);
    st->reset();
    st->bind(1, static_cast<int64_t>(n));
    if (!st->executeStep())
        return std::nullopt;
    return st->getColumn(0);
}

// The integer an id stored in main_variants equals when SQLite compares it
// with a bound integer: an integer, or a real with an integral value in
// range; a text, a blob or NULL equals no integer.
std::optional<qint64> integer_key(const SQLite::Column& c)
{
    if (c.getType() == SQLITE_INTEGER)
        return c.getInt64();
    if (c.getType() == SQLITE_FLOAT) {
        const double r = c.getDouble();
        // -2^63 is exactly a double, and 2^63 is the first double past qint64's maximum, so this
        // half-open range keeps the cast defined. 3.0 gives 3; 3.5 or 1e19 gives nothing.
        if (std::floor(r) == r && r >= -9223372036854775808.0 && r < 9223372036854775808.0)
            return static_cast<qint64>(r);
    }
    return std::nullopt;
}

}  // namespace

QList<qint64> BankReader::get_question_numbers(qint64 discipline) const
{
    // Uses the same helper as Bank, but on this reader's snapshot.
    return guarded([&] { return question_numbers_of(*db_, discipline); });
}

std::optional<QString> BankReader::get_main_question(qint64 n) const
{
    return guarded([&]() -> std::optional<QString> {
        const auto c = first_by_id(question_, *db_, "select question_text from main_question where id=?", n);
        // A row holding NULL reads as absent, like no row at all.
        return c ? opt_text(*c) : std::nullopt;
    });
}

std::optional<QString> BankReader::get_main_pic(qint64 n) const
{
    return guarded([&]() -> std::optional<QString> {
        const auto c = first_by_id(pic_, *db_, "select pic from main_picture where id=?", n);
        return c ? opt_text(*c) : std::nullopt;
    });
}

std::optional<QByteArrayView> BankReader::get_main_pic_view(qint64 n) const
{
    return guarded([&]() -> std::optional<QByteArrayView> {
        const auto c = first_by_id(pic_, *db_, "select pic from main_picture where id=?", n);
        // The view points into SQLite's row buffer. It stays valid only until the next
        // get_main_pic or get_main_pic_view call, which reuse pic_, or until the reader goes.
        if (!c || c->isNull())
            return std::nullopt;
        // The bytes getString would copy, where SQLite holds them.
        return QByteArrayView(static_cast<const char*>(c->getBlob()), c->getBytes());
    });
}

QList<Variant> BankReader::get_main_variants(qint64 n) const
{
    return guarded([&] {
        // The first call scans the whole table once; each later call is a hash lookup. value()
        // gives an empty list for an id with no rows. Rows whose id equals no integer are dropped,
        // just as "where id=?" with an integer would never find them.
        if (!variants_) {
            // The table in rowid order, the order a scan for one id gives.
            QHash<qint64, QList<Variant>> all;
            SQLite::Statement st(*db_, "select id, variant, number from main_variants");
            while (st.executeStep())
                if (const auto key = integer_key(st.getColumn(0)))
                    all[*key].append({opt_text(st.getColumn(1)), column_value(st.getColumn(2))});
            variants_ = std::move(all);
        }
        return variants_->value(n);
    });
}

SqlValue BankReader::get_main_bingo(qint64 n) const
{
    return guarded([&]() -> SqlValue {
        const auto c = first_by_id(bingo_, *db_, "select bingo from main_bingo where id=?", n);
        // No row and a stored NULL both give SqlValue().
        return c ? column_value(*c) : SqlValue();
    });
}

}  // namespace zorvik
