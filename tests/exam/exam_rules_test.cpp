// The attempt rules: the end of the exam, approval of a chosen device,
// voided attempts, the class list, and what one hostile device can do.
#include "exam/exam_fixture.h"
#include "store/results_schema.h"
#include "exam/logic/roster.h"
#include "exam/logic/teacher_commands.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

// An unparseable or non-object body yields an empty object, so error_of and state_of then give
// empty strings.
QJsonObject obj(const exam::ApiResponse& r)
{
    return QJsonDocument::fromJson(r.body).object();
}

QString error_of(const exam::ApiResponse& r)
{
    return obj(r).value(QStringLiteral("error")).toString();
}

QString state_of(const exam::ApiResponse& r)
{
    return obj(r).value(QStringLiteral("state")).toString();
}

// Builds the same JSON, with the fixture's code, as ExamFixture::join does, but for direct calls
// through call(), where the test picks the address and the token itself.
QByteArray join_body(const QString& name, const QString& group = QStringLiteral("КН-11"))
{
    QJsonObject o{{QStringLiteral("name"), name},
                  {QStringLiteral("group"), group},
                  {QStringLiteral("code"), QStringLiteral("424242")}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Returns the first column of the first row. The markers "(no row)" and "(null)" keep a missing
// row, a NULL and an empty string apart in comparisons.
QString cell(const QString& path, const char* sql)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement st(db, sql);
    if (!st.executeStep())
        return QStringLiteral("(no row)");
    return st.getColumn(0).isNull() ? QStringLiteral("(null)") : QString::fromStdString(st.getColumn(0).getString());
}

QStringList lines_of(const QList<exam::ExamEvent>& events)
{
    QStringList out;
    for (const exam::ExamEvent& e : events)
        out.append(e.line());
    return out;
}

// Unlike set_token, this returns the whole first Set-Cookie value with its attributes, so the
// cookie's lifetime can be checked.
QByteArray cookie_header(const exam::ApiResponse& r)
{
    for (const auto& [name, value] : r.headers)
        if (name == "Set-Cookie")
            return value;
    return {};
}

// Three students are in three states when the exam ends: one answering, one still waiting for a
// ticket, and a second device asking to continue the first one's attempt.
TEST(ExamEnd, FinishingEndsTheExamForEveryoneAndARestartKeepsItEnded)
{
    ExamFixture f;
    f.open();
    QList<exam::ExamEvent> events;
    f.core->set_event_callback([&](const exam::ExamEvent& e) { events.append(e); });
    const QByteArray answering = f.join(QStringLiteral("Антон"));
    ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", answering).status, 200);
    // Variant 2 is the right one in the default shape, so this makes 1 of the ticket's 2 right.
    ASSERT_EQ(f.call("POST", "/api/answer", R"({"k":1,"variant":"2"})", answering).status, 200);
    const QByteArray waiting = f.join(QStringLiteral("Богдана"));
    // Same name, no cookie, a new address: this becomes an approval request for attempt 1 rather
    // than a new attempt, yet it still gets a cookie of its own.
    const QByteArray asking = set_token(
        f.call("POST", "/api/join", join_body(QStringLiteral("Антон")), {}, QStringLiteral("10.0.0.66")));
    ASSERT_FALSE(asking.isEmpty());
    events.clear();

    *f.now += 30'000;
    const exam::ActionResult ended = f.core->finish_all();
    EXPECT_TRUE(ended.ok);
    // 1 of 2 right is 50 percent, inside the 0 to 59 band, hence the failing grade. The event
    // order shows attempts closed first and the pending request refused before the final summary
    // line.
    EXPECT_EQ(ended.text, QStringLiteral("Іспит завершено: оцінено спроб 1, закрито без білета 1."));
    EXPECT_EQ(lines_of(events),
              QStringList({QStringLiteral("finished: Антон (КН-11) 1/2 50% незадовільно"),
                           QStringLiteral("closed without a ticket: Богдана (КН-11)"),
                           QStringLiteral("request 1 refused: Антон (КН-11) from 10.0.0.66"),
                           QStringLiteral("exam ended: 1 graded, 1 closed without a ticket")}));
    exam::Snapshot s = f.core->snapshot();
    EXPECT_TRUE(s.ended);
    EXPECT_FALSE(s.open_for_drawing);
    EXPECT_EQ(s.running(), 0);
    EXPECT_EQ(s.closed_without_ticket(), 1);
    EXPECT_TRUE(s.requests.isEmpty());
    EXPECT_EQ(cell(f.results, "select ended from exam"), QStringLiteral("2025-12-06T05:47:10.000Z"));
    // The attempt that never drew is stamped finished but keeps a null ticket and a null score,
    // unlike a graded one.
    EXPECT_EQ(cell(f.results,
                   "select finished || '|' || coalesce(ticket, 'none') || '|' || coalesce(right_count, 'none') "
                   "from attempts where name = 'Богдана'"),
              QStringLiteral("2025-12-06T05:47:10.000Z|none|none"));

    // Every way back into the ended exam gets 410 and writes nothing.
    const QString dump = results_dump(f.results);
    // Each row is a different way back in: no cookie, the closed attempt's cookie, and the refused
    // device's cookie. All must answer 410 and leave the dump unchanged.
    const struct {
        const char* what;
        QByteArray method, path, body, token;
    } gone[] = {
        {"a new student joins", "POST", "/api/join", join_body(QStringLiteral("Віра")), {}},
        {"the closed student joins again", "POST", "/api/join", join_body(QStringLiteral("Богдана")), waiting},
        {"the closed student's waiting page", "GET", "/api/state", {}, waiting},
        {"the device that asked for approval", "GET", "/api/state", {}, asking},
        {"cards", "GET", "/api/tickets", {}, waiting},
        {"a draw", "POST", "/api/draw", R"({"card":1})", waiting},
    };
    for (const auto& c : gone) {
        const exam::ApiResponse r = f.call(c.method, c.path, c.body, c.token);
        EXPECT_EQ(r.status, 410) << c.what;
        EXPECT_EQ(error_of(r), QStringLiteral("Іспит завершено.")) << c.what;
    }
    EXPECT_EQ(results_dump(f.results), dump);
    // The graded student still reads the result.
    EXPECT_EQ(state_of(f.call("GET", "/api/state", {}, answering)), QStringLiteral("finished"));
    EXPECT_EQ(f.core->finish_all().text, QStringLiteral("Іспит уже завершено."));

    // The same command again shows the ended exam instead of opening it.
    f.open();
    s = f.core->snapshot();
    EXPECT_TRUE(s.ended);
    EXPECT_FALSE(s.open_for_drawing);
    EXPECT_EQ(f.core->set_open_for_drawing(true).text, QStringLiteral("Іспит завершено: спершу відновіть його."));
    EXPECT_EQ(f.call("POST", "/api/join", join_body(QStringLiteral("Віра"))).status, 410);

    // Reopened, the closed name starts afresh; drawing waits for the teacher.
    const exam::ActionResult reopened = f.core->reopen();
    EXPECT_TRUE(reopened.ok);
    EXPECT_EQ(reopened.text,
              QStringLiteral("Іспит відновлено: студенти можуть увійти знову. Видача білетів закрита, "
                             "доки її не відкрити."));
    EXPECT_EQ(cell(f.results, "select ended from exam"), QStringLiteral("(null)"));
    // After the reopen the closed attempt's cookie is no longer recognised, so it gets 401 rather
    // than 410.
    EXPECT_EQ(f.call("GET", "/api/state", {}, waiting).status, 401);
    // Joining the same name while sending the old cookie starts a new attempt. Антон, the closed
    // Богдана and the new one make the three students.
    const exam::ApiResponse again = f.call("POST", "/api/join", join_body(QStringLiteral("Богдана")), waiting);
    EXPECT_EQ(state_of(again), QStringLiteral("wait"));
    EXPECT_EQ(f.core->snapshot().students.size(), 3);
    // After a reopen, drawing stays closed until it is opened here.
    EXPECT_TRUE(f.core->set_open_for_drawing(true).ok);
    // The closed attempt's old cookie opens nothing of it, drawing open or not.
    const QString before_old_cookie = results_dump(f.results);
    // Even with drawing open, every attempt route refuses the closed attempt's cookie as unknown
    // and writes nothing.
    const struct {
        const char* what;
        QByteArray method, path, body;
    } closed_cookie[] = {
        {"cards", "GET", "/api/tickets", {}},         {"a draw", "POST", "/api/draw", R"({"card":0})"},
        {"a question", "GET", "/api/question/1", {}}, {"an answer", "POST", "/api/answer", R"({"k":1,"variant":"2"})"},
        {"a finish", "POST", "/api/finish", {}},
    };
    for (const auto& c : closed_cookie) {
        const exam::ApiResponse r = f.call(c.method, c.path, c.body, waiting);
        EXPECT_EQ(r.status, 401) << c.what;
        EXPECT_EQ(error_of(r), QStringLiteral("Увійдіть до іспиту.")) << c.what;
    }
    EXPECT_EQ(results_dump(f.results), before_old_cookie);
    // The new attempt's own cookie can draw, which shows the refusals above come from the old
    // cookie and not from closed drawing.
    EXPECT_EQ(f.call("POST", "/api/draw", R"({"card":1})", set_token(again)).status, 200);
    EXPECT_EQ(f.core->reopen().text, QStringLiteral("Іспит не завершено."));
}

// A write the results file refuses never escapes a teacher's action, and a
// deadline finish that cannot be written never tells the page to answer.
TEST(ExamEnd, AFailedWriteIsReportedAndTheExamGoesOn)
{
    ExamFixture f;
    f.open();
    const QByteArray t = f.join(QStringLiteral("Юрій"));
    ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", t).status, 200);
    const QByteArray second = set_token(
        f.call("POST", "/api/join", join_body(QStringLiteral("Юрій")), {}, QStringLiteral("10.0.0.66")));
    // A second connection holding a write lock makes every write by the core fail with SQLite's
    // "database is locked" until the rollback below.
    SQLite::Database other(f.results.toStdString(), SQLite::OPEN_READWRITE);
    other.exec("begin immediate");
    // Both teacher actions report the failure in their text and leave the in-memory state as it
    // was: not ended, one running attempt, one pending request.
    const exam::ActionResult end = f.core->finish_all();
    EXPECT_FALSE(end.ok);
    EXPECT_EQ(end.text, QStringLiteral("Іспит не завершено: не вдалося записати файл результатів: database is locked"));
    const exam::ActionResult approval = f.core->approve(1);
    EXPECT_FALSE(approval.ok);
    EXPECT_EQ(approval.text,
              QStringLiteral("Запит 1 не схвалено: не вдалося записати файл результатів: database is locked"));
    exam::Snapshot s = f.core->snapshot();
    EXPECT_FALSE(s.ended);
    EXPECT_EQ(s.running(), 1);
    EXPECT_EQ(s.requests.size(), 1);
    // The asking device still sees its request as waiting.
    EXPECT_EQ(state_of(f.call("GET", "/api/state", {}, second)), QStringLiteral("approval"));

    *f.now += 600'000;
    // The state and the questions agree: the time is up, nothing to answer.
    const exam::ApiResponse st = f.call("GET", "/api/state", {}, t);
    EXPECT_EQ(st.status, 200);
    EXPECT_EQ(state_of(st), QStringLiteral("ending"));
    EXPECT_EQ(f.call("GET", "/api/question/1", {}, t).status, 409);
    other.exec("rollback");
    // With the lock released, the next state call writes the finish and reports it.
    EXPECT_EQ(state_of(f.call("GET", "/api/state", {}, t)), QStringLiteral("finished"));
    EXPECT_TRUE(f.core->finish_all().ok);
}

TEST(ExamApproval, EachAskingDeviceIsItsOwnRequestAndOnlyTheChosenOneContinues)
{
    ExamFixture f;
    f.open();
    QList<exam::ExamEvent> events;
    f.core->set_event_callback([&](const exam::ExamEvent& e) { events.append(e); });
    const QByteArray own = f.join(QStringLiteral("Дмитро"));
    ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", own).status, 200);
    // This wrong answer on question 2 is read back later through the approved device.
    ASSERT_EQ(f.call("POST", "/api/answer", R"({"k":2,"variant":"3"})", own).status, 200);
    events.clear();

    *f.now += 5'000;
    // The lowercase spelling still matches Дмитро's attempt, so it becomes a request, not a second
    // student.
    const exam::ApiResponse x = f.call("POST", "/api/join", join_body(QStringLiteral("дмитро")), {},
                                       QStringLiteral("10.0.0.66"));
    *f.now += 5'000;
    const exam::ApiResponse y = f.call("POST", "/api/join", join_body(QStringLiteral("Дмитро")), {},
                                       QStringLiteral("10.0.0.77"));
    // Each asking device is told only to wait and gets a cookie of its own.
    for (const exam::ApiResponse* r : {&x, &y}) {
        EXPECT_EQ(obj(*r), QJsonObject({{QStringLiteral("state"), QStringLiteral("approval")}}));
        EXPECT_FALSE(set_token(*r).isEmpty());
    }
    // The same device asking again is still its one request.
    const exam::ApiResponse x_again = f.call("POST", "/api/join", join_body(QStringLiteral("Дмитро")), set_token(x),
                                             QStringLiteral("10.0.0.66"));
    EXPECT_EQ(state_of(x_again), QStringLiteral("approval"));
    EXPECT_TRUE(set_token(x_again).isEmpty());

    // Requests are numbered from 1 in arrival order and stamped with the clock: the start plus 5
    // 000 ms and plus 10 000 ms.
    exam::Snapshot s = f.core->snapshot();
    ASSERT_EQ(s.requests.size(), 2);
    EXPECT_EQ(s.requests[0].request, 1);
    EXPECT_EQ(s.requests[0].attempt, 1);
    EXPECT_EQ(s.requests[0].address, QStringLiteral("10.0.0.66"));
    EXPECT_EQ(s.requests[0].asked_at, 1'765'000'005'000);
    EXPECT_EQ(s.requests[1].request, 2);
    EXPECT_EQ(s.requests[1].address, QStringLiteral("10.0.0.77"));
    EXPECT_EQ(s.requests[1].asked_at, 1'765'000'010'000);
    EXPECT_TRUE(s.students[0].awaiting_approval);
    EXPECT_EQ(lines_of(events),
              QStringList(
                  {QStringLiteral("request 1: Дмитро (КН-11) asks to continue attempt 1 from 10.0.0.66 (approve 1)"),
                   QStringLiteral("request 2: Дмитро (КН-11) asks to continue attempt 1 from 10.0.0.77 (approve 2)")}));

    // With two devices asking for one attempt, approving by attempt is refused; the teacher must
    // pick a request number.
    EXPECT_EQ(f.core->approve_resume(1).text,
              QStringLiteral("Спробу 1 просять продовжити 2 пристрої: оберіть один запит."));
    events.clear();
    const exam::ActionResult approved = f.core->approve(2);
    EXPECT_TRUE(approved.ok);
    EXPECT_EQ(approved.text,
              QStringLiteral("Запит 2 схвалено: Дмитро (КН-11), спроба 1, пристрій 10.0.0.77. "
                             "Інші запити цієї спроби відхилено: 1."));
    EXPECT_EQ(lines_of(events),
              QStringList({QStringLiteral("resumed: Дмитро (КН-11)"),
                           QStringLiteral("request 1 refused: Дмитро (КН-11) from 10.0.0.66")}));
    // The approved device sees the answer given on the first device, so the attempt continues
    // rather than restarting.
    EXPECT_EQ(obj(f.call("GET", "/api/question/2", {}, set_token(y))).value(QStringLiteral("chosen")).toString(),
              QStringLiteral("3"));
    // The refused device gets a 403 naming the reason, while the attempt's routes answer 401 both
    // to it and to the original device.
    const exam::ApiResponse refused = f.call("GET", "/api/state", {}, set_token(x));
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(error_of(refused), QStringLiteral("Викладач дозволив продовжити цю спробу на іншому пристрої."));
    EXPECT_EQ(f.call("GET", "/api/question/2", {}, set_token(x)).status, 401);
    EXPECT_EQ(f.call("GET", "/api/question/2", {}, own).status, 401);
    // The stored hash is the SHA-256 hex of the approved device's token, which is why the other
    // cookies stop working.
    EXPECT_EQ(cell(f.results, "select token_hash from attempts where id = 1"),
              QString::fromLatin1(QCryptographicHash::hash(set_token(y), QCryptographicHash::Sha256).toHex()));
    EXPECT_TRUE(f.core->snapshot().requests.isEmpty());
    // A handled request is gone, so approving it again gets the same answer as an unknown number.
    EXPECT_EQ(f.core->approve(1).text, QStringLiteral("Немає запиту 1: його вже розглянуто або він застарів."));
}

TEST(ExamApproval, AnAddressPastThreeNewAttemptsWaitsForTheTeacher)
{
    ExamFixture f;
    f.open();
    QList<exam::ExamEvent> events;
    f.core->set_event_callback([&](const exam::ExamEvent& e) { events.append(e); });
    const QString device = QStringLiteral("10.0.0.9");
    // One address may start three new attempts directly.
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(state_of(f.call("POST", "/api/join", join_body(QStringLiteral("p%1").arg(i)), {}, device)),
                  QStringLiteral("draw"))
            << i;
    QList<QByteArray> asking;
    // The fourth to sixth joins each become a request for a new attempt, and their cookies are
    // kept for later.
    for (int i = 4; i <= 6; ++i) {
        const exam::ApiResponse r = f.call("POST", "/api/join", join_body(QStringLiteral("p%1").arg(i)), {}, device);
        EXPECT_EQ(state_of(r), QStringLiteral("approval")) << i;
        asking.append(set_token(r));
    }
    // Past three waiting requests the device is told to wait, and the
    // teacher's table does not grow.
    const QString before = results_dump(f.results);
    // Past three pending requests from this address, each join gets 429 and nothing is recorded,
    // however many times it is tried.
    for (int i = 7; i <= 50; ++i) {
        const exam::ApiResponse r = f.call("POST", "/api/join", join_body(QStringLiteral("p%1").arg(i)), {}, device);
        ASSERT_EQ(r.status, 429) << i;
        ASSERT_EQ(error_of(r),
                  QStringLiteral("З цього пристрою вже чекають на дозвіл викладача: зачекайте на його рішення."));
    }
    EXPECT_EQ(results_dump(f.results), before);
    exam::Snapshot s = f.core->snapshot();
    EXPECT_EQ(s.students.size(), 3);
    ASSERT_EQ(s.requests.size(), 3);
    // A request for a new attempt has no attempt number until it is approved.
    EXPECT_FALSE(s.requests[0].attempt.has_value());
    EXPECT_EQ(
        events[3].line(),
        QStringLiteral(
            "request 1: p4 (КН-11) asks for a new attempt from 10.0.0.9, which has started 3 already (approve 1)"));

    // The teacher lets one in: its attempt is made with the asking device's token.
    const exam::ActionResult ok = f.core->approve(1);
    EXPECT_EQ(ok.text, QStringLiteral("Запит 1 схвалено: p4 (КН-11), спроба 4, пристрій 10.0.0.9."));
    EXPECT_EQ(state_of(f.call("GET", "/api/state", {}, asking[0])), QStringLiteral("draw"));
    EXPECT_EQ(state_of(f.call("GET", "/api/state", {}, asking[1])), QStringLiteral("approval"));
    EXPECT_EQ(f.core->snapshot().students.size(), 4);

    // Other addresses, and the teacher's own laptop, are not held back.
    EXPECT_EQ(state_of(f.call("POST", "/api/join", join_body(QStringLiteral("Оля")), {}, QStringLiteral("10.0.0.10"))),
              QStringLiteral("draw"));
    // The loopback address starts five new attempts without any request.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(state_of(f.call("POST", "/api/join", join_body(QStringLiteral("local%1").arg(i)), {},
                                  QStringLiteral("127.0.0.1"))),
                  QStringLiteral("draw"));
}

