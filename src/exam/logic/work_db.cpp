/*
 * Builds a WorkDb from a working SQLite database opened read-only. The steps run in a fixed order:
 * open the file, check its identify_work version, hash its bytes, pick the discipline, then read
 * that discipline's name, duration, evaluation rules, tickets, questions and cover pictures.
 * Findings that leave some ticket dealable go into `problems`. A wrong file, an unclear or unknown
 * discipline, or no dealable ticket throws ExamError. Each try block passes an ExamError through
 * unchanged and turns any other library exception into a generic read-failure ExamError, so the
 * caller only ever catches ExamError.
 */
#include "exam/logic/work_db.h"

#include "core/file_replace.h"
#include "exam/logic/question_parts.h"
#include "export/logic/work_schema.h"
#include "store/bank.h"
#include "store/discipline_settings.h"
#include "store/variant_numbers.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

// Q_INIT_RESOURCE has to be used outside any namespace, so this wrapper lives at file scope and
// built_in calls it.
static void init_cover_resources()
{
    Q_INIT_RESOURCE(covers);
}

namespace zorvik::exam {

namespace {

// Opens the working database for reading only: the runner never writes it,
// and a teacher's copy on a read-only stick must still run an exam.
SQLite::Database open_read_only(const QString& path)
{
    // Missing path, non-file and non-SQLite file are each checked before the library opens
    // anything, so each case gets its own message naming the path.
    const QFileInfo info(path);
    if (!info.exists())
        throw ExamError(QStringLiteral("Робочу БД не знайдено: ") + path);
    if (!info.isFile())
        throw ExamError(QStringLiteral("Це не файл робочої БД: ") + path);
    if (!is_sqlite_file(path))
        throw ExamError(QStringLiteral("Це не робоча БД Zorvik (не файл SQLite): ") + path);
    try {
        // The third argument is a busy timeout: opening waits up to 5000 ms on a locked file
        // before failing.
        SQLite::Database db(sqlite_file_name(path), SQLite::OPEN_READONLY, 5000);
        return db;
    } catch (const std::exception& e) {
        throw ExamError(QStringLiteral("Не виходить відкрити робочу БД: ") + error_text(e));
    }
}

// Throws unless identify_work exists, has a row, and that row's version, read as text, equals
// work_schema::work_version; only the first row is read.
void check_identity(SQLite::Database& db, const QString& path)
{
    std::optional<SqlValue> version;
    try {
        if (!db.tableExists("identify_work"))
            throw ExamError(QStringLiteral("Це не робоча БД Zorvik (немає таблиці identify_work): ") + path);
        SQLite::Statement st(db, "select version from identify_work");
        if (st.executeStep())
            version = column_value(st.getColumn(0));
    } catch (const ExamError&) {
        throw;
    } catch (const std::exception& e) {
        throw ExamError(QStringLiteral("Не виходить прочитати робочу БД: ") + error_text(e));
    }
    if (!version)
        throw ExamError(QStringLiteral("Це не робоча БД Zorvik (таблиця identify_work порожня): ") + path);
    const QString work_version = QString::fromLatin1(work_schema::work_version);
    if (page_text(*version) != work_version)
        throw ExamError(QStringLiteral("Робоча БД іншої версії (") + page_text(*version)
                        + QStringLiteral("), іспит читає версію ") + work_version + QStringLiteral(": ") + path);
}

// Distinct, non-null discipline values of the tickets, ascending; a stored value that is not an
// integer is dropped and never offered as a discipline.
QList<qint64> ticket_disciplines(SQLite::Database& db)
{
    QList<qint64> out;
    SQLite::Statement st(db, "select distinct discipline from bilets where discipline is not null order by discipline");
    while (st.executeStep()) {
        const SqlValue v = column_value(st.getColumn(0));
        if (v.is_integer())
            out.append(v.as_integer());
    }
    return out;
}

// For example {2, 5} gives "2, 5"; an empty list gives an empty string.
QString list_text(const QList<qint64>& numbers)
{
    QStringList parts;
    for (qint64 n : numbers)
        parts.append(QString::number(n));
    return parts.join(QStringLiteral(", "));
}

// A cover column holds a data URI (or, after a bank without its own covers,
// a whole picture tag): the picture's bytes, or empty when none can be read.
QByteArray cover_bytes(const SqlValue& stored)
{
    if (stored.is_null())
        return {};
    const QString text = page_text(stored);
    // Example: for `<img src="data:image/png;base64,XXXX">` the text between the comma after
    // "data:image" and the next quote is decoded; a bare data URI has no quote, so decoding runs
    // to the end of the text.
    const qsizetype start = text.indexOf(QStringLiteral("data:image"));
    if (start < 0)
        return {};
    const qsizetype comma = text.indexOf(u',', start);
    if (comma < 0)
        return {};
    qsizetype end = text.indexOf(u'"', comma);
    if (end < 0)
        end = text.size();
    const auto decoded = QByteArray::fromBase64Encoding(text.mid(comma + 1, end - comma - 1).trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

QByteArray built_in(const char* name)
{
    // A function-local static runs the resource registration once, even when threads call this at
    // the same moment.
    static const bool ready = (init_cover_resources(), true);
    (void)ready;
    QFile f(QString::fromLatin1(name));
    // A resource that cannot be opened gives empty bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

QByteArray file_sha256_hex(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ExamError(QStringLiteral("Не виходить прочитати ") + path + QStringLiteral(": ") + f.errorString());
    // The file is fed to the hash through the device, so a large file is never held in memory
    // whole; addData fails on a read error.
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f))
        throw ExamError(QStringLiteral("Не виходить прочитати ") + path + QStringLiteral(": ") + f.errorString());
    // toHex gives lower-case digits, two per byte, so the result is always 64 characters.
    return h.result().toHex();
}

QList<qint64> disciplines_with_tickets(const QString& path)
{
    // Same open and identity checks as load_work_db, so a wrong file gets the same message in both
    // places.
    auto db = open_read_only(path);
    check_identity(db, path);
    try {
        return ticket_disciplines(db);
    } catch (const std::exception& e) {
        throw ExamError(QStringLiteral("Не виходить прочитати робочу БД: ") + error_text(e));
    }
}

WorkDb load_work_db(const QString& path, std::optional<qint64> discipline)
{
    WorkDb w;
    // Stored absolute, so the path still names the same file if the working directory changes
    // later.
    w.path = QFileInfo(path).absoluteFilePath();
    auto db = open_read_only(path);
    check_identity(db, path);
    // The hash is taken after the identity check, so only a file that passed it is ever hashed.
    w.sha256_hex = file_sha256_hex(path);
    try {
        const QList<qint64> with_tickets = ticket_disciplines(db);
        // An explicit discipline must have tickets, and the message lists the ones that do.
        // Without one, exactly one discipline with tickets is taken; none or several throws.
        if (discipline) {
            if (!with_tickets.contains(*discipline))
                throw ExamError(QStringLiteral("У робочій БД немає білетів дисципліни ") + QString::number(*discipline)
                                + (with_tickets.isEmpty() ? QString()
                                                          : QStringLiteral(" (білети є в дисциплінах: ")
                                           + list_text(with_tickets) + u')'));
            w.discipline = *discipline;
        } else if (with_tickets.isEmpty()) {
            throw ExamError(QStringLiteral("У робочій БД немає жодного білета: ") + path);
        } else if (with_tickets.size() > 1) {
            throw ExamError(QStringLiteral("У робочій БД білети кількох дисциплін (") + list_text(with_tickets)
                            + QStringLiteral("): вкажіть одну через --discipline N"));
        } else {
            w.discipline = with_tickets.first();
        }

        {
            SQLite::Statement st(db, "select name from disciplines where uid=?;");
            // The name, duration and rules are each looked up under the discipline that
            // setting_discipline returns for that setting.
            st.bind(1, static_cast<int64_t>(setting_discipline(db, w.discipline, DisciplineSetting::Name)));
            if (st.executeStep())
                w.discipline_name = page_text(column_value(st.getColumn(0)));
        }
        {
            SQLite::Statement st(db, "select duration_in_seconds from duration where discipline=?");
            st.bind(1, static_cast<int64_t>(setting_discipline(db, w.discipline, DisciplineSetting::Duration)));
            std::optional<qint64> duration;
            // When there is no duration row, `duration` stays empty and trial::seconds_for_solving
            // picks the time.
            if (st.executeStep())
                duration = trial::duration_seconds(column_value(st.getColumn(0)));
            w.seconds = trial::seconds_for_solving(duration);
        }
        {
            SQLite::Statement st(db,
                                 "select eval_name, min_value, max_value, passed from evaluations where discipline=?");
            st.bind(1, static_cast<int64_t>(setting_discipline(db, w.discipline, DisciplineSetting::Rules)));
            while (st.executeStep())
                w.rules.append({column_value(st.getColumn(0)), column_value(st.getColumn(1)),
                                column_value(st.getColumn(2)), column_value(st.getColumn(3))});
            // Missing evaluation rules are only a problem: the exam still runs.
            if (w.rules.isEmpty())
                w.problems.append(QStringLiteral("Дисципліна ") + QString::number(w.discipline)
                                  + QStringLiteral(" не має критеріїв оцінки: кожна оцінка буде «")
                                  + trial::no_rule_text + QStringLiteral("»"));
        }

        // Tickets in ascending number, each with its questions in the order
        // the table holds them, as the trial test takes them.
        QList<qint64> numbers;
        // Maps each ticket number to its question cells in rowid order; rows that share a number
        // merge into one ticket, and `numbers` gets each number once, at its first row.
        QMap<qint64, QList<SqlValue>> named;
        {
            SQLite::Statement st(db, "select number, num_quest from bilets where discipline=? order by rowid");
            st.bind(1, static_cast<int64_t>(w.discipline));
            while (st.executeStep()) {
                const SqlValue number = column_value(st.getColumn(0));
                // A row whose ticket number is not an integer is reported and skipped; the other
                // rows still make tickets.
                if (!number.is_integer()) {
                    w.problems.append(QStringLiteral("Білет з номером «") + page_text(number)
                                      + QStringLiteral("» не видаватиметься: номер білета не ціле число"));
                    continue;
                }
                if (!named.contains(number.as_integer()))
                    numbers.append(number.as_integer());
                named[number.as_integer()].append(column_value(st.getColumn(1)));
            }
        }
        // Each number was taken once, at its first row.
        std::sort(numbers.begin(), numbers.end());

        // One prepared statement serves every lookup: reset and rebind per uid.
        SQLite::Statement read_question(db, "select uid, desc, question, bingo, variants from questions where uid=?");
        // `seen` caches each uid's lookup, empty for a missing row, so a question shared by many
        // tickets is read once. `reported` keeps its unreachable-answer warning to one line,
        // however many tickets name it.
        QMap<qint64, std::optional<WorkQuestion>> seen;
        QSet<qint64> reported;
        for (qint64 number : numbers) {
            QStringList why;
            WorkTicket ticket;
            ticket.number = number;
            for (const SqlValue& q : named.value(number)) {
                // A question cell that is not an integer cannot name a question, so the ticket is
                // rejected.
                if (!q.is_integer()) {
                    why.append(QStringLiteral("питання «") + page_text(q) + QStringLiteral("» немає в робочій БД"));
                    continue;
                }
                const qint64 uid = q.as_integer();
                // A question named twice in one ticket rejects the ticket.
                if (ticket.questions.contains(uid)) {
                    why.append(QStringLiteral("питання № ") + QString::number(uid) + QStringLiteral(" названо двічі"));
                    continue;
                }
                // Appended before validation; if any reason is found below, the whole ticket is
                // dropped anyway.
                ticket.questions.append(uid);
                if (!seen.contains(uid)) {
                    read_question.reset();
                    read_question.bind(1, static_cast<int64_t>(uid));
                    if (!read_question.executeStep()) {
                        seen.insert(uid, std::nullopt);
                    } else {
                        WorkQuestion wq;
                        wq.uid = uid;
                        wq.desc = page_text(column_value(read_question.getColumn(1)));
                        wq.page = page_text(column_value(read_question.getColumn(2)));
                        wq.bingo = column_value(read_question.getColumn(3));
                        wq.variants_text = page_text(column_value(read_question.getColumn(4)));
                        wq.variants = split_variants(wq.variants_text);
                        wq.text = question_text(wq.page, wq.variants);
                        seen.insert(uid, wq);
                    }
                }
                const std::optional<WorkQuestion>& wq = seen.value(uid);
                const QString name = QStringLiteral("питання № ") + QString::number(uid);
                if (!wq) {
                    why.append(name + QStringLiteral(" немає в робочій БД"));
                    continue;
                }
                bool bad = false;
                // Missing variants or a null correct answer make the question unanswerable and
                // reject its ticket; both reasons can be listed together.
                if (wq->variants.isEmpty()) {
                    why.append(name + QStringLiteral(" не має варіантів відповіді"));
                    bad = true;
                }
                if (wq->bingo.is_null()) {
                    why.append(name + QStringLiteral(" не має вірної відповіді"));
                    bad = true;
                }
                // A correct answer whose text is none of the variants is only a warning: the
                // ticket is still dealt, but nobody can score on that question.
                if (!bad && !wq->variants.contains(page_text(wq->bingo)) && !reported.contains(uid)) {
                    reported.insert(uid);
                    w.problems.append(QStringLiteral("Вірна відповідь ") + name + QStringLiteral(" («")
                                      + page_text(wq->bingo)
                                      + QStringLiteral("») не є жодним з його варіантів: її ніхто не дасть"));
                }
            }
            // All reasons for one ticket go into a single problem line, joined by "; ".
            if (!why.isEmpty()) {
                w.problems.append(QStringLiteral("Білет № ") + QString::number(number)
                                  + QStringLiteral(" не видаватиметься: ") + why.join(QStringLiteral("; ")));
                continue;
            }
            // Only questions of dealt tickets enter `questions`; every uid here has a cached
            // value, because a missing one would have rejected the ticket.
            for (qint64 uid : ticket.questions)
                w.questions.insert(uid, *seen.value(uid));
            w.tickets.append(ticket);
        }
        // With no dealable ticket, the exam cannot start, and every problem found is listed, one
        // per line.
        if (w.tickets.isEmpty())
            throw ExamError(QStringLiteral("Жоден білет дисципліни ") + QString::number(w.discipline)
                            + QStringLiteral(" не можна видати:\n") + w.problems.join(u'\n'));

        {
            // Only the cover row with uid 1 is used; a missing row or unreadable data leaves the
            // bytes empty.
            SQLite::Statement st(db, "select pic_normal, pic_active from cover where uid=1");
            if (st.executeStep()) {
                w.cover_normal = cover_bytes(column_value(st.getColumn(0)));
                w.cover_active = cover_bytes(column_value(st.getColumn(1)));
            }
        }
    } catch (const ExamError&) {
        throw;
    } catch (const std::exception& e) {
        throw ExamError(QStringLiteral("Не виходить прочитати робочу БД: ") + error_text(e));
    }
    // The built-in sheets stand in for covers the file does not carry.
    if (w.cover_normal.isEmpty())
        w.cover_normal = built_in(":/covers/img_cover.png");
    if (w.cover_active.isEmpty())
        w.cover_active = built_in(":/covers/img_cover_a.png");
    return w;
}

}  // namespace zorvik::exam
