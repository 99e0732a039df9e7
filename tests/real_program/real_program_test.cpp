#include "real_program/x_server.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <unistd.h>

using namespace zorvik;
using namespace zorvik::test;

// The real editor, as a teacher meets it: its own binary in a real X server,
// driven from outside with xdotool through the real file dialog, buttons,
// menus and keyboard. A screenshot of the end is kept beside the build.

namespace {

const QString base = QStringLiteral("Roro Zorvik - Редактор питань (Схема 1)");

}  // namespace

TEST(RealProgram, OpensABankStepsThroughItAndWritesAQuestion)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    if (xvfb.isEmpty() || xdotool.isEmpty() || xprop.isEmpty())
        GTEST_SKIP()
            << "the real program is not run here: it needs Xvfb, xdotool and xprop (scripts/deps test installs them)";
    XServer display;
    ASSERT_TRUE(display.start(xvfb));

    BankDir dir;
    const QString bank = dir.bank_with({1, 2, 3});
    exec_sql(bank, QStringLiteral("insert into main_question values (1, 'перше\n'), (2, 'друге\n'), (3, 'третє\n');"));

    QProcess editor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    editor.setProcessEnvironment(env);
    editor.setProcessChannelMode(QProcess::MergedChannels);
    editor.start(QStringLiteral(ZORVIK_EDITOR), {});
    ASSERT_TRUE(editor.waitForStarted());
    struct Stop {
        QProcess& p;
        ~Stop()
        {
            p.terminate();
            if (!p.waitForFinished(10000))
                p.kill();
            p.waitForFinished(5000);
        }
    } stop{editor};

    const QString main = display.window(base);
    ASSERT_FALSE(main.isEmpty()) << "the main window never showed: " << editor.readAll().toStdString();

    // The window's class is what the desktop entry's StartupWMClass names,
    // and the window has its icon though nothing is installed (built in).
    EXPECT_EQ(display.xprop(main, QStringLiteral("WM_CLASS")),
              QStringLiteral("WM_CLASS(STRING) = \"zorvik-editor\", \"zorvik-editor\""));
    // The first icon's width and height (the built-in PNG is 256x256; an
    // installed theme may offer more sizes).
    const QString icon = display.xprop(
        main, QStringLiteral("_NET_WM_ICON"),
        {QStringLiteral("-f"), QStringLiteral("_NET_WM_ICON"), QStringLiteral("32c"), QStringLiteral(" $0, $1")});
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("^_NET_WM_ICON\\(CARDINAL\\) (\\d+), (\\d+)$")).match(icon);
    EXPECT_TRUE(size.hasMatch() && size.captured(1) == size.captured(2) && size.captured(1).toInt() >= 16)
        << icon.toStdString();

    // Файл > Відкрити, then the path typed into Qt's own file dialog.
    ASSERT_TRUE(display.open_menu(main, 22, 10, editor.processId())) << "the File menu never opened";
    display.keys({QStringLiteral("Down"), QStringLiteral("Return")});
    // Typed only into the file dialog once it is there: on a busy machine it
    // comes late, and what is typed before goes elsewhere.
    const QString dialog = display.window_any({QStringLiteral("Відкрити"), QStringLiteral("Open")});
    ASSERT_FALSE(dialog.isEmpty()) << "the file dialog never showed";
    EXPECT_TRUE(display.focused(dialog));
    display.type(bank);
    display.keys({QStringLiteral("Return")});
    const QString opened = display.window(QStringLiteral("Roro Zorvik"));
    ASSERT_FALSE(opened.isEmpty()) << "no box after opening";
    // Enter goes to the box only once it has the keyboard, and the main
    // window takes clicks only once the box is gone.
    EXPECT_TRUE(display.focused(opened));
    display.keys({QStringLiteral("Return")});
    EXPECT_TRUE(display.gone(opened));
    EXPECT_EQ(display.title_becomes(main, base + QStringLiteral(" питання № 1")),
              base + QStringLiteral(" питання № 1"));

    // The next button, twice, then the previous button.
    const QList<std::pair<QPoint, int>> steps = {{{243, 700}, 2}, {{243, 700}, 3}, {{48, 700}, 2}};
    QString shown_title = base + QStringLiteral(" питання № 1");
    for (const auto& [at, n] : steps) {
        const QString expected = base + QStringLiteral(" питання № ") + QString::number(n);
        display.click(main, at.x(), at.y());
        // A click that came while the editor kept input away (a statement
        // past half a second on a busy machine shows its progress window)
        // is dropped, not queued: when nothing at all happened, click again.
        QString now = display.title_becomes(main, expected);
        if (now == shown_title) {
            display.click(main, at.x(), at.y());
            now = display.title_becomes(main, expected);
        }
        EXPECT_EQ(now, expected);
        shown_title = now;
    }

    // Керування питанням > створити нове питання: 4 is proposed and created.
    ASSERT_TRUE(display.open_menu(main, 250, 12, editor.processId())) << "the question menu never opened";
    display.click(main, 277, 187);
    const QString ask = display.window(QStringLiteral("Roro Zorvik - Створення нового питання"));
    ASSERT_FALSE(ask.isEmpty()) << "the new question window never showed";
    // Clicked once it is mapped, framed and placed: the window manager
    // gives it the keyboard last.
    EXPECT_TRUE(display.focused(ask));
    display.click(ask, 112, 135);
    EXPECT_EQ(display.title_becomes(main, base + QStringLiteral(" питання № 4")),
              base + QStringLiteral(" питання № 4"));
    EXPECT_TRUE(display.gone(ask));

    // The question text button, the text typed, "Зберегти". Latin letters:
    // xdotool types letters missing from the keyboard map by remapping a key
    // for each, which loses some of them under load.
    display.click(main, 150, 84);
    const QString text_window = display.window(QStringLiteral("Roro Zorvik - Редагування головного питання"));
    ASSERT_FALSE(text_window.isEmpty()) << "the question text window never showed";
    EXPECT_TRUE(display.focused(text_window));
    display.type(QStringLiteral("Typed through the real window"));
    display.click(text_window, 150, 285);
    EXPECT_TRUE(wait_for(
        [&] {
            return query_column(bank, QStringLiteral("select question_text from main_question where id = 4"))
                == QList<QVariant>{QStringLiteral("Typed through the real window\n")};
        },
        20000))
        << query_column(bank, QStringLiteral("select count(*) from main_question")).value(0).toInt();

    const QString shots = QStringLiteral(ZORVIK_ARTIFACTS);
    QDir().mkpath(shots);
    const QString shot = shots + QStringLiteral("/real_program.png");
    QProcess import;
    import.setProcessEnvironment(env);
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
    EXPECT_TRUE(import.waitForFinished(30000) && import.exitCode() == 0)
        << "no screenshot: " << import.readAllStandardError().toStdString();
    std::printf("screenshot: %s\n", qPrintable(shot));
}