TEST(ExamHostile, ADeviceHoldingAnAttemptCannotJoinUnderAnotherName)
{
    ExamFixture f;
    f.open();
    const QByteArray t = f.join(QStringLiteral("Олег"));
    const QString before = results_dump(f.results);
    for (const QString& name : {QStringLiteral("Петро"), QStringLiteral("p1")}) {
        // The attempt's cookie, sent from a different address under another name, is refused with
        // 409 and no cookie, for a second name as well.
        const exam::ApiResponse r = f.call("POST", "/api/join", join_body(name), t, QStringLiteral("10.0.0.99"));
        EXPECT_EQ(r.status, 409);
        EXPECT_EQ(error_of(r),
                  QStringLiteral("На цьому пристрої вже є спроба «Олег» (КН-11): увійти під іншим іменем не "
                                 "можна. Зверніться до викладача."));
        EXPECT_TRUE(set_token(r).isEmpty());
    }
    EXPECT_EQ(results_dump(f.results), before);
    // Its own name still resumes.
    EXPECT_EQ(state_of(f.call("POST", "/api/join", join_body(QStringLiteral("олег")), t)), QStringLiteral("draw"));
}

TEST(ExamHostile, ResultsAreWithheldUntilHalfIsAnsweredOrTheExamEnds)
{
    // This is what the student gets instead of a score while it is withheld.
    const QJsonObject withheld{{QStringLiteral("message"), QStringLiteral("Результат буде після завершення іспиту.")}};
    const struct {
        const char* what;
        int answered;
        bool after_end;
        bool shown;
    } cases[] = {
        {"nothing answered", 0, false, false},
        {"half answered", 1, false, true},
        {"all answered", 2, false, true},
        {"all answered, results after the end", 2, true, false},
    };
    for (const auto& c : cases) {
        ExamFixture f;
        f.open();
        f.core->set_results_after_end(c.after_end);
        const QByteArray t = f.join(QStringLiteral("Ірина"));
        ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", t).status, 200);
        // Variant 2 is always right here, so right equals answered, and percent is 50 per answer:
        // 0, 50 or 100.
        for (int k = 1; k <= c.answered; ++k)
            ASSERT_EQ(
                f.call("POST", "/api/answer", "{\"k\":" + QByteArray::number(k) + ",\"variant\":\"2\"}", t).status,
                200);
        // Only 100 reaches the 60 to 100 band; 50 and 0 get the failing grade. "Half" in the cases
        // is 1 of the ticket's 2 questions, and results_after_end withholds even a full score
        // until the end.
        const QJsonObject shown{
            {QStringLiteral("right"), c.answered},
            {QStringLiteral("total"), 2},
            {QStringLiteral("percent"), 50 * c.answered},
            {QStringLiteral("grade"), c.answered == 2 ? QStringLiteral("добре") : QStringLiteral("незадовільно")},
            {QStringLiteral("passed"), c.answered == 2}};
        EXPECT_EQ(obj(f.call("POST", "/api/finish", {}, t)), c.shown ? shown : withheld) << c.what;
        EXPECT_EQ(obj(f.call("GET", "/api/state", {}, t)).value(QStringLiteral("result")).toObject(),
                  c.shown ? shown : withheld)
            << c.what;
        // The teacher sees every result at once.
        EXPECT_EQ(f.core->snapshot().students[0].percent, 50 * c.answered) << c.what;
        ASSERT_TRUE(f.core->finish_all().ok);
        // After finish_all the result is shown in every case.
        EXPECT_EQ(obj(f.call("GET", "/api/state", {}, t)).value(QStringLiteral("result")).toObject(), shown) << c.what;
    }
}

