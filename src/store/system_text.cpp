/*
 * Turns raw SQLite and file-system error texts into Ukrainian sentences for the teacher, and
 * recognises two kinds of SQLite file that are not question banks. explained looks for the first
 * table entry whose fragment occurs in the text, ignoring case, and puts that entry's sentence
 * before the original text. not_a_bank_text opens the file read-only and decides by which tables
 * it holds. It answers empty when it cannot tell or cannot open the file.
 */
#include "store/system_text.h"

#include "core/file_replace.h"

#include <QList>
#include <SQLiteCpp/Database.h>

namespace zorvik {

QString explained(const QString& system_text)
{
    static const struct {
        const char* part;  // found anywhere in the text, any case
        const char* sentence;
    } known[] = {
        {"file is not a database",
         "Цей файл не є базою даних SQLite: це файл іншого виду або пошкоджена БД. Оберіть файл банку питань"},
        {"no such table: identify",
         "У цій БД немає таблиці identify, тож це не банк питань Zorvik. Оберіть файл банку питань"},
        {"No space left on device", "На диску скінчилося місце, тож записати не вдалося. Звільніть місце й повторіть"},
        {"database or disk is full", "На диску скінчилося місце, тож записати не вдалося. Звільніть місце й повторіть"},
        {"database is locked",
         "БД зараз зайнята іншою програмою (іншим вікном Zorvik, консоллю SQLite, копіюванням). Закрийте її й "
         "повторіть"},
        {"interrupted", "Дію перервано, і SQLite скасував її: з неї нічого не записано"},
        {"Read-only file system",
         "Носій доступний лише для читання, тож записати не вдалося. Скопіюйте банк туди, де можна писати, і "
         "відкрийте копію"},
        {"attempt to write a readonly database",
         "Файл БД доступний лише для читання, тож записати не вдалося. Дозвольте запис у файл і папку або "
         "відкрийте копію банку"},
        {"unable to open database file",
         "Файл БД не вдається відкрити: його немає, або папка недоступна. Перевірте шлях і права"},
    };
    // Entries are tried in table order and the first hit wins. For example, "Error: database is
    // locked" matches the fifth entry and becomes that sentence followed by " (Error: database is
    // locked)".
    for (const auto& k : known)
        if (system_text.contains(QString::fromUtf8(k.part), Qt::CaseInsensitive))
            return QString::fromUtf8(k.sentence) + QStringLiteral(" (") + system_text + u')';
    return system_text;
}

QString not_a_bank_text(const QString& path)
{
    // Any std::exception, such as a failed open or a file that is not a database, is swallowed and
    // ends in the empty result below.
    try {
        SQLite::Database db(sqlite_file_name(path), SQLite::OPEN_READONLY);
        // Checked before the results tables, so a file with identify_work is named a working
        // database whatever else it holds.
        if (db.tableExists("identify_work"))
            return QStringLiteral("Це робоча БД для іспиту, а не банк питань: її робить «Експорт в пусту робочу БД "
                                  "Zorvik», а читає іспит (zorvik exam). Відкрийте файл банку питань, з якого її "
                                  "зроблено.");
        // All three tables must be present; a file with only some of them gets the empty answer.
        if (db.tableExists("exam") && db.tableExists("attempts") && db.tableExists("answers"))
            return QStringLiteral("Це файл результатів іспиту, а не банк питань: його пише іспит, а читає аналіз "
                                  "результатів. Відкрийте файл банку питань.");
    } catch (const std::exception&) {
    }
    return {};
}

}  // namespace zorvik
