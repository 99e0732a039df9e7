// zorvik-exam: the examination runner in a window, for teachers who hold an
// exam without a terminal.
#include "core/command_words.h"
#include "exam/exam_window.h"
#include "widgets/html_view.h"
#include "widgets/prompts.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <new>

namespace {

const char usage[] = "usage: zorvik-exam [WORKDB] [--results RESULTS] [--listen ADDRESS:PORT]\n"
                     "Holds an exam from a working database in a window: students open the address it\n"
                     "shows in a browser. RESULTS defaults to WORKDB's name with .results.sqlite3 beside\n"
                     "it; --listen defaults to 0.0.0.0:8080.\n";

struct Command {
    QString work_db, results, listen = QStringLiteral("0.0.0.0:8080"), error;
    bool help = false;
};

Command parse(const QStringList& args)
{
    Command c;
    zorvik::WordRules rules;
    rules.valued = {QStringLiteral("--results"), QStringLiteral("--listen")};
    rules.flags = {QStringLiteral("--help"), QStringLiteral("-h")};
    rules.option_prefix = QStringLiteral("-");
    using Kind = zorvik::CommandWord::Kind;
    for (const zorvik::CommandWord& w : zorvik::read_command_words(args, rules)) {
        if (w.kind == Kind::Flag) {
            c.help = true;
        } else if (w.kind == Kind::MissingValue) {
            c.error = w.name + QStringLiteral(" needs a value");
            return c;
        } else if (w.kind == Kind::Value) {
            (w.name == QLatin1String("--results") ? c.results : c.listen) = w.value;
        } else if (w.kind == Kind::Unknown || !c.work_db.isEmpty()) {
            c.error = QStringLiteral("unexpected argument ") + (w.kind == Kind::Unknown ? w.name : w.value);
            return c;
        } else {
            c.work_db = w.value;
        }
    }
    return c;
}

// Qt cannot carry an exception through its event loop: one that got out of
// a handler ends the program, and with it the server. It says why on its
// way out; every answer acknowledged so far is in the results file.
[[noreturn]] void say_why_and_stop()
{
    const char* text = "zorvik-exam: stopped by an error it cannot recover from; every answer the students were "
                       "told is saved is in the results file: start the exam again with the same files\n";
    if (const std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::bad_alloc&) {
            text = "zorvik-exam: not enough memory; every answer the students were told is saved is in the "
                   "results file: start the exam again with the same files\n";
        } catch (...) {
        }
    }
    std::fputs(text, stderr);
    std::abort();
}

}  // namespace

int main(int argc, char** argv)
{
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    // Help and misuse are answered before the GUI starts, so they work without a display.
    Command cmd = parse(raw);
    if (cmd.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (!cmd.error.isEmpty()) {
        std::fprintf(stderr, "zorvik-exam: %s\n%s", qPrintable(cmd.error), usage);
        return 2;
    }
    std::set_terminate(say_why_and_stop);
    // The item analysis shows its report in the browser engine, which must be
    // told of the page scheme before the application exists and refuses to
    // start its sandbox for root (many classroom laptops and CI run as root):
    // unprepared, opening the analysis would end the process and the exam.
    zorvik::prepare_web_engine();
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments();
    args.removeFirst();
    cmd = parse(args);

    zorvik::install_translations();
    QCoreApplication::setApplicationName(QStringLiteral("zorvik-exam"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.rorozorvik.Exam"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.rorozorvik.Exam")));
    auto* w = new zorvik::exam::ExamWindow(cmd.listen);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    // Opened from the running event loop, so a refusal's box sits over a
    // window already on screen.
    if (!cmd.work_db.isEmpty())
        QTimer::singleShot(0, w, [w, cmd] { w->open_exam(cmd.work_db, cmd.results); });
    return app.exec();
}