TEST(ExamHostile, NamesThatShowNothingAreRefused)
{
    ExamFixture f;
    f.open();
    const QString before = results_dump(f.results);
    // There are two messages: one for names with nothing but punctuation, and one for names
    // holding blank-looking or zero-width characters, even between real letters or spaces.
    const QString invisible = QStringLiteral("Ім'я та група мають містити літери або цифри.");
    const QString forbidden = QStringLiteral("Ім'я або група задовгі чи містять недозволені знаки.");
    const struct {
        const char* what;
        QString name, group, error;
    } cases[] = {
        {"Hangul filler", QStringLiteral("\u3164"), QStringLiteral("КН-11"), forbidden},
        {"Hangul fillers with spaces", QStringLiteral(" \u3164 \u115f\u1160 "), QStringLiteral("КН-11"), forbidden},
        {"halfwidth filler", QStringLiteral("\uffa0"), QStringLiteral("КН-11"), forbidden},
        {"braille blanks", QStringLiteral("\u2800\u2800"), QStringLiteral("КН-11"), forbidden},
        {"zero-width space", QStringLiteral("\u200b"), QStringLiteral("КН-11"), forbidden},
        {"word joiner and ZWNJ", QStringLiteral("\u2060\u200c"), QStringLiteral("КН-11"), forbidden},
        {"a filler inside a name", QStringLiteral("Оле\u3164на"), QStringLiteral("КН-11"), forbidden},
        {"punctuation only", QStringLiteral("..."), QStringLiteral("КН-11"), invisible},
        {"group of a filler", QStringLiteral("Олена"), QStringLiteral("\u3164"), forbidden},
        {"group of punctuation", QStringLiteral("Олена"), QStringLiteral("—"), invisible},
    };
    // Each refusal is a 400 and leaves the results file unchanged.
    for (const auto& c : cases) {
        const exam::ApiResponse r = f.call("POST", "/api/join", join_body(c.name, c.group));
        EXPECT_EQ(r.status, 400) << c.what;
        EXPECT_EQ(error_of(r), c.error) << c.what;
        EXPECT_EQ(results_dump(f.results), before) << c.what;
    }
    // Apostrophes, a space between non-Latin letters and a lone digit are all accepted, here from
    // the loopback address.
    for (const QString& name : {QStringLiteral("Мар'яна О'Нілл"), QStringLiteral("李 小龙"), QStringLiteral("7")})
        EXPECT_EQ(f.call("POST", "/api/join", join_body(name), {}, QStringLiteral("127.0.0.1")).status, 200)
            << name.toStdString();
}

