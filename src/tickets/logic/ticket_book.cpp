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
auto run(const QString& path, const char* sql, std::initializer_list<qint64> params, F&& read) -> decltype(read(std::declval<SQLite::Statement&>()))
{
    return guarded([&] {
        SQLite::Database db = open_connection(path);
        SQLite::Statement st(db, sql);
        int i = 1;
        for (qint64 p : params)
            st.bind(i++, static_cast<int64_t>(p));
        return read(st);
    });
}

QList<qint64> read_numbers(const QString& path, const char* sql, std::initializer_list<qint64> params)
{
    return run(path, sql, params, [](SQLite::Statement& st) {
        QList<qint64> out;
        while (st.executeStep())
            out.append(st.getColumn(0).getInt64());
        return out;
    });
}

qint64 read_count(const QString& path, const char* sql, std::initializer_list<qint64> params)
{
    return run(path, sql, params, [](SQLite::Statement& st) -> qint64 {
        return st.executeStep() ? st.getColumn(0).getInt64() : 0;
    });
}

void write(const QString& path, const char* sql, std::initializer_list<qint64> params)
{
    run(path, sql, params, [](SQLite::Statement& st) { st.exec(); });
}

}  // namespace

QList<qint64> TicketBook::tickets() const { return read_numbers(path_, S1, {discipline_}); }

QList<qint64> TicketBook::questions(qint64 ticket) const { return read_numbers(path_, S2, {discipline_, ticket}); }

void TicketBook::add_row(qint64 ticket, qint64 question) const { write(path_, S3, {ticket, discipline_, question}); }

void TicketBook::delete_ticket(qint64 ticket) const { write(path_, S4, {ticket, discipline_}); }

void TicketBook::delete_all_tickets() const { write(path_, S5, {discipline_}); }

qint64 TicketBook::count_question(qint64 ticket, qint64 question) const
{
    return read_count(path_, S6, {discipline_, ticket, question});
}

qint64 TicketBook::count_rows(qint64 ticket) const { return read_count(path_, S7, {discipline_, ticket}); }

void TicketBook::remove_question(qint64 ticket, qint64 question) const
{
    write(path_, S8, {ticket, discipline_, question});
}

QList<qint64> TicketBook::bank_questions() const { return read_numbers(path_, S9, {discipline_}); }

bool TicketBook::remove_question_or_ticket(qint64 ticket, qint64 question) const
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

std::optional<int> ticket_index(const QList<qint64>& tickets, qint64 number)
{
    for (int i = 0; i < tickets.size(); ++i)
        if (tickets.at(i) == number)
            return i;
    return std::nullopt;
}

bool no_current_ticket(qint64 cur_bilet, const QList<qint64>& tickets)
{
    return cur_bilet == -1 && !tickets.contains(-1);
}

NewTicketCheck check_new_ticket(const QString& number_text, const QString& question_text,
                                const QList<qint64>& tickets)
{
    NewTicketCheck out;
    const std::optional<qint64> number = parse_int(number_text);
    const std::optional<qint64> question = parse_int(question_text);
    if (!number)
        out.messages += QStringLiteral("Номер білету повинен бути числом...\n");
    if (!question)
        out.messages += QStringLiteral("Білет не може існувати без питань. Потрібно задати перше питання...\n");
    // Only numbers above 0 are searched for: 0 and below pass, and a second
    // "Создать" with such a number adds one more row to that ticket.
    if (number && *number > 0 && ticket_index(tickets, *number))
        out.messages += QStringLiteral("Білет з таким номером вже є...\n");
    out.number = number.value_or(0);
    out.question = question.value_or(0);
    return out;
}

ChoiceCheck check_choice(const QString& entry_text, const QList<qint64>& quests)
{
    ChoiceCheck out;
    const std::optional<qint64> number = parse_int(entry_text);
    if (!number)
        out.messages = QStringLiteral("Номер питання повинен быти числом...\n");
    else if (!quests.contains(*number))
        out.messages = QStringLiteral("Введений номер відсутній в списку існуючих питань...\n");
    out.number = number.value_or(0);
    return out;
}

QString ticket_row(qint64 number) { return QStringLiteral("билет № ") + QString::number(number); }

QString question_row(qint64 number) { return QStringLiteral("питання № ") + QString::number(number); }

}  // namespace zorvik
