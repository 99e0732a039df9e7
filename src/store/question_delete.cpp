/*
 * Queries and deletes ticket rows in bilets alongside question numbers. Each call runs on a fresh
 * connection inside guarded, so SQLite failures surface as BankError. The two deletions share one
 * transaction, so a failure leaves neither table changed.
 */
#include "store/question_delete.h"

#include "store/connection.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace zorvik {

QList<SqlValue> tickets_with_question(const Bank& bank, qint64 discipline, qint64 n)
{
    QList<SqlValue> out;
    // The lambda fills out by reference; on failure guarded throws, so the caller never receives a
    // partial list.
    guarded([&] {
        auto db = open_connection(bank.path());
        SQLite::Statement st(db,
                             "select distinct number from bilets where discipline=? and num_quest=? order by number");
        st.bind(1, static_cast<int64_t>(discipline));
        st.bind(2, static_cast<int64_t>(n));
        while (st.executeStep())
            out.append(column_value(st.getColumn(0)));
    });
    return out;
}

void delete_question_from_tickets(const Bank& bank, qint64 discipline, qint64 n)
{
    guarded([&] {
        auto db = open_connection(bank.path());
        SQLite::Transaction t(db);
        // questions_numbers is keyed by uid alone, yet the discipline is matched too, so a number
        // filed under another discipline stays.
        for (const char* sql : {"delete from questions_numbers where discipline=? and uid=?",
                                "delete from bilets where discipline=? and num_quest=?"}) {
            SQLite::Statement st(db, sql);
            st.bind(1, static_cast<int64_t>(discipline));
            st.bind(2, static_cast<int64_t>(n));
            st.exec();
        }
        t.commit();
    });
}

qint64 ticket_count(const Bank& bank)
{
    qint64 count = 0;
    guarded([&] {
        auto db = open_connection(bank.path());
        // Distinct (discipline, number) pairs count tickets because a ticket has one bilets row
        // per question; a number reused in two disciplines counts twice.
        SQLite::Statement st(db, "select count(*) from (select distinct discipline, number from bilets)");
        if (st.executeStep())
            count = st.getColumn(0).getInt64();
    });
    return count;
}

void delete_all_questions_and_tickets(const Bank& bank)
{
    guarded([&] {
        auto db = open_connection(bank.path());
        SQLite::Transaction t(db);
        db.exec("delete from questions_numbers");
        db.exec("delete from bilets");
        t.commit();
    });
}

}  // namespace zorvik
