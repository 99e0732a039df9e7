#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <optional>

struct sqlite3;

namespace zorvik {

// The teacher's SQL, cut and run the console's way: statements are told apart
// only by their first word in lower case; the first "select" (or "with" that
// only reads, a select with named subqueries) is shown as a table, "insert",
// "update" and "delete" run together as one script, anything else is dropped
// without a word.

// The statement list of an editor text: lines trimmed, blank lines and lines
// starting with "#" or "//" dropped, the rest joined with one space each and
// cut at every ";" (quoted or not); each piece trimmed, empty ones dropped,
// ";" appended.
QStringList prepare(const QString& text);

// What a run shows in the result pane.
struct RunResult {
    QString html;
    // SQLite's text when a statement failed (the page is then the error paragraph).
    std::optional<QString> error;
    // Stopped through its RunControl: neither done nor failed.
    bool stopped = false;
};

struct StatementsOutcome {
    // Absent when nothing ran: the pane keeps what it showed.
    std::optional<RunResult> result;
    // A SELECT ran while modifying statements before it were left unrun.
    bool others_skipped = false;
};

// Lets another thread stop a run: interrupt() ends the statement running
// now with SQLite's "interrupted" (rolled back as a failing statement is),
// keeps any later one from starting and cuts short a wait for the bank's lock.
class RunControl {
public:
    void interrupt();
    bool interrupted() const { return stop_.load(); }

    // The run's connection, while it is open.
    void attach(sqlite3* db);
    void detach();

private:
    std::mutex m_;
    sqlite3* db_ = nullptr;
    std::atomic<bool> stop_{false};
};

// Decides what runs and runs it on the bank at dbfile.
StatementsOutcome run_statements(const QString& dbfile, const QStringList& statements, RunControl* control = nullptr);

// Runs the modifying statements as one script on one connection. Each
// statement commits by itself as it completes, so those before a failing one
// stay applied and those after it never run.
RunResult run_script(const QString& dbfile, const QString& script, RunControl* control = nullptr);

// Runs one SELECT and builds the result table page.
RunResult exec_select(const QString& dbfile, const QString& statement, RunControl* control = nullptr);

// The page of a run in which no statement began with one of the four words:
// the script ran and did nothing.
QString nothing_ran_page();

// The pages of a run stopped from the window: a script's statements before
// the stopped one stay written, the stopped one leaves nothing.
QString stopped_script_page();
QString stopped_select_page();

// The box text that follows a SELECT run while modifying statements were skipped.
QString skipped_warning();

// How a BLOB shows in a cell: b'...' with printable ASCII as itself and every
// other byte escaped; double quotes when the bytes hold a single quote and no
// double quote.
QString blob_text(const QByteArray& bytes);

}  // namespace zorvik
