// How long drawing one question takes (its four reads, each on a connection
// of its own, and its page), and how the page layouts scale with a picture.
#include "demo/logic/demo_bank.h"
#include "pages/pages.h"

#include <QDir>
#include <benchmark/benchmark.h>

using namespace zorvik;

namespace {

QString bench_bank()
{
    static const QString path = [] {
        const QString p = QDir::temp().filePath(QStringLiteral("zorvik-bench.sqlite3"));
        DemoOptions o;
        o.questions = 2000;
        o.picture_every = 4;
        o.picture_bytes = 300 * 1024;
        o.variants = 5;
        o.ticket_size = 0;
        write_demo_bank(p, o);
        return p;
    }();
    return path;
}

void BM_ReadQuestion(benchmark::State& state)
{
    const Bank bank(bench_bank());
    qint64 n = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_question(bank, n));
        n = n % 2000 + 1;
    }
}
BENCHMARK(BM_ReadQuestion);

void BM_QuestionNumbers(benchmark::State& state)
{
    const Bank bank(bench_bank());
    for (auto _ : state)
        benchmark::DoNotOptimize(bank.get_question_numbers(1));
}
BENCHMARK(BM_QuestionNumbers);

void BM_Layouts(benchmark::State& state)
{
    const QuestionData q = read_question(Bank(bench_bank()), 4);  // one with a picture
    for (auto _ : state) {
        benchmark::DoNotOptimize(preview_page(q));
        benchmark::DoNotOptimize(export_item(4, q));
        benchmark::DoNotOptimize(test_page(q));
        benchmark::DoNotOptimize(work_page(q));
    }
}
BENCHMARK(BM_Layouts);

}  // namespace