TEST(ExamHostile, TheCookieExpiresWithTheAttemptsDeadline)
{
    ExamFixture f;
    f.open();
    const exam::ApiResponse joined = f.call("POST", "/api/join", join_body(QStringLiteral("Ліза")));
    // Before a ticket is drawn, the cookie lasts 43 200 seconds.
    EXPECT_TRUE(cookie_header(joined).endsWith("; Path=/; Max-Age=43200; HttpOnly; SameSite=Strict"));
    const QByteArray t = set_token(joined);
    const exam::ApiResponse drawn = f.call("POST", "/api/draw", R"({"card":0})", t);
    // Once a ticket is drawn, the cookie lasts 660 seconds: the 600-second duration plus 60.
    EXPECT_EQ(cookie_header(drawn), "zorvik_exam=" + t + "; Path=/; Max-Age=660; HttpOnly; SameSite=Strict");
    *f.now += 100'000;
    // 100 seconds later the next state call renews it to 560, so it still ends 60 seconds after
    // the deadline.
    EXPECT_EQ(cookie_header(f.call("GET", "/api/state", {}, t)),
              "zorvik_exam=" + t + "; Path=/; Max-Age=560; HttpOnly; SameSite=Strict");
    // A join with the cookie renews it the same way.
    EXPECT_EQ(cookie_header(f.call("POST", "/api/join", join_body(QStringLiteral("Ліза")), t)),
              "zorvik_exam=" + t + "; Path=/; Max-Age=560; HttpOnly; SameSite=Strict");
}

