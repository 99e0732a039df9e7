#pragma once
#include "core/file_replace.h"
#include "store/bank.h"
#include "store/value.h"

#include <QString>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <optional>

namespace zorvik {

// The one way the program connects to a bank: read-write on the path, with
// the same wait for another program's lock everywhere.
inline SQLite::Database open_connection(const QString& path)
{
    return SQLite::Database(sqlite_file_name(path), SQLite::OPEN_READWRITE, Bank::busy_timeout_ms);
}

// Runs a bank operation, turning every failure into a BankError with the
// library's own message, so every command shows SQLite's text the same way.
template <class F> auto guarded(F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const BankError&) {
        throw;
    } catch (const std::exception& e) {
        throw BankError(error_text(e));
    }
}

// A text column, or absent for NULL.
inline std::optional<QString> opt_text(const SQLite::Column& c)
{
    if (c.isNull())
        return std::nullopt;
    return QString::fromStdString(c.getString());
}

// Binds a value with the storage class it was read with.
inline void bind_value(SQLite::Statement& st, int index, const SqlValue& v)
{
    if (v.is_integer())
        st.bind(index, static_cast<int64_t>(v.as_integer()));
    else if (v.is_real())
        st.bind(index, v.as_real());
    else if (v.is_text())
        st.bind(index, v.as_text().toStdString());
    else
        st.bind(index);
}

}  // namespace zorvik
