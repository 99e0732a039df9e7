/*
 * Turns editor text into statements and runs them on the bank. prepare() cuts the text, and
 * run_statements() sorts the pieces by first word: the first reading statement goes to
 * exec_select(), while insert, update and delete are gathered into one text for run_script(). Each
 * run opens its own read-write connection through connect(). When a RunControl is given, the
 * connection is bound to it by an Attached for the connection's whole life, so interrupt() from
 * another thread reaches SQLite through sqlite3_interrupt, the progress handler and the busy
 * handler. RunControl's mutex orders interrupt() against attach() and detach(). Failures come back
 * as error pages carrying SQLite's text, or as stopped pages when the control was interrupted.
 */
#include "console/logic/statements.h"

#include "core/file_replace.h"
#include "core/real_text.h"
#include "store/bank.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <chrono>
#include <thread>

namespace zorvik {

namespace {

// The busy timeout waits on a locked bank; when a control is given, the busy handler Attached
// installs replaces it.
SQLite::Database connect(const QString& path)
{
    // Never creates a file: a bank that vanished since it was opened is an
    // error in the pane, not a new empty database.
    return SQLite::Database(sqlite_file_name(path), SQLite::OPEN_READWRITE, Bank::busy_timeout_ms);
}

// Ties a run's connection to its control for as long as the connection lives.
class Attached {
public:
    Attached(SQLite::Database& db, RunControl* control) : control_(control)
    {
        // Without a control the connection gets no handlers and nothing can stop the run.
        if (!control_)
            return;
        sqlite3* handle = db.getHandle();
        // A statement that never reaches an interrupt point (a long sort)
        // still meets the progress handler, and a wait for the lock the busy
        // handler, which gives up as soon as the run is stopped.
        sqlite3_progress_handler(
            handle, 1000, [](void* c) -> int { return static_cast<RunControl*>(c)->interrupted() ? 1 : 0; }, control_);
        // Returning 0 ends the wait and the statement fails as busy; each retry sleeps 10 ms. With
        // a limit of 1000 ms, the call with count 100 gives up.
        sqlite3_busy_handler(
            handle,
            [](void* c, int count) -> int {
                if (static_cast<RunControl*>(c)->interrupted() || count * 10 >= Bank::busy_timeout_ms)
                    return 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return 1;
            },
            control_);
        // Attached only after both handlers are in place; attach() itself interrupts at once if a
        // stop came before the connection existed.
        control_->attach(handle);
    }
    // Declared after the database in each caller, so it is destroyed first and detach() precedes
    // the close.
    ~Attached()
    {
        if (control_)
            control_->detach();
    }
    // Not copyable, so detach() runs exactly once for each attach().
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

private:
    RunControl* control_;
};

// Shows one column value by its storage type.
QString cell_text(const SQLite::Column& c)
{
    switch (c.getType()) {
    case SQLITE_INTEGER:
        return QString::number(c.getInt64());
    case SQLITE_FLOAT:
        return console_real_text(c.getDouble());
    case SQLITE_NULL:
        // A NULL shows as the word None.
        return QStringLiteral("None");
    case SQLITE_BLOB: {
        // The pointer first, then its size, as SQLite asks.
        const auto* data = static_cast<const char*>(c.getBlob());
        return blob_text(QByteArray(data, c.getBytes()));
    }
    // Text is decoded with the length SQLite reports, so a NUL inside the value does not cut it
    // short.
    default: {
        const char* data = c.getText();
        return QString::fromUtf8(data, c.getBytes());
    }
    }
}

// Opens the page, a table and its header row; exec_select() adds the header cells and the rows,
// then closes the table and the page.
const char* const page_start =
    "<html><head><style>"
    "table{ border: 1px solid #eee; table-layout: fixed; width: 100%;\tmargin-bottom: 20px; }"
    "table th { font-weight: bold; padding: 5px; background: #efefef; border: 1px solid #dddddd; }"
    "table td {padding: 5px 10px; border: 1px solid #eee; text-align: left; }"
    "table tbody tr:nth-child(odd){ background: #fff; }"
    "table tbody tr:nth-child(even){ background: #F7F7F7; }"
    "</style></head><body><table><tr>";

}  // namespace

QStringList prepare(const QString& text)
{
    QString joined;
    // Trimming also strips the CR left at the end of a CRLF line.
    for (const QString& raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(QLatin1String("//")))
            continue;
        // Each kept line ends with a space, so words from two lines never run together.
        joined += line + u' ';
    }
    QStringList statements;
    // For example, "a;\n# x\nb" is joined as "a; b ", cut into "a" and " b ", and returned as "a;"
    // and "b;".
    for (const QString& piece : joined.split(u';')) {
        const QString s = piece.trimmed();
        if (!s.isEmpty())
            statements.append(s + u';');
    }
    return statements;
}