TEST(ExamVoid, AVoidedAttemptIsKeptMarkedNeverGradedAndTheNameStartsAfresh)
{
    ExamFixture f;
    f.open();
    QList<exam::ExamEvent> events;
    f.core->set_event_callback([&](const exam::ExamEvent& e) { events.append(e); });
    // A stranger takes a classmate's name first and finishes with nothing.
    const QByteArray stranger = f.join(QStringLiteral("Олена"));
    ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", stranger).status, 200);
    // Variant 1 is wrong, so the stranger's attempt is graded with no right answers.
    ASSERT_EQ(f.call("POST", "/api/answer", R"({"k":1,"variant":"1"})", stranger).status, 200);
    ASSERT_EQ(f.call("POST", "/api/finish", {}, stranger).status, 200);
    // Another running attempt voided before its deadline.
    const QByteArray running = f.join(QStringLiteral("Тарас"));
    ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":1})", running).status, 200);
    // A finished name cannot join again until its attempt is voided.
    EXPECT_EQ(error_of(f.call("POST", "/api/join", join_body(QStringLiteral("Олена")))),
              QStringLiteral("Ви вже завершили цей іспит."));
    // Captured before voiding, to show that the void leaves the graded values untouched.
    const QString graded_row = cell(
        f.results, "select ticket || '|' || right_count || '|' || percent || '|' || grade from attempts where id = 1");
    events.clear();

    *f.now += 1'000;
    const exam::ActionResult voided = f.core->void_attempt(1);
    EXPECT_TRUE(voided.ok);
    EXPECT_EQ(voided.text,
              QStringLiteral("Спробу 1 (Олена (КН-11)) скасовано: її не буде оцінено, студент може почати "
                             "спочатку."));
    EXPECT_TRUE(f.core->void_attempt(2).ok);
    EXPECT_EQ(lines_of(events),
              QStringList({QStringLiteral("voided: attempt 1 Олена (КН-11)"),
                           QStringLiteral("voided: attempt 2 Тарас (КН-11)")}));
    // Voiding twice, or voiding an unknown number, is refused with its own message.
    EXPECT_EQ(f.core->void_attempt(1).text, QStringLiteral("Спробу 1 уже скасовано."));
    EXPECT_EQ(f.core->void_attempt(99).text, QStringLiteral("Немає спроби 99."));
    EXPECT_EQ(cell(f.results, "select voided from attempts where id = 1"), QStringLiteral("2025-12-06T05:46:41.000Z"));
    // Kept as it was, answers too; marked, not erased.
    EXPECT_EQ(cell(f.results,
                   "select ticket || '|' || right_count || '|' || percent || '|' || grade from attempts where id = 1"),
              graded_row);
    EXPECT_EQ(cell(f.results, "select count(*) from answers where attempt = 1"), QStringLiteral("1"));

    // The voided devices are sent back to the join form and cannot answer.
    const exam::ApiResponse told = f.call("GET", "/api/state", {}, running);
    EXPECT_EQ(told.status, 401);
    EXPECT_EQ(error_of(told), QStringLiteral("Цю спробу скасував викладач: увійдіть знову, щоб почати спочатку."));
    EXPECT_EQ(f.call("POST", "/api/answer", R"({"k":1,"variant":"2"})", running).status, 401);
    EXPECT_EQ(f.call("GET", "/api/question/1", {}, running).status, 401);
    // Its deadline passes: the sweep never grades it.
    *f.now += 700'000;
    f.core->sweep();
    EXPECT_EQ(cell(f.results,
                   "select coalesce(finished, 'open') || '|' || coalesce(percent, 'none') from attempts where id = 2"),
              QStringLiteral("open|none"));

    // The real student starts afresh, from a new device or from the voided one.
    const exam::ApiResponse real = f.call("POST", "/api/join", join_body(QStringLiteral("Олена")), {},
                                          QStringLiteral("10.0.0.40"));
    EXPECT_EQ(state_of(real), QStringLiteral("draw"));
    EXPECT_EQ(state_of(f.call("POST", "/api/join", join_body(QStringLiteral("Тарас")), running)),
              QStringLiteral("draw"));
    exam::Snapshot s = f.core->snapshot();
    // The two voided attempts stay first in the list, beside the two new running ones.
    ASSERT_EQ(s.students.size(), 4);
    EXPECT_EQ(s.students[0].state, exam::AttemptState::Voided);
    EXPECT_EQ(s.students[1].state, exam::AttemptState::Voided);
    EXPECT_EQ(s.voided(), 2);
    EXPECT_EQ(s.running(), 2);

    // A restart keeps the marks and the fresh attempts.
    f.open();
    s = f.core->snapshot();
    EXPECT_EQ(s.voided(), 2);
    EXPECT_EQ(state_of(f.call("POST", "/api/join", join_body(QStringLiteral("Олена")), set_token(real))),
              QStringLiteral("draw"));
}

