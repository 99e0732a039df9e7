#include "audit/logic/snapshot.h"

#include "audit/logic/audit_words.h"
#include "core/file_replace.h"
#include "store/bank.h"
#include "store/discipline_settings.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

namespace zorvik::audit {

namespace {

std::optional<QString> opt_text(const SQLite::Column& c)
{
    if (c.isNull())
        return std::nullopt;
    return QString::fromUtf8(static_cast<const char*>(c.getBlob()), c.getBytes());
}

template <class F> void for_each_row(SQLite::Database& db, const char* sql, F&& f)
{
    SQLite::Statement st(db, sql);
    while (st.executeStep())
        f(st);
}

}  // namespace

Snapshot read_snapshot(const QString& path)
{
    SQLite::Database db(sqlite_file_name(path), SQLite::OPEN_READONLY, Bank::busy_timeout_ms);
    // One read transaction: every table is seen as of one moment, even while
    // the editor writes to the bank.
    db.exec("begin");
    std::optional<QString> not_bank;
    try {
        SQLite::Statement st(db, "select version from identify");
        if (!st.executeStep())
            not_bank = QStringLiteral("БД не вдалося відкрити...");
    } catch (const std::exception& e) {
        not_bank = QStringLiteral("Не виходить відкрити бд: ") + error_text(e);
    }
    if (not_bank)
        throw BankError(*not_bank);

    Snapshot s;
    // A table that is gone is a finding of its own, not a reason to stop:
    // the rest of the bank is still worth auditing.
    // A view under a table's name is never read: it may be anything, an
    // endless recursion too.
    for_each_row(db, "select name, type from sqlite_master where type in ('table', 'view')",
                 [&](SQLite::Statement& st) {
                     const QString name = QString::fromStdString(st.getColumn(0).getString());
                     (st.getColumn(1).getString() == "view" ? s.views : s.tables).insert(name);
                 });
    if (s.has("questions_numbers"))
        for_each_row(db, "select uid, discipline from questions_numbers", [&](SQLite::Statement& st) {
            s.numbers.append({column_value(st.getColumn(0)), column_value(st.getColumn(1))});
        });
    // Rows of questions are kept only under numbers stored as integers: the
    // only ones the editor's readers and the trial can name.
    if (s.has("main_question"))
        for_each_row(db, "select id, question_text from main_question", [&](SQLite::Statement& st) {
            if (st.getColumn(0).getType() == SQLITE_INTEGER)
                s.texts.insert(st.getColumn(0).getInt64(), opt_text(st.getColumn(1)));
        });
    if (s.has("main_picture"))
        for_each_row(db, "select id, pic from main_picture", [&](SQLite::Statement& st) {
            if (st.getColumn(0).getType() != SQLITE_INTEGER)
                return;
            const SQLite::Column pic = st.getColumn(1);
            PictureRow row;
            if (!pic.isNull()) {
                row.present = true;
                // Straight from SQLite's buffer: a picture is judged, never copied.
                row.check = check_picture(QByteArrayView(static_cast<const char*>(pic.getBlob()), pic.getBytes()));
            }
            s.pictures.insert(st.getColumn(0).getInt64(), row);
        });
    if (s.has("main_variants"))
        // The order the editor's reader and the trial give them in.
        for_each_row(db, "select id, variant, number from main_variants order by rowid", [&](SQLite::Statement& st) {
            if (st.getColumn(0).getType() == SQLITE_INTEGER)
                s.variants[st.getColumn(0).getInt64()].append(
                    {opt_text(st.getColumn(1)), column_value(st.getColumn(2))});
        });
    if (s.has("main_bingo"))
        for_each_row(db, "select id, bingo from main_bingo", [&](SQLite::Statement& st) {
            if (st.getColumn(0).getType() == SQLITE_INTEGER)
                s.bingos.insert(st.getColumn(0).getInt64(), column_value(st.getColumn(1)));
        });
    if (s.has("bilets"))
        for_each_row(db, "select number, discipline, num_quest from bilets order by rowid", [&](SQLite::Statement& st) {
            s.bilets.append(
                {column_value(st.getColumn(0)), column_value(st.getColumn(1)), column_value(st.getColumn(2))});
        });
    if (s.has("evaluations"))
        for_each_row(db, "select discipline, eval_name, min_value, max_value, passed from evaluations",
                     [&](SQLite::Statement& st) {
                         s.rules.append({column_value(st.getColumn(0)),
                                         {column_value(st.getColumn(1)), column_value(st.getColumn(2)),
                                          column_value(st.getColumn(3)), column_value(st.getColumn(4))}});
                     });
    if (s.has("duration"))
        for_each_row(db, "select discipline, duration_in_seconds from duration", [&](SQLite::Statement& st) {
            s.durations.append({column_value(st.getColumn(0)), column_value(st.getColumn(1))});
        });
    if (s.has("disciplines"))
        for_each_row(db, "select uid, name from disciplines", [&](SQLite::Statement& st) {
            s.disciplines.append({column_value(st.getColumn(0)), column_value(st.getColumn(1))});
        });
    // Through the readers' own rule, so the audit finds a setting exactly
    // where the trial test will look. Only ever over tables: a view under one
    // of these names is never read.
    if (s.has("disciplines")) {
        const struct {
            const char* table;
            DisciplineSetting setting;
            qint64& code;
        } settings[] = {{"disciplines", DisciplineSetting::Name, s.name_code},
                        {"duration", DisciplineSetting::Duration, s.duration_code},
                        {"evaluations", DisciplineSetting::Rules, s.rules_code}};
        for (const auto& k : settings)
            if (s.has(k.table))
                k.code = setting_discipline(db, editor_discipline, k.setting);
    }
    db.exec("commit");
    return s;
}

}  // namespace zorvik::audit
