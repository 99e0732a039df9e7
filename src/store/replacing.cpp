/*
 * Runs labelled steps that stop at the first failure and collect its error text. Also opens a
 * database that is about to be replaced and holds it under an exclusive lock.
 */
#include "store/replacing.h"

#include "core/file_replace.h"
#include "store/bank.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

namespace zorvik {

void LabelledSteps::operator()(const char* label, const std::function<void()>& action)
{
    if (!ok_)
        return;
    try {
        if (before_)
            before_(label);
        action();
    } catch (const std::exception& e) {
        ok_ = false;
        error_ += QString::fromUtf8(label) + u'\n' + error_text(e) + u'\n';
    }
}

std::unique_ptr<SQLite::Database> hold_for_replacement(const QString& path)
{
    if (!is_sqlite_file(path))
        return nullptr;
    try {
        auto db = std::make_unique<SQLite::Database>(sqlite_file_name(path), SQLite::OPEN_READWRITE,
                                                     Bank::busy_timeout_ms);
        // Leaving WAL mode plays any leftover log back into the file and removes it before the
        // lock is taken.
        db->exec("pragma journal_mode = delete");
        db->exec("begin exclusive");
        return db;
    } catch (const SQLite::Exception& e) {
        // Extended codes keep the primary code in the low byte. Only busy and locked are rethrown;
        // any other failure means no lock.
        const int code = e.getErrorCode() & 0xff;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            throw;
        return nullptr;
    }
}

}  // namespace zorvik
