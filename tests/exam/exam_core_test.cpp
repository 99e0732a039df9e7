// The examination runner's core: the working database check, the results
// file, the student's requests (hostile ones too), deadlines, resuming and
// grading.
#include "exam/exam_fixture.h"
#include "store/results_schema.h"
#include "exam/logic/work_db.h"
#include "support/fixtures.h"
#include "trial/logic/trial_logic.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

// Parses a reply body as JSON and gives its top-level object; a body that is no JSON object yields
// an empty object, so looking up "error" on it gives an empty string rather than failing.
QJsonObject obj(const exam::ApiResponse& r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// Tries to open a runner with the fixture's current options and returns the text of the ExamError
// it refuses with, or "(opened)" when it opens; the opened runner is not kept, and any other
// exception passes on to the test.
QString refusal(const ExamFixture& f)
{
    try {
        exam::ExamCore::open(f.options());
    } catch (const exam::ExamError& e) {
        return e.text();
    }
    return QStringLiteral("(opened)");
}

// Each case rebuilds the file at the working database path, then checks three things in turn: the
// exact refusal text, that the attempt left the file's bytes unchanged, and that no results file
// was created.
TEST(ExamWorkDb, RefusesWhatIsNoWorkingDatabase)
{
    ExamFixture f;
    const QString path = f.work;
    struct Case {
        const char* what;
        // Puts the working database path into the case's state; it runs before the bytes are read,
        // so the "before" copy is of the very file the runner will see.
        std::function<void()> make;
        QString text;
    };
    const Case cases[] = {
        {"missing", [&] { QFile::remove(path); }, QStringLiteral("Робочу БД не знайдено: ") + path},
        {"text file",
         [&] {
             // This QFile hides the fixture named f only inside the lambda; Truncate turns
             // whatever was at the path into a short text file.
             QFile f(path);
             f.open(QIODevice::WriteOnly | QIODevice::Truncate);
             f.write("not a database at all, just some words\n");
         },
         QStringLiteral("Це не робоча БД Zorvik (не файл SQLite): ") + path},
        {"a bank or other SQLite file",
         [&] {
             // The previous case left a text file here; removing it first lets OPEN_CREATE make a
             // fresh SQLite file instead of opening one that SQLite rejects as no database.
             QFile::remove(path);
             SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
             // The table is named identify, not identify_work, so the file is valid SQLite but
             // lacks the table that the refusal names.
             db.exec("create table identify ( version text )");
         },
         QStringLiteral("Це не робоча БД Zorvik (немає таблиці identify_work): ") + path},
        {"another version",
         [&] {
             WorkDbShape s = default_shape();
             // Only the version differs from the default shape, which the default fixture opens,
             // so the version check alone causes this refusal.
             s.version = QStringLiteral("2.0");
             write_work_db(path, s);
         },
         QStringLiteral("Робоча БД іншої версії (2.0), іспит читає версію 1.0: ") + path},
        {"no tickets",
         [&] {
             WorkDbShape s = default_shape();
             // With the version right and the tickets gone, the refusal is the one for an empty
             // ticket list.
             s.tickets.clear();
             write_work_db(path, s);
         },
         QStringLiteral("У робочій БД немає жодного білета: ") + path},
    };
    for (const Case& c : cases) {
        c.make();
        // Empty when the file is absent, as in the "missing" case; the later byte comparison is
        // then skipped because the file cannot be opened for reading.
        const QByteArray before = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // Here f is the fixture again, not the local QFile of the lambdas.
        EXPECT_EQ(refusal(f), c.text) << c.what;
        QFile after(path);
        if (after.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(after.readAll(), before) << c.what << ": the working database is never written";
        }
        // The refusal comes before any results file is made.
        EXPECT_FALSE(QFile::exists(f.results)) << c.what << ": no results file for a refused exam";
    }
}

// Problems are gathered when the runner opens; the expected list puts the discipline warning
// first, then question warnings, then tickets in number order.
TEST(ExamWorkDb, ListsProblemsAndDealsOnlySoundTickets)
{
    WorkDbShape s;
    // Each entry is an id, a variant list with a trailing comma, and the correct answer as written
    // into the database: question 2 has an empty list, question 3 has "null" and so no correct
    // answer, and question 4's "7" is none of its variants 1 and 2.
    s.questions = {{1, QStringLiteral("1,2,3,"), "2"},
                   {2, QStringLiteral(""), "1"},
                   {3, QStringLiteral("1,2,"), "null"},
                   {4, QStringLiteral("1,2,"), "7"}};
    // Ticket 2 names a question that is not there, ticket 3 holds questions 2 and 3, and ticket 4
    // names question 1 twice, which counts as a problem of its own.
    s.tickets = {{1, {1, 4}}, {2, {1, 99}}, {3, {2, 3}}, {4, {1, 1}}};
    // Without evaluation rules the discipline warning leads the list, and every grade becomes the
    // no-criteria text.
    s.rules = false;
    ExamFixture f(s);
    f.open();
    EXPECT_EQ(f.core->problems(),
              QStringList(
                  {QStringLiteral("Дисципліна 1 не має критеріїв оцінки: кожна оцінка буде «немає критеріїв "
                                  "оцінки. не оцінюється»"),
                   QStringLiteral("Вірна відповідь питання № 4 («7») не є жодним з його варіантів: її ніхто не дасть"),
                   QStringLiteral("Білет № 2 не видаватиметься: питання № 99 немає в робочій БД"),
                   QStringLiteral("Білет № 3 не видаватиметься: питання № 2 не має варіантів відповіді; "
                                  "питання № 3 не має вірної відповіді"),
                   QStringLiteral("Білет № 4 не видаватиметься: питання № 1 названо двічі")}));
    // Only ticket 1 remains to be dealt: a question whose correct answer no one can give is
    // reported, but it does not drop the ticket that holds it.
    ASSERT_EQ(f.core->work_db().tickets.size(), 1);
    EXPECT_EQ(f.core->work_db().tickets[0].number, 1);

    // No ticket left to deal: refused, with the reasons.
    s.tickets = {{2, {1, 99}}};
    // Rewrites the working database so that its only ticket is the unsound one.
    write_work_db(f.work, s);
    // Releases the first runner, which would otherwise hold the results file and cause the
    // second-runner refusal instead.
    f.core.reset();
    // The old results file records the old working database's hash, so it is removed to keep the
    // hash-mismatch refusal from coming first.
    QFile::remove(f.results);
    // The refusal heads the remaining problem lines, one per line; question 4's warning is gone
    // now that no ticket names it.
    EXPECT_EQ(refusal(f),
              QStringLiteral("Жоден білет дисципліни 1 не можна видати:\n"
                             "Дисципліна 1 не має критеріїв оцінки: кожна оцінка буде «немає критеріїв "
                             "оцінки. не оцінюється»\n"
                             "Білет № 2 не видаватиметься: питання № 99 немає в робочій БД"));
}

TEST(ExamWorkDb, DisciplineMustBeNamedWhenSeveralHaveTickets)
{
    ExamFixture f;
    {
        // The handle lives only in this block, so the file is closed before the runner opens it.
        SQLite::Database db(f.work.toStdString(), SQLite::OPEN_READWRITE);
        // Adds a ticket row under discipline 2, so tickets now sit under disciplines 1 and 2 and
        // no single discipline can be assumed.
        db.exec("insert into bilets values (7, 2, 1)");
    }
    // With no discipline given and tickets under two, the runner refuses and lists both numbers.
    EXPECT_EQ(refusal(f),
              QStringLiteral("У робочій БД білети кількох дисциплін (1, 2): вкажіть одну через --discipline N"));
    exam::ExamOptions o = f.options();
    // Discipline 5 has no tickets, so the refusal names it and lists the disciplines that do have
    // them.
    o.discipline = 5;
    try {
        exam::ExamCore::open(o);
        ADD_FAILURE() << "opened";
    } catch (const exam::ExamError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("У робочій БД немає білетів дисципліни 5 (білети є в дисциплінах: 1, 2)"));
    }
    o.discipline = 1;
    // Naming discipline 1 opens the runner, and its loaded working database keeps that choice.
    EXPECT_EQ(exam::ExamCore::open(o)->work_db().discipline, 1);
}