TEST(ExamRoster, OnlyTheClassListJoinsUnderItsOwnSpelling)
{
    ExamFixture f;
    f.open();
    QList<exam::ExamEvent> events;
    f.core->set_event_callback([&](const exam::ExamEvent& e) { events.append(e); });
    // The list has a byte order mark, a header row, CRLF line endings and a quoted name.
    f.core->set_roster(exam::parse_roster(QByteArrayLiteral("\xef\xbb\xbfім'я,група\r\n"
                                                            "Іваненко Петро,КН-11\r\n"
                                                            "\"Мар'яна Коваль\",КН-11\r\n"
                                                            "Сидоренко Ян,КН-12\r\n"),
                                          QStringLiteral("class.csv")));
    const QString before = results_dump(f.results);
    // A name not on the list is refused with 403 and logged with its address.
    const exam::ApiResponse stranger = f.call("POST", "/api/join", join_body(QStringLiteral("p1")), {},
                                              QStringLiteral("10.0.0.66"));
    EXPECT_EQ(stranger.status, 403);
    EXPECT_EQ(error_of(stranger), QStringLiteral("Вас немає у списку групи. Зверніться до викладача."));
    // A listed name under the wrong group is refused too.
    EXPECT_EQ(error_of(f.call("POST", "/api/join", join_body(QStringLiteral("Сидоренко Ян"), QStringLiteral("КН-11")))),
              QStringLiteral("Вас немає у списку групи. Зверніться до викладача."));
    EXPECT_EQ(results_dump(f.results), before);
    EXPECT_EQ(events[0].line(), QStringLiteral("not on the class list: p1 (КН-11) from 10.0.0.66"));

    // Case, spacing, the group's hyphen and the apostrophe's shape do not matter.
    EXPECT_EQ(state_of(f.call("POST", "/api/join",
                              join_body(QStringLiteral("  іваненко   ПЕТРО "), QStringLiteral("кн 11")))),
              QStringLiteral("draw"));
    EXPECT_EQ(state_of(f.call("POST", "/api/join", join_body(QStringLiteral("Мар\u2019яна коваль")), {},
                              QStringLiteral("10.0.0.7"))),
              QStringLiteral("draw"));
    const exam::Snapshot s = f.core->snapshot();
    ASSERT_EQ(s.students.size(), 2);
    // The attempt takes the list's spelling, not the typed one.
    EXPECT_EQ(s.students[0].name, QStringLiteral("Іваненко Петро"));
    EXPECT_EQ(s.students[0].group, QStringLiteral("КН-11"));
    EXPECT_EQ(s.students[1].name, QStringLiteral("Мар'яна Коваль"));
    EXPECT_TRUE(s.has_roster);
    // Only the listed student with no attempt is counted as not joined.
    EXPECT_EQ(s.not_joined, QList<exam::RosterEntry>({{QStringLiteral("Сидоренко Ян"), QStringLiteral("КН-12")}}));

    // Guessing names is counted as guessing codes.
    for (int i = 0; i < 19; ++i)
        ASSERT_EQ(f.call("POST", "/api/join", join_body(QStringLiteral("x%1").arg(i)), {}, QStringLiteral("10.0.0.66"))
                      .status,
                  403);
    EXPECT_EQ(f.call("POST", "/api/join", join_body(QStringLiteral("Сидоренко Ян"), QStringLiteral("КН-12")), {},
                     QStringLiteral("10.0.0.66"))
                  .status,
              429);

    // Clearing the list lets any name in, and a fresh address is used to avoid the 429 above.
    f.core->set_roster(std::nullopt);
    EXPECT_FALSE(f.core->snapshot().has_roster);
    EXPECT_EQ(f.call("POST", "/api/join", join_body(QStringLiteral("p1")), {}, QStringLiteral("10.0.0.67")).status,
              200);
}

