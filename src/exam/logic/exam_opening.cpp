/*
 * Opens an exam's results file for ExamCore::open. When the target is absent or empty, a new file
 * is made beside it and moved into place. The exam row is then read, and a file of another format,
 * working database or discipline is refused. load_attempts rebuilds the attempts and their indexes
 * from the stored rows. ExamCore::open checks the code, sets the clock and working database that
 * open_results needs, and wires the store's alarms into raise_alarm, so they wait for the next
 * emit_events.
 */
#include "exam/logic/exam_core_impl.h"
#include "store/results_schema.h"

#include <QFileInfo>

// Opening an exam: the results file created beside its target or
// continued, and every attempt it keeps loaded.
namespace zorvik::exam {

void ExamCore::Impl::create_results(const QString& target)
{
    // This call sits outside the try, so whatever it throws leaves unwrapped, and there is no new
    // file to remove yet.
    require_writable_folder(target);
    const QString fresh = new_file_beside(target);
    try {
        // The new exam is written into the fresh file and synced. Only then do leftover logs move
        // aside (their notices kept for the teacher) and the file take the target's name.
        results_rows::create(fresh, w, now(), code);
        sync_file(fresh);
        notices += move_aside_leftover_logs(target);
        move_into_place(fresh, target);
    } catch (const FileError& e) {
        remove_new_file(fresh);
        throw ExamError(QStringLiteral("Не виходить створити файл результатів ") + target + QStringLiteral(": ")
                        + e.text());
    } catch (const std::exception& e) {
        remove_new_file(fresh);
        throw ExamError(QStringLiteral("Не виходить створити файл результатів ") + target + QStringLiteral(": ")
                        + error_text(e));
    }
}

void ExamCore::Impl::open_results(const ExamOptions& options)
{
    const QString target = options.results;
    const QFileInfo info(target);
    if (info.exists() && !info.isFile())
        throw ExamError(QStringLiteral("Це не файл результатів: ") + target);
    if (info.exists() && is_same_file(target, w.path))
        throw ExamError(QStringLiteral("Файл результатів не може бути самою робочою БД: ") + target);
    // One runner per results file: a second one would deal the same
    // students a second set of tickets. The lock lives beside the file, so it
    // holds after the file itself is deleted or replaced.
    runner_lock = std::make_unique<RunnerLock>(target);
    // An empty file counts as absent: it is not checked as SQLite, and a new results file is
    // created in its place.
    const bool existed = info.exists() && info.size() > 0;
    if (existed && !is_sqlite_file(target))
        throw ExamError(QStringLiteral("Це не файл результатів іспиту (не файл SQLite): ") + target);
    if (!existed) {
        code = options.code.value_or(QString());
        // bounded(1000000) gives 0 to 999999, padded to six digits, so 42 becomes 000042.
        if (code.isEmpty())
            code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
        create_results(target);
    }

    try {
        store = std::make_unique<ResultsStore>(target);
        SQLite::Database& db = store->db();
        if (!db.tableExists("exam"))
            throw ExamError(QStringLiteral("Це не файл результатів іспиту (немає таблиці exam): ") + target);
        const std::optional<results_rows::ExamRow> row = results_rows::read_exam(db);
        if (!row)
            throw ExamError(QStringLiteral("Файл результатів не називає свого іспиту (таблиця exam порожня): ")
                            + target);
        const QString format = row->format;
        if (format != QLatin1String(results_schema::format))
            throw ExamError(QStringLiteral("Файл результатів іншого формату («") + format + QStringLiteral("»): ")
                            + target);
        const QString stored_path = row->workdb;
        const QByteArray stored_hash = row->workdb_sha256;
        const qint64 stored_discipline = row->discipline;
        const QString stored_code = row->code;
        if (stored_hash != w.sha256_hex)
            throw ExamError(QStringLiteral("Файл результатів ") + target
                            + QStringLiteral(" веде іспит за іншою робочою БД (") + stored_path
                            + QStringLiteral(", SHA-256 ") + QString::fromLatin1(stored_hash)
                            + QStringLiteral("), а дана робоча БД має SHA-256 ") + QString::fromLatin1(w.sha256_hex)
                            + QStringLiteral(". Продовжити іспит можна лише з тією самою робочою БД; для нового "
                                             "іспиту вкажіть новий файл результатів."));
        if (stored_discipline != w.discipline)
            throw ExamError(QStringLiteral("Файл результатів веде іспит дисципліни ")
                            + QString::number(stored_discipline) + QStringLiteral(", а не ")
                            + QString::number(w.discipline) + QStringLiteral(": ") + target);
        // A code given with a new file was already written by create_results. With a continued
        // file it must match the stored one, and giving no code takes the stored one.
        if (existed && options.code && *options.code != stored_code)
            throw ExamError(QStringLiteral("Цей іспит уже має код ") + stored_code
                            + QStringLiteral(": продовжуйте його без --code або з тим самим кодом"));
        // The stored code always wins, so a new exam's code is read back from the file it was
        // written to.
        code = stored_code;
        continued = existed;
        // Before the exam is served: nothing else writes yet.
        results_rows::add_missing_columns(db);
        ended_at = row->ended;
        open = row->drawing_open;
        load_attempts();
    } catch (const ExamError&) {
        throw;
    } catch (const std::exception& e) {
        throw ExamError(QStringLiteral("Не виходить прочитати файл результатів ") + target + QStringLiteral(": ")
                        + error_text(e));
    }
}

void ExamCore::Impl::load_attempts()
{
    for (results_rows::AttemptRow& row : results_rows::read_attempts(store->db())) {
        Attempt a;
        a.id = row.id;
        a.name = row.name;
        a.group = row.group;
        a.key = student_key(a.name, a.group);
        a.token_hash = row.token_hash;
        a.ticket = row.ticket;
        a.started = row.started;
        a.deadline = row.deadline;
        a.finished = row.finished;
        a.grade = row.grade;
        a.voided = row.voided;
        a.questions = row.questions;
        a.chosen = row.chosen;
        // One zero per question, matching the k - 1 indexing of questions and chosen.
        a.chosen_seq = QList<qint64>(a.questions.size(), 0);
        // Voided attempts' tickets count toward ticket_uses too.
        if (a.ticket)
            ++ticket_uses[*a.ticket];
        // Voided attempts still get a token entry; only latest leaves them out. When several rows
        // share a key, the last one read stays in latest.
        by_token.insert(a.token_hash, a.id);
        if (!a.voided)
            latest.insert(a.key, a.id);
        attempts.emplace(a.id, std::move(a));
    }
}

ExamCore::ExamCore() : d(std::make_unique<Impl>())
{
}
ExamCore::~ExamCore() = default;

std::unique_ptr<ExamCore> ExamCore::open(const ExamOptions& options)
{
    if (options.code) {
        const QString& c = *options.code;
        // QChar::isLetterOrNumber accepts any Unicode letter or digit. An empty code, or one
        // longer than 32 characters, is refused before anything is opened.
        const bool ok = !c.isEmpty() && c.size() <= 32
            && std::all_of(c.begin(), c.end(), [](QChar ch) { return ch.isLetterOrNumber(); });
        if (!ok)
            throw ExamError(QStringLiteral("Код іспиту має складатися з 1–32 літер або цифр: ") + c);
    }
    std::unique_ptr<ExamCore> core(new ExamCore());
    Impl& d = *core->d;
    // Clock and working database are set before open_results, which needs now() for a new file and
    // the database's hash and discipline for its checks.
    d.clock = options.clock ? options.clock : system_clock();
    d.w = load_work_db(options.work_db, options.discipline);
    // Made absolute, so the alarm texts name the file by its full path.
    d.results = QFileInfo(options.results).absoluteFilePath();
    d.open_results(options);
    // The callbacks hold the Impl by pointer; ~Impl resets the store, and with it these callbacks,
    // before anything else.
    Impl* self = &d;
    d.store->set_gone_callback([self](const QString& copy, const QString& failure) {
        QString text = QStringLiteral("УВАГА: файл результатів ") + self->results
            + QStringLiteral(" зник або замінений іншим файлом. Відповіді більше не зберігаються: студенти "
                             "бачать «Зверніться до викладача». ");
        // A non-empty copy is where the saved answers were written; an empty one means that copy
        // failed, and failure says why.
        if (!copy.isEmpty())
            text += QStringLiteral("Усе збережене досі записано в ") + copy
                + QStringLiteral(". Зупиніть іспит, перенесіть цю копію на місце файлу результатів (") + self->results
                + QStringLiteral(") і запустіть іспит знову: усі спроби продовжаться.");
        else
            text += QStringLiteral("Копію збереженого записати не вдалося (") + failure
                + QStringLiteral("). Не зупиняйте іспит: поверніть файл результатів на місце, і відповіді знову "
                                 "прийматимуться.");
        self->raise_alarm(ExamEvent{ExamEvent::Kind::ResultsGone, {}, text});
    });
    d.store->set_space_callback([self](qint64 free, qint64 hour) {
        // Bytes to mebibytes with one decimal, e.g. 5767168 bytes shows as 5.5.
        const auto mb = [](qint64 bytes) { return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1); };
        self->raise_alarm(ExamEvent{ExamEvent::Kind::LowDiskSpace,
                                    {},
                                    QStringLiteral("УВАГА: на диску з файлом результатів лишилося ") + mb(free)
                                        + QStringLiteral(" МБ — менше, ніж на годину відповідей класу (≈ ") + mb(hour)
                                        + QStringLiteral(" МБ). Звільніть місце на цьому диску.")});
    });
    // Each hook is set only when given, so an empty std::function never replaces what the store
    // already has.
    if (options.free_space)
        d.store->set_free_space_probe(options.free_space);
    if (options.before_commit)
        d.store->set_before_commit(options.before_commit);
    return core;
}

}  // namespace zorvik::exam