// A bank made for code 7 keeps its name, duration and rules under 7 while
// its tickets are under 1; a 60-second duration runs 60 seconds.
TEST(ExamWorkDb, TheOnlyDisciplinesSettingsServeTicketsUnderOne)
{
    const struct {
        const char* name;
        const char* setup;
        // Empty when no single discipline lends its settings.
        QString discipline;
        qint64 seconds;
        // The number of evaluation rules loaded for the exam.
        int rules;
    } cases[] = {
        {"made for code 7",
         "delete from disciplines where uid=2; update disciplines set uid=7; "
         "update duration set discipline=7; update evaluations set discipline=7",
         QStringLiteral("Фізика"), 600, 2},
        {"two disciplines lend nothing",
         "update disciplines set uid=7 where uid=1; "
         "update duration set discipline=7; update evaluations set discipline=7",
         QString(), 1200, 0},
        {"60 seconds", "update duration set duration_in_seconds=60", QStringLiteral("Фізика"), 60, 2},
    };
    // In "made for code 7" the only discipline becomes 7 while tickets stay under 1, yet its name,
    // 600 seconds and two rules still apply; in "two disciplines lend nothing" discipline 2 stays
    // beside 7, so the name is empty, no rules load and the duration is 1200 seconds, as every
    // duration row was moved away from discipline 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh fixture, so the edits of one case do not carry into the next; the
        // third case again sees the name and the two rules.
        ExamFixture f;
        {
            SQLite::Database db(f.work.toStdString(), SQLite::OPEN_READWRITE);
            db.exec(c.setup);
        }
        // With no discipline given, the loader picks the one that holds tickets, here 1.
        const exam::WorkDb w = exam::load_work_db(f.work, std::nullopt);
        EXPECT_EQ(w.discipline, 1);
        EXPECT_EQ(w.discipline_name, c.discipline);
        EXPECT_EQ(w.seconds, c.seconds);
        EXPECT_EQ(w.rules.size(), c.rules);
    }
}

