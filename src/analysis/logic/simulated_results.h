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
    // Questions whose stored key names another variant than the one the
    // students' knowledge leads to.
    QList<qint64> wrong_keys;
};
// The same options give the same results.
Results simulate_exam(const SimulatedExam& options);

}  // namespace zorvik::analysis