void RunControl::interrupt()
{
    // Holding the mutex keeps the stop from landing between attach() and detach() on a connection
    // that is closing.
    std::lock_guard lock(m_);
    stop_ = true;
    if (db_)
        sqlite3_interrupt(db_);
}

void RunControl::attach(sqlite3* db)
{
    std::lock_guard lock(m_);
    db_ = db;
    // A stop asked before the connection attached is applied as soon as it attaches.
    if (stop_.load())
        sqlite3_interrupt(db_);
}

void RunControl::detach()
{
    // Taken before the connection closes: interrupt() never reaches a
    // connection that is gone.
    std::lock_guard lock(m_);
    db_ = nullptr;
}

QString nothing_ran_page()
{
    return QStringLiteral("<p>Скрипт виконано</p>"
                          "<p>Жодна інструкція не починається з select, insert, update чи delete "
                          "(малими літерами), тож жодна не виконувалась.</p>");
}

QString stopped_script_page()
{
    return QStringLiteral("<p>Зупинено</p><p>Інструкції, що встигли виконатися до зупинки, записані в БД; та, що "
                          "виконувалась, не записала нічого, а наступні не виконувались.</p>");
}

QString stopped_select_page()
{
    return QStringLiteral("<p>Зупинено</p>");
}

namespace {

// Whether a statement that starts with "with" only reads, as a select with
// named subqueries does ("with ... insert" writes). One that cannot even be
// prepared counts as a select, so its error is shown rather than dropped.
bool with_reads(const QString& dbfile, const QString& statement)
{
    // Opens a connection only to prepare the statement; nothing is stepped, so nothing is written.
    try {
        auto db = connect(dbfile);
        const QByteArray sql = statement.toUtf8();
        sqlite3_stmt* st = nullptr;
        const bool prepared = sqlite3_prepare_v2(db.getHandle(), sql.constData(), int(sql.size()), &st, nullptr)
            == SQLITE_OK;
        // A null statement with no error means the text held no SQL, and it counts as reading.
        const bool reads = !prepared || !st || sqlite3_stmt_readonly(st) != 0;
        sqlite3_finalize(st);
        return reads;
    } catch (const std::exception&) {
        // A connection that cannot be opened also counts as reading, so exec_select() reports the
        // failure.
        return true;
    }
}

}  // namespace

// For example, ["insert...;", "select...;", "update...;"] runs only the select, reports
// others_skipped because the insert was gathered, and never reaches the update.
StatementsOutcome run_statements(const QString& dbfile, const QStringList& statements, RunControl* control)
{
    QString script;
    for (const QString& s : statements) {
        // The comparison is case-sensitive, so a statement starting with "SELECT" matches no
        // branch and is dropped.
        if (s.startsWith(QLatin1String("select")) || (s.startsWith(QLatin1String("with")) && with_reads(dbfile, s))) {
            StatementsOutcome out;
            out.result = exec_select(dbfile, s, control);
            out.others_skipped = !script.isEmpty();
            return out;
        }
        if (s.startsWith(QLatin1String("insert")) || s.startsWith(QLatin1String("update"))
            || s.startsWith(QLatin1String("delete")))
            script += s;
    }
    // An empty outcome means the pane keeps its page and the window shows the nothing-ran page.
    if (script.isEmpty())
        return {};
    return {run_script(dbfile, script, control), false};
}

