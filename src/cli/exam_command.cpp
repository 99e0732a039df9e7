#include "cli/exam_command.h"
#include "cli/common.h"

#include "core/text_rules.h"
#include "exam/logic/exam_core.h"
#include "exam/server/http_server.h"

#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>

namespace zorvik::cli {

namespace {

std::mutex out_mu;

void put(std::FILE* f, const QString& line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    std::lock_guard lock(out_mu);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f);
    std::fflush(f);
}

int report(const Outcome& o)
{
    std::fwrite(o.out.constData(), 1, static_cast<size_t>(o.out.size()), stdout);
    std::fwrite(o.err.constData(), 1, static_cast<size_t>(o.err.size()), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    return o.status;
}

}  // namespace

QString exam_usage()
{
    return QStringLiteral(
        "  zorvik exam WORKDB --results RESULTS [--listen ADDRESS:PORT] [--discipline N] [--code CODE]\n"
        "      hold an exam of the working database WORKDB in this classroom's network\n"
        "      until SIGINT or SIGTERM (Ctrl+C): prints the addresses students open and\n"
        "      the exam code (6 random digits unless given), then one line per event.\n"
        "      Every answer is in RESULTS before the student is told it is saved; the\n"
        "      same RESULTS again continues the same exam. --listen defaults to\n"
        "      0.0.0.0:8080; --discipline to the only discipline that has tickets.\n");
}

int run_exam(const QStringList& args)
{
    if (args.size() >= 2 && (args[1] == QLatin1String("--help") || args[1] == QLatin1String("-h")))
        return report({(QStringLiteral("usage:\n") + exam_usage()).toUtf8(), {}, 0});
    Options o;
    if (auto why = parse_options(args, {QStringLiteral("--results"), QStringLiteral("--listen"),
                                        QStringLiteral("--discipline"), QStringLiteral("--code")},
                                 {QStringLiteral("--help"), QStringLiteral("-h")}, o))
        return report(misuse(*why));
    if (o.flags.contains(QStringLiteral("--help")) || o.flags.contains(QStringLiteral("-h")))
        return report({(QStringLiteral("usage:\n") + exam_usage()).toUtf8(), {}, 0});
    if (o.positional.size() != 1)
        return report(misuse(QStringLiteral("exam takes one working database")));
    const auto results = o.value(QStringLiteral("--results"));
    if (!results || results->isEmpty())
        return report(misuse(QStringLiteral("exam needs --results RESULTS")));

    exam::ExamOptions options;
    options.work_db = o.positional[0];
    options.results = *results;
    if (const auto d = o.value(QStringLiteral("--discipline"))) {
        const auto n = parse_int(*d);
        if (!n)
            return report(misuse(QStringLiteral("--discipline needs an integer: ") + *d));
        options.discipline = *n;
    }
    options.code = o.value(QStringLiteral("--code"));
    const QString listen = o.value(QStringLiteral("--listen")).value_or(QStringLiteral("0.0.0.0:8080"));

    // SIGINT and SIGTERM are taken by this thread alone: every thread the
    // server starts inherits the blocked mask, and sigwait ends the run
    // cleanly between requests.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<exam::ExamCore> core;
    try {
        core = exam::ExamCore::open(options);
    } catch (const exam::ExamError& e) {
        return report(failure(e.text()));
    }
    const exam::WorkDb& w = core->work_db();
    for (const QString& p : core->problems())
        put(stderr, QStringLiteral("Увага: ") + p);
    for (const QString& n : core->notices())
        put(stderr, QStringLiteral("Увага: ") + n);
    put(stderr, QStringLiteral("Дисципліна %1 «%2»: білетів до видачі %3, час на білет %4 с.%5")
                    .arg(w.discipline)
                    .arg(exam::terminal_safe(w.discipline_name))
                    .arg(w.tickets.size())
                    .arg(w.seconds)
                    .arg(core->continued() ? QStringLiteral(" Іспит продовжується з ") + core->results_path()
                                           : QString()));
    // The alarms go where the warnings go, so a log of the events taken from
    // standard output does not hide them from the teacher's screen.
    core->set_event_callback([](const exam::ExamEvent& e) {
        const bool alarm = e.kind == exam::ExamEvent::Kind::ResultsGone ||
                           e.kind == exam::ExamEvent::Kind::AddressHeldBack ||
                           e.kind == exam::ExamEvent::Kind::LowDiskSpace;
        put(alarm ? stderr : stdout, e.line());
    });

    std::unique_ptr<exam::HttpServer> server;
    try {
        server = std::make_unique<exam::HttpServer>(*core, listen);
    } catch (const exam::ExamError& e) {
        return report(failure(e.text()));
    }
    core->set_open_for_drawing(true);
    for (const QString& url : server->urls())
        put(stdout, url);
    put(stdout, QStringLiteral("code: ") + core->code());

    int sig = 0;
    sigwait(&stop_signals, &sig);
    server->stop();
    const int running = core->snapshot().running();
    core.reset();
    put(stderr, QStringLiteral("Іспит зупинено; незавершених спроб: %1 (їх можна продовжити, запустивши іспит з тим "
                               "самим файлом результатів).")
                    .arg(running));
    return 0;
}

}  // namespace zorvik::cli
