/*
 * Counts each address's wrong codes within a sliding window; failed() records them and, on
 * reaching the limit, sets a block whose remainder wait_seconds() reports.
 */
#include "exam/logic/code_limit.h"

namespace zorvik::exam {

qint64 CodeLimit::wait_seconds(const QString& address, qint64 t) const
{
    const auto it = by_address_.constFind(address);
    if (it == by_address_.constEnd() || it->blocked_until <= t)
        return 0;
    // Rounds up, so 1500 ms left gives (1500 + 999) / 1000 = 2 seconds.
    return (it->blocked_until - t + 999) / 1000;
}

void CodeLimit::failed(const QString& address, qint64 t)
{
    Entry& e = by_address_[address];
    e.failures.removeIf([&](qint64 at) { return at <= t - window_ms; });
    e.failures.append(t);
    if (e.failures.size() >= allowed) {
        e.failures.clear();
        e.blocked_until = t + block_ms;
    }
}

}  // namespace zorvik::exam