TEST(ExamRoster, ReadsPlainListsAndTheResultsCsvAndRefusesWhatItCannotUse)
{
    using exam::RosterEntry;
    // Plain lists have their separators and spacing trimmed, a header row skipped, and a repeated
    // name differing only in case kept once. From an exported results file only the name and group
    // columns are taken: a quoted comma survives, the apostrophe before = is removed, and Анна's
    // second attempt adds no second entry.
    const struct {
        const char* what;
        QByteArray bytes;
        QList<RosterEntry> entries;
    } good[] = {
        {"no header, semicolons, blank lines",
         "Іваненко Петро;КН-11\n\n  Коваль Ян ; КН-12 \n",
         {{QStringLiteral("Іваненко Петро"), QStringLiteral("КН-11")},
          {QStringLiteral("Коваль Ян"), QStringLiteral("КН-12")}}},
        {"names only", "name\nАнна\nБорис\nанна\n", {{QStringLiteral("Анна"), {}}, {QStringLiteral("Борис"), {}}}},
        {"the results CSV read back",
         "спроба,ім'я,група,білет,почато,завершено,вірних,усього,відсоток,оцінка,склав\r\n"
         "1,Анна,КН-11,2,2025-12-06T05:46:40.000Z,,,,,,\r\n"
         "2,\"Коваль, Ян\",КН-11,,2025-12-06T05:46:40.000Z,,,,,,\r\n"
         "3,'=Ян,КН-11,,2025-12-06T05:46:40.000Z,,,,,,\r\n"
         "4,Анна,КН-11,3,2025-12-06T05:50:00.000Z,,,,,,\r\n",
         {{QStringLiteral("Анна"), QStringLiteral("КН-11")},
          {QStringLiteral("Коваль, Ян"), QStringLiteral("КН-11")},
          {QStringLiteral("=Ян"), QStringLiteral("КН-11")}}},
    };
    for (const auto& c : good)
        EXPECT_EQ(exam::parse_roster(c.bytes, QStringLiteral("class.csv")), c.entries) << c.what;

    // Each unusable list throws ExamError, whose text names the file and, where one line is at
    // fault, its number. The spreadsheet bytes are given a length of 9 because they hold zero
    // bytes.
    const struct {
        const char* what;
        QByteArray bytes;
        QString error;
    } bad[] = {
        {"Windows-1251", QByteArray("\xb2\xe2\xe0\xed,\xca\xcd-11\n"),
         QStringLiteral("Список групи не в кодуванні UTF-8: class.csv (збережіть його як «CSV UTF-8»)")},
        {"a spreadsheet", QByteArray("PK\x03\x04\0\0zip", 9),
         QStringLiteral("Список групи не є текстовим файлом CSV: class.csv")},
        {"empty", "ім'я,група\n\n", QStringLiteral("У списку групи немає жодного студента: class.csv")},
        {"a group without a name", "Анна,КН-11\n,КН-11\n",
         QStringLiteral("Список групи class.csv, рядок 2: немає імені")},
        {"an invisible name", "\xe3\x85\xa4,КН-11\n",
         QStringLiteral(
             "Список групи class.csv, рядок 1: ім'я або група задовгі, без літер чи з недозволеними знаками")},
    };
    // A list that parses without an error is itself a failure here.
    for (const auto& c : bad) {
        try {
            exam::parse_roster(c.bytes, QStringLiteral("class.csv"));
            ADD_FAILURE() << c.what << ": read";
        } catch (const exam::ExamError& e) {
            EXPECT_EQ(e.text(), c.error) << c.what;
        }
    }
    // A missing file is reported with its path.
    try {
        exam::read_roster(QStringLiteral("/nonexistent/class.csv"));
        ADD_FAILURE() << "read";
    } catch (const exam::ExamError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Список групи не знайдено: /nonexistent/class.csv"));
    }
}

// A results file written before the end and the void marks: the runner adds
// them once and continues the exam with every row as it was.
TEST(ExamResults, AnOlderResultsFileGainsTheNewColumnsAndKeepsItsRows)
{
    ExamFixture f;
    f.open();
    const QByteArray t = f.join(QStringLiteral("Степан"));
    ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", t).status, 200);
    ASSERT_EQ(f.call("POST", "/api/answer", R"({"k":1,"variant":"2"})", t).status, 200);
    // The core is destroyed first, so the columns are dropped with no open core over the file.
    f.core.reset();
    {
        // The file as the first runner wrote it: the same rows, no new columns.
        SQLite::Database db(f.results.toStdString(), SQLite::OPEN_READWRITE);
        // Drops the four columns that the newer runner adds, leaving every row in place.
        db.exec("alter table exam drop column ended");
        db.exec("alter table attempts drop column voided");
        db.exec("alter table exam drop column drawing_open");
        db.exec("alter table questions drop column text");
    }
    const QString rows = cell(f.results, "select group_concat(id || name || ticket || deadline, ';') from attempts");
    // Opening again must add the columns back without touching the attempts compared before and
    // after.
    f.open();
    EXPECT_EQ(cell(f.results, "select count(*) from pragma_table_info('attempts') where name = 'voided'"),
              QStringLiteral("1"));
    EXPECT_EQ(cell(f.results, "select count(*) from pragma_table_info('exam') where name = 'ended'"),
              QStringLiteral("1"));
    EXPECT_EQ(cell(f.results, "select count(*) from pragma_table_info('exam') where name = 'drawing_open'"),
              QStringLiteral("1"));
    // A question dealt before has no text; the analysis shows its description.
    EXPECT_EQ(cell(f.results, "select coalesce(text, 'none') from questions limit 1"), QStringLiteral("none"));
    EXPECT_EQ(cell(f.results, "select group_concat(id || name || ticket || deadline, ';') from attempts"), rows);
    EXPECT_EQ(cell(f.results, "select coalesce(voided, 'none') from attempts"), QStringLiteral("none"));
    // The running attempt still reads its earlier answer, variant 2.
    EXPECT_EQ(obj(f.call("GET", "/api/question/1", {}, t)).value(QStringLiteral("chosen")).toString(),
              QStringLiteral("2"));
    EXPECT_FALSE(f.core->ended());
    EXPECT_TRUE(f.core->void_attempt(1).ok);
}

