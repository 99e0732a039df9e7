/*
 * Reads and writes the `bilets` rows of one discipline and checks the editor's dialog input. Each
 * TicketBook method pairs one fixed statement, S1 to S9, with its parameters and hands them to
 * read_values, read_count or write. All three go through run, which opens a connection, binds the
 * values in order and passes the statement to a reader, all inside guarded.
 * remove_question_or_ticket chains S7, then S8 or S4, then S7 again. The free functions below
 * check dialog text and build list rows without touching the database.
 */
#include "tickets/logic/ticket_book.h"

#include "core/text_rules.h"
#include "store/bank.h"
#include "store/connection.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace zorvik {

namespace {

// The editor's statements, word for word.
constexpr const char* S1 = "select distinct number as n from bilets where discipline=? order by number;";
constexpr const char* S2 = "select num_quest from bilets where discipline=? and number=? order by num_quest;";
// The parameter order is not the same in every statement: S3, S4 and S8 take the ticket before the
// discipline, while the selects take the discipline first, and each caller below binds in its
// statement's order.
constexpr const char* S3 = "insert into bilets (number, discipline, num_quest) values(?, ?, ?);";
constexpr const char* S4 = "delete from bilets where number=? and discipline=?;";
constexpr const char* S5 = "delete from bilets where discipline=?;";
constexpr const char* S6 = "select count(*) from bilets where discipline=? and number=? and num_quest=?;";
constexpr const char* S7 = "select count(*) from bilets where discipline=? and number=?;";
constexpr const char* S8 = "delete from bilets where number=? and discipline=? and num_quest=?;";
constexpr const char* S9 = "select uid from questions_numbers where discipline=? order by uid;";

// Runs one statement with its parameters on a connection opened for it and
// closed after it; a writing statement commits on its own (no transaction
// is open). `read` sees the prepared statement before it is stepped.
template <class F>
auto run(const QString& path, const char* sql, std::initializer_list<SqlValue> params, F&& read)
    -> decltype(read(std::declval<SQLite::Statement&>()))
{
    // st is declared after db, so it is finalized before the connection closes. read must
    // therefore return a value that does not depend on the statement.
    return guarded([&] {
        SQLite::Database db = open_connection(path);
        SQLite::Statement st(db, sql);
        // SQLite numbers its parameters from 1, so a three-value list fills the first, second and
        // third `?` in list order.
        int i = 1;
        for (const SqlValue& p : params)
            bind_value(st, i++, p);
        return read(st);
    });
}

QList<SqlValue> read_values(const QString& path, const char* sql, std::initializer_list<SqlValue> params)
{
    // Only column 0 of each row is kept; every statement passed here selects a single column.
    return run(path, sql, params, [](SQLite::Statement& st) {
        QList<SqlValue> out;
        while (st.executeStep())
            out.append(column_value(st.getColumn(0)));
        return out;
    });
}

qint64 read_count(const QString& path, const char* sql, std::initializer_list<SqlValue> params)
{
    // count(*) always yields one row, so the 0 fallback is reached only if stepping returns no
    // row.
    return run(path, sql, params,
               [](SQLite::Statement& st) -> qint64 { return st.executeStep() ? st.getColumn(0).getInt64() : 0; });
}

void write(const QString& path, const char* sql, std::initializer_list<SqlValue> params)
{
    // exec is for statements that return no rows, which is what S3, S4, S5 and S8 are.
    run(path, sql, params, [](SQLite::Statement& st) { st.exec(); });
}

// Discipline and question numbers are bound as integers through I, while ticket values keep
// whatever SqlValue the caller passes.
SqlValue I(qint64 v)
{
    return SqlValue::integer(v);
}

}  // namespace

QList<SqlValue> TicketBook::tickets() const
{
    return read_values(path_, S1, {I(discipline_)});
}

QList<SqlValue> TicketBook::questions(const SqlValue& ticket) const
{
    return read_values(path_, S2, {I(discipline_), ticket});
}

void TicketBook::add_row(const SqlValue& ticket, qint64 question) const
{
    write(path_, S3, {ticket, I(discipline_), I(question)});
}