// The listing from sqlite_master must match the shared schema statements in creation order, and
// the single exam row must record the format, the working database's path and hash, the
// discipline, the start time and the code.
TEST(ExamResults, FileHasTheSharedSchemaAndTheExamRow)
{
    ExamFixture f;
    f.open();
    SQLite::Database db(f.results.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement st(db, "select sql from sqlite_master order by rowid");
    QStringList sql;
    while (st.executeStep())
        sql.append(QString::fromStdString(st.getColumn(0).getString()));
    // SQLite keeps the statement as sent, only its first two words in capitals.
    const auto kept = [](const char* sql) {
        QString s = QString::fromUtf8(sql).chopped(1);
        return s.left(12).toUpper() + s.mid(12);
    };
    // A column added later is appended by SQLite inside the statement's end,
    // as on an older file the runner opened.
    const auto with_added = [&](const char* sql, const char* table) {
        // Each added column's ALTER statement loses its terminator, and the text after "column "
        // goes in before the closing parenthesis: a statement "... add column x integer;" turns
        // "CREATE TABLE t (a)" into "CREATE TABLE t (a, x integer)".
        QString s = kept(sql);
        for (const results_schema::AddedColumn& c : results_schema::added_columns)
            if (QLatin1String(c.table) == QLatin1String(table)) {
                const QString statement = QString::fromUtf8(c.statement).chopped(1);
                s = s.chopped(1) + QStringLiteral(", ") + statement.mid(statement.indexOf(QLatin1String("column ")) + 7)
                    + u')';
            }
        return s;
    };
    const QStringList expected = {
        with_added(results_schema::exam, "exam"),
        with_added(results_schema::questions, "questions"),
        with_added(results_schema::attempts, "attempts"),
        kept(results_schema::attempt_questions),
        kept(results_schema::answers),
        kept(results_schema::answers_index),
    };
    // SQLite keeps no autoindex statement: the listing holds exactly ours.
    sql.removeAll(QString());
    // Order matters here: the rows were read in rowid order, which follows the order the
    // statements were run.
    EXPECT_EQ(sql, expected);
    SQLite::Statement row(db, "select format, workdb, workdb_sha256, discipline, started, code from exam");
    ASSERT_TRUE(row.executeStep());
    EXPECT_EQ(row.getColumn(0).getString(), "zorvik-exam-results 1");
    EXPECT_EQ(QString::fromStdString(row.getColumn(1).getString()), f.work);
    // The stored hash is the hex SHA-256 of the working database's bytes, the same value a later
    // open compares against.
    EXPECT_EQ(QByteArray::fromStdString(row.getColumn(2).getString()), exam::file_sha256_hex(f.work));
    EXPECT_EQ(row.getColumn(3).getInt64(), 1);
    // The start time is the fixture clock's value, written in UTC with milliseconds.
    EXPECT_EQ(row.getColumn(4).getString(), "2025-12-06T05:46:40.000Z");
    EXPECT_EQ(row.getColumn(5).getString(), "424242");
    SQLite::Statement mode(db, "pragma journal_mode");
    ASSERT_TRUE(mode.executeStep());
    // The results file runs in write-ahead-log mode; the answer test reads committed rows through
    // a second connection while the runner keeps the file open.
    EXPECT_EQ(mode.getColumn(0).getString(), "wal");
}

TEST(ExamResults, AnotherWorkingDatabaseOrASecondRunnerIsRefused)
{
    ExamFixture f;
    f.open();
    // A second runner on the same file while the first holds it.
    EXPECT_EQ(refusal(f), QStringLiteral("Цей файл результатів уже веде інший запущений іспит: ") + f.results);
    // Releases the file, since the following checks are about what the file holds.
    f.core.reset();

    const QByteArray old_hash = exam::file_sha256_hex(f.work);
    WorkDbShape s = default_shape();
    // A changed duration changes the working database's bytes and so its SHA-256, while the
    // results file still names the old hash.
    s.duration = 900;
    write_work_db(f.work, s);
    // The refusal must leave every row of the results file as it was.
    const QString dump = results_dump(f.results);
    EXPECT_EQ(refusal(f),
              QStringLiteral("Файл результатів ") + f.results + QStringLiteral(" веде іспит за іншою робочою БД (")
                  + f.work + QStringLiteral(", SHA-256 ") + QString::fromLatin1(old_hash)
                  + QStringLiteral("), а дана робоча БД має SHA-256 ")
                  + QString::fromLatin1(exam::file_sha256_hex(f.work))
                  + QStringLiteral(". Продовжити іспит можна лише з тією самою робочою БД; для нового "
                                   "іспиту вкажіть новий файл результатів."));
    EXPECT_EQ(results_dump(f.results), dump);

    // The working database itself is never taken for the results file.
    exam::ExamOptions same = f.options();
    // Pointing the results at the working database is refused by path, before either file is
    // touched.
    same.results = f.work;
    try {
        exam::ExamCore::open(same);
        ADD_FAILURE() << "opened";
    } catch (const exam::ExamError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Файл результатів не може бути самою робочою БД: ") + f.work);
    }

    // A file that is no results file is left alone.
    QFile junk(f.results);
    // Overwrites the results file with five bytes of text, which is no SQLite file.
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    junk.write("hello");
    junk.close();
    EXPECT_EQ(refusal(f), QStringLiteral("Це не файл результатів іспиту (не файл SQLite): ") + f.results);
}

// Every hostile request gets its status, and the results file stays as it was.
TEST(ExamRequests, HostileRequestsChangeNothing)
{
    ExamFixture f;
    f.open();
    // Олена holds a drawn ticket and is mid-exam; her token is the one most cases use.
    const QByteArray token = f.join(QStringLiteral("Олена"));
    ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", token).status, 200);
    // Петро draws and finishes, giving the finished attempt for the rejoin and late-answer cases.
    const QByteArray finished = f.join(QStringLiteral("Петро"));
    ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":1})", finished).status, 200);
    ASSERT_EQ(f.call("POST", "/api/finish", {}, finished).status, 200);
    // Every case below must leave this dump unchanged.
    const QString before = results_dump(f.results);

    const struct {
        const char* what;
        QByteArray method, path, body, token;
        int status;
        QString error;
    } cases[] = {
        {"wrong code",
         "POST",
         "/api/join",
         R"({"name":"Іра","group":"КН-11","code":"111111"})",
         {},
         403,
         QStringLiteral("Невірний код іспиту.")},
        {"finished student again",
         "POST",
         "/api/join",
         R"({"name":"петро","group":"кн-11","code":"424242"})",
         {},
         409,
         QStringLiteral("Ви вже завершили цей іспит.")},
        {"stolen-looking token",
         "GET",
         "/api/question/1",
         {},
         "bm90LWEtcmVhbC10b2tlbi1hdC1hbGwtMDEyMzQ1Njc4OQ",
         401,
         QStringLiteral("Увійдіть до іспиту.")},
        {"no token answers",
         "POST",
         "/api/answer",
         R"({"k":1,"variant":"2"})",
         {},
         401,
         QStringLiteral("Увійдіть до іспиту.")},
        {"second draw", "POST", "/api/draw", R"({"card":3})", token, 409, QStringLiteral("Білет уже взято.")},
        {"K out of range", "GET", "/api/question/3", {}, token, 404, QStringLiteral("Немає такого питання.")},
        {"K zero", "GET", "/api/question/0", {}, token, 404, QStringLiteral("Немає такого питання.")},
        {"K not a number", "GET", "/api/question/1x", {}, token, 404, QStringLiteral("Немає такого питання.")},
        {"answer K out of range", "POST", "/api/answer", R"({"k":3,"variant":"2"})", token, 400,
         QStringLiteral("Немає такого питання.")},
        {"variant not listed", "POST", "/api/answer", R"({"k":1,"variant":"4"})", token, 400,
         QStringLiteral("Такого варіанта немає.")},
        {"variant of another type", "POST", "/api/answer", R"({"k":1,"variant":[2]})", token, 400,
         QStringLiteral("Потрібні k і variant.")},
        {"answer after finishing", "POST", "/api/answer", R"({"k":1,"variant":"2"})", finished, 409,
         QStringLiteral("Час вийшов або іспит завершено: відповідь не прийнято.")},
        {"broken JSON", "POST", "/api/answer", R"({"k":1,"variant":)", token, 400, QStringLiteral("Некоректний JSON.")},
        {"JSON that is no object", "POST", "/api/join", R"(["a"])", {}, 400, QStringLiteral("Некоректний JSON.")},
        {"body over 4 KB", "POST", "/api/join", QByteArray(4097, ' '), {}, 413, QStringLiteral("Запит завеликий.")},
        {"path with ..", "GET", "/../../etc/passwd", {}, {}, 404, QStringLiteral("Не знайдено.")},
        {"resource path with ..", "GET", "/cover/../app.js", {}, {}, 404, QStringLiteral("Не знайдено.")},
        {"wrong method", "DELETE", "/api/answer", {}, token, 405, QStringLiteral("Метод не підтримується.")},
        {"empty name",
         "POST",
         "/api/join",
         R"({"name":"  ","group":"КН-11","code":"424242"})",
         {},
         400,
         QStringLiteral("Вкажіть ім'я та групу.")},
        {"control character in a name",
         "POST",
         "/api/join",
         "{\"name\":\"a\\u001b[31mb\",\"group\":\"КН-11\",\"code\":\"424242\"}",
         {},
         400,
         QStringLiteral("Ім'я або група задовгі чи містять недозволені знаки.")},
    };
    // Each case checks the status, the error text, that the reply sets no token, and the unchanged
    // dump; the "finished student again" case types name and group in lower case and still meets
    // Петро's finished attempt.
    for (const auto& c : cases) {
        const exam::ApiResponse r = f.call(c.method, c.path, c.body, c.token);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(obj(r).value(QStringLiteral("error")).toString(), c.error) << c.what;
        EXPECT_TRUE(set_token(r).isEmpty()) << c.what;
        EXPECT_EQ(results_dump(f.results), before) << c.what;
    }

    // A fresh student's card out of range, and a student not yet allowed to draw.
    const QByteArray fresh = f.join(QStringLiteral("Марко"));
    const QString with_fresh = results_dump(f.results);
    // Three cards exist, so valid cards run from 0 to 2: 3 is past the end, -1 is negative and 1.5
    // is no integer, and each gets 400 with nothing written.
    for (const char* body : {R"({"card":3})", R"({"card":-1})", R"({"card":1.5})"}) {
        const exam::ApiResponse r = f.call("POST", "/api/draw", body, fresh);
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_EQ(results_dump(f.results), with_fresh) << body;
    }
    // With drawing closed, a joined student without a ticket gets 409 on draw and sees the "wait"
    // state.
    f.core->set_open_for_drawing(false);
    EXPECT_EQ(f.call("POST", "/api/draw", R"({"card":0})", fresh).status, 409);
    EXPECT_EQ(obj(f.call("GET", "/api/state", {}, fresh)).value(QStringLiteral("state")).toString(),
              QStringLiteral("wait"));
    EXPECT_EQ(results_dump(f.results), with_fresh);
}

