// Writes a made-up exam's results file for measuring the analysis:
//   zorvik-results-gen OUT ATTEMPTS QUESTIONS TICKET_SIZE [SEED [WRONG_KEY...]]
#include "analysis/logic/simulated_results.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5) {
        std::fputs("usage: zorvik-results-gen OUT ATTEMPTS QUESTIONS TICKET_SIZE [SEED [WRONG_KEY...]]\n", stderr);
        return 2;
    }
    zorvik::analysis::SimulatedExam o;
    o.attempts = args[2].toLongLong();
    o.questions = args[3].toLongLong();
    o.ticket_size = args[4].toLongLong();
    if (args.size() > 5)
        o.seed = args[5].toULongLong();
    for (qsizetype i = 6; i < args.size(); ++i)
        o.wrong_keys << args[i].toLongLong();
    try {
        zorvik::analysis::write_results(args[1], zorvik::analysis::simulate_exam(o));
    } catch (const zorvik::analysis::ResultsError& e) {
        std::fprintf(stderr, "zorvik-results-gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