RunResult run_script(const QString& dbfile, const QString& script, RunControl* control)
{
    try {
        auto db = connect(dbfile);
        // Attached comes after the connection so it is torn down before the connection closes.
        const Attached attached(db, control);
        // sqlite3_exec steps through the statements one by one; outside a
        // transaction each commits as it completes and the first error stops it.
        db.exec(script.toStdString());
    } catch (const std::exception& e) {
        // The stop is checked before the error text, so an interrupted run shows the stopped page
        // and not SQLite's "interrupted" error.
        if (control && control->interrupted())
            return {stopped_script_page(), std::nullopt, true};
        const QString error = error_text(e);
        return {QStringLiteral("<p>Помилка виконання скріпта - ") + error + QStringLiteral("</p>"), error};
    }
    return {QStringLiteral("<p>Ok script.</p>"), std::nullopt};
}

RunResult exec_select(const QString& dbfile, const QString& statement, RunControl* control)
{
    QString html = QString::fromLatin1(page_start);
    try {
        auto db = connect(dbfile);
        const Attached attached(db, control);
        // Compiles the one statement; a syntax error throws here, before any row is read.
        SQLite::Statement st(db, statement.toStdString());
        const int columns = st.getColumnCount();
        for (int i = 0; i < columns; ++i)
            html += QStringLiteral("<th>") + QString::fromUtf8(st.getColumnName(i)) + QStringLiteral("</th>");
        html += QStringLiteral("</tr>");
        // An error on a later step throws away the rows gathered so far, and only the error page
        // is returned.
        while (st.executeStep()) {
            html += QStringLiteral("<tr>");
            for (int i = 0; i < columns; ++i)
                html += QStringLiteral("<td>") + cell_text(st.getColumn(i)) + QStringLiteral("</td>");
            html += QStringLiteral("</tr>");
        }
    } catch (const std::exception& e) {
        // As in run_script(), a stop is told apart from a failure by the control's flag.
        if (control && control->interrupted())
            return {stopped_select_page(), std::nullopt, true};
        const QString error = error_text(e);
        return {QStringLiteral("<p>Помилка виконання select - ") + error + QStringLiteral("</p>"), error};
    }
    html += QStringLiteral("</table></body></html>");
    return {html, std::nullopt};
}

QString skipped_warning()
{
    return QStringLiteral("Інші команди не виконувались. Виконується перший SELECT:\n ");
}

QString blob_text(const QByteArray& bytes)
{
    // For example, the bytes it's give b"it's", while bytes holding both kinds of quote keep the
    // single quote and escape it as \'.
    const char quote = bytes.contains('\'') && !bytes.contains('"') ? '"' : '\'';
    QString out = QStringLiteral("b");
    out += QLatin1Char(quote);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // The backslash and the chosen quote are escaped, so the text reads back as the same
        // bytes.
        if (b == '\\' || b == static_cast<unsigned char>(quote)) {
            out += u'\\';
            out += QLatin1Char(ch);
        } else if (b == '\t') {
            out += QStringLiteral("\\t");
        } else if (b == '\n') {
            out += QStringLiteral("\\n");
        } else if (b == '\r') {
            out += QStringLiteral("\\r");
        } else if (b >= 0x20 && b < 0x7f) {
            out += QLatin1Char(ch);
        } else {
            // Any other byte shows as two lower-case hex digits, for example 7 as \x07 and 255 as
            // \xff.
            out += QStringLiteral("\\x") + QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
        }
    }
    out += QLatin1Char(quote);
    return out;
}

}  // namespace zorvik
