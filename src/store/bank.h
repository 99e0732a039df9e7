#pragma once
#include "core/errors.h"
#include "store/value.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

namespace SQLite {
class Database;
class Column;
class Statement;
}  // namespace SQLite

namespace zorvik {

// The error text of any exception, as the user is shown it.
QString error_text(const std::exception& e);

struct Variant {
    std::optional<QString> text;  // absent for NULL
    SqlValue number;
    bool operator==(const Variant&) const = default;
};

// A variant with its identity, as the variant windows list them.
struct VariantRow {
    qint64 rowid = 0;
    SqlValue id;
    std::optional<QString> text;
    SqlValue number;
};

struct OpenResult {
    std::optional<QString> version;
    QString text;         // "Ok", the empty text, or the error text
    bool failed = false;  // the file could not be read as a bank at all
};

struct InfoResult {
    QString text;                  // the lines built, all of them on success
    std::optional<QString> error;  // the failure that cut them short
};

// The question bank at one path. Every call opens its own connection, does
// its one piece of work and closes it again, so an object of this class may
// be copied into worker threads freely: it holds nothing but the path.
class Bank {
public:
    explicit Bank(QString path) : path_(std::move(path)) { }
    const QString& path() const { return path_; }

    static OpenResult open_and_check(const QString& path);

    // Ascending; only numbers stored as integers (a text or a fractional real
    // written by a script names no question the program can address).
    QList<qint64> get_question_numbers(qint64 discipline) const;
    // The stored text; absent when there is no row or the row holds NULL.
    std::optional<QString> get_main_question(qint64 n) const;
    std::optional<QString> get_main_pic(qint64 n) const;
    QList<Variant> get_main_variants(qint64 n) const;
    // As stored (a script may have written a real or a text); null when absent.
    SqlValue get_main_bingo(qint64 n) const;

    void set_bingo(qint64 n, qint64 answer) const;
    void new_question(qint64 n, qint64 discipline) const;
    void new_variant(qint64 n, const QString& number, const QString& text) const;
    // False when no variant has that row id (another program deleted it).
    bool edit_variant(qint64 rowid, const QString& number, const QString& text) const;
    bool del_variant(qint64 rowid) const;
    void del_all_variants(qint64 n) const;
    void delete_question(qint64 discipline, qint64 n) const;
    void delete_all_questions() const;

    void save_main_question(qint64 n, const QString& text) const;
    void save_main_pic(qint64 n, const std::optional<QString>& pic) const;

    std::optional<VariantRow> get_variant(qint64 rowid) const;
    // In SQLite's row order, or ordered by number with its mixed-type order.
    QList<VariantRow> get_variants(qint64 n, bool by_number) const;

    InfoResult info() const;

    // How long a connection waits for another program's lock before it
    // reports SQLite's "database is locked".
    static constexpr int busy_timeout_ms = 5000;

private:
    QString path_;
};

// The reads of a task that goes through a whole bank (an export, the
// check), all on one connection inside one read transaction: a connection
// per read costs four opens a question, and the one transaction shows the
// task the bank as it was when the first read ran. The results are those of
// Bank's reads of the same names. Lives in the thread that made it.
class BankReader {
public:
    explicit BankReader(const QString& path);  // throws BankError
    ~BankReader();
    BankReader(const BankReader&) = delete;
    BankReader& operator=(const BankReader&) = delete;

    QList<qint64> get_question_numbers(qint64 discipline) const;
    std::optional<QString> get_main_question(qint64 n) const;
    std::optional<QString> get_main_pic(qint64 n) const;
    // The picture's bytes as the bank holds them (get_main_pic decodes them
    // as UTF-8), absent as get_main_pic is, read in place: they stay valid
    // until the next picture is read or the reader goes.
    std::optional<QByteArrayView> get_main_pic_view(qint64 n) const;
    QList<Variant> get_main_variants(qint64 n) const;
    SqlValue get_main_bingo(qint64 n) const;

    // The reader's connection, for other reads that must see the same state
    // of the bank (its transaction holds until the reader is gone).
    SQLite::Database& connection() const { return *db_; }

private:
    std::unique_ptr<SQLite::Database> db_;
    // Prepared once; a lookup by a unique id is cheap, preparing it is not.
    mutable std::unique_ptr<SQLite::Statement> question_, pic_, bingo_;
    // main_variants has no index on id, so a read per question scans the
    // whole table: the reader reads it once, on the first call, and answers
    // every later call from memory.
    mutable std::optional<QHash<qint64, QList<Variant>>> variants_;
};

SqlValue column_value(const SQLite::Column& c);

}  // namespace zorvik
