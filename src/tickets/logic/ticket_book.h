#pragma once
#include "store/value.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace zorvik {

// The `bilets` rows of one discipline as the manual ticket editor sees them:
// every call runs one of the statements S1 to S9 on a connection
// of its own, commits if it wrote, and closes. Failures throw BankError with
// SQLite's own text.
class TicketBook {
public:
    TicketBook(QString path, qint64 discipline) : path_(std::move(path)), discipline_(discipline) { }
    const QString& path() const { return path_; }
    qint64 discipline() const { return discipline_; }

    // Ticket numbers and the question numbers of tickets come back as
    // stored and are bound as stored, so that a ticket a script numbered
    // 'x', or a question number kept as a real, can still be found and
    // deleted.

    // S1: the ticket numbers, ascending (numerically: 2 before 10).
    QList<SqlValue> tickets() const;
    // S2: the question numbers of a ticket, ascending.
    QList<SqlValue> questions(const SqlValue& ticket) const;
    // S3: one row (ticket, discipline, question).
    void add_row(const SqlValue& ticket, qint64 question) const;
    // S4: every row of the ticket.
    void delete_ticket(const SqlValue& ticket) const;
    // S5: every ticket of the discipline.
    void delete_all_tickets() const;
    // S6: how many rows of the ticket name the question.
    qint64 count_question(const SqlValue& ticket, qint64 question) const;
    // S7: how many rows the ticket has.
    qint64 count_rows(const SqlValue& ticket) const;
    // S8: the rows of the question in the ticket.
    void remove_question(const SqlValue& ticket, const SqlValue& question) const;
    // S9: the question numbers of the discipline, ascending.
    QList<qint64> bank_questions() const;

    // Removing a question from a ticket: S7; with more than one row S8,
    // otherwise S4. Returns true when the ticket has no rows left afterwards
    // (its last question went, or S8 took every row because all of them
    // named this question), so the caller reloads the ticket list.
    bool remove_question_or_ticket(const SqlValue& ticket, const SqlValue& question) const;

private:
    QString path_;
    qint64 discipline_;
};

// getBiletIndex: the position of the first element equal to `number`,
// searched from the start; absent when there is none.
std::optional<int> ticket_index(const QList<SqlValue>& tickets, const SqlValue& number);

// Whether the editor has no ticket to add a question to: `cur_bilet` is -1
// and no ticket numbered -1 exists (a ticket may carry any number, -1
// included, since numbers of 0 and below skip the duplicate check).
bool no_current_ticket(const SqlValue& cur_bilet, const QList<SqlValue>& tickets);

// The new-ticket dialog's checks ("Создать"): the collected messages, each
// followed by a line break, empty when the ticket may be created.
struct NewTicketCheck {
    QString messages;
    qint64 number = 0;
    qint64 question = 0;
    bool ok() const { return messages.isEmpty(); }
};
NewTicketCheck check_new_ticket(const QString& number_text, const QString& question_text,
                                const QList<SqlValue>& tickets);

// The question chooser's checks ("Выбрати питання").
struct ChoiceCheck {
    QString messages;
    qint64 number = 0;
    bool ok() const { return messages.isEmpty(); }
};
ChoiceCheck check_choice(const QString& entry_text, const QList<qint64>& quests);

// The rows of the editor's lists.
QString ticket_row(const SqlValue& number);
QString question_row(qint64 number);
QString question_row(const SqlValue& number);

}  // namespace zorvik
