// Writes a made-up exam's results file for measuring the analysis:
//   zorvik-results-gen OUT ATTEMPTS QUESTIONS TICKET_SIZE [SEED [WRONG_KEY...]]
// or measures the probably-wrong-key rule on a family of made-up exams of
// 500 students and 40 questions in tickets of ten, one question keyed
// wrongly in each:
//   zorvik-results-gen --wrong-key-family EXAMS [SEED]
// or writes one class's results of an exam that several classes sat (the
// keys drawn from one seed whatever the class; attempts numbered on from the
// classes before it):
//   zorvik-results-gen --class OUT ATTEMPTS QUESTIONS TICKET_SIZE CLASS
#include "analysis/logic/simulated_results.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("--wrong-key-family")) {
        const zorvik::analysis::WrongKeyRates r = zorvik::analysis::wrong_key_family(
            {}, args[2].toLongLong(), args.size() > 3 ? args[3].toULongLong() : 1);
        std::printf("found %lld of %lld exams (%.1f %%), false %lld of %lld questions (%.2f %%)\n",
                    static_cast<long long>(r.found), static_cast<long long>(r.exams), 100 * r.found_rate(),
                    static_cast<long long>(r.false_flags), static_cast<long long>(r.right_questions),
                    100 * r.false_rate());
        return 0;
    }
    if (args.size() == 7 && args[1] == QLatin1String("--class")) {
        zorvik::analysis::SimulatedExam o;
        o.attempts = args[3].toLongLong();
        o.questions = args[4].toLongLong();
        o.ticket_size = args[5].toLongLong();
        o.seed = args[6].toULongLong();
        o.bank_seed = 1;
        o.first_id = 1 + static_cast<qint64>(o.seed - 1) * o.attempts;
        try {
            zorvik::analysis::write_results(args[2], zorvik::analysis::simulate_exam(o));
        } catch (const zorvik::analysis::ResultsError& e) {
            std::fprintf(stderr, "zorvik-results-gen: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (args.size() < 5) {
        std::fputs("usage: zorvik-results-gen OUT ATTEMPTS QUESTIONS TICKET_SIZE [SEED [WRONG_KEY...]]\n"
                   "       zorvik-results-gen --wrong-key-family EXAMS [SEED]\n"
                   "       zorvik-results-gen --class OUT ATTEMPTS QUESTIONS TICKET_SIZE CLASS\n",
                   stderr);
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