void TicketBook::delete_ticket(const SqlValue& ticket) const
{
    write(path_, S4, {ticket, I(discipline_)});
}

void TicketBook::delete_all_tickets() const
{
    write(path_, S5, {I(discipline_)});
}

qint64 TicketBook::count_question(const SqlValue& ticket, qint64 question) const
{
    return read_count(path_, S6, {I(discipline_), ticket, I(question)});
}

qint64 TicketBook::count_rows(const SqlValue& ticket) const
{
    return read_count(path_, S7, {I(discipline_), ticket});
}

void TicketBook::remove_question(const SqlValue& ticket, const SqlValue& question) const
{
    write(path_, S8, {ticket, I(discipline_), question});
}

QList<qint64> TicketBook::bank_questions() const
{
    return run(path_, S9, {I(discipline_)}, [](SQLite::Statement& st) {
        QList<qint64> out;
        while (st.executeStep())
            out.append(st.getColumn(0).getInt64());
        return out;
    });
}

// Trace: ticket 5 with questions 3 and 7 has 2 rows; S8 drops question 3, 1 row is left, and the
// result is false. A ticket with one row goes through S4 and the result is true. Ticket 0 holding
// question 3 twice has 2 rows; S8 takes both, so the result is true.
bool TicketBook::remove_question_or_ticket(const SqlValue& ticket, const SqlValue& question) const
{
    if (count_rows(ticket) > 1) {
        remove_question(ticket, question);
        // A ticket whose rows all named this question (ticket numbers of 0
        // and below may hold one question twice) is gone now as well.
        return count_rows(ticket) == 0;
    }
    delete_ticket(ticket);
    return true;
}

// A linear scan where the first equal element wins, so later duplicates are never reported.
std::optional<int> ticket_index(const QList<SqlValue>& tickets, const SqlValue& number)
{
    for (int i = 0; i < tickets.size(); ++i)
        if (tickets.at(i) == number)
            return i;
    return std::nullopt;
}

bool no_current_ticket(const SqlValue& cur_bilet, const QList<SqlValue>& tickets)
{
    // -1 means "no ticket" only while no real ticket carries that number; otherwise it is an
    // ordinary ticket.
    return cur_bilet == SqlValue::integer(-1) && !tickets.contains(SqlValue::integer(-1));
}

NewTicketCheck check_new_ticket(const QString& number_text, const QString& question_text,
                                const QList<SqlValue>& tickets)
{
    NewTicketCheck out;
    // Both fields are parsed before any message is added, so one click can report every problem at
    // once.
    const std::optional<qint64> number = parse_int(number_text);
    const std::optional<qint64> question = parse_int(question_text);
    if (!number)
        out.messages += QStringLiteral("Номер білету повинен бути числом...\n");
    if (!question)
        out.messages += QStringLiteral("Білет не може існувати без питань. Потрібно задати перше питання...\n");
    // Only numbers above 0 are searched for: 0 and below pass, and a second
    // "Создать" with such a number adds one more row to that ticket.
    if (number && *number > 0 && ticket_index(tickets, SqlValue::integer(*number)))
        out.messages += QStringLiteral("Білет з таким номером вже є...\n");
    // When parsing failed, number and question hold 0; they mean something only when ok() is true.
    out.number = number.value_or(0);
    out.question = question.value_or(0);
    return out;
}

ChoiceCheck check_choice(const QString& entry_text, const QList<qint64>& quests)
{
    ChoiceCheck out;
    // Unlike check_new_ticket, at most one message is set here: the list is checked only when the
    // text parsed.
    const std::optional<qint64> number = parse_int(entry_text);
    if (!number)
        out.messages = QStringLiteral("Номер питання повинен быти числом...\n");
    else if (!quests.contains(*number))
        out.messages = QStringLiteral("Введений номер відсутній в списку існуючих питань...\n");
    out.number = number.value_or(0);
    return out;
}

QString ticket_row(const SqlValue& number)
{
    return QStringLiteral("билет № ") + page_text(number);
}

QString question_row(qint64 number)
{
    return QStringLiteral("питання № ") + QString::number(number);
}

QString question_row(const SqlValue& number)
{
    return QStringLiteral("питання № ") + page_text(number);
}

}  // namespace zorvik
