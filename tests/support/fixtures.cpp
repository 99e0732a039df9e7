/*
 * Shared test helpers: scripted dialog answers, a temporary folder of banks, raw SQL access,
 * running the command-line program, and event-loop waits. ScriptedPrompts installs itself as the
 * program's prompt handler for its lifetime. It records every box shown and hands out queued
 * answers in order, failing the test on an unexpected question or on answers left unused. BankDir
 * builds each bank through DB_Creator with discipline 1, its name and description, a duration of
 * 600 and two evaluation rules, the contents the store tests expect. UseRecordingViews swaps the
 * HTML view factory for its lifetime.
 */
#include "support/fixtures.h"

#include "app/make_question.h"
#include "editor/logic/db_creator.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

namespace zorvik::test {

std::ostream& operator<<(std::ostream& os, const Box& b)
{
    return os << "{" << b.kind.toStdString() << ", \"" << b.title.toStdString() << "\", \"" << b.text.toStdString()
              << "\"}";
}

// set_prompts returns the handler it replaces, which is kept so the destructor can put it back.
ScriptedPrompts::ScriptedPrompts() : previous_(set_prompts(this))
{
}

ScriptedPrompts::~ScriptedPrompts()
{
    // The previous handler is restored before the checks, so a failing check cannot leave this
    // object installed.
    set_prompts(previous_);
    EXPECT_TRUE(answers_.isEmpty()) << "scripted answers left unused";
    EXPECT_TRUE(files_.isEmpty()) << "scripted file names left unused";
    EXPECT_TRUE(saves_.isEmpty()) << "scripted save answers left unused";
}

// The swap empties boxes, so each call returns only what was shown since the last one.
QList<Box> ScriptedPrompts::take()
{
    QList<Box> out;
    out.swap(boxes);
    return out;
}

void ScriptedPrompts::warning(QWidget*, const QString& title, const QString& text)
{
    boxes.append({QStringLiteral("warning"), title, text});
}

void ScriptedPrompts::information(QWidget*, const QString& title, const QString& text)
{
    boxes.append({QStringLiteral("information"), title, text});
}

// The box is recorded before answering, so a test sees even an unexpected question. With no queued
// answer the test fails and the question is refused.
bool ScriptedPrompts::next_answer(const Box& b)
{
    boxes.append(b);
    if (answers_.isEmpty()) {
        ADD_FAILURE() << "unexpected question " << b;
        return false;
    }
    return answers_.takeFirst();
}

bool ScriptedPrompts::ask_yes_no(QWidget*, const QString& title, const QString& text, Preset preset)
{
    // The preset is kept in its own list, because Box holds no field for it.
    presets.append(preset);
    return next_answer({QStringLiteral("yes_no"), title, text});
}

bool ScriptedPrompts::ask_ok_cancel(QWidget*, const QString& title, const QString& text)
{
    return next_answer({QStringLiteral("ok_cancel"), title, text});
}

Prompts::SaveAnswer ScriptedPrompts::ask_save(QWidget*, const QString& title, const QString& text)
{
    const Box b{QStringLiteral("save_changes"), title, text};
    boxes.append(b);
    if (saves_.isEmpty()) {
        ADD_FAILURE() << "unexpected question " << b;
        // Cancel is the answer given to an unexpected save question.
        return SaveAnswer::Cancel;
    }
    return saves_.takeFirst();
}

namespace {
// Writes each filter as "name|patterns", one per line, so a test can compare a dialog's filters as
// a single string.
QString describe(const QList<FileFilter>& filters)
{
    QStringList parts;
    for (const FileFilter& f : filters)
        parts << f.name + u'|' + f.patterns;
    return parts.join(u'\n');
}
}  // namespace

QString ScriptedPrompts::next_file(const Box& b)
{
    boxes.append(b);
    if (files_.isEmpty()) {
        ADD_FAILURE() << "unexpected file dialog " << b;
        return {};
    }
    return files_.takeFirst();
}

QString ScriptedPrompts::open_file(QWidget*, const QList<FileFilter>& filters)
{
    return next_file({QStringLiteral("open_file"), QString(), describe(filters)});
}

QString ScriptedPrompts::save_file(QWidget*, const QList<FileFilter>& filters, const QString& default_suffix)
{
    // The default suffix goes on its own last line after the filters.
    return next_file({QStringLiteral("save_file"), QString(), describe(filters) + u'\n' + default_suffix});
}

UseRecordingViews::UseRecordingViews()
{
    set_html_view_factory([](QWidget* parent) { return new RecordingHtmlView(parent); });
}

UseRecordingViews::~UseRecordingViews()
{
    set_html_view_factory({});
}

BankDir::BankDir()
{
    EXPECT_TRUE(dir_.isValid());
}

QString BankDir::new_bank(const QString& name) const
{
    const QString p = path(name);
    // Discipline 1 with a name, description and duration of 600, plus two rules covering 90 to 100
    // and 0 to 89; bank_test's info text expects these values.
    DB_Creator creator(p, 1, QStringLiteral("Фізика"), QStringLiteral("опис"), 600,
                       {{QStringLiteral("Тест здан"), 90, 100, 1}, {QStringLiteral("Тест нездан"), 0, 89, 0}});
    const auto [ok, error] = creator.create();
    EXPECT_TRUE(ok) << error.toStdString();
    return p;
}

QString BankDir::bank_with(const QList<qint64>& numbers, const QString& name) const
{
    const QString p = new_bank(name);
    // Each number is added under discipline 1.
    for (qint64 n : numbers)
        exec_sql(p, QStringLiteral("insert into questions_numbers (uid, discipline) values (%1, 1)").arg(n));
    return p;
}

QString BankDir::write_file(const QString& name, const QByteArray& bytes) const
{
    const QString p = path(name);
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // f closes when it goes out of scope here, so the bytes are on disk for whoever opens the
    // returned path.
    return p;
}

void exec_sql(const QString& path, const QString& sql)
{
    // OPEN_CREATE lets exec_sql make a new database file, as for the plain database without an
    // identify table.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(sql.toStdString());
}

// Returns integrity_check's lines joined by newlines, or the exception text when the file cannot
// be opened or checked, so a caller can compare either as text.
QString integrity(const QString& path)
{
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Statement st(db, "pragma integrity_check");
        QStringList lines;
        while (st.executeStep())
            lines << QString::fromStdString(st.getColumn(0).getString());
        return lines.join(u'\n');
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

QList<QVariant> query_column(const QString& path, const QString& sql)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement st(db, sql.toStdString());
    QList<QVariant> out;
    while (st.executeStep()) {
        const SQLite::Column c = st.getColumn(0);
        // Each value keeps its storage class as a QVariant type, so tests can tell integer 3 from
        // real 3.0; text takes the default branch.
        switch (c.getType()) {
        case SQLITE_INTEGER:
            out.append(QVariant(qlonglong(c.getInt64())));
            break;
        case SQLITE_FLOAT:
            out.append(QVariant(c.getDouble()));
            break;
        case SQLITE_NULL:
            out.append(QVariant());
            break;
        case SQLITE_BLOB:
            out.append(QVariant(QByteArray(static_cast<const char*>(c.getBlob()), c.getBytes())));
            break;
        default:
            out.append(QVariant(QString::fromStdString(c.getString())));
            break;
        }
    }
    return out;
}

// The program path comes from the ZORVIK_CLI macro. With stdout_file given, standard output goes
// to that file and the returned output is empty.
CliRun run_cli(const QStringList& args, const QString& stdout_file)
{
    QProcess p;
    if (!stdout_file.isEmpty())
        p.setStandardOutputFile(stdout_file);
    p.start(QStringLiteral(ZORVIK_CLI), args);
    // Waits up to 30 seconds; a run still going then fails the test.
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

void settle()
{
    // Three passes, so objects deleted later, and the events their deletion posts, are handled.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

bool wait_for(const std::function<bool()>& pred, int timeout_ms)
{
    return QTest::qWaitFor(pred, timeout_ms);
}

void open_in(Make_Question& w, ScriptedPrompts& prompts, const QString& bank)
{
    prompts.answer_file(bank);
    w.menu_open_click();
    prompts.take();
}

bool can_press_close_box()
{
    // close_box needs an X11 session and the wmctrl tool on the path.
    return QGuiApplication::platformName() == QLatin1String("xcb")
        && !QStandardPaths::findExecutable(QStringLiteral("wmctrl")).isEmpty();
}

void close_box(QWidget* w)
{
    // The window manager's request arrives through the X server, in its own
    // time: waited for as the close event it becomes. It is asked for this
    // very window (not a key to whichever has the keyboard): a window mapped
    // a moment later, such as a progress window, takes the keyboard.
    EventSeen seen(QEvent::Close);
    // Guards the window, since handling the close may delete it before the filter is removed.
    const QPointer<QWidget> window(w);
    w->installEventFilter(&seen);
    QProcess::execute(QStringLiteral("wmctrl"),
                      {QStringLiteral("-i"), QStringLiteral("-c"), QStringLiteral("0x%1").arg(w->winId(), 0, 16)});
    EXPECT_TRUE(wait_for([&] { return seen.seen; }, 30000)) << "the window manager never asked the window to close";
    if (window)
        window->removeEventFilter(&seen);
}

}  // namespace zorvik::test
