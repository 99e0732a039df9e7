/*
 * Builds a benchmark bank at path. DB_Creator first writes the empty bank with its settings. A
 * single transaction then fills, for each question number from 1 to questions, its
 * questions_numbers, main_question, main_variants and main_bingo rows, plus a main_picture row on
 * every picture_every-th number.
 */
#include "bank_generator.h"

#include "core/picture_tag.h"
#include "editor/logic/db_creator.h"

#include <QFile>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <stdexcept>

namespace zorvik::bench {

void generate_bank(const QString& path, int questions, int variants, int picture_every, int picture_bytes)
{
    // Any earlier file is deleted, so the creator always starts from an empty path.
    QFile::remove(path);
    DB_Creator creator(path, 1, QStringLiteral("Bench"), QString(), 600,
                       {{QStringLiteral("Тест здан"), 90, 100, 1}, {QStringLiteral("Тест нездан"), 0, 89, 0}});
    // A failed creation throws std::runtime_error carrying the creator's message, and no rows are
    // written.
    if (const auto [ok, error] = creator.create(); !ok)
        throw std::runtime_error(error.toStdString());
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    // All inserts share this transaction. If an exception escapes before the commit, SQLiteCpp's
    // Transaction destructor rolls it back.
    SQLite::Transaction tx(db);
    // The picture is encoded once, from picture_bytes copies of the same byte, and bound to every
    // picture row.
    const std::string pic = picture_tag(QByteArray(picture_bytes, '\x5a')).toStdString();
    for (int n = 1; n <= questions; ++n) {
        SQLite::Statement(db, "insert into questions_numbers values (" + std::to_string(n) + ", 1)").exec();
        SQLite::Statement q(db, "insert into main_question (question_text, id) values (?, ?)");
        q.bind(1, "Питання номер " + std::to_string(n) + " про <b>щось</b> важливе?\n");
        q.bind(2, n);
        q.exec();
        // With picture_every 5, questions 5, 10, 15 and so on get a picture; zero or a negative
        // value gives none.
        if (picture_every > 0 && n % picture_every == 0) {
            SQLite::Statement p(db, "insert into main_picture (pic, id) values (?, ?)");
            p.bind(1, pic);
            p.bind(2, n);
            p.exec();
        }
        for (int v = 1; v <= variants; ++v) {
            SQLite::Statement s(db, "insert into main_variants (id, variant, number) values (?, ?, ?)");
            s.bind(1, n);
            s.bind(2, "Варіант відповіді " + std::to_string(v) + "\n");
            // The variant's number is bound as text, as "1", "2" and so on.
            s.bind(3, std::to_string(v));
            s.exec();
        }
        SQLite::Statement b(db, "insert into main_bingo (bingo, id) values (1, ?)");
        b.bind(1, n);
        b.exec();
    }
    tx.commit();
}

}  // namespace zorvik::bench
