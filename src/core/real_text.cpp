/*
 * Writes a double in the program's one real format, starting from std::to_chars' shortest
 * scientific form and rearranging its digits and exponent; console_real_text adds ".0" on top of
 * that.
 */
#include "core/real_text.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace zorvik {

QString real_text(double v)
{
    if (std::isnan(v))
        return QStringLiteral("nan");
    if (std::isinf(v))
        return v < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    // The shortest digits that read back to v, as "[-]d[.ddd]e±dd".
    char buf[64];
    // 64 bytes hold any shortest scientific form of a double.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
    std::string out;
    if (s.front() == '-') {
        out += '-';
        s.remove_prefix(1);
    }
    // The digits without the point: "1.2345e+02" gives digits "12345" and exp 2.
    const size_t e = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e))
        if (c != '.')
            digits += c;
    std::string_view exp_text = s.substr(e + 1);
    if (exp_text.front() == '+')
        exp_text.remove_prefix(1);
    int exp = 0;
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);

    const int n = static_cast<int>(digits.size());
    // The exponent alone picks the form: 1e-05 has exp -5 and stays "1e-05".
    if (exp < -4 || exp >= 16) {
        out += digits.front();
        if (n > 1)
            out += '.' + digits.substr(1);
        const std::string e_digits = std::to_string(std::abs(exp));
        out += exp < 0 ? "e-" : "e+";
        if (e_digits.size() < 2)
            out += '0';
        out += e_digits;
    } else if (exp < 0) {
        // E.g. 2.5e-03 gives "0." + "00" + "25" = "0.0025".
        out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
    } else if (n <= exp + 1) {
        // E.g. 1.5e+03 has two digits and exp 3, so two zeros follow: "1500".
        out += digits + std::string(static_cast<size_t>(exp + 1 - n), '0');
    } else {
        // E.g. digits "12345" with exp 2 give "123.45".
        out += digits.substr(0, static_cast<size_t>(exp + 1)) + '.' + digits.substr(static_cast<size_t>(exp + 1));
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

QString console_real_text(double v)
{
    QString s = real_text(v);
    // Infinities and NaN get no suffix; only a finite form with neither point nor exponent does.
    if (std::isfinite(v) && !s.contains(u'.') && !s.contains(u'e'))
        s += QStringLiteral(".0");
    return s;
}

}  // namespace zorvik
