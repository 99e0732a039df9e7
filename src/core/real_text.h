#pragma once
#include <QString>

namespace zorvik {

// The one way a real is written, wherever the program shows or writes one
// (pages, the variant prefill, the variant check message, the console): the
// shortest decimal form that reads back to the same value; in exponent form,
// with a sign and at least two exponent digits, when the decimal exponent is
// below -4 or 16 or more; infinities as "inf" and "-inf", NaN as "nan".
// 0.0001 gives "0.0001", 0.00001 "1e-05", 1e16 "1e+16", 1e15 "1000000000000000".
QString real_text(double v);

// The script console's form: real_text with ".0" after an integral real
// written without an exponent, so that a real never looks like an integer
// (3.0 gives "3.0", 1e15 "1000000000000000.0", 1e16 stays "1e+16").
QString console_real_text(double v);

}  // namespace zorvik
