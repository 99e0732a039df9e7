#include "widgets/html_view.h"
#include "app/command_line.h"
#include "app/make_question.h"
#include "core/memory.h"
#include "widgets/prompts.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

namespace {

// Help, version and misuse are answered before the GUI starts, so that they
// work without a display.
int answer(const zorvik::EditorCommand& cmd)
{
    const bool misuse = cmd.kind == zorvik::EditorCommand::Kind::Misuse;
    const QByteArray text = cmd.text.toUtf8();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), misuse ? stderr : stdout);
    return misuse ? 2 : 0;
}

// Qt cannot carry an exception through its event loop, so memory running
// out in a window ends the program; it says why on its way out (every file
// it was writing keeps its old content, as files are replaced only whole).
[[noreturn]] void say_why_and_stop()
{
    const char* text = "zorvik-editor: stopped by an error it cannot recover from\n";
    if (const std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::bad_alloc&) {
            text = "zorvik-editor: not enough memory; the program stops, and every file it was writing "
                   "keeps its old content\n";
        } catch (...) {
        }
    }
    std::fputs(text, stderr);
    std::abort();
}

// Qt aborts with a core dump when it finds no display; a teacher who starts
// the editor from a text console or over ssh gets a sentence instead. An
// explicit platform (-platform, QT_QPA_PLATFORM) is the caller's choice.
bool display_missing(const QStringList& raw)
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    for (const QString& a : raw)
        if (a == QLatin1String("-platform") || a.startsWith(QLatin1String("-platform="))
            || a == QLatin1String("--platform") || a.startsWith(QLatin1String("--platform=")))
            return false;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::set_terminate(say_why_and_stop);
    zorvik::keep_freed_memory_for_reuse();
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    if (const auto cmd = zorvik::parse_editor_command(raw);
        cmd.kind != zorvik::EditorCommand::Kind::Run && cmd.kind != zorvik::EditorCommand::Kind::Misuse)
        return answer(cmd);
    else if (display_missing(raw)) {
        // Without a display no Qt option can have been meant, so a misuse
        // is the caller's and is answered as such.
        if (cmd.kind == zorvik::EditorCommand::Kind::Misuse)
            return answer(cmd);
        std::fputs("zorvik-editor: no display to show the editor on (neither DISPLAY nor WAYLAND_DISPLAY is set);"
                   " start it from a desktop session\n",
                   stderr);
        return 1;
    }

    zorvik::prepare_web_engine();
    QApplication app(argc, argv);
    // Qt has taken its own options (-platform, -style ...) out by now.
    QStringList args = QApplication::arguments();
    args.removeFirst();
    const zorvik::EditorCommand cmd = zorvik::parse_editor_command(args);
    if (cmd.kind != zorvik::EditorCommand::Kind::Run)
        return answer(cmd);

    zorvik::install_translations();
    // The installed desktop entry and icon; under Wayland the entry's name is
    // what ties the window to its icon and menu entry. Under X11 it is the
    // window's class, which Qt takes from the application name: fixed here
    // so that it matches StartupWMClass whatever name the program is run by.
    QCoreApplication::setApplicationName(QStringLiteral("zorvik-editor"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.rorozorvik.Editor"));
    // The theme's icon when installed, the built-in one from a build tree.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.rorozorvik.Editor"),
                                                 QIcon(QStringLiteral(":/icons/org.rorozorvik.Editor.png"))));
    auto* w = new zorvik::Make_Question;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    // Opened from the running event loop, so that the boxes it may show sit
    // over a window that is already on screen.
    if (!cmd.bank.isEmpty())
        QTimer::singleShot(0, w, [w, bank = cmd.bank] { w->open_path(bank); });
    return app.exec();
}
