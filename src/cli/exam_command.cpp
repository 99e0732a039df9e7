#include "cli/exam_command.h"
#include "cli/common.h"

#include "core/text_rules.h"
#include "exam/logic/exam_core.h"
#include "exam/logic/roster.h"
#include "exam/logic/teacher_commands.h"
#include "exam/server/http_server.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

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

// Reads the teacher's commands from standard input, one a line, and answers
// each on standard error, until stop() is called. The end of the input only
// ends the reading: a runner started from a script keeps serving.
class CommandReader {
public:
    explicit CommandReader(exam::ExamCore& core) : core_(core)
    {
        if (::pipe2(stop_, O_CLOEXEC) != 0)
            return;
        thread_ = std::thread([this] { run(); });
    }
    ~CommandReader() { stop(); }
    void stop()
    {
        if (!thread_.joinable())
            return;
        const char byte = 1;
        while (::write(stop_[1], &byte, 1) < 0 && errno == EINTR) { }
        thread_.join();
        ::close(stop_[0]);
        ::close(stop_[1]);
    }

private:
    void run()
    {
        QByteArray pending;
        for (;;) {
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
                continue;
            if (fds[0].revents & POLLNVAL)
                return;  // no standard input at all
            char buffer[4096];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                // A runner sent to the background of a terminal may not read it.
                put(stderr,
                    QStringLiteral("Команди не читаються (") + QString::fromLocal8Bit(std::strerror(errno))
                        + QStringLiteral("); іспит триває до Ctrl+C."));
                return;
            }
            if (n == 0) {
                if (!pending.trimmed().isEmpty())
                    answer(pending);
                put(stderr, QStringLiteral("Введення команд закінчилося; іспит триває до Ctrl+C."));
                return;
            }
            pending.append(buffer, n);
            for (qsizetype eol; (eol = pending.indexOf('\n')) >= 0;) {
                answer(pending.left(eol));
                pending.remove(0, eol + 1);
            }
            // A line longer than any command is no command: dropped whole.
            if (pending.size() > 1024) {
                put(stderr, QStringLiteral("Задовгий рядок команди пропущено."));
                pending.clear();
            }
        }
    }
    void answer(const QByteArray& line)
    {
        const QString text = exam::teacher_command(core_, QString::fromUtf8(line).trimmed());
        if (!text.isEmpty())
            put(stderr, text);
    }

    exam::ExamCore& core_;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace

int run_exam(const QStringList&, const Options& o)
{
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
    // Sent to the background of a terminal, the runner keeps serving instead
    // of being stopped for reading its commands.
    std::signal(SIGTTIN, SIG_IGN);

    // The class list is read before anything is created, so a wrong file
    // leaves no results file behind.
    std::optional<QList<exam::RosterEntry>> roster;
    if (const auto path = o.value(QStringLiteral("--roster"))) {
        try {
            roster = exam::read_roster(*path);
        } catch (const exam::ExamError& e) {
            return report(failure(e.text()));
        }
    }

    std::unique_ptr<exam::ExamCore> core;
    try {
        core = exam::ExamCore::open(options);
    } catch (const exam::ExamError& e) {
        return report(failure(e.text()));
    }
    core->set_roster(roster);
    core->set_results_after_end(o.flags.contains(QStringLiteral("--results-after-end")));
    const exam::WorkDb& w = core->work_db();
    for (const QString& p : core->problems())
        put(stderr, QStringLiteral("Увага: ") + p);
    for (const QString& n : core->notices())
        put(stderr, QStringLiteral("Увага: ") + n);
    put(stderr,
        QStringLiteral("Дисципліна %1 «%2»: білетів до видачі %3, час на білет %4 с.%5")
            .arg(w.discipline)
            .arg(exam::terminal_safe(w.discipline_name))
            .arg(w.tickets.size())
            .arg(w.seconds)
            .arg(core->continued() ? QStringLiteral(" Іспит продовжується з ") + core->results_path() : QString()));
    if (roster)
        put(stderr, QStringLiteral("У списку групи студентів: %1; увійти можуть лише вони.").arg(roster->size()));
    // The alarms go where the warnings go, so a log of the events taken from
    // standard output does not hide them from the teacher's screen.
    core->set_event_callback([](const exam::ExamEvent& e) {
        const bool alarm = e.kind == exam::ExamEvent::Kind::ResultsGone
            || e.kind == exam::ExamEvent::Kind::AddressHeldBack || e.kind == exam::ExamEvent::Kind::LowDiskSpace;
        put(alarm ? stderr : stdout, e.line());
    });

    std::unique_ptr<exam::HttpServer> server;
    try {
        server = std::make_unique<exam::HttpServer>(*core, listen);
    } catch (const exam::ExamError& e) {
        return report(failure(e.text()));
    }
    if (core->ended())
        put(stderr,
            QStringLiteral("Цей іспит уже завершено: студенти бачать «Іспит завершено.». Відновити його: "
                           "команда reopen, потім open."));
    else
        core->set_open_for_drawing(true);
    for (const QString& url : server->urls())
        put(stdout, url);
    put(stdout, QStringLiteral("code: ") + core->code());
    put(stderr, QStringLiteral("Команди викладача: list, open, approve R, void N, finish, reopen, help."));

    CommandReader commands(*core);
    int sig = 0;
    sigwait(&stop_signals, &sig);
    commands.stop();
    server->stop();
    const int running = core->snapshot().running();
    core.reset();
    put(stderr,
        QStringLiteral("Іспит зупинено; незавершених спроб: %1 (їх можна продовжити, запустивши іспит з тим "
                       "самим файлом результатів).")
            .arg(running));
    return 0;
}

}  // namespace zorvik::cli
