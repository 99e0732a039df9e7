#include "app/make_question.h"
#include "support/fixtures.h"
#include "widgets/web_html_view.h"

#include <QFile>
#include <QProcess>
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

TEST(RealDisplay, ProbeWindowKeepsItsNativeWindow)
{
    if (qEnvironmentVariable("ZORVIK_PROBE") != QLatin1String("1"))
        GTEST_SKIP() << "runs inside the child that RealDisplay.FirstQuestionKeepsTheNativeWindow starts";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ScriptedPrompts prompts;
    BankDir dir;
    const QString bank = dir.bank_with({1, 2});
    exec_sql(bank, QStringLiteral("insert into main_question values (1, 'перше питання\n');"));

    Make_Question w;
    w.show();
    ASSERT_TRUE(wait_for([&] { return w.isVisible() && w.windowHandle() && w.windowHandle()->isExposed(); }));
    const WId before = w.winId();

    auto* view = qobject_cast<WebHtmlView*>(w.preview());
    ASSERT_NE(view, nullptr) << "the real browser view";
    bool loaded = false;
    QObject::connect(view, &WebHtmlView::page_loaded, [&] { loaded = true; });
    prompts.answer_file(bank);
    w.menu_open_click();
    ASSERT_TRUE(wait_for([&] { return loaded; }, 60000)) << "the first question never loaded";
    QTest::qWait(300);
    EXPECT_EQ(w.winId(), before) << "the native window was recreated";
    EXPECT_FALSE(w.preview()->isHidden());

    loaded = false;
    w.menu_next_click();
    ASSERT_TRUE(wait_for([&] { return loaded; }, 60000));
    EXPECT_EQ(w.winId(), before);
    w.close();
}

TEST(RealDisplay, FirstQuestionKeepsTheNativeWindow)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "no Xvfb on this machine";
    // A display number of our own, free of other runs.
    int n = 200 + getpid() % 500;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
        ++n;
    QProcess server;
    server.start(xvfb, {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForStarted());
    ASSERT_TRUE(wait_for([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)); }, 20000));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(n));
    env.insert(QStringLiteral("ZORVIK_PROBE"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=RealDisplay.ProbeWindowKeepsItsNativeWindow")});
    const bool finished = child.waitForFinished(110000);
    const QByteArray out = child.readAll();
    server.terminate();
    server.waitForFinished(5000);
    ASSERT_TRUE(finished) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}
