#pragma once
#include "store/bank.h"

#include <QList>

// Deleting questions together with the ticket rows that name them: a ticket
// row left naming a deleted question gives a student an exam ticket with a
// hole in it. Each call opens its own connection, as Bank's do; failures
// throw BankError with SQLite's text.
namespace zorvik {

// The tickets of the discipline that hold question n, ascending by number.
QList<SqlValue> tickets_with_question(const Bank& bank, qint64 discipline, qint64 n);
// Removes the question's number and its rows in the discipline's tickets in
// one transaction; its text, picture, variants and answer stay, as a plain
// delete leaves them.
void delete_question_from_tickets(const Bank& bank, qint64 discipline, qint64 n);
// How many tickets (of every discipline) the bank holds.
qint64 ticket_count(const Bank& bank);
// Removes every question number and every ticket row in one transaction.
void delete_all_questions_and_tickets(const Bank& bank);

}  // namespace zorvik
