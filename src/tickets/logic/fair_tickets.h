#pragma once
#include "audit/logic/audit.h"
#include "tickets/logic/generation.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Tickets of equal difficulty: generation that deals the bank's questions so
// that every ticket's expected percent — from each question's facility in
// the results of earlier exams — is as close to the others' as the bank
// allows.
namespace zorvik {

// What earlier exams tell of one question of the bank (in the order
// generation reads them).
struct QuestionRecord {
    std::optional<double> facility;  // absent: changed since, or never seen
    std::optional<double> discrimination;
};

// The balanced deal and how it compares.
struct FairDeal {
    QList<TicketRow> rows;          // ticket numbers from 1; question = position in the generation order
    QList<double> expected;         // each ticket's expected percent
    double spread = 0;              // largest expected percent minus the smallest
    double shuffled_spread = 0;     // the same for a shuffled generation of the same bank and seed
    qint64 without_statistics = 0;  // questions with no facility (counted at the others' mean)
};

// A question tells students apart when earlier exams show a discrimination
// at or above the bound below which the item analysis flags a question as
// not discriminating.
bool tells_students_apart(const QuestionRecord& q);

// How much wider, in percentage points, a deal's spread may be than the
// narrowest the dealing finds, when it gives the tickets more even shares of
// the questions that tell students apart.
inline constexpr double share_points = 1;

// Deals the questions into tickets of `size` (the last takes what is left, as
// generation does), the tickets' expected percents as close as the bank
// allows. Questions without a facility count at the mean of the others and
// are spread evenly over the tickets first. Of the k questions that tell
// students apart each of the T tickets gets floor(k/T) or ceil(k/T),
// wherever the tickets' room allows and it costs at most share_points of
// spread. The questions with a facility go, the easiest first, each to the
// ticket with room for its kind whose expected sum is lowest (the one with
// less discrimination among equals); then questions are traded between
// tickets while that narrows the spread. Three such deals are made (shares
// given first; dealt for the spread, then shares evened and held; dealt for
// the spread, shares evened only where that costs nothing) and the best
// kept. The same seed gives the same tickets.
FairDeal deal_fair_tickets(const QList<QuestionRecord>& questions, qint64 size, quint64 seed);

// The spread of expected percents of a deal.
double spread_of(const QList<TicketRow>& rows, const QList<QuestionRecord>& questions);

// Each question of the bank (discipline, generation order) with what the
// results files say of it: a question is matched when its number, its
// `desc`, its variants and its key as the working database would carry them
// are those of a question in the files. Throws BankError or ResultsError.
QList<QuestionRecord> question_records(const QString& bank, const QList<SqlValue>& stored, const QStringList& results);

// The whole balanced generation: the size check, the read, the deal and the
// write in one transaction (as automatic generation writes). The deal on
// success, otherwise the message to show.
struct FairOutcome {
    std::optional<FairDeal> deal;
    QString message;
};
FairOutcome generate_fair_tickets(const QString& bank, qint64 discipline, const QString& size_text,
                                  const QStringList& results, quint64 seed);

// One of the bank's present tickets and its expected percent.
struct TicketExpectation {
    QString ticket;  // its number as stored
    double percent = 0;
};
// The expected percent of each present ticket that holds questions, in the
// manual editor's order: the same facilities as the deal, a question without
// one (or not in `stored`) counting at the mean of the others. `stored` and
// `records` as read for the deal. Throws BankError.
QList<TicketExpectation> present_expectations(const QString& bank, qint64 discipline, const QList<SqlValue>& stored,
                                              const QList<QuestionRecord>& records);

// The bank's present tickets whose expected percent (from the results
// files, as above) lies more than uneven_ticket_points from the mean of all
// tickets' expected percents, each as one sentence for the audit. Throws
// BankError or ResultsError.
inline constexpr double uneven_ticket_points = 10;
QStringList uneven_tickets(const QString& bank, qint64 discipline, const QStringList& results);

// The bank's audit with a warning for each uneven ticket when results files
// are named: what `zorvik audit --results` prints and the audit window shows.
// Throws BankError or ResultsError.
audit::Audit audit_with_results(const QString& bank, const QStringList& results);

}  // namespace zorvik