TEST(ExamRequests, NothingSentHoldsTheCorrectAnswerOrAnotherStudent)
{
    // Question 1's correct answer becomes 3, which Анна then answers, so a reply leaking the right
    // variant would carry a real one.
    WorkDbShape s = default_shape();
    s.questions[0].bingo = "3";
    ExamFixture f(s);
    f.open();
    // The name carries markup; only Анна's own state must give it back, unchanged.
    const QByteArray join_a = R"({"name":"Анна <script>alert(1)</script>","group":"КН-11","code":"424242"})";
    // Анна joins from an address of her own, apart from Борис's default one.
    const exam::ApiResponse joined = f.call("POST", "/api/join", join_a, {}, QStringLiteral("10.0.1.1"));
    const QByteArray a = set_token(joined);
    // Борис joins but never draws, so his replies are those of a joined student.
    const QByteArray b = f.join(QStringLiteral("Борис"));
    // Every reply a student gets, with the exact keys it may carry: a key
    // more (a right variant, another student) fails here.
    const struct {
        const char* what;
        exam::ApiResponse reply;
        QStringList keys;
    } replies[] = {
        {"join", joined, {"group", "name", "state"}},
        {"draw", f.call("POST", "/api/draw", R"({"card":0})", a), {"seconds_left", "ticket", "total"}},
        {"cards", f.call("GET", "/api/tickets", {}, b), {"cards"}},
        {"question 1",
         f.call("GET", "/api/question/1", {}, a),
         {"chosen", "faces", "k", "question", "seconds_left", "total", "variants"}},
        {"question 2",
         f.call("GET", "/api/question/2", {}, a),
         {"chosen", "faces", "k", "question", "seconds_left", "total", "variants"}},
        {"answer", f.call("POST", "/api/answer", R"({"k":1,"variant":"3"})", a), {"chosen", "k"}},
        {"state while answering",
         f.call("GET", "/api/state", {}, a),
         {"group", "name", "seconds_left", "state", "ticket", "total", "unanswered"}},
        {"another student's state", f.call("GET", "/api/state", {}, b), {"group", "name", "state"}},
        {"finish", f.call("POST", "/api/finish", {}, a), {"grade", "passed", "percent", "right", "total"}},
        {"state when finished",
         f.call("GET", "/api/state", {}, a),
         {"group", "name", "result", "state", "ticket", "total"}},
    };
    // The calls were made in the order listed, because a braced initializer list is evaluated left
    // to right, so Анна's state, finish and later state follow her draw and answer;
    // QJsonObject::keys returns keys sorted, hence the alphabetical lists.
    for (const auto& r : replies) {
        EXPECT_EQ(r.reply.status, 200) << r.what;
        EXPECT_EQ(obj(r.reply).keys(), r.keys) << r.what << ": " << r.reply.body.toStdString();
    }
    // The result inside the state is the finish's, nothing more.
    EXPECT_EQ(obj(replies[9].reply).value(QStringLiteral("result")).toObject().keys(),
              QStringList({"grade", "passed", "percent", "right", "total"}));
    // Variants are their numbers only; the question's own text says nothing
    // of which is right.
    EXPECT_EQ(obj(replies[3].reply).value(QStringLiteral("variants")).toArray(), QJsonArray({"1", "2", "3"}));
    // Борис's cards reply holds only the card count, 3, and no ticket numbers.
    EXPECT_EQ(obj(replies[2].reply), QJsonObject({{QStringLiteral("cards"), 3}}));
    // This is Борис's state; Анна's name must not appear anywhere in its body.
    EXPECT_FALSE(replies[7].reply.body.contains("Анна"));
    // The student's name comes back only to the student, as typed.
    EXPECT_EQ(obj(replies[6].reply).value(QStringLiteral("name")).toString(),
              QStringLiteral("Анна <script>alert(1)</script>"));
}

