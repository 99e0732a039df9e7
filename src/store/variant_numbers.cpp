#include "store/variant_numbers.h"

#include "store/connection.h"

namespace zorvik {

bool has_variant_number(const QString& path, qint64 n, const SqlValue& number, std::optional<qint64> except)
{
    return guarded([&] {
        auto db = open_connection(path);
        // The column's integer affinity turns a bound text that reads as a
        // number into that number before comparing, as it does when storing.
        SQLite::Statement st(db, "select 1 from main_variants where id=? and number=? and rowid is not ? limit 1");
        st.bind(1, static_cast<int64_t>(n));
        bind_value(st, 2, number);
        if (except)
            st.bind(3, static_cast<int64_t>(*except));
        else
            st.bind(3);
        return st.executeStep();
    });
}

bool variant_numbered(const QString& path, qint64 rowid, const SqlValue& number)
{
    return guarded([&] {
        auto db = open_connection(path);
        SQLite::Statement st(db, "select 1 from main_variants where rowid=? and number=?");
        st.bind(1, static_cast<int64_t>(rowid));
        bind_value(st, 2, number);
        return st.executeStep();
    });
}

QStringList split_variants(const QString& stored)
{
    QStringList out = stored.split(u',');
    // The last number's comma leaves an empty piece after it.
    if (!out.isEmpty() && out.back().isEmpty())
        out.removeLast();
    return out;
}

}  // namespace zorvik
