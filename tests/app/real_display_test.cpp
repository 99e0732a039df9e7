/*
 * Checks the main window on a real X server, where Qt's xcb platform runs with a window manager's
 * rules. Each outer test starts Xvfb with `XServer`; the laptop case also starts openbox on a
 * 1366x768 screen. It then starts this same test binary again as a child, with
 * QT_QPA_PLATFORM=xcb, DISPLAY and ZORVIK_PROBE set, and a gtest filter that picks the probe
 * tests. The probes skip unless ZORVIK_PROBE holds their own value, so in an ordinary run only the
 * outer tests act. The outer test judges the child by its exit code and by gtest's "PASSED" count
 * in the merged output.
 */
#include "app/make_question.h"
#include "audit/audit_window.h"
#include "interchange/import_window.h"
#include "real_program/x_server.h"
#include "tickets/bilets_manual.h"
#include "support/fixtures.h"
#include "widgets/web_html_view.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>
#include <unistd.h>

using namespace zorvik;
using namespace zorvik::test;

// The main window in a real X server: drawing the first question must not
// recreate its native window (it would vanish, jump and lose the focus under
// a window manager). Qt's offscreen platform cannot show this, so the test
// starts Xvfb and runs the probe below in a child process on it.

namespace {

// Asks for the whole window to be painted anew and waits until it was.
bool painted_again(QWidget& w)
{
    // The filter goes on before update(), so the repaint that update() schedules cannot arrive
    // before anything watches for it.
    EventSeen seen(QEvent::Paint);
    w.installEventFilter(&seen);
    w.update();
    // Gives up after 30000 ms; the result is false if no paint was recorded by then.
    const bool ok = wait_for([&] { return seen.seen; }, 30000);
    // Detached whether the wait succeeded or timed out, so later events of w no longer reach this
    // local object.
    w.removeEventFilter(&seen);
    return ok;
}

}  // namespace

TEST(RealDisplay, ProbeWindowKeepsItsNativeWindow)
{
    // Only the child started by the test below has ZORVIK_PROBE=1; everywhere else this probe
    // skips instead of running on the default platform.
    if (qEnvironmentVariable("ZORVIK_PROBE") != QLatin1String("1"))
        GTEST_SKIP() << "runs inside the child that RealDisplay.FirstQuestionKeepsTheNativeWindow starts";
    // Makes sure the child really draws on the X server and not on some other platform, which
    // would make the window-id check meaningless.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ScriptedPrompts prompts;
    BankDir dir;
    const QString bank = dir.bank_with({1, 2});
    // Without a question in the bank, opening it would have no first page to load.
    exec_sql(bank, QStringLiteral("insert into main_question values (1, 'перше питання\n');"));

    Make_Question w;
    w.show();
    // The id is taken only once the window is mapped and exposed, so it is the native window that
    // is actually on screen.
    ASSERT_TRUE(wait_for([&] { return w.isVisible() && w.windowHandle() && w.windowHandle()->isExposed(); }));
    const WId before = w.winId();

    // The load signal below exists only on WebHtmlView, so any other preview widget fails here.
    auto* view = qobject_cast<WebHtmlView*>(w.preview());
    ASSERT_NE(view, nullptr) << "the real browser view";
    bool loaded = false;
    QObject::connect(view, &WebHtmlView::page_loaded, [&] { loaded = true; });
    // The answer is queued before menu_open_click() so the file prompt it raises gets the bank
    // path.
    prompts.answer_file(bank);
    w.menu_open_click();
    // The first load may include starting the browser view, hence the 60 s limit.
    ASSERT_TRUE(wait_for([&] { return loaded; }, 60000)) << "the first question never loaded";
    // A recreation would come with the first frame that holds the page:
    // the window is painted whole once more before it is looked at.
    EXPECT_TRUE(painted_again(w));
    EXPECT_EQ(w.winId(), before) << "the native window was recreated";
    EXPECT_FALSE(w.preview()->isHidden());

    // Reset so that the wait below is satisfied only by the next question's page, not the one
    // already loaded.
    loaded = false;
    w.menu_next_click();
    ASSERT_TRUE(wait_for([&] { return loaded; }, 60000));
    // Moving to the next question must keep the same native window too.
    EXPECT_EQ(w.winId(), before);
    w.close();
}

