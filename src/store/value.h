#pragma once
#include <QString>
#include <optional>
#include <variant>

namespace zorvik {

// A column value with the storage class SQLite gave it. Variant numbers are
// typed into an `integer` column unconverted, so any of the four classes may
// come back and each is written differently.
class SqlValue {
public:
    SqlValue() = default;
    static SqlValue integer(qint64 v)
    {
        SqlValue s;
        s.v_ = v;
        return s;
    }
    static SqlValue real(double v)
    {
        SqlValue s;
        s.v_ = v;
        return s;
    }
    static SqlValue text(const QString& v)
    {
        SqlValue s;
        s.v_ = v;
        return s;
    }

    bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
    bool is_integer() const { return std::holds_alternative<qint64>(v_); }
    bool is_real() const { return std::holds_alternative<double>(v_); }
    bool is_text() const { return std::holds_alternative<QString>(v_); }
    qint64 as_integer() const { return std::get<qint64>(v_); }
    double as_real() const { return std::get<double>(v_); }
    const QString& as_text() const { return std::get<QString>(v_); }

    bool operator==(const SqlValue&) const = default;

    // An integer or a real as a number; absent for a text or a null, which
    // no arithmetic or comparison of the program takes for a number.
    std::optional<double> number() const
    {
        if (is_integer())
            return static_cast<double>(as_integer());
        if (is_real())
            return as_real();
        return std::nullopt;
    }

private:
    std::variant<std::monostate, qint64, double, QString> v_;
};

// Integer in decimal, real by real_text (core/real_text.h), text as it is,
// null as nothing.
QString page_text(const SqlValue& v);

// How a variant number shows in choice lists: a real cut toward zero, a text
// that reads as an integer as that integer, null as nothing.
QString displayed_number(const SqlValue& v);

}  // namespace zorvik
