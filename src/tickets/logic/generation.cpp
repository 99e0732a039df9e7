/*
 * Carries out automatic ticket generation against a bank file: it checks the typed group size,
 * reads the discipline's question values, optionally shuffles their positions, cuts them into
 * consecutive tickets and rewrites `bilets` in one transaction. generate_tickets runs these steps
 * in that order and turns each failure into the message the window shows. One file-wide pointer
 * holds the installed shuffler, and shuffler() falls back to a lazily built, randomly seeded one.
 * The counting, listing and wording helpers read or describe what generation leaves behind.
 */
#include "tickets/logic/generation.h"

#include "core/plural.h"
#include "core/text_rules.h"
#include "store/bank.h"
#include "store/connection.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <algorithm>

namespace zorvik {

namespace {

// Not owned: set_shuffler only swaps this pointer, so whoever installs a shuffler must keep it
// alive for as long as it is in force.
Shuffler* installed = nullptr;

}  // namespace

UniformShuffle::UniformShuffle() : engine_(std::random_device{}())
{
}

UniformShuffle::UniformShuffle(quint64 seed) : engine_(seed)
{
}

void UniformShuffle::shuffle(QList<qint64>& list)
{
    std::shuffle(list.begin(), list.end(), engine_);
}

Shuffler& shuffler()
{
    // Built on the first call that finds nothing installed and seeded only then, so later shuffles
    // continue one random stream rather than reseeding.
    static UniformShuffle fallback;
    return installed ? *installed : fallback;
}

Shuffler* set_shuffler(Shuffler* s)
{
    Shuffler* previous = installed;
    installed = s;
    return previous;
}

QString size_not_integer_message(const QString& typed)
{
    return QStringLiteral("Кількість питань повинно бути числом:\n ") + int_error_text(typed);
}

QString size_below_one_message(qint64 size)
{
    return QStringLiteral("Кількість питань в білеті повинна бути не менше 1:\n введено %1").arg(size);
}

QString read_failure_message(const QString& error)
{
    return QStringLiteral("Помилка автоматичного формування білетів:\n ") + error;
}

QString write_failure_message(const QString& error)
{
    return QStringLiteral("Ошибка автоматического формирования билетов:\n ") + error;
}

GroupSize parse_group_size(const QString& typed)
{
    const std::optional<qint64> n = parse_int(typed);
    if (!n)
        return {std::nullopt, size_not_integer_message(typed)};
    // Refused before anything is read, because cut_into_tickets divides each position by the size
    // and must never get 0.
    if (*n < 1)
        return {std::nullopt, size_below_one_message(*n)};
    return {n, QString()};
}

QList<SqlValue> read_generation_questions(const QString& path, qint64 discipline)
{
    return guarded([&] {
        auto db = open_connection(path);
        SQLite::Statement st(db, "select uid from questions_numbers where discipline=?;");
        st.bind(1, static_cast<int64_t>(discipline));
        QList<SqlValue> out;
        while (st.executeStep())
            out.append(column_value(st.getColumn(0)));
        return out;
    });
}

QList<TicketRow> cut_into_tickets(const QList<qint64>& questions, qint64 size)
{
    QList<TicketRow> rows;
    rows.reserve(questions.size());
    // Integer division groups the positions. For example, 7 questions with size 3 give tickets
    // 1,1,1,2,2,2,3, and the last ticket takes the single leftover.
    for (qsizetype i = 0; i < questions.size(); ++i)
        rows.append({static_cast<qint64>(i) / size + 1, questions[i]});
    return rows;
}

void replace_all_tickets(const QString& path, qint64 discipline, const QList<TicketRow>& rows,
                         const QList<SqlValue>& stored)
{
    guarded([&] {
        auto db = open_connection(path);
        // Committing the clear and each row on its own would let a failure
        // midway throw away the old tickets (hand-made ones too) and leave
        // half of the new ones. One transaction: all of the new tickets or none,
        // and one commit instead of one per row.
        SQLite::Transaction transaction(db);
        db.exec("delete from bilets");
        SQLite::Statement st(db, "insert into bilets (number, discipline, num_quest) values(?,?,?)");
        for (const TicketRow& r : rows) {
            st.bind(1, static_cast<int64_t>(r.ticket));
            st.bind(2, static_cast<int64_t>(discipline));
            // r.question is a position in `stored`, so the value written is the one that was read,
            // with its SQL type kept.
            bind_value(st, 3, stored.at(r.question));
            st.exec();
            // reset lets the one prepared insert run again with the next row's bindings instead of
            // being prepared per row.
            st.reset();
        }
        // If anything throws before this line, the Transaction is destroyed uncommitted and SQLite
        // rolls back both the delete and the inserts.
        transaction.commit();
    });
}

std::optional<QString> generate_tickets(const QString& path, qint64 discipline, const QString& size_text,
                                        Shuffler* shuffle, const std::function<QString(const QString&)>& told)
{
    // Only the SQLite text passes through `told`; the read or write prefix is added afterwards by
    // the caller's chosen message.
    const auto system = [&told](const BankError& e) { return told ? told(e.text()) : e.text(); };
    const GroupSize size = parse_group_size(size_text);
    if (!size.size)
        return size.message;
    QList<SqlValue> questions;
    try {
        questions = read_generation_questions(path, discipline);
    } catch (const BankError& e) {
        return read_failure_message(system(e));
    }
    // The shuffle moves positions, not values: the order is the one the
    // values themselves would have taken, and each value stays as stored.
    QList<qint64> order;
    order.reserve(questions.size());
    for (qsizetype i = 0; i < questions.size(); ++i)
        order.append(i);
    // With no shuffler given, the order stays 0..n-1, so the tickets follow the order in which
    // SQLite returned the rows.
    if (shuffle)
        shuffle->shuffle(order);
    try {
        replace_all_tickets(path, discipline, cut_into_tickets(order, *size.size), questions);
    } catch (const BankError& e) {
        return write_failure_message(system(e));
    }
    return std::nullopt;
}

TicketCount count_tickets(const QString& path)
{
    return guarded([&] {
        auto db = open_connection(path);
        SQLite::Statement st(db,
                             "select (select count(*) from (select distinct number from bilets)), "
                             "(select count(*) from bilets)");
        // Each subquery is a bare count, so there is always exactly one result row; an empty table
        // gives 0 and 0.
        st.executeStep();
        return TicketCount{st.getColumn(0).getInt64(), st.getColumn(1).getInt64()};
    });
}

QString generated_message(const TicketCount& made)
{
    return QStringLiteral("Білети сформовано: %1, у них питань разом: %2.").arg(made.tickets).arg(made.rows);
}

QString tickets_counted(qint64 tickets)
{
    return QString::number(tickets) + u' '
        + count_form(tickets, QStringLiteral("білет"), QStringLiteral("білети"), QStringLiteral("білетів"));
}

QString replace_tickets_question(qint64 tickets)
{
    // One ticket is "його"; 21 of them are still "їх".
    return QStringLiteral("У БД уже є %1. Замінити %2?")
        .arg(tickets_counted(tickets), tickets == 1 ? QStringLiteral("його") : QStringLiteral("їх"));
}

QList<TicketListing> list_tickets(const QString& path, qint64 discipline)
{
    return guarded([&] {
        auto db = open_connection(path);
        // S1 and S2 of the manual editor in one pass: tickets in the order of
        // their numbers, questions in the order of theirs.
        SQLite::Statement st(db, "select number, num_quest from bilets where discipline=? order by number, num_quest;");
        st.bind(1, static_cast<int64_t>(discipline));
        QList<TicketListing> out;
        std::optional<SqlValue> current;
        while (st.executeStep()) {
            const SqlValue number = column_value(st.getColumn(0));
            // The rows arrive sorted by number, so a change of number starts a new listing. For
            // example, rows (1,4), (1,7), (2,3) give ticket "1" with 4 and 7, then ticket "2" with
            // 3.
            if (!current || !(*current == number)) {
                out.append({page_text(number), {}});
                current = number;
            }
            // Appended to the listing just opened or continued, which exists because the first row
            // always opens one.
            out.last().questions.append(page_text(column_value(st.getColumn(1))));
        }
        return out;
    });
}

}  // namespace zorvik