TEST(RealDisplay, FirstQuestionKeepsTheNativeWindow)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    // Without Xvfb in PATH the test skips rather than fails.
    if (xvfb.isEmpty())
        GTEST_SKIP() << "no Xvfb on this machine";
    XServer display;
    ASSERT_TRUE(display.start(xvfb));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("ZORVIK_PROBE"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Stdout and stderr are merged so a failure prints everything the child said.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child is this same executable, narrowed by the filter to the single probe.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=RealDisplay.ProbeWindowKeepsItsNativeWindow")});
    // 110 s covers the probe's own waits (up to 60 s per page); false means the child was still
    // running.
    const bool finished = child.waitForFinished(110000);
    const QByteArray out = child.readAll();
    ASSERT_TRUE(finished) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // A probe that skipped also exits with 0 but does not print this line, so this catches a child
    // that never really ran the probe.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

namespace {

// A school laptop's screen: Xvfb at 1366x768 with openbox framing the
// windows. Runs this program's tests matching `filter` in a child on it and
// returns the child's output; empty reason when it ran.
struct LaptopRun {
    // Non-empty means nothing was run and the caller should skip.
    QString skipped;  // why it could not run
    bool finished = false;
    // Stays -1 when no child was started.
    int exit_code = -1;
    QByteArray out;
};

LaptopRun run_on_laptop_screen(const QString& filter)
{
    LaptopRun run;
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    // The three tools are needed together; if any is missing the result is a skip reason, not a
    // failure.
    if (xvfb.isEmpty() || openbox.isEmpty() || xprop.isEmpty()) {
        run.skipped = QStringLiteral("needs Xvfb, openbox (a window manager frames the windows) and xprop");
        return run;
    }
    XServer display;
    // The laptop size the probe checks against.
    if (!display.start(xvfb, QStringLiteral("1366x768"))) {
        run.skipped = QStringLiteral("Xvfb did not start");
        return run;
    }
    // Windows mapped before openbox has claimed the screen would go unframed.
    if (!display.start_window_manager(openbox)) {
        // Reported as a finished run with exit_code still -1, so the caller's exit-code check
        // fails and prints openbox's output.
        run.finished = true;
        run.out = "openbox never took the screen:\n" + QByteArray::fromStdString(display.window_manager_said());
        return run;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.name());

    QProcess child;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // "laptop" picks the laptop probe and makes the outer test skip itself if it ever runs in the
    // child.
    env.insert(QStringLiteral("ZORVIK_PROBE"), QStringLiteral("laptop"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    // Same 110 s limit as the single probe above.
    run.finished = child.waitForFinished(110000);
    run.out = child.readAll();
    run.exit_code = child.exitCode();
    return run;
}

// Top-level windows on screen now, the main window first.
QList<QWidget*> shown_windows()
{
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
            out.append(w);
    return out;
}

// The window with its frame, once the window manager has framed it and the
// program has had its say about where it goes.
bool framed_within(QWidget* w, const QRect& screen)
{
    // A top frame margin above zero is taken as the sign that the window manager has framed the
    // window. Example: at 1366x768, a frame at x=1300 that is 100 wide ends at 1400 and fails.
    return w->windowHandle() && w->windowHandle()->isExposed() && w->windowHandle()->frameMargins().top() > 0
        && screen.contains(w->frameGeometry());
}

QPushButton* button(QWidget* window, const QString& text)
{
    // Matches the button text exactly and returns the first such button found.
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

}  // namespace

TEST(RealDisplay, ProbeEveryWindowLiesWithinALaptopScreen)
{
    // Runs only in the child started with ZORVIK_PROBE=laptop.
    if (qEnvironmentVariable("ZORVIK_PROBE") != QLatin1String("laptop"))
        GTEST_SKIP() << "runs inside the child that RealDisplay.EveryWindowFitsALaptopScreen starts";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ScriptedPrompts prompts;
    BankDir dir;
    const QString bank = dir.bank_with({1, 2});
    // Two questions with variants, right answers and tickets, so the editors, ticket windows and
    // trial test below all have data to show.
    exec_sql(bank,
             QStringLiteral("insert into main_question values (1, 'перше питання\n'), (2, 'друге\n');"
                            "insert into main_variants values (1, 'так', 1), (1, 'ні', 2), (2, 'а', 1);"
                            "insert into main_bingo values (1, 1), (2, 1);"
                            "insert into bilets values (1, 1, 1), (1, 1, 2);"));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Confirms the child is on the 1366x768 Xvfb and not on some other screen.
    ASSERT_EQ(screen.size(), QSize(1366, 768));

    Make_Question w;
    w.show();
    prompts.answer_file(bank);
    w.menu_open_click();
    prompts.take();

    QStringList seen;
    // Every window now on screen must lie wholly within it, frame included.
    auto check = [&](const char* step) {
        for (QWidget* window : shown_windows()) {
            // Each window gets up to 8 s to be framed and placed before it counts as outside.
            const bool inside = wait_for([&] { return framed_within(window, screen); }, 8000);
            EXPECT_TRUE(inside) << step << ": \"" << window->windowTitle().toStdString() << "\" frame "
                                << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
                                << window->frameGeometry().width() << "x" << window->frameGeometry().height();
            // Titles are collected once each, so windows that share a title count as one kind.
            if (!seen.contains(window->windowTitle()))
                seen << window->windowTitle();
        }
    };
    // Closes every window but the main one, the newest first.
    auto close_all = [&] {
        QList<QWidget*> windows = shown_windows();
        for (qsizetype i = windows.size() - 1; i >= 0; --i)
            if (windows[i] != &w)
                windows[i]->close();
        settle();
    };
    // Steps that click inside a dialog find it here; this works only while that dialog is modal
    // and active.
    auto top = [&]() -> QWidget* { return QApplication::activeModalWidget(); };

    check("main window");
    const struct {
        const char* name;
        std::function<void()> open;
    } steps[] = {
        {"question text", [&] { w.btnMainQ_Click(); }},
        {"question picture", [&] { w.btnPic_Click(); }},
        {"question list", [&] { w.menu_sel_list_click(); }},
        {"new question", [&] { w.menu_ask_new_question_click(); }},
        {"variants and a new variant",
         [&] {
             w.btnVariants_Click();
             // Opens a second dialog from inside the variants dialog, so both are checked
             // together.
             button(top(), QStringLiteral("Створити новий варіант відповіді"))->click();
         }},
        {"variant to edit",
         [&] {
             w.btnVariants_Click();
             button(top(), QStringLiteral("Редагувати варіант відповіді"))->click();
         }},
        {"variants check", [&] { w.menu_variants_click(); }},
        {"right answer", [&] { w.menu_bingo_click(); }},
        {"integrity check", [&] { w.btnCheckQuestions_Click(); }},
        {"manual tickets, new ticket, question choice",
         [&] {
             w.btnManualBilets_Click();
             auto* manual = qobject_cast<BiletsManual*>(top());
             // A fatal assertion inside the lambda leaves only the lambda, and the loop goes on to
             // the next step.
             ASSERT_NE(manual, nullptr);
             manual->btnAddBilet_Click();
             button(top(), QStringLiteral("Перше питання"))->click();
         }},
        {"automatic tickets", [&] { w.btnAutoBilets_Click(); }},
        {"ticket covers", [&] { w.btnPicsBilets_Click(); }},
        {"console", [&] { w.menu_script_click(); }},
        {"export of all questions",
         [&] {
             // The file answer is queued before the export asks where to write.
             prompts.answer_file(dir.path(QStringLiteral("all.html")));
             w.menu_export_html_all_click();
         }},
        {"working database",
         [&] {
             prompts.answer_file(dir.path(QStringLiteral("work.sqlite3")));
             w.menu_export_empty_work_click();
         }},
        {"new bank",
         [&] {
             prompts.answer_yes(true);
             w.menu_create_click();
         }},
        {"fair tickets", [&] { w.menu_fair_tickets_click(); }},
        {"audit",
         [&] {
             w.menu_audit_click();
             auto* audit = qobject_cast<Audit_Window*>(top());
             ASSERT_NE(audit, nullptr);
             // The check waits until the audit reports it has finished, so it sees the window
             // after the run.
             EXPECT_TRUE(wait_for([&] { return audit->finished(); }));
         }},
        {"import preview",
         [&] {
             // Built directly with the main window as parent, from a one-question GIFT file
             // written for it.
             auto* iw = new Import_Window(&w, dir.write_file(QStringLiteral("q.gift"), "Q1{=a ~b}\n"));
             EXPECT_TRUE(wait_for([&] { return iw->idle(); }));
         }},
        {"ticket choice", [&] { w.btnViewBilets_Click(); }},
        {"trial test",
         [&] {
             w.btnViewBilets_Click();
             auto* list = top()->findChild<QListWidget*>();
             ASSERT_NE(list, nullptr);
             // The first ticket in the list is chosen before confirming.
             list->setCurrentRow(0);
             button(top(), QStringLiteral("Обрати білет"))->click();
         }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.open();
        // Each step opens at least one window beside the main one.
        EXPECT_TRUE(wait_for([&] { return shown_windows().size() > 1; }, 30000)) << "no window opened";
        check(s.name);
        prompts.take();
        // The trial test is the last step and its windows are left open.
        if (std::string(s.name) != "trial test")
            close_all();
    }
    // Every kind of window was looked at.
    EXPECT_GE(seen.size(), 22) << seen.join(u'|').toStdString();
    // Prints the titles into the output, which the outer test passes on when it fails.
    std::printf("windows looked at: %s\n", qPrintable(seen.join(QStringLiteral(" | "))));
}

TEST(RealDisplay, EveryWindowFitsALaptopScreen)
{
    // With ZORVIK_PROBE=laptop this process is already the child, so it starts no further server.
    if (qEnvironmentVariable("ZORVIK_PROBE") == QLatin1String("laptop"))
        GTEST_SKIP() << "the child itself";
    const LaptopRun run = run_on_laptop_screen(
        QStringLiteral("RealDisplay.ProbeEveryWindowLiesWithinALaptopScreen:WindowKeys.*:HostileBank.*"));
    if (!run.skipped.isEmpty())
        GTEST_SKIP() << run.skipped.toStdString();
    ASSERT_TRUE(run.finished) << run.out.toStdString();
    EXPECT_EQ(run.exit_code, 0) << run.out.toStdString();
    // The count covers every test the filter selects, and skipped tests are not counted as passed.
    // A test added to or removed from those suites changes this number.
    EXPECT_TRUE(run.out.contains("[  PASSED  ] 7 tests")) << run.out.toStdString();
}
