// What the student's page is sent: each question taken apart into its own
// HTML and one HTML per variant, the questions left without an answer, the
// state of an attempt whose time ran out, and the page's own files.
#include "exam/exam_fixture.h"
#include "exam/logic/question_parts.h"
#include "pages/pages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

// Parses a reply's body as a JSON object. A body that is not a JSON object gives an empty object,
// so a key that is not there reads as absent instead of stopping the test.
QJsonObject obj(const exam::ApiResponse& r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// Builds a Variant from a UTF-8 literal and the number stored beside it. The number is an SqlValue
// so the cases can give integer, real, text or null numbers.
Variant variant(const char* text, const SqlValue& number)
{
    return {QString::fromUtf8(text), number};
}

// An inline img tag as the export embeds a picture. It serves as a question's picture and checks
// that the picture comes through the split unchanged.
const QString picture = QStringLiteral("<img src=\"data:image/jpg;base64,iVBORw0KGgo=\"/>");

// Each case is written out with work_page and taken apart again with split_question_page. The
// question part must be the standard head plus the question's own HTML, and there must be one face
// per number sent, in the numbers' order.
TEST(ExamQuestionParts, TheExportsPageSplitsIntoQuestionAndVariants)
{
    // The numbers are what the splitter is given to find the variants by. The question is expected
    // after the standard head, and the faces are the variants' HTML as the student gets it.
    struct Case {
        const char* what;
        QuestionData q;
        QStringList variants;  // the variants column, split
        QString question;      // expected, after the standard head
        QStringList faces;
    };
    // In the first case the variants' outer whitespace and newlines are trimmed, while inner
    // markup and newlines are kept. An empty variant gives an empty face, and a list inside the
    // question stays in the heading. In the second, a variant whose text holds what looks like the
    // list's closing lines still comes back whole. In the third, only two numbers go in ("2.5" for
    // the real, an empty string for the empty text), and there is no text and no picture, so
    // nothing follows the head.
    const QList<Case> cases = {
        {"text, picture and four variants",
         {QStringLiteral("Яка <b>сила</b> діє? <ul><li>не список</li></ul>\n"),
          picture,
          {variant("Тяжіння\n", SqlValue::integer(1)), variant("  Пружності  ", SqlValue::integer(2)),
           variant("<i>Тертя</i>\nковзання", SqlValue::integer(3)), variant("", SqlValue::integer(4))},
          SqlValue::integer(2)},
         {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")},
         QStringLiteral("        <h2>Яка <b>сила</b> діє? <ul><li>не список</li></ul></h2> \n        ") + picture
             + u'\n',
         {QStringLiteral("Тяжіння"), QStringLiteral("Пружності"), QStringLiteral("<i>Тертя</i>\nковзання"), QString()}},
        {"a variant's text holding the list's own closing lines",
         {QStringLiteral("Q"),
          std::nullopt,
          {variant("a\n           </li> \nb", SqlValue::integer(1)), variant("c", SqlValue::integer(2))},
          SqlValue::integer(1)},
         {QStringLiteral("1"), QStringLiteral("2")},
         QStringLiteral("        <h2>Q</h2> \n"),
         {QStringLiteral("a\n           </li> \nb"), QStringLiteral("c")}},
        {"a variant without a number is left out; real and empty-text numbers",
         {std::nullopt,
          std::nullopt,
          {variant("перший", SqlValue::real(2.5)), variant("без номера", SqlValue()),
           variant("третій", SqlValue::text(QString()))},
          SqlValue::integer(1)},
         {QStringLiteral("2.5"), QString()},
         QString(),
         {QStringLiteral("перший"), QStringLiteral("третій")}},
    };
    for (const Case& c : cases) {
        // The page is built as the export would write it for this question. The splitter sees only
        // this page and the numbers, never the QuestionData.
        const QString page = work_page(c.q);
        const exam::QuestionParts parts = exam::split_question_page(page, c.variants);
        // The page's standard head stays at the front of the question part, so only what follows
        // it differs between cases.
        EXPECT_EQ(parts.question, standard_head() + c.question) << c.what;
        EXPECT_EQ(parts.faces, c.faces) << c.what;
    }
}

// When the page does not match the export's layout, the splitter returns it whole as the question
// with no faces. The student then sees the page as stored instead of a piece of it.
TEST(ExamQuestionParts, APageNotLaidOutAsTheExportLaysItStaysWhole)
{
    const QuestionData q{QStringLiteral("Q"),
                         std::nullopt,
                         {variant("a", SqlValue::integer(1)), variant("b", SqlValue::integer(2))},
                         SqlValue::integer(1)};
    // One exported page with variants numbered 1 and 2 is reused, so that each case breaks only
    // the match between page and numbers.
    const QString exported = work_page(q);
    struct Case {
        const char* what;
        QString page;
        QStringList variants;
    };
    // These cases cover a foreign page, three numbers for two items, the right numbers in the
    // wrong order, no numbers at all, and the exported page missing its last three characters.
    const QList<Case> cases = {
        {"a page of another maker", QStringLiteral("<html><body><p>Питання</p></body></html>"), {QStringLiteral("1")}},
        {"more numbers than items", exported, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}},
        {"numbers in another order", exported, {QStringLiteral("2"), QStringLiteral("1")}},
        {"no numbers at all", exported, {}},
        {"cut short", exported.left(exported.size() - 3), {QStringLiteral("1"), QStringLiteral("2")}},
    };
    for (const Case& c : cases) {
        const exam::QuestionParts parts = exam::split_question_page(c.page, c.variants);
        // "Whole" means equal to the page given, not a rebuilt copy of it.
        EXPECT_EQ(parts.question, c.page) << c.what;
        EXPECT_TRUE(parts.faces.isEmpty()) << c.what;
    }
}

// The fixture's questions as the export writes them: question 1 with a
// picture and three variants.
void export_pages(const QString& work)
{
    // The fixture's working database is opened for writing before f.open(), so the core reads
    // these rewritten pages when it starts.
    SQLite::Database db(work.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Statement st(db, "update questions set question = ? where uid = ?");
    for (qint64 uid = 1; uid <= 6; ++uid) {
        // All six questions get the same three variants, with number 2 as the answer. Only
        // question 1 gets the picture.
        const QuestionData q{QStringLiteral("Питання %1").arg(uid),
                             uid == 1 ? std::optional(picture) : std::nullopt,
                             {variant("Перший", SqlValue::integer(1)), variant("<b>Другий</b>", SqlValue::integer(2)),
                              variant("Третій", SqlValue::integer(3))},
                             SqlValue::integer(2)};
        // The one prepared statement is reset before each uid so it can be bound and run again.
        st.reset();
        st.bind(1, work_page(q).toStdString());
        st.bind(2, static_cast<int64_t>(uid));
        st.exec();
    }
}

// After a draw, each of the two dealt questions is fetched by its position k. The reply must have
// exactly the expected keys, and its faces must match the exported variants.
TEST(ExamQuestionParts, AQuestionsReplyCarriesItsHtmlAndEachVariantsNeverTheAnswer)
{
    ExamFixture f;
    export_pages(f.work);
    f.open();
    const QByteArray t = f.join(QStringLiteral("Марта"));
    ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", t).status, 200);
    for (int k = 1; k <= 2; ++k) {
        const exam::ApiResponse r = f.call("GET", "/api/question/" + QByteArray::number(k), {}, t);
        ASSERT_EQ(r.status, 200);
        const QJsonObject q = obj(r);
        // QJsonObject keeps its keys sorted, so the expected list is in alphabetical order. Any
        // extra key in the reply makes the lists differ.
        EXPECT_EQ(q.keys(),
                  QStringList({QStringLiteral("chosen"), QStringLiteral("faces"), QStringLiteral("k"),
                               QStringLiteral("question"), QStringLiteral("seconds_left"), QStringLiteral("total"),
                               QStringLiteral("variants")}));
        // The variants are only the numbers, and the faces are their HTML in the same order, so a
        // face is tied to its number by position alone.
        EXPECT_EQ(q.value(QStringLiteral("variants")).toArray(), QJsonArray({"1", "2", "3"}));
        EXPECT_EQ(q.value(QStringLiteral("faces")).toArray(), QJsonArray({"Перший", "<b>Другий</b>", "Третій"}));
        EXPECT_FALSE(r.body.contains("bingo"));
        // The variants list has been cut out of the question part into the faces, so no ul is left
        // in it.
        EXPECT_FALSE(q.value(QStringLiteral("question")).toString().contains(QStringLiteral("<ul>")));
    }
    // The ticket dealt has question 1, 3 or 5 first; each has its own heading.
    const QString first = obj(f.call("GET", "/api/question/1", {}, t)).value(QStringLiteral("question")).toString();
    // The pattern includes the export's space and newline after the heading, so it checks the
    // exact form the splitter keeps.
    EXPECT_TRUE(first.contains(QRegularExpression(QStringLiteral("<h2>Питання [135]</h2> \n")))) << first.toStdString();
}

// question_text turns a question part into plain text. Tags are dropped, entities are decoded,
// list items go on lines of their own, and a picture adds nothing.
TEST(ExamQuestionParts, TheQuestionsTextIsItsOwnPartAsPlainText)
{
    // The text mixes markup, an entity, quotes and a list, so each kind of conversion shows in one
    // expected string.
    const QuestionData marked{QStringLiteral("Яка <b>сила</b> &amp; \"тиск\"? <ul><li>не список</li></ul>\n"),
                              picture,
                              {variant("Тяжіння", SqlValue::integer(1)), variant("<i>Тертя</i>", SqlValue::integer(2))},
                              SqlValue::integer(2)};
    // Every case goes through the same function. An exported page loses its variants before the
    // text is taken, while a foreign page stays whole, so its list items are part of the text.
    const struct {
        const char* what;
        QString page;
        QStringList variants;
        QString text;
    } cases[] = {
        {"the export's page: heading and picture, no variants",
         work_page(marked),
         {QStringLiteral("1"), QStringLiteral("2")},
         QStringLiteral("Яка сила & \"тиск\"?\nне список")},
        {"a page of another maker stays whole, as the student sees it",
         QStringLiteral("<html><body><p>Питання</p><ol><li>так</li></ol></body></html>"),
         {QStringLiteral("1")},
         QStringLiteral("Питання\nтак")},
        {"a picture alone",
         work_page({std::nullopt, picture, {variant("a", SqlValue::integer(1))}, SqlValue::integer(1)}),
         {QStringLiteral("1")},
         QString()},
    };
    // A page holding only a picture gives an empty string, not whitespace.
    for (const auto& c : cases)
        EXPECT_EQ(exam::question_text(c.page, c.variants), c.text) << c.what;
}

// The results file keeps each dealt question's text, so the item analysis
// can show it after the working database has gone.
TEST(ExamQuestionParts, TheResultsFileKeepsTheDealtQuestionsText)
{
    // The results file is read here while the core still holds it open, through a read-only
    // connection of its own.
    ExamFixture f;
    export_pages(f.work);
    f.open();
    const QByteArray t = f.join(QStringLiteral("Марта"));
    ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", t).status, 200);
    SQLite::Database db(f.results.toStdString(), SQLite::OPEN_READONLY);
    // Rows come back in uid order, and each row's text must be the question written for that uid
    // by export_pages.
    SQLite::Statement st(db, "select uid, text from questions order by uid");
    int rows = 0;
    while (st.executeStep()) {
        ++rows;
        EXPECT_EQ(QString::fromStdString(st.getColumn(1).getString()),
                  QStringLiteral("Питання %1").arg(st.getColumn(0).getInt64()));
    }
    // Only the two questions dealt by the draw are kept, not all six in the working database.
    EXPECT_EQ(rows, 2);
}

// The unanswered list is present only while an attempt is answering. It is missing before the draw
// and again after the finish.
TEST(ExamQuestionParts, TheStateNamesTheQuestionsLeftWithoutAnAnswer)
{
    ExamFixture f;
    f.open();
    const QByteArray t = f.join(QStringLiteral("Остап"));
    EXPECT_FALSE(obj(f.call("GET", "/api/state", {}, t)).contains(QStringLiteral("unanswered")));
    ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", t).status, 200);
    // Right after the draw, both dealt positions are listed, by k, in ascending order.
    EXPECT_EQ(obj(f.call("GET", "/api/state", {}, t)).value(QStringLiteral("unanswered")).toArray(),
              QJsonArray({1, 2}));
    // Answering k 1 takes it off the list. Once both are answered the list stays present but
    // empty.
    ASSERT_EQ(f.call("POST", "/api/answer", R"({"k":1,"variant":"3"})", t).status, 200);
    EXPECT_EQ(obj(f.call("GET", "/api/state", {}, t)).value(QStringLiteral("unanswered")).toArray(), QJsonArray({2}));
    ASSERT_EQ(f.call("POST", "/api/answer", R"({"k":2,"variant":"1"})", t).status, 200);
    EXPECT_EQ(obj(f.call("GET", "/api/state", {}, t)).value(QStringLiteral("unanswered")).toArray(), QJsonArray());
    ASSERT_EQ(f.call("POST", "/api/finish", {}, t).status, 200);
    // After the finish the key is gone, not just empty.
    EXPECT_FALSE(obj(f.call("GET", "/api/state", {}, t)).contains(QStringLiteral("unanswered")));
}

TEST(ExamQuestionParts, TimeUpWithTheGradeNotWrittenIsEndingNotAnswering)
{
    ExamFixture f;
    f.open();
    const QByteArray t = f.join(QStringLiteral("Яна"));
    ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", t).status, 200);
    // Half answered, so the result is shown before the exam ends.
    ASSERT_EQ(f.call("POST", "/api/answer", R"({"k":1,"variant":"2"})", t).status, 200);
    *f.now += 600'000;
    {
        // Another writer holds the file, so the grade cannot be written.
        SQLite::Database other(f.results.toStdString(), SQLite::OPEN_READWRITE);
        // Taking the write lock with begin immediate on a second connection makes the core's write
        // of the grade fail while the clock says time is up.
        other.exec("begin immediate");
        // While the grade cannot be written, the state is "ending" with zero seconds left.
        // Fetching a question is refused with 409, so the student cannot keep answering.
        const QJsonObject s = obj(f.call("GET", "/api/state", {}, t));
        EXPECT_EQ(s.value(QStringLiteral("state")).toString(), QStringLiteral("ending"));
        EXPECT_EQ(s.value(QStringLiteral("seconds_left")).toInt(), 0);
        EXPECT_EQ(f.call("GET", "/api/question/1", {}, t).status, 409);
        // After the rollback the next state call can write the grade. It reports "finished" with a
        // result over the two questions.
        other.exec("rollback");
    }
    const QJsonObject s = obj(f.call("GET", "/api/state", {}, t));
    EXPECT_EQ(s.value(QStringLiteral("state")).toString(), QStringLiteral("finished"));
    EXPECT_EQ(s.value(QStringLiteral("result")).toObject().value(QStringLiteral("total")).toInt(), 2);
}

TEST(ExamQuestionParts, LeavingClearsOnlyThisBrowsersCookie)
{
    ExamFixture f;
    f.open();
    const QByteArray t = f.join(QStringLiteral("Семен"));
    ASSERT_EQ(f.call("POST", "/api/draw", R"({"card":0})", t).status, 200);
    ASSERT_EQ(f.call("POST", "/api/finish", {}, t).status, 200);
    // The dump is taken before logging out, to show that logging out changes nothing in the
    // results file.
    const QString before = results_dump(f.results);
    const exam::ApiResponse out = f.call("POST", "/api/logout", {}, t);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.body, "{}");
    QList<QByteArray> cookies;
    for (const auto& [name, value] : out.headers)
        if (name == "Set-Cookie")
            cookies.append(value);
    // There is exactly one Set-Cookie header. It empties the session cookie and expires it at once
    // with Max-Age=0, keeping the Path, HttpOnly and SameSite attributes.
    EXPECT_EQ(cookies, QList<QByteArray>({"zorvik_exam=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict"}));
    EXPECT_EQ(results_dump(f.results), before);
    // Logging out is accepted only by POST; a GET gets 405.
    EXPECT_EQ(f.call("GET", "/api/logout").status, 405);
}

TEST(ExamQuestionParts, ThePageCarriesTheSanitizerFromTheBuild)
{
    ExamFixture f;
    f.open();
    // The student's page loads purify.js before app.js, both deferred. Deferred scripts run in
    // document order, so DOMPurify exists by the time app.js runs.
    const exam::ApiResponse page = f.call("GET", "/");
    EXPECT_TRUE(
        page.body.contains("<script src=\"/purify.js\" defer></script>\n<script src=\"/app.js\" defer></script>"));
    // The page must not embed any iframe.
    EXPECT_FALSE(page.body.contains("<iframe"));
    const exam::ApiResponse purify = f.call("GET", "/purify.js");
    EXPECT_EQ(purify.status, 200);
    EXPECT_EQ(purify.content_type, "text/javascript; charset=utf-8");
    // The served file starts with the library's license header, which shows the build's copy is
    // what is sent.
    EXPECT_TRUE(purify.body.startsWith("/*! @license DOMPurify")) << purify.body.left(80).toStdString();
    // app.js has to pass content through DOMPurify.sanitize, not just load the library.
    EXPECT_TRUE(f.call("GET", "/app.js").body.contains("DOMPurify.sanitize("));
}

}  // namespace
}  // namespace zorvik::test
