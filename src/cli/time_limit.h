#pragma once
#include <QStringList>
#include <optional>

namespace zorvik::cli {

// How long the companion lets SQLite work before it gives up: a hostile bank
// (a view that recurses for ever) would otherwise hang a script that loops
// over many banks. Every connection the process opens gets a progress
// handler that interrupts its statement once the time is up.
constexpr int default_time_limit_s = 60;

// Takes a leading "--timeout SECONDS" off args (0: no limit). Returns the
// limit, or nothing with problem set when the option is malformed.
std::optional<int> take_time_limit(QStringList& args, QString& problem);

// Starts the clock; every SQLite connection opened from now on is bound by it.
void start_time_limit(int seconds);

// Whether some statement was interrupted because the time was up.
bool time_limit_reached();

// What the companion says when it gave up.
QString gave_up_text(int seconds);

}  // namespace zorvik::cli
