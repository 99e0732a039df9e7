// The results file under the faults a laptop's file system has while an exam
// runs: the file deleted, renamed over, copied over or cut short; an older
// exam's log left beside a new file; a disk that fills; answers racing.
#include "exam/exam_fixture.h"
#include "exam/logic/results_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace zorvik::test {
namespace {

// Returns the reply's "error" text, or an empty string when the body has none.
QString error_of(const exam::ApiResponse& r)
{
    return QJsonDocument::fromJson(r.body).object().value(QStringLiteral("error")).toString();
}

QByteArray bytes_of(const QString& path)
{
    // Read by another program: this process holds the file through SQLite,
    // whose locks a descriptor of its own closed here would drop.
    QProcess cat;
    // If the path is missing, cat writes only to stderr, so this returns an empty array.
    // waitForFinished gives up after its default 30 seconds.
    cat.start(QStringLiteral("cat"), {path});
    cat.waitForFinished();
    return cat.readAllStandardOutput();
}

int answers_in(const QString& path)
{
    // A separate read-only connection counts every answer row committed so far.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    return db.execAndGet("select count(*) from answers").getInt();
}

// Collects every event the core reports. The mutex guards the list, because the callback may run
// on whichever thread handled a call while the test reads.
struct Recorder {
    std::mutex mu;
    QList<exam::ExamEvent> events;
    void attach(exam::ExamCore& core)
    {
        core.set_event_callback([this](const exam::ExamEvent& e) {
            std::lock_guard lock(mu);
            events.append(e);
        });
    }
    // Returns the formatted lines of one event kind in the order they arrived, copied while the
    // lock is held.
    QStringList lines(exam::ExamEvent::Kind kind)
    {
        std::lock_guard lock(mu);
        QStringList out;
        for (const exam::ExamEvent& e : events)
            if (e.kind == kind)
                out << e.line();
        return out;
    }
};

// Four ways in which the results path can stop naming the file the core is writing.
enum class Fault { Deleted, RenamedOver, CopiedOver, CutShort };

struct FaultCase {
    const char* what;
    Fault fault;
};

TEST(ExamResultsFile, AFileGoneOrReplacedTakesNoAnswerAndTheTeacherIsToldWhatToDo)
{
    const FaultCase cases[] = {
        {"deleted", Fault::Deleted},
        {"renamed over", Fault::RenamedOver},
        {"copied over", Fault::CopiedOver},
        {"cut short", Fault::CutShort},
    };
    // A fresh fixture per case means each fault starts from a file holding exactly one saved
    // answer.
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        ExamFixture f;
        f.open();
        Recorder rec;
        rec.attach(*f.core);
        const QByteArray token = f.join(QStringLiteral("Марта"));
        ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", token).status, 200);
        ASSERT_EQ(f.call("POST", "/api/answer", R"({"k":1,"variant":"2"})", token).status, 200);

        // The other file supplies the foreign content for the rename and copy faults.
        const QString other = f.dir.filePath(QStringLiteral("other.txt"));
        {
            QFile o(other);
            ASSERT_TRUE(o.open(QIODevice::WriteOnly));
            o.write("someone else's file\n");
        }
        switch (c.fault) {
        case Fault::Deleted:
            ASSERT_TRUE(QFile::remove(f.results));
            break;
        case Fault::RenamedOver:
            // rename points the path at a different inode, while the core's open handle still
            // refers to the old one.
            ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(f.results).constData()), 0);
            break;
        case Fault::CopiedOver:  // the same inode, other bytes
            ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {other, f.results}), 0);
            break;
        case Fault::CutShort:
            // The file is truncated to zero bytes in place, on the same inode.
            ASSERT_EQ(
                QProcess::execute(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("0"), f.results}),
                0);
            break;
        }
        // Only the deleted case leaves the path missing. For the others, the bytes are kept to
        // show later that nothing was written into them.
        const bool present = QFile::exists(f.results);
        const QByteArray after_fault = present ? bytes_of(f.results) : QByteArray();

        // Every write is refused with the same text; reading goes on.
        const exam::ApiResponse refused = f.call("POST", "/api/answer", R"({"k":2,"variant":"1"})", token);
        // A write is refused with 503 and the shared results_gone_text.
        EXPECT_EQ(refused.status, 503);
        EXPECT_EQ(error_of(refused), QString::fromUtf8(exam::results_gone_text));
        EXPECT_EQ(f.call("POST", "/api/finish", {}, token).status, 503);
        // Joining also needs a write, so it is refused as well. Fetching a question and the state
        // only read, so they still answer 200.
        EXPECT_EQ(f.call("POST", "/api/join", R"({"name":"Назар","group":"КН-11","code":"424242"})").status, 503);
        EXPECT_EQ(f.call("GET", "/api/question/1", {}, token).status, 200);
        EXPECT_EQ(f.call("GET", "/api/state", {}, token).status, 200);

        // Nothing was written to whatever the path names now.
        EXPECT_EQ(QFile::exists(f.results), present);
        if (present) {
            EXPECT_EQ(bytes_of(f.results), after_fault);
        }

        // The teacher was told once, with the copy of what was saved.
        const QStringList told = rec.lines(exam::ExamEvent::Kind::ResultsGone);
        // Three writes were refused, yet the teacher gets exactly one ResultsGone line.
        ASSERT_EQ(told.size(), 1);
        const QDir dir(f.dir.path());
        // The rescued copy is written beside the results path under a name matching this pattern.
        const QStringList copies = dir.entryList({QStringLiteral("results-врятовано-*.sqlite3")}, QDir::Files);
        const QString start = QStringLiteral("УВАГА: файл результатів ") + f.results
            + QStringLiteral(" зник або замінений іншим файлом. Відповіді більше не зберігаються: "
                             "студенти бачать «Зверніться до викладача». ");
        EXPECT_TRUE(told[0].startsWith(start)) << told[0].toStdString();
        // The runner still holds what it saved (the old file's inode, or the
        // pages it read and logged): the copy is checked sound and has it all.
        ASSERT_EQ(copies.size(), 1);
        const QString copy = dir.filePath(copies[0]);
        EXPECT_EQ(told[0],
                  start + QStringLiteral("Усе збережене досі записано в ") + copy
                      + QStringLiteral(". Зупиніть іспит, перенесіть цю копію на місце файлу результатів (") + f.results
                      + QStringLiteral(") і запустіть іспит знову: усі спроби продовжаться."));
        // The copy holds the one answer saved before the fault. The answer refused afterwards is
        // not in it.
        EXPECT_EQ(answers_in(copy), 1);

        // A second runner on the same path is refused while this one runs,
        // whatever the path names now.
        try {
            // A second open on the same options must throw ExamError naming the path, whether the
            // path is now missing or names a foreign file.
            exam::ExamCore::open(f.options());
            ADD_FAILURE() << "a second runner started";
        } catch (const exam::ExamError& e) {
            EXPECT_EQ(e.text(), QStringLiteral("Цей файл результатів уже веде інший запущений іспит: ") + f.results);
        }
        // The failed second open neither creates nor removes anything at the path.
        EXPECT_EQ(QFile::exists(f.results), present);
    }
}

