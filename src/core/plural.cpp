/*
 * Chooses one of three noun forms the caller gives, by the last one and last two digits of a
 * count's size.
 */
#include "core/plural.h"

namespace zorvik {

QString count_form(qint64 n, const QString& one, const QString& few, const QString& many)
{
    const qint64 size = n < 0 ? -n : n;
    const qint64 last = size % 10;
    const qint64 last_two = size % 100;
    // Checked first: 11–14 take many although they end in 1–4, so 112 gives many while 21 gives
    // one.
    if (last_two >= 11 && last_two <= 14)
        return many;
    if (last == 1)
        return one;
    if (last >= 2 && last <= 4)
        return few;
    return many;
}

}  // namespace zorvik
