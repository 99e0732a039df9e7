#pragma once
#include "store/value.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <random>

namespace zorvik {

// The shuffle of automatic generation: puts a list of question numbers into a
// uniformly random order. The program uses one seeded from the system's
// entropy; tests and the companion's --seed give a fixed seed.
class Shuffler {
public:
    virtual ~Shuffler() = default;
    virtual void shuffle(QList<qint64>& list) = 0;
};

// std::shuffle over a 64-bit Mersenne Twister: every order equally likely.
class UniformShuffle : public Shuffler {
public:
    UniformShuffle();  // seeded from std::random_device
    explicit UniformShuffle(quint64 seed);
    void shuffle(QList<qint64>& list) override;

private:
    std::mt19937_64 engine_;
};

// The shuffle in force; a randomly seeded one unless another was installed.
Shuffler& shuffler();
// Installs s (not owned) and returns the previous one; nullptr restores the default.
Shuffler* set_shuffler(Shuffler* s);

// One row of `bilets` as generation writes it (the discipline comes apart).
struct TicketRow {
    qint64 ticket = 0;
    qint64 question = 0;
    bool operator==(const TicketRow&) const = default;
};

// The messages of a failed generation, exactly as the window shows them.
QString size_not_integer_message(const QString& typed);  // "Кількість питань повинно бути числом:\n ..."
QString size_below_one_message(qint64 size);  // ours: a size of 0 or below
QString read_failure_message(const QString& error);  // "Помилка автоматичного формування білетів:\n ..."
QString write_failure_message(const QString& error);  // "Ошибка автоматического формирования билетов:\n ..."

// The group size as typed: the integer rule, then at least 1. Either the size
// or the message that refuses it.
struct GroupSize {
    std::optional<qint64> size;
    QString message;
};
GroupSize parse_group_size(const QString& typed);

// "select uid from questions_numbers where discipline=?;" in the order SQLite
// returns the rows (no sorting), each value as stored: a script's text or
// real stays what it is. Throws BankError.
QList<SqlValue> read_generation_questions(const QString& path, qint64 discipline);

// Consecutive groups of `size` (>= 1): ticket 1 takes the first `size`
// numbers, ticket 2 the next, the last whatever is left.
QList<TicketRow> cut_into_tickets(const QList<qint64>& questions, qint64 size);

// Replaces every row of `bilets` (all disciplines) by `rows`, each written
// under `discipline`, in ONE transaction: either all the new tickets are
// there, or the old ones are exactly as they were. A row's question is the
// position of its value in `stored`, which is written as it was read.
// Throws BankError.
void replace_all_tickets(const QString& path, qint64 discipline, const QList<TicketRow>& rows,
                         const QList<SqlValue>& stored);

// The whole generation of `Bilets_Auto_Creator::btnOk_Click`: the size check,
// the read, the shuffle (when `shuffle` is given), the cut and the write.
// Absent on success, otherwise the message to show. `told` words SQLite's
// text of a failed read or write for whoever reads the message (the window
// explains it to the teacher); without it that text is given as it is.
std::optional<QString> generate_tickets(const QString& path, qint64 discipline, const QString& size_text,
                                        Shuffler* shuffle, const std::function<QString(const QString&)>& told = {});

// What a bank holds of tickets, whatever their discipline, as the
// information box counts them: distinct ticket numbers and rows. Throws
// BankError.
struct TicketCount {
    qint64 tickets = 0;
    qint64 rows = 0;
    bool operator==(const TicketCount&) const = default;
};
TicketCount count_tickets(const QString& path);

// What generation tells when the tickets are there.
QString generated_message(const TicketCount& made);

// A number of tickets with the noun as the number wants it: "2 білети".
QString tickets_counted(qint64 tickets);

// What generation asks before it replaces the bank's `tickets` tickets:
// "У БД уже є 2 білети. Замінити їх?" (the noun as the number wants it).
QString replace_tickets_question(qint64 tickets);

// One ticket with its question numbers, written as stored (a number that a
// script wrote as text keeps its text).
struct TicketListing {
    QString ticket;
    QStringList questions;
};
// The tickets of a discipline in the manual editor's order: ticket numbers
// ascending, each with its question numbers ascending. Throws BankError.
QList<TicketListing> list_tickets(const QString& path, qint64 discipline);

}  // namespace zorvik