TEST(ExamResultsFile, AFileRenamedBackIsWrittenAgain)
{
    ExamFixture f;
    f.open();
    const QByteArray token = f.join(QStringLiteral("Остап"));
    ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", token).status, 200);
    const QString away = f.dir.filePath(QStringLiteral("away.sqlite3"));
    // While the file is renamed away, the answer is refused even though the file itself still
    // exists.
    ASSERT_EQ(::rename(QFile::encodeName(f.results).constData(), QFile::encodeName(away).constData()), 0);
    EXPECT_EQ(f.call("POST", "/api/answer", R"({"k":1,"variant":"2"})", token).status, 503);
    ASSERT_EQ(::rename(QFile::encodeName(away).constData(), QFile::encodeName(f.results).constData()), 0);
    // Once renamed back, the path again names the core's own file, and the next answer is
    // accepted.
    EXPECT_EQ(f.call("POST", "/api/answer", R"({"k":1,"variant":"3"})", token).status, 200);
    // Destroying the core closes the file. Only the accepted answer is counted, so the refused one
    // was never stored.
    f.core.reset();
    EXPECT_EQ(answers_in(f.results), 1);
}

TEST(ExamResultsFile, TheLockOfAKilledRunnerIsNoLock)
{
    ExamFixture f;
    // The lock is a hidden file beside the results file, named after it.
    const QString lock = exam::RunnerLock::lock_path(f.results);
    EXPECT_EQ(lock, f.dir.filePath(QStringLiteral(".results.sqlite3.lock")));
    // A lock file left by a runner that died: nobody holds it.
    {
        QFile left(lock);
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        // A leftover lock file with content but no process holding the lock must not stop the exam
        // from opening.
        left.write("12345\n");
    }
    f.open();
    // The exam opens fresh, with no students, despite the leftover file.
    EXPECT_EQ(f.core->snapshot().students.size(), 0);
    // Destroying the core cleanly removes its lock file.
    f.core.reset();
    // A clean stop takes its lock file away.
    EXPECT_FALSE(QFile::exists(lock));
}