TEST(ExamResults, ARestartedRunnerDealsTicketsOnlyWhereTheTeacherLeftThemDealt)
{
    ExamFixture f;
    // Unlike f.open(), this restart does not open drawing, so it returns the state the file kept.
    const auto restart = [&] {
        f.core.reset();
        f.core = exam::ExamCore::open(f.options());
        return f.core->snapshot().open_for_drawing;
    };
    struct Case {
        const char* what;
        std::function<void()> before;
        bool dealing;
        const char* kept;  // the file's drawing_open afterwards
    };
    // The cases share one fixture and run in order, so only the first sees a file where drawing
    // was never set, and closing drawing then leaves the column null. Ending the exam closes
    // drawing, and a reopen keeps it closed, so both of the last cases restart without dealing.
    const QList<Case> cases = {
        {"never opened", [] {}, false, "null"},
        {"opened, nobody has drawn yet", [&] { ASSERT_TRUE(f.core->set_open_for_drawing(true).ok); }, true, "1"},
        {"opened then closed",
         [&] {
             ASSERT_TRUE(f.core->set_open_for_drawing(true).ok);
             ASSERT_TRUE(f.core->set_open_for_drawing(false).ok);
         },
         false, "0"},
        {"ended",
         [&] {
             ASSERT_TRUE(f.core->set_open_for_drawing(true).ok);
             ASSERT_TRUE(f.core->finish_all().ok);
         },
         false, "0"},
        {"ended and reopened",
         [&] {
             ASSERT_TRUE(f.core->set_open_for_drawing(true).ok);
             ASSERT_TRUE(f.core->finish_all().ok);
             ASSERT_TRUE(f.core->reopen().ok);
         },
         false, "0"},
    };
    for (const Case& c : cases) {
        // Each case starts from a file whose drawing is closed.
        restart();
        // A file left ended by the previous case is reopened first, since drawing cannot be
        // changed on an ended exam.
        if (f.core->ended()) {
            ASSERT_TRUE(f.core->reopen().ok);
        }
        ASSERT_TRUE(f.core->set_open_for_drawing(false).ok);
        c.before();
        EXPECT_EQ(restart(), c.dealing) << c.what;
        EXPECT_EQ(cell(f.results, "select coalesce(drawing_open, 'null') from exam"), QString::fromLatin1(c.kept))
            << c.what;
    }
}

TEST(ExamCommands, EachLineIsAnsweredAsTheWindowsButtonsAct)
{
    // Times in the list are printed in local time; UTC makes 05:47:45 the clock's start plus 65
    // seconds.
    qputenv("TZ", "UTC");
    tzset();
    ExamFixture f;
    f.open();
    const QByteArray t = f.join(QStringLiteral("Дмитро"));
    ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", t).status, 200);
    ASSERT_EQ(f.call("POST", "/api/answer", R"({"k":1,"variant":"2"})", t).status, 200);
    // Ніна joins but never draws.
    f.join(QStringLiteral("Ніна"));
    *f.now += 65'000;
    // A second device asks to continue Дмитро's attempt, which makes request 1.
    f.call("POST", "/api/join", join_body(QStringLiteral("Дмитро")), {}, QStringLiteral("10.0.0.66"));
    // Віра is listed but never joins, while Ніна is not listed but already has an attempt.
    f.core->set_roster(QList<exam::RosterEntry>{{QStringLiteral("Дмитро"), QStringLiteral("КН-11")},
                                                {QStringLiteral("Віра"), QStringLiteral("КН-11")}});
    const auto run = [&](const char* line) { return exam::teacher_command(*f.core, QString::fromUtf8(line)); };

    // 8:55 is the 600-second duration less the 65 seconds passed. The ticket number is read from
    // the snapshot instead of being written out.
    EXPECT_EQ(run("list"),
              QStringLiteral(
                  "Видача білетів відкрита.\n"
                  "спроба 1: Дмитро (КН-11) — відповідає, білет %1, відповідей 1 з 2, лишилось 8:55; чекає дозволу\n"
                  "спроба 2: Ніна (КН-11) — чекає на білет\n"
                  "запит 1: спроба 1 Дмитро (КН-11) з адреси 10.0.0.66 о 05:47:45 (approve 1)\n"
                  "Не увійшли (1): Віра (КН-11)")
                  .arg(f.core->snapshot().students[0].ticket.value_or(0)));
    // Blank lines get no answer. A number must be a non-negative argument standing alone, so a
    // negative number or trailing text such as a second command is answered as a missing number.
    // Extra spaces around a valid command are accepted.
    const struct {
        const char* line;
        QString answer;
    } cases[] = {
        {"", QString()},
        {"   ", QString()},
        {"approve", QStringLiteral("Вкажіть номер запиту: approve R (номери показує list).")},
        {"approve -1", QStringLiteral("Вкажіть номер запиту: approve R (номери показує list).")},
        {"approve 1; rm -rf /", QStringLiteral("Вкажіть номер запиту: approve R (номери показує list).")},
        {"approve 7", QStringLiteral("Немає запиту 7: його вже розглянуто або він застарів.")},
        {"approve 1", QStringLiteral("Запит 1 схвалено: Дмитро (КН-11), спроба 1, пристрій 10.0.0.66.")},
        {"void x", QStringLiteral("Вкажіть номер спроби: void N (номери показує list).")},
        {"  void   2 ",
         QStringLiteral("Спробу 2 (Ніна (КН-11)) скасовано: її не буде оцінено, студент може почати спочатку.")},
        {"list now", QStringLiteral("Команда list не має аргументів.")},
        {"open", QStringLiteral("Видачу білетів відкрито.")},
        {"finish", QStringLiteral("Іспит завершено: оцінено спроб 1, закрито без білета 0.")},
        {"open", QStringLiteral("Іспит завершено: спершу відновіть його.")},
        {"finish", QStringLiteral("Іспит уже завершено.")},
        {"reopen",
         QStringLiteral(
             "Іспит відновлено: студенти можуть увійти знову. Видача білетів закрита, доки її не відкрити.")},
        {"reopen", QStringLiteral("Іспит не завершено.")},
        {"stop\x1b[2J",
         QStringLiteral("Невідома команда «stop?[2J». Команди: list, open, approve R, void N, finish, reopen, help.")},
    };
    // The cases run in order on one core. finish grades only Дмитро, because Ніна's attempt was
    // voided just before, so none is closed without a ticket. The escape byte comes back as '?' in
    // the unknown-command answer.
    for (const auto& c : cases)
        EXPECT_EQ(run(c.line), c.answer) << c.line;
    // help prints teacher_help, which starts with the header of the command list.
    EXPECT_EQ(run("help"), exam::teacher_help());
    EXPECT_TRUE(exam::teacher_help().startsWith(QStringLiteral("Команди (одна на рядок):\n  list ")));
}

}  // namespace
}  // namespace zorvik::test
