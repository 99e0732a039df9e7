#pragma once
#include "support/fixtures.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <string>
#include <unistd.h>

// A real X server for the programs' own binaries, driven from outside with
// xdotool as a teacher drives them.
namespace zorvik::test {

class XServer {
public:
    // size: the screen, "1280x1024" or a laptop's "1366x768".
    bool start(const QString& xvfb, const QString& size = QStringLiteral("1280x1024"))
    {
        // The server picks a free display itself and says which once it
        // listens: tests started side by side never share one.
        server_.start(xvfb,
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), size + QStringLiteral("x24"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp")});
        if (!server_.waitForStarted())
            return false;
        QByteArray said;
        if (!wait_for(
                [&] {
                    server_.waitForReadyRead(100);
                    said += server_.readAllStandardOutput();
                    return said.contains('\n') || server_.state() == QProcess::NotRunning;
                },
                20000))
            return false;
        bool ok = false;
        n_ = said.trimmed().toInt(&ok);
        return ok && server_.state() == QProcess::Running;
    }
    ~XServer()
    {
        if (wm_.state() != QProcess::NotRunning) {
            wm_.terminate();
            wm_.waitForFinished(5000);
        }
        server_.terminate();
        server_.waitForFinished(5000);
    }
    // openbox frames the windows, activates them and passes keys to the active one.
    // A window manager that dies on its way up (seen once on a busy CI host)
    // is started again; what it said is kept for the failure's message.
    bool start_window_manager(const QString& openbox)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name());
        wm_.setProcessEnvironment(env);
        wm_.setProcessChannelMode(QProcess::MergedChannels);
        for (int attempt = 0; attempt < 3; ++attempt) {
            wm_.start(openbox, {QStringLiteral("--sm-disable")});
            if (!wm_.waitForStarted()) {
                wm_said_ += "openbox did not start: " + wm_.errorString().toUtf8() + '\n';
                continue;
            }
            // Ready once it has claimed the screen's supporting-WM property.
            const bool claimed = wait_for(
                [&] {
                    if (wm_.state() == QProcess::NotRunning)
                        return true;
                    QProcess p;
                    p.setProcessEnvironment(env);
                    p.start(QStringLiteral("xprop"),
                            {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
                    p.waitForFinished(20000);
                    return p.readAllStandardOutput().contains("window id");
                },
                60000);
            wm_said_ += wm_.readAll();
            if (claimed && wm_.state() == QProcess::Running)
                return true;
            wm_said_ += QStringLiteral("openbox on %1 %2 (exit %3)\n")
                            .arg(name(),
                                 wm_.state() == QProcess::Running ? QStringLiteral("never claimed the screen")
                                                                  : QStringLiteral("ended"))
                            .arg(wm_.exitCode())
                            .toUtf8();
            if (wm_.state() != QProcess::NotRunning) {
                wm_.kill();
                wm_.waitForFinished(5000);
            }
        }
        return false;
    }
    // What the window manager said while it failed to come up.
    std::string window_manager_said() const { return wm_said_.toStdString(); }
    QString name() const { return QStringLiteral(":%1").arg(n_); }

    // xdotool's answer, trimmed; empty when it found nothing.
    QString xdo(const QStringList& args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name());
        // Titles are matched and told in UTF-8.
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(20000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // The window with exactly this title, waited for.
    QString window(const QString& title) const
    {
        QString id;
        wait_for(
            [&] {
                id = xdo({QStringLiteral("search"), QStringLiteral("--name"),
                          QStringLiteral("^") + ere(title) + QStringLiteral("$")})
                         .section(u'\n', 0, 0);
                return !id.isEmpty();
            },
            60000);
        return id;
    }
    // A shown window bearing one of these titles, waited for: Qt's own file
    // dialog is titled in the language its translations give it.
    QString window_any(const QStringList& titles) const
    {
        QStringList alternatives;
        for (const QString& t : titles)
            alternatives << ere(t);
        const QString pattern = QStringLiteral("^(") + alternatives.join(u'|') + QStringLiteral(")$");
        QString id;
        wait_for(
            [&] {
                id = xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern})
                         .section(u'\n', 0, 0);
                return !id.isEmpty();
            },
            60000);
        return id;
    }
    // Waits until the window has the keyboard: keys sent before go elsewhere.
    bool focused(const QString& wid) const
    {
        return wait_for([&] { return xdo({QStringLiteral("getwindowfocus")}) == wid; }, 30000);
    }
    QString title(const QString& wid) const { return xdo({QStringLiteral("getwindowname"), wid}); }
    // One property of the window as xprop shows it, trimmed.
    QString xprop(const QString& wid, const QString& property, const QStringList& format = {}) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xprop"), QStringList{QStringLiteral("-id"), wid} + format + QStringList{property});
        p.waitForFinished(20000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // Waits until the window bears this title; the title it bore last otherwise.
    QString title_becomes(const QString& wid, const QString& expected) const
    {
        QString now;
        wait_for([&] { return (now = title(wid)) == expected; }, 30000);
        return now;
    }
    // The pointer is moved and known to be there before the button goes down.
    void click(const QString& wid, int x, int y) const
    {
        xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), wid, QStringLiteral("--sync"), QString::number(x),
             QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
    }
    // Clicks where a menu opens and waits until the menu is on the screen:
    // keys or clicks sent before it would reach the window beneath.
    bool open_menu(const QString& wid, int x, int y, qint64 pid) const
    {
        // A click that reaches a window not yet taking input (a slow start,
        // a sanitized build) is lost: the menu is asked for again, never
        // while it is up, until it shows.
        for (int tries = 0; tries < 12; ++tries) {
            click(wid, x, y);
            if (wait_for([&] { return menu_shown(pid); }, 5000))
                return true;
        }
        return false;
    }
    // Whether one of the program's menus is mapped now.
    bool menu_shown(qint64 pid) const
    {
        const QStringList ids = xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                     QString::number(pid)})
                                    .split(u'\n', Qt::SkipEmptyParts);
        for (const QString& id : ids)
            if (xprop(id, QStringLiteral("_NET_WM_WINDOW_TYPE")).contains(QStringLiteral("_MENU")))
                return true;
        return false;
    }
    // Waits until the window is off the screen (closed, or never mapped).
    bool gone(const QString& wid) const
    {
        return wait_for(
            [&] {
                QProcess p;
                p.setProcessEnvironment(environment());
                p.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), wid});
                p.waitForFinished(20000);
                return !p.readAllStandardOutput().contains("IsViewable");
            },
            30000);
    }
    // Waits until two looks at the whole screen in a row see the same
    // pixels: whatever the programs had to paint is painted.
    bool painted() const
    {
        QByteArray before;
        return wait_for(
            [&] {
                QProcess p;
                p.setProcessEnvironment(environment());
                p.start(QStringLiteral("import"),
                        {QStringLiteral("-silent"), QStringLiteral("-window"), QStringLiteral("root"),
                         QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("rgb:-")});
                p.waitForFinished(30000);
                const QByteArray now = p.readAllStandardOutput();
                const bool same = !now.isEmpty() && now == before;
                before = now;
                return same;
            },
            60000);
    }
    // Waits until the window manager has framed the window (it manages it).
    bool framed(const QString& wid) const
    {
        return wait_for([&] { return xprop(wid, QStringLiteral("_NET_FRAME_EXTENTS")).contains(u'='); }, 30000);
    }
    // Asks the window manager to close the window, as its close box does;
    // only a window it manages (framed) is closed so.
    void close_box(const QString& wid) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), wid});
        p.waitForFinished(20000);
    }
    // Keys go to the window with the keyboard in the order given: the
    // server queues them, so no pause between them is needed.
    void keys(const QStringList& names) const { xdo(QStringList{QStringLiteral("key")} + names); }
    void type(const QString& text) const
    {
        xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    }

private:
    // xdotool matches titles as POSIX extended expressions.
    static QString ere(const QString& text)
    {
        QString out;
        for (QChar c : text) {
            if (QStringLiteral("\\^$.|?*+()[]{}").contains(c))
                out += u'\\';
            out += c;
        }
        return out;
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name());
        return env;
    }
    int n_ = 0;
    QProcess server_;
    QProcess wm_;
    QByteArray wm_said_;
};

}  // namespace zorvik::test