TEST(ExamResultsFile, AnOldExamsLogBesideANewFileIsMovedAsideNotTakenIn)
{
    ExamFixture f;
    f.open();
    const QByteArray old_token = f.join(QStringLiteral("Стара"));
    ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", old_token).status, 200);
    // The runner killed: its log and index stay beside the file. They are
    // copied by another program while the runner holds them, as a kill
    // leaves them.
    const QString saved = f.dir.filePath(QStringLiteral("saved"));
    ASSERT_TRUE(QDir().mkpath(saved));
    // The -wal and -shm files are copied with cp while the runner holds them, so the copies are
    // what a killed runner leaves behind.
    for (const char* s : {"-wal", "-shm"})
        ASSERT_EQ(
            QProcess::execute(QStringLiteral("cp"), {f.results + QLatin1String(s), saved + u'/' + QLatin1String(s)}),
            0);
    // The old runner is stopped and its results file deleted. The saved log and index are put back
    // beside where the new file will be.
    f.core.reset();
    ASSERT_TRUE(QFile::remove(f.results));
    for (const char* s : {"-wal", "-shm"}) {
        QFile::remove(f.results + QLatin1String(s));
        ASSERT_TRUE(QFile::copy(saved + u'/' + QLatin1String(s), f.results + QLatin1String(s)));
    }
    // The old log's bytes are kept so the file moved aside can be compared with them.
    const QByteArray old_wal = bytes_of(f.results + QStringLiteral("-wal"));

    // The teacher starts afresh on the same name.
    f.code = QStringLiteral("515151");
    // A new code makes it clear that the file that follows belongs to the new exam.
    f.open();
    // The new exam is not a continuation, has no students, and rejects the old student's token
    // with 401.
    EXPECT_FALSE(f.core->continued());
    EXPECT_EQ(f.core->snapshot().students.size(), 0);
    EXPECT_EQ(f.call("GET", "/api/state", {}, old_token).status, 401);
    const QStringList notices = f.core->notices();
    // There is one notice per file moved aside, -wal first and then -shm, each naming both the old
    // path and the new one.
    ASSERT_EQ(notices.size(), 2);
    const QDir dir(f.dir.path());
    const QStringList wal = dir.entryList({QStringLiteral("results.sqlite3-wal.old-*")}, QDir::Files | QDir::Hidden);
    const QStringList shm = dir.entryList({QStringLiteral("results.sqlite3-shm.old-*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(wal.size(), 1);
    ASSERT_EQ(shm.size(), 1);
    EXPECT_EQ(notices[0],
              QStringLiteral("Залишок попереднього файлу результатів відкладено: ") + f.results
                  + QStringLiteral("-wal → ") + dir.filePath(wal[0]));
    EXPECT_EQ(notices[1],
              QStringLiteral("Залишок попереднього файлу результатів відкладено: ") + f.results
                  + QStringLiteral("-shm → ") + dir.filePath(shm[0]));
    // The moved log is byte for byte the old one. It was set aside, not replayed or rewritten.
    EXPECT_EQ(bytes_of(dir.filePath(wal[0])), old_wal);
    f.core.reset();
    SQLite::Database db(f.results.toStdString(), SQLite::OPEN_READONLY);
    // The new file has no attempts and carries the new code, which shows the old log was never
    // applied to it.
    EXPECT_EQ(db.execAndGet("select count(*) from attempts").getInt(), 0);
    EXPECT_EQ(db.execAndGet("select code from exam").getString(), "515151");
}

TEST(ExamResultsFile, TheTeacherIsWarnedWhenTheDiskHoldsLessThanAnHourOfAnswers)
{
    ExamFixture f;
    // A disk with 1 MB free: at the rate of these joins an hour needs more.
    exam::ExamOptions o = f.options();
    // free_space is injected, so the disk always reports 1 MB free whatever it really holds.
    o.free_space = [] { return qint64(1024 * 1024); };
    f.core = exam::ExamCore::open(o);
    f.core->set_open_for_drawing(true);
    Recorder rec;
    rec.attach(*f.core);
    // One write a minute is 120 KB an hour at 2 KB a write; eight fit (the
    // opening of the tickets, which the file keeps, and seven joins), nine do not.
    for (int i = 1; i <= 7; ++i)
        f.join(QStringLiteral("Учень %1").arg(i));
    // Seven joins, together with the opening of the tickets, are eight writes, and these still
    // fit, so there is no warning yet.
    EXPECT_TRUE(rec.lines(exam::ExamEvent::Kind::LowDiskSpace).isEmpty());
    f.join(QStringLiteral("Учень 8"));
    f.join(QStringLiteral("Учень 9"));
    // Join 8 is the ninth write: 9 × 120 KB = 1080 KB, more than the 1024 KB free, which the
    // message shows as ≈ 1.1 МБ against 1.0 МБ. Join 9 does not add a second line.
    EXPECT_EQ(rec.lines(exam::ExamEvent::Kind::LowDiskSpace),
              QStringList({QStringLiteral("УВАГА: на диску з файлом результатів лишилося 1.0 МБ — менше, ніж на годину "
                                          "відповідей класу (≈ 1.1 МБ). Звільніть місце на цьому диску.")}));
}

TEST(ExamResultsFile, TheLogIsFoldedInSoAnAnswerNeedsLittleSpace)
{
    ExamFixture f;
    f.open();
    const QByteArray token = f.join(QStringLiteral("Дана"));
    ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", token).status, 200);
    // Each of the 600 answers is to k 1, cycling through variants 1, 2 and 3, and each commits a
    // write.
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(f.call("POST", "/api/answer",
                         QByteArray(R"({"k":1,"variant":")") + QByteArray::number(i % 3 + 1) + "\"}", token)
                      .status,
                  200);
    // The log never holds more than a few commits past the fold.
    const qint64 wal = QFileInfo(f.results + QStringLiteral("-wal")).size();
    // The bound is SQLite's WAL layout: a 32-byte header, plus frames of a 4096-byte page and a
    // 24-byte frame header each. That allows checkpoint_frames plus 8 frames of slack.
    EXPECT_LE(wal, (exam::ResultsStore::checkpoint_frames + 8) * (4096 + 24) + 32);
    const qint64 used = QFileInfo(f.results).size() + wal;
    // File and log together must stay within bytes_per_write per answer, which is the per-write
    // figure the disk warning reckons with.
    EXPECT_LE(used, 600 * exam::ResultsStore::bytes_per_write);
    f.core.reset();
    // After close, every one of the 600 answers is in the file.
    EXPECT_EQ(answers_in(f.results), 600);
}

TEST(ExamResultsFile, AnswersFromManyThreadsAreAllKeptAndTheLatestIsShown)
{
    ExamFixture f;
    f.open();
    // Eight students, each with two racing threads of 30 rounds, make 480 answers in all.
    constexpr int students = 8;
    constexpr int rounds = 30;
    QList<QByteArray> tokens;
    for (int i = 0; i < students; ++i) {
        tokens << f.join(QStringLiteral("Потік %1").arg(i));
        ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", tokens.last()).status, 200);
    }
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < students; ++i)
        for (int twin = 0; twin < 2; ++twin)  // two tabs of each student, racing
            threads.emplace_back([&, i, twin] {
                for (int r = 0; r < rounds; ++r) {
                    // The twin's offset means the two tabs of one student send different variants
                    // in the same round, so which one comes last really depends on the race.
                    const QByteArray body = QByteArray(R"({"k":1,"variant":")") + QByteArray::number((r + twin) % 3 + 1)
                        + "\"}";
                    // Any refusal is counted atomically across threads and must stay at zero.
                    if (f.call("POST", "/api/answer", body, tokens[i]).status != 200)
                        ++refused;
                }
            });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(refused, 0);
    // What each student is shown is the file's latest answer.
    QMap<QString, QString> shown;
    for (int i = 0; i < students; ++i)
        shown.insert(QStringLiteral("Потік %1").arg(i),
                     QJsonDocument::fromJson(f.call("GET", "/api/question/1", {}, tokens[i]).body)
                         .object()
                         .value(QStringLiteral("chosen"))
                         .toString());
    f.core.reset();
    SQLite::Database db(f.results.toStdString(), SQLite::OPEN_READONLY);
    // Every answer from every thread is kept as its own row.
    EXPECT_EQ(db.execAndGet("select count(*) from answers").getInt(), students * rounds * 2);
    // For each attempt, the row with the highest id is taken as the latest. Each student's shown
    // "chosen" must equal that row's variant.
    SQLite::Statement latest(db,
                             "select t.name, a.variant from answers a join attempts t on t.id = a.attempt "
                             "where a.id = (select max(id) from answers b where b.attempt = a.attempt)");
    int n = 0;
    while (latest.executeStep()) {
        ++n;
        EXPECT_EQ(shown.value(QString::fromStdString(latest.getColumn(0).getString())),
                  QString::fromStdString(latest.getColumn(1).getString()));
    }
    // There is exactly one latest row per student, so none was left out of the comparison.
    EXPECT_EQ(n, students);
}

// A commit held on its way to the disk, as a slow disk holds it, until the
// test lets it go. Only commits after arm() are held.
struct HeldCommit {
    std::mutex mu;
    std::condition_variable cv;
    // The hook disarms itself on its first use, so only the one commit after arm() is held and
    // later ones pass.
    bool armed = false;
    bool holding = false;
    bool released = false;

    // The hook runs on the committing thread. When armed, it marks itself holding, wakes any
    // waiter, and sleeps until release(). Waiting gives up the mutex, so release() can take it.
    std::function<void()> hook()
    {
        return [this] {
            std::unique_lock lock(mu);
            if (!armed)
                return;
            armed = false;
            holding = true;
            cv.notify_all();
            cv.wait(lock, [&] { return released; });
        };
    }
    // All three flags are cleared, so a held commit from an earlier arm cannot satisfy a later
    // wait.
    void arm()
    {
        std::lock_guard lock(mu);
        armed = true;
        holding = false;
        released = false;
    }
    // A bound for a hung test only: the condition is what is waited for.
    bool wait_holding()
    {
        // Returns false if no commit was held within two minutes, which makes the caller's ASSERT
        // fail instead of hanging.
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::minutes(2), [&] { return holding; });
    }
    // Lets the held commit continue, on whichever thread it is waiting.
    void release()
    {
        std::lock_guard lock(mu);
        released = true;
        cv.notify_all();
    }
};

QString cell_of(const QString& path, const char* sql)
{
    // A separate read-only connection sees only what has been committed, so a commit that is still
    // held does not show up.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement st(db, sql);
    if (!st.executeStep())
        return QStringLiteral("(no row)");
    // The "(no row)" and "(null)" markers keep those outcomes apart from real values in the
    // comparisons.
    return st.getColumn(0).isNull() ? QStringLiteral("(null)") : QString::fromStdString(st.getColumn(0).getString());
}

QString state_in(const exam::ApiResponse& r)
{
    // Returns the reply's "state" string, or an empty string if the key is missing.
    return QJsonDocument::fromJson(r.body).object().value(QStringLiteral("state")).toString();
}

TEST(ExamResultsFile, ReadsAreServedWhileAFinishOrTheEndIsOnItsWayToTheDisk)
{
    struct Case {
        const char* what;
        // The change whose commit is held; it returns what the actor is told.
        std::function<QString(ExamFixture&, const QByteArray& anna)> change;
        // What Anna's state says while it is held (memory follows the commit).
        const char* anna_meanwhile;
        // What the file says afterwards.
        const char* sql;
        const char* stored;
        const char* told;
    };
    // Each change runs on its own thread with its commit held. The reads on another thread must
    // all be served meanwhile, and afterwards the actor's reply and the file are checked.
    const Case cases[] = {
        {"a student's finish",
         [](ExamFixture& f, const QByteArray& anna) {
             return QString::fromUtf8(f.call("POST", "/api/finish", {}, anna).body);
         },
         "answer", "select right_count || '/' || total from attempts where id = 1", "1/2",
         R"({"grade":"незадовільно","passed":false,"percent":50,"right":1,"total":2})"},
        {"the end of the exam", [](ExamFixture& f, const QByteArray&) { return f.core->finish_all().text; }, "answer",
         "select (select ended is not null from exam) || ':' || (select count(*) from attempts where finished is not "
         "null)",
         "1:2", "Іспит завершено: оцінено спроб 2, закрито без білета 0."},
        {"a void", [](ExamFixture& f, const QByteArray&) { return f.core->void_attempt(1).text; }, "answer",
         "select voided is not null from attempts where id = 1", "1",
         "Спробу 1 (Анна (КН-11)) скасовано: її не буде оцінено, студент може почати спочатку."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldCommit held;
        ExamFixture f;
        exam::ExamOptions o = f.options();
        o.before_commit = held.hook();
        f.core = exam::ExamCore::open(o);
        // Drawing is opened by hand because the fixture's open() is not used here.
        f.core->set_open_for_drawing(true);
        const QByteArray anna = f.join(QStringLiteral("Анна"));
        const QByteArray borys = f.join(QStringLiteral("Борис"));
        for (const QByteArray& t : {anna, borys})
            ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", t).status, 200);
        ASSERT_EQ(f.call("POST", "/api/answer", R"({"k":1,"variant":"2"})", anna).status, 200);

        // Arming comes only now, so the joins, draws and Anna's answer commit without being held.
        held.arm();
        auto told = std::async(std::launch::async, [&] { return c.change(f, anna); });
        // The test waits until the commit is actually held before any read is made.
        ASSERT_TRUE(held.wait_holding());
        auto reads = std::async(std::launch::async, [&] {
            QStringList seen;
            seen << state_in(f.call("GET", "/api/state", {}, anna));
            seen << state_in(f.call("GET", "/api/state", {}, borys));
            seen << QString::number(f.call("GET", "/api/question/2", {}, borys).status);
            seen << QString::number(f.call("GET", "/api/tickets", {}, borys).status);
            // The teacher's snapshot is read too, and must not wait either.
            seen << QString::number(f.core->snapshot().students.size());
            return seen;
        });
        // If the reads are not done in two minutes, one of them blocked on the held commit.
        ASSERT_EQ(reads.wait_for(std::chrono::minutes(2)), std::future_status::ready) << "a read waited for the commit";
        // Anna is still "answer" because memory follows the commit. Borys's state, question and
        // ticket replies, and the two students in the snapshot, are unaffected.
        EXPECT_EQ(reads.get(),
                  (QStringList{QString::fromUtf8(c.anna_meanwhile), QStringLiteral("answer"), QStringLiteral("200"),
                               QStringLiteral("409"), QStringLiteral("2")}));
        // Only after release does the actor get its reply and the file hold the change.
        held.release();
        EXPECT_EQ(told.get(), QString::fromUtf8(c.told));
        EXPECT_EQ(cell_of(f.results, c.sql), QString::fromUtf8(c.stored));
    }
}

TEST(ExamResultsFile, AnAnswerArrivingWhileTheEndIsCommittedIsRefusedAndLeftOutOfBoth)
{
    HeldCommit held;
    ExamFixture f;
    exam::ExamOptions o = f.options();
    o.before_commit = held.hook();
    f.core = exam::ExamCore::open(o);
    f.core->set_open_for_drawing(true);
    const QByteArray anna = f.join(QStringLiteral("Анна"));
    ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", anna).status, 200);
    ASSERT_EQ(f.call("POST", "/api/answer", R"({"k":1,"variant":"2"})", anna).status, 200);
    held.arm();
    auto ended = std::async(std::launch::async, [&] { return f.core->finish_all().ok; });
    ASSERT_TRUE(held.wait_holding());
    // An answer arriving while the end is held is refused with 409 and the time-up text, even
    // though the core does not report the exam as ended yet.
    const exam::ApiResponse late = f.call("POST", "/api/answer", R"({"k":2,"variant":"2"})", anna);
    EXPECT_EQ(late.status, 409);
    EXPECT_EQ(error_of(late), QStringLiteral("Час вийшов або іспит завершено: відповідь не прийнято."));
    EXPECT_FALSE(f.core->ended());
    held.release();
    // Once released, the end succeeds and the core reports ended.
    EXPECT_TRUE(ended.get());
    EXPECT_TRUE(f.core->ended());
    // The late answer counts neither in memory nor in the file: the right count stays 1 and only
    // one answer row exists.
    EXPECT_EQ(f.core->snapshot().students.at(0).right, 1);
    f.core.reset();
    EXPECT_EQ(answers_in(f.results), 1);
    EXPECT_EQ(cell_of(f.results, "select right_count from attempts where id = 1"), QStringLiteral("1"));
}

TEST(ExamResultsFile, AReopeningOnItsWayToTheDiskLeavesTheExamEndedUntilItIsThere)
{
    HeldCommit held;
    ExamFixture f;
    exam::ExamOptions o = f.options();
    o.before_commit = held.hook();
    f.core = exam::ExamCore::open(o);
    f.core->set_open_for_drawing(true);
    const QByteArray anna = f.join(QStringLiteral("Анна"));
    // The exam is ended first, and only the reopening commit is held.
    ASSERT_TRUE(f.core->finish_all().ok);
    held.arm();
    auto reopened = std::async(std::launch::async, [&] { return f.core->reopen().ok; });
    ASSERT_TRUE(held.wait_holding());
    // While the reopening is held, the snapshot still says ended and the student's state is 410,
    // matching the file.
    EXPECT_TRUE(f.core->snapshot().ended);
    EXPECT_EQ(f.call("GET", "/api/state", {}, anna).status, 410);
    EXPECT_EQ(cell_of(f.results, "select ended is not null from exam"), QStringLiteral("1"));
    held.release();
    EXPECT_TRUE(reopened.get());
    EXPECT_FALSE(f.core->snapshot().ended);
    // After release, both memory and the file show the exam open again.
    EXPECT_EQ(cell_of(f.results, "select ended is null from exam"), QStringLiteral("1"));
}

}  // namespace
}  // namespace zorvik::test
