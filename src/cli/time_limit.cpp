/*
 * Limits the time SQLite may work in this process. take_time_limit strips a leading --timeout
 * option, and start_time_limit stores a deadline and registers bind_connection as an automatic
 * extension. Each connection opened afterwards then calls on_progress periodically. on_progress
 * interrupts the statement once the deadline has passed and sets reached, which main reads through
 * time_limit_reached.
 */
#include "cli/time_limit.h"

#include "core/text_rules.h"

#include <atomic>
#include <chrono>
#include <sqlite3.h>

namespace zorvik::cli {

namespace {

using Clock = std::chrono::steady_clock;
// Steady-clock ticks since the clock's epoch; being atomic lets a handler on any connection read
// them without a lock.
std::atomic<Clock::rep> deadline{0};  // 0: no limit
std::atomic<bool> reached{false};

int on_progress(void*)
{
    const Clock::rep d = deadline.load();
    // A nonzero return makes SQLite interrupt the statement; before the deadline, or with no
    // limit, the work goes on.
    if (d == 0 || Clock::now().time_since_epoch().count() < d)
        return 0;
    reached = true;
    return 1;
}

// Runs for every connection the process opens (SQLite's automatic
// extensions), so no command can forget it.
int bind_connection(sqlite3* db, char**, const sqlite3_api_routines*)
{
    // Often enough to stop within a fraction of a second, rare enough to cost nothing.
    sqlite3_progress_handler(db, 100000, on_progress, nullptr);
    return SQLITE_OK;
}

}  // namespace

std::optional<int> take_time_limit(QStringList& args, QString& problem)
{
    int seconds = default_time_limit_s;
    // Only the very first word is looked at, so a --timeout placed after the command name stays in
    // args.
    if (!args.isEmpty() && args[0] == QLatin1String("--timeout")) {
        const std::optional<qint64> n = args.size() > 1 ? parse_int(args[1]) : std::nullopt;
        // The accepted range is 0 to one year in seconds, which fits an int; "--timeout" with
        // nothing after it, or "--timeout -5", is refused.
        if (!n || *n < 0 || *n > 86400 * 365) {
            problem = QStringLiteral("--timeout takes a number of seconds (0 for no limit)");
            return std::nullopt;
        }
        seconds = static_cast<int>(*n);
        args.remove(0, 2);
    }
    return seconds;
}

void start_time_limit(int seconds)
{
    // A limit of 0 means no deadline is stored and no extension is registered.
    if (seconds <= 0)
        return;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    deadline = end.time_since_epoch().count();
    // The extension is registered after the deadline is set and reaches only connections opened
    // from here on.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(bind_connection));
}

bool time_limit_reached()
{
    return reached.load();
}

QString gave_up_text(int seconds)
{
    return QStringLiteral("zorvik: gave up after %1 s: the bank took too long to read (a view that never ends?); "
                          "the statement that ran was undone; --timeout SECONDS allows longer, --timeout 0 no limit\n")
        .arg(seconds);
}

}  // namespace zorvik::cli
