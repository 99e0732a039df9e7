#pragma once
#include <QString>

namespace zorvik {

// The form of a Ukrainian noun after a number: one after 1, 21, 101 ("білет"),
// few after 2–4, 22–24 ("білети"), many after 0, 5–20, 25–30, 111
// ("білетів"). The forms are the caller's, so a noun in another case gives
// its own ("з 22 питань"). A negative number takes the form of its size.
QString count_form(qint64 n, const QString& one, const QString& few, const QString& many);

}  // namespace zorvik
