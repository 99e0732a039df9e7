// zorvik-exam: the examination runner in a window, for teachers who hold an
// exam without a terminal.
#include "exam/exam_window.h"
#include "widgets/prompts.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>

namespace {

const char usage[] =
    "usage: zorvik-exam [WORKDB] [--results RESULTS] [--listen ADDRESS:PORT]\n"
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
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            c.help = true;
        } else if (a == QLatin1String("--results") || a == QLatin1String("--listen")) {
            if (i + 1 >= args.size()) {
                c.error = a + QStringLiteral(" needs a value");
                return c;
            }
            (a == QLatin1String("--results") ? c.results : c.listen) = args[++i];
        } else if (a.startsWith(u'-') || !c.work_db.isEmpty()) {
            c.error = QStringLiteral("unexpected argument ") + a;
            return c;
        } else {
            c.work_db = a;
        }
    }
    return c;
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
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments();
    args.removeFirst();
    cmd = parse(args);

    zorvik::install_translations();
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
