#pragma once
#include "analysis/logic/results_file.h"

// Made-up exams, for trying the analysis on and measuring it: results files
// of the runner's schema written from attempts held in memory, and a class
// drawn from a simple item-response model.
namespace zorvik::analysis {

// Writes the results as a new results file at target (built beside it and
// moved into place when complete). Each attempt's answers become one row of
// the answer log each, right when the variant equals the question's key;
// an unanswered question is only in the ticket. Throws ResultsError.
void write_results(const QString& target, const Results& results);

// A class of students of normally spread ability answering questions of
// evenly spread difficulty: a student answers right with the logistic
// chance of ability minus difficulty (slope 1.7; difficulties from -2 to 1), otherwise picks one of the
// other variants at random, and now and then leaves a question unanswered.
// Ticket t holds questions t, t + T, t + 2T, ... (T tickets, ticket_size
// questions each), so every ticket mixes easy and hard ones; they are dealt in turn.
struct SimulatedExam {
    qint64 attempts = 500;
    qint64 questions = 40;
    qint64 ticket_size = 10;
    qint64 variants = 4;
    double unanswered = 0.03;  // chance to leave a question unanswered
    quint64 seed = 1;
    // The questions' keys are drawn from this seed when it is not 0, so
    // classes of different seeds sit the same exam; from `seed` otherwise.
    quint64 bank_seed = 0;
    // Questions whose stored key names another variant than the one the
    // students' knowledge leads to.
    QList<qint64> wrong_keys;
    // The class: its group (empty: three groups in turn), when it sat the
    // exam, and the number of its first attempt.
    QString group;
    QString started = QStringLiteral("2026-12-16T09:00:00.000Z");
    qint64 first_id = 1;
};
// The same options give the same results.
Results simulate_exam(const SimulatedExam& options);

// How the probably-wrong-key rule fares on a family of made-up exams, each
// like `base` with its own seed and one question, drawn at random, keyed
// wrongly: how often the wrong key is found, and how often a rightly keyed
// question is flagged all the same.
struct WrongKeyRates {
    qint64 exams = 0;
    qint64 found = 0;            // exams whose miskeyed question was flagged
    qint64 right_questions = 0;  // rightly keyed questions, over all exams
    qint64 false_flags = 0;      // of those, flagged as a wrong key
    double found_rate() const { return exams ? static_cast<double>(found) / static_cast<double>(exams) : 0; }
    double false_rate() const
    {
        return right_questions ? static_cast<double>(false_flags) / static_cast<double>(right_questions) : 0;
    }
};
WrongKeyRates wrong_key_family(const SimulatedExam& base, qint64 exams, quint64 seed);

}  // namespace zorvik::analysis
