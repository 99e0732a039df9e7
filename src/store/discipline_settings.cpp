/*
 * Each setting maps to one probe query that checks for any row under a code. setting_discipline
 * runs it for d and, failing that, for the sole integer uid in disciplines.
 */
#include "store/discipline_settings.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

namespace zorvik {

namespace {

bool has_setting(SQLite::Database& db, qint64 d, DisciplineSetting setting)
{
    const char* sql = setting == DisciplineSetting::Name ? "select 1 from disciplines where uid=? limit 1"
        : setting == DisciplineSetting::Duration         ? "select 1 from duration where discipline=? limit 1"
                                                         : "select 1 from evaluations where discipline=? limit 1";
    SQLite::Statement st(db, sql);
    st.bind(1, static_cast<int64_t>(d));
    return st.executeStep();
}

}  // namespace

qint64 setting_discipline(SQLite::Database& db, qint64 d, DisciplineSetting setting)
{
    if (has_setting(db, d, setting))
        return d;
    // Reading two rows is enough to tell one discipline from many. A NULL, text or real uid also
    // falls back to d.
    SQLite::Statement st(db, "select uid from disciplines limit 2");
    if (!st.executeStep() || st.getColumn(0).getType() != SQLITE_INTEGER)
        return d;
    const qint64 only = st.getColumn(0).getInt64();
    if (st.executeStep())
        return d;
    return has_setting(db, only, setting) ? only : d;
}

}  // namespace zorvik