TEST(ExamRequests, WrongCodesBlockTheAddressForAMinute)
{
    ExamFixture f;
    f.open();
    const QByteArray wrong = R"({"name":"Іра","group":"КН-11","code":"000000"})";
    const QByteArray right = R"({"name":"Іра","group":"КН-11","code":"424242"})";
    // Twenty wrong codes from the default address at one instant of the fake clock, each answered
    // 403.
    for (int i = 1; i <= 20; ++i)
        ASSERT_EQ(f.call("POST", "/api/join", wrong).status, 403) << i;
    // Even the right code is now refused with 429 and a Retry-After header of 60 seconds.
    const exam::ApiResponse blocked = f.call("POST", "/api/join", right);
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(obj(blocked).value(QStringLiteral("error")).toString(),
              QStringLiteral("Забагато невірних кодів. Спробуйте через 60 с."));
    EXPECT_TRUE(blocked.headers.contains(qMakePair(QByteArray("Retry-After"), QByteArray("60"))));
    // Another address is not blocked.
    EXPECT_EQ(
        f.call("POST", "/api/join", R"({"name":"Оля","group":"КН-11","code":"424242"})", {}, QStringLiteral("10.0.0.6"))
            .status,
        200);
    *f.now += 59'000;
    // After 59 s of the 60-second block, 60 − 59 = 1 s is left and the message says so.
    EXPECT_EQ(obj(f.call("POST", "/api/join", right)).value(QStringLiteral("error")).toString(),
              QStringLiteral("Забагато невірних кодів. Спробуйте через 1 с."));
    *f.now += 2'000;
    // 61 s after the block began, the right code joins.
    EXPECT_EQ(f.call("POST", "/api/join", right).status, 200);

    // Wrong codes spread wider than a minute never block.
    for (int i = 1; i <= 40; ++i) {
        *f.now += 4'000;
        // Forty wrong codes 4 s apart span 160 s, and any 60-second stretch holds about 15 of
        // them, fewer than the 20 that blocked above.
        ASSERT_EQ(f.call("POST", "/api/join", wrong, {}, QStringLiteral("10.0.0.7")).status, 403) << i;
    }
}

TEST(ExamFlow, AnswersAreInTheFileWhenAcknowledgedAndGradedAsTheTrialGrades)
{
    // Eight questions in one ticket, variants 1..3 and bingo 2: the variant
    // number is also its position, so the trial's own grade() applies.
    WorkDbShape s;
    for (qint64 q = 1; q <= 8; ++q)
        s.questions.append({q, QStringLiteral("1,2,3,"), "2"});
    // Ticket 1 lists the questions out of id order, so K, the position in the ticket, differs from
    // the question's id.
    s.tickets = {{1, {8, 3, 1, 2, 4, 5, 6, 7}}};
    // Below 60 percent is the failing rule with status 0; 60 to 100 is the passing rule with
    // status 1.
    const QList<trial::EvalRule> rules = {
        {SqlValue::text(QStringLiteral("незадовільно")), SqlValue::integer(0), SqlValue::integer(59),
         SqlValue::integer(0)},
        {SqlValue::text(QStringLiteral("добре")), SqlValue::integer(60), SqlValue::integer(100), SqlValue::integer(1)}};
    // Each count of right answers gets its own fresh runner and results file.
    for (int right_answers : {0, 1, 3, 5, 7, 8}) {
        ExamFixture f(s);
        f.open();
        const QByteArray t = f.join(QStringLiteral("Студент"));
        const QJsonObject drawn = obj(f.call("POST", "/api/draw", R"({"card":0})", t));
        EXPECT_EQ(
            drawn,
            QJsonObject(
                {{QStringLiteral("ticket"), 1}, {QStringLiteral("total"), 8}, {QStringLiteral("seconds_left"), 600}}));
        QList<qint64> replies;
        for (int k = 1; k <= 8; ++k) {
            // Answers given, changed, and some left out.
            const QByteArray first = k <= right_answers ? "1" : "3";
            const QByteArray last = k <= right_answers ? "2" : "1";
            f.call("POST", "/api/answer", "{\"k\":" + QByteArray::number(k) + ",\"variant\":\"" + first + "\"}", t);
            // At K 4 and 8, when the answer is wrong, the change is skipped and 3 stays: with
            // right_answers 5 the replies are 2,2,2,2,2,1,1,3, five right of eight.
            if (k % 4 == 0 && k > right_answers) {
                replies.append(3);
                continue;
            }
            // The second answer sends the variant as a JSON number, not a string; it is accepted
            // and stored as its text.
            const exam::ApiResponse r = f.call("POST", "/api/answer",
                                               "{\"k\":" + QByteArray::number(k) + ",\"variant\":" + last + "}", t);
            ASSERT_EQ(r.status, 200);
            // Acknowledged means committed: another connection sees it.
            SQLite::Database other(f.results.toStdString(), SQLite::OPEN_READONLY);
            SQLite::Statement st(other, "select question, variant from answers order by id desc limit 1");
            ASSERT_TRUE(st.executeStep());
            EXPECT_EQ(st.getColumn(1).getString(), last.toStdString());
            replies.append(last.toLongLong());
        }
        // The trial's grading over the same replies, with 2 as every question's correct answer,
        // gives the numbers the finish must match.
        const trial::Grade expected = trial::grade(replies, QList<SqlValue>(8, SqlValue::integer(2)), rules);
        const QJsonObject result = obj(f.call("POST", "/api/finish", {}, t));
        EXPECT_EQ(result,
                  QJsonObject({{QStringLiteral("right"), expected.right},
                               {QStringLiteral("total"), 8},
                               {QStringLiteral("percent"), expected.percent},
                               {QStringLiteral("grade"), expected.grade_text},
                               {QStringLiteral("passed"), *expected.status == 1}}))
            << right_answers;
        SQLite::Database db(f.results.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement st(db, "select right_count, total, percent, grade, passed from attempts");
        ASSERT_TRUE(st.executeStep());
        EXPECT_EQ(st.getColumn(0).getInt64(), expected.right);
        EXPECT_EQ(st.getColumn(2).getInt64(), expected.percent);
        EXPECT_EQ(QString::fromStdString(st.getColumn(3).getString()), expected.grade_text);
        // The file's passed column holds the status itself.
        EXPECT_EQ(st.getColumn(4).getInt64(), *expected.status);
        // Finishing again gives the same result and writes nothing.
        const QString dump = results_dump(f.results);
        // A second finish returns the stored result and leaves the dump as it was.
        EXPECT_EQ(obj(f.call("POST", "/api/finish", {}, t)), result);
        EXPECT_EQ(results_dump(f.results), dump);
    }
}

TEST(ExamFlow, AnAnswerTheFileRefusesIsNeverAcknowledged)
{
    ExamFixture f;
    f.open();
    const QByteArray t = f.join(QStringLiteral("Юрій"));
    ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", t).status, 200);
    {
        // Another writer holds the file past the runner's wait.
        SQLite::Database other(f.results.toStdString(), SQLite::OPEN_READWRITE);
        // begin immediate takes the write lock on the results file and keeps it until the
        // rollback, longer than the runner waits.
        other.exec("begin immediate");
        const exam::ApiResponse r = f.call("POST", "/api/answer", R"({"k":1,"variant":"2"})", t);
        // The failed write comes back as 500 with SQLite's own message appended.
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(obj(r).value(QStringLiteral("error")).toString(),
                  QStringLiteral("Відповідь не збережено, спробуйте ще раз: database is locked"));
        other.exec("rollback");
    }
    // The refused answer left no chosen variant behind, so the student sees none.
    EXPECT_EQ(obj(f.call("GET", "/api/question/1", {}, t)).value(QStringLiteral("chosen")),
              QJsonValue(QJsonValue::Null));
    // Once the lock is gone, the same answer is stored.
    EXPECT_EQ(f.call("POST", "/api/answer", R"({"k":1,"variant":"2"})", t).status, 200);
    EXPECT_EQ(obj(f.call("GET", "/api/question/1", {}, t)).value(QStringLiteral("chosen")).toString(),
              QStringLiteral("2"));
}

TEST(ExamFlow, HiddenGradesAndNoMatchingRule)
{
    WorkDbShape s = default_shape();
    // No evaluation rules, so no rule matches any percent.
    s.rules = false;
    ExamFixture f(s);
    f.open();
    const QByteArray t = f.join(QStringLiteral("Ліна"));
    // Card 2's ticket has two questions; only K 1 is answered, with the correct 2, so 1 of 2 gives
    // 50 percent.
    f.call("POST", "/api/draw", R"({"card":2})", t);
    f.call("POST", "/api/answer", R"({"k":1,"variant":"2"})", t);
    // Set after the answer and before finishing: the finish reply drops grade and passed.
    f.core->set_hide_grades(true);
    EXPECT_EQ(
        obj(f.call("POST", "/api/finish", {}, t)),
        QJsonObject({{QStringLiteral("right"), 1}, {QStringLiteral("total"), 2}, {QStringLiteral("percent"), 50}}));
    f.core->set_hide_grades(false);
    // With grades shown again, the state's result carries the no-rule text and a null passed.
    EXPECT_EQ(obj(f.call("GET", "/api/state", {}, t)).value(QStringLiteral("result")).toObject(),
              QJsonObject({{QStringLiteral("right"), 1},
                           {QStringLiteral("total"), 2},
                           {QStringLiteral("percent"), 50},
                           {QStringLiteral("grade"), trial::no_rule_text},
                           {QStringLiteral("passed"), QJsonValue::Null}}));
    SQLite::Database db(f.results.toStdString(), SQLite::OPEN_READONLY);
    // In the file both grade and passed stay null; the no-rule text appears only in replies.
    EXPECT_TRUE(db.execAndGet("select grade is null and passed is null from attempts").getInt());
}

TEST(ExamFlow, TheServerKeepsTheDeadline)
{
    ExamFixture f;
    f.open();
    QList<exam::ExamEvent> events;
    // Collects every event the runner raises from here on, in order.
    f.core->set_event_callback([&](const exam::ExamEvent& e) { events.append(e); });
    const QByteArray t = f.join(QStringLiteral("Оксана"), QStringLiteral("ФІ-2"));
    const exam::ApiResponse drawn = f.call("POST", "/api/draw", R"({"card":1})", t);
    ASSERT_EQ(drawn.status, 200);
    const QString ticket = QString::number(obj(drawn).value(QStringLiteral("ticket")).toInt());
    ASSERT_EQ(f.call("POST", "/api/answer", R"({"k":1,"variant":"2"})", t).status, 200);
    *f.now += 599'500;
    // 600 − 599.5 leaves 0.5 s, reported as 1, so the count rounds up.
    EXPECT_EQ(obj(f.call("GET", "/api/question/2", {}, t)).value(QStringLiteral("seconds_left")).toInt(), 1);
    // An answer half a second before the deadline is still accepted.
    ASSERT_EQ(f.call("POST", "/api/answer", R"({"k":2,"variant":"2"})", t).status, 200);
    *f.now += 500;
    // At exactly 600 s the deadline has come; this dump must survive the late calls.
    const QString at_deadline = results_dump(f.results);
    // An answer at the deadline gets 409, and so does reading a question.
    const exam::ApiResponse late = f.call("POST", "/api/answer", R"({"k":2,"variant":"1"})", t);
    EXPECT_EQ(late.status, 409);
    EXPECT_EQ(f.call("GET", "/api/question/1", {}, t).status, 409);
    EXPECT_EQ(results_dump(f.results), at_deadline);

    // The sweep grades it with what it had, finished at the deadline.
    f.core->sweep();
    SQLite::Database db(f.results.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement st(db, "select finished, deadline, right_count, total, percent, grade, passed from attempts");
    ASSERT_TRUE(st.executeStep());
    // The attempt finishes at its deadline, 600 s after the start, not at the moment the sweep
    // runs.
    EXPECT_EQ(st.getColumn(0).getString(), "2025-12-06T05:56:40.000Z");
    EXPECT_EQ(st.getColumn(1).getString(), "2025-12-06T05:56:40.000Z");
    // Both answers of 2 count, the late change to 1 having been refused: 2 of 2, 100 percent, and
    // the passing grade.
    EXPECT_EQ(st.getColumn(2).getInt64(), 2);
    EXPECT_EQ(st.getColumn(4).getInt64(), 100);
    EXPECT_EQ(st.getColumn(5).getString(), "добре");
    QStringList lines;
    for (const exam::ExamEvent& e : events)
        lines.append(e.line());
    // Three events, in order: the join, the drawn ticket, and the sweep's finish with score and
    // grade.
    EXPECT_EQ(lines,
              QStringList({QStringLiteral("joined: Оксана (ФІ-2)"),
                           QStringLiteral("ticket ") + ticket + QStringLiteral(": Оксана (ФІ-2)"),
                           QStringLiteral("finished: Оксана (ФІ-2) 2/2 100% добре")}));
    EXPECT_EQ(obj(f.call("GET", "/api/state", {}, t)).value(QStringLiteral("state")).toString(),
              QStringLiteral("finished"));
}

TEST(ExamFlow, ARestartedRunnerResumesWithTheTokenOrTheTeachersApproval)
{
    ExamFixture f;
    f.open();
    const QByteArray t = f.join(QStringLiteral("Дмитро"));
    ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", t).status, 200);
    ASSERT_EQ(f.call("POST", "/api/answer", R"({"k":2,"variant":"3"})", t).status, 200);
    // Ніна joins without drawing; her state is checked after the second restart.
    const QByteArray other_student = f.join(QStringLiteral("Ніна"));
    *f.now += 100'000;

    f.open();  // the laptop came back: same results file
    // The reopened runner reports that it continued an exam and keeps the code from the file.
    EXPECT_TRUE(f.core->continued());
    EXPECT_EQ(f.core->code(), QStringLiteral("424242"));
    const QJsonObject q2 = obj(f.call("GET", "/api/question/2", {}, t));
    EXPECT_EQ(q2.value(QStringLiteral("chosen")).toString(), QStringLiteral("3"));
    // 100 s of 600 have gone by, so 500 remain: the deadline outlives the restart.
    EXPECT_EQ(q2.value(QStringLiteral("seconds_left")).toInt(), 500);
    // Joining again from the same browser resumes.
    EXPECT_EQ(obj(f.call("POST", "/api/join", R"({"name":" дмитро ","group":"кн-11","code":"424242"})", t))
                  .value(QStringLiteral("state"))
                  .toString(),
              QStringLiteral("answer"));

    // Another browser needs the teacher.
    const exam::ApiResponse asked = f.call("POST", "/api/join", R"({"name":"Дмитро","group":"КН-11","code":"424242"})");
    // Without the first token, the same student gets the approval state and a new token.
    EXPECT_EQ(obj(asked), QJsonObject({{QStringLiteral("state"), QStringLiteral("approval")}}));
    const QByteArray second = set_token(asked);
    ASSERT_FALSE(second.isEmpty());
    // The waiting token gets 401 for questions until the teacher approves.
    EXPECT_EQ(f.call("GET", "/api/question/1", {}, second).status, 401);
    EXPECT_EQ(obj(f.call("GET", "/api/state", {}, second)).value(QStringLiteral("state")).toString(),
              QStringLiteral("approval"));
    const exam::Snapshot before = f.core->snapshot();
    ASSERT_EQ(before.students.size(), 2);
    // The attempt waits for approval with its one answer and 500 seconds left.
    EXPECT_TRUE(before.students[0].awaiting_approval);
    EXPECT_EQ(before.students[0].answered, 1);
    EXPECT_EQ(before.students[0].seconds_left, 500);
    EXPECT_EQ(before.students[1].state, exam::AttemptState::Joined);

    // Approval moves the attempt to the second token; the first token then gets 401.
    f.core->approve_resume(before.students[0].attempt);
    EXPECT_EQ(obj(f.call("GET", "/api/question/2", {}, second)).value(QStringLiteral("chosen")).toString(),
              QStringLiteral("3"));
    EXPECT_EQ(f.call("GET", "/api/question/2", {}, t).status, 401);
    EXPECT_FALSE(f.core->snapshot().students[0].awaiting_approval);

    // The approval is in the file: it holds after another restart.
    f.open();
    // After another restart the second token still reads questions, and Ніна's token still shows
    // the draw state.
    EXPECT_EQ(f.call("GET", "/api/question/1", {}, second).status, 200);
    EXPECT_EQ(obj(f.call("GET", "/api/state", {}, other_student)).value(QStringLiteral("state")).toString(),
              QStringLiteral("draw"));
}

TEST(ExamFlow, TicketsAreNotDealtTwiceWhileUnusedOnesRemainAndRetakesNeedTheTeacher)
{
    ExamFixture f;
    f.open();
    QList<qint64> dealt;
    QList<QByteArray> tokens;
    for (int i = 0; i < 4; ++i) {
        const QByteArray t = f.join(QStringLiteral("Студент %1").arg(i));
        tokens.append(t);
        // All four draw card 0.
        dealt.append(obj(f.call("POST", "/api/draw", R"({"card":0})", t)).value(QStringLiteral("ticket")).toInteger());
    }
    QList<qint64> first_three = dealt.mid(0, 3);
    std::sort(first_three.begin(), first_three.end());
    // With three tickets, the first three draws get three different ones; the fourth gets one
    // already dealt.
    EXPECT_EQ(first_three, QList<qint64>({1, 2, 3}));
    // tickets_used counts the distinct tickets dealt: 3, though there were four draws.
    EXPECT_EQ(f.core->snapshot().tickets_used, 3);

    ASSERT_EQ(f.call("POST", "/api/answer", R"({"k":1,"variant":"2"})", tokens[0]).status, 200);
    // The ticket holds two questions; one right answer is enough to finish.
    EXPECT_EQ(obj(f.call("POST", "/api/finish", {}, tokens[0])).value(QStringLiteral("total")).toInt(), 2);
    const QByteArray body = R"({"name":"Студент 0","group":"КН-11","code":"424242"})";
    // A finished student who joins again gets 409 while retakes are off.
    EXPECT_EQ(f.call("POST", "/api/join", body).status, 409);
    f.core->set_allow_retake(true);
    // With retakes on, the join opens a new attempt in the draw state, so five student rows exist.
    const exam::ApiResponse again = f.call("POST", "/api/join", body);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(obj(again).value(QStringLiteral("state")).toString(), QStringLiteral("draw"));
    EXPECT_EQ(f.core->snapshot().students.size(), 5);

    // "Завершити іспит" grades every running attempt, closes the retake that
    // has no ticket yet ungraded, and closes drawing.
    f.core->finish_all();
    // After finish_all, drawing is closed, no attempt runs, the retake without a ticket is closed
    // ungraded, and every row with a ticket is finished.
    const exam::Snapshot s = f.core->snapshot();
    EXPECT_FALSE(s.open_for_drawing);
    EXPECT_EQ(s.running(), 0);
    EXPECT_EQ(s.closed_without_ticket(), 1);
    for (const exam::StudentRow& r : s.students)
        EXPECT_EQ(r.state, r.ticket ? exam::AttemptState::Finished : exam::AttemptState::Closed)
            << r.name.toStdString();
}

TEST(ExamFlow, EventLinesKeepTypedTextsOffTheTerminalsControls)
{
    exam::ExamEvent e;
    e.kind = exam::ExamEvent::Kind::Joined;
    e.student.name = QStringLiteral("Ян\x1b[2J\u202e");
    e.student.group = QStringLiteral("=1+1");
    // The escape and the right-to-left override each become "?", while "[2J" and the "=1+1" group
    // stay as typed.
    EXPECT_EQ(e.line(), QStringLiteral("joined: Ян?[2J? (=1+1)"));
}

}  // namespace
}  // namespace zorvik::test
