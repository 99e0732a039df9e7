#include "analysis/logic/item_analysis.h"
#include "analysis/logic/simulated_results.h"
#include "exam/logic/results_schema.h"
#include "support/fixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

using namespace zorvik;
using namespace zorvik::analysis;
using namespace zorvik::test;

namespace zorvik::analysis {
inline void PrintTo(const Flag& f, std::ostream* os) { *os << f.code.toStdString() << ": " << f.text.toStdString(); }
}  // namespace zorvik::analysis

namespace {

using Opt = std::optional<double>;
constexpr double eps = 1e-9;

Question question(qint64 uid, const QString& variants, const QString& key)
{
    return {uid, QStringLiteral("питання № %1").arg(uid), split_variants(variants), key};
}

// An attempt that was dealt the questions in this order and chose, for each,
// the variant of the same position in `choices` ('-' for no answer). The
// writer sets the right flags from the questions' keys.
Attempt attempt(qint64 id, std::optional<qint64> ticket, const QList<qint64>& dealt, const QString& choices,
                bool passed, bool finished = true)
{
    Attempt a;
    a.id = id;
    a.name = QStringLiteral("Студент %1").arg(id);
    a.group = QStringLiteral("КН-11");
    a.ticket = ticket;
    a.started = QStringLiteral("2026-12-16T09:00:00.000Z");
    if (finished)
        a.finished = QStringLiteral("2026-12-16T09:30:00.000Z");
    a.passed = finished ? std::optional<qint64>(passed ? 1 : 0) : std::nullopt;
    for (qsizetype i = 0; i < dealt.size(); ++i) {
        AttemptAnswer x;
        x.question = dealt[i];
        if (choices[i] != u'-')
            x.variant = QString(choices[i]);
        a.answers << x;
    }
    return a;
}

void expect_near(const Opt& actual, const Opt& expected, const std::string& what)
{
    ASSERT_EQ(actual.has_value(), expected.has_value()) << what;
    if (expected)
        EXPECT_NEAR(*actual, *expected, eps) << what;
}

struct Row {
    std::optional<QString> variant;
    qint64 count;
    double share;
    Opt top, bottom, mean;
};

void expect_rows(const QuestionStats& q, const QList<Row>& rows)
{
    ASSERT_EQ(q.distractors.size(), rows.size()) << "question " << q.uid;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Distractor& d = q.distractors[i];
        const Row& r = rows[i];
        const std::string what = "question " + std::to_string(q.uid) + " row " + std::to_string(i);
        EXPECT_EQ(d.variant, r.variant) << what;
        EXPECT_EQ(d.key, r.variant && *r.variant == q.bingo) << what;
        EXPECT_EQ(d.count, r.count) << what;
        EXPECT_NEAR(d.share, r.share, eps) << what;
        expect_near(d.share_top, r.top, what + " share_top");
        expect_near(d.share_bottom, r.bottom, what + " share_bottom");
        expect_near(d.mean_percent, r.mean, what + " mean_percent");
    }
}

// Ticket 1 deals questions 1 to 5 (three variants each), ticket 2 only
// question 6. Question 1 everyone gets right, question 2 nobody, question 3
// goes to the weaker students, question 5 has an answer changed afterwards
// and one left out; attempt 6 answered nothing of ticket 2, attempt 7 has
// not finished, attempt 8 finished without drawing a ticket.
//
//          q1 q2 q3 q4 q5   right  percent
//   A1     1R 1  1  1R 1R   3      60   (q5 first answered 2)
//   A2     1R 3  2  1R 3    2      40
//   A3     1R 1  3R 2  -    2      40
//   A4     1R 3  3R 3  1R   3      60
//   A5     1R 1  2  1R 1R   3      60
//   A6     q6: -            0       0
//
// 27 % of 6 attempts is 2 each way: the upper group starts at the second
// best percent, 60, and takes all three attempts of 60; the lower group ends
// at the second lowest, 40, and takes A6 and both attempts of 40.
Results hand_computed()
{
    Results r;
    r.discipline = QStringLiteral("1");
    r.started = QStringLiteral("2026-12-16T09:00:00.000Z");
    r.questions = {question(1, "1,2,3,", "1"), question(2, "1,2,3,", "2"), question(3, "1,2,3,", "3"),
                   question(4, "1,2,3,", "1"), question(5, "1,2,3,", "1"), question(6, "1,2,", "2")};
    const QList<qint64> t1 = {1, 2, 3, 4, 5};
    r.attempts = {attempt(1, 1, t1, "11112", true),  attempt(2, 1, t1, "13213", false),
                  attempt(3, 1, t1, "1132-", false), attempt(4, 1, t1, "13331", true),
                  attempt(5, 1, t1, "11211", true),  attempt(6, 2, {6}, "-", false),
                  attempt(7, 1, t1, "12311", false, false), attempt(8, std::nullopt, {}, "", false)};
    return r;
}

// The exam above as a results file, with A1's later answer to question 5
// appended to the log: that row is the one that counts.
QString hand_computed_file(const BankDir& dir)
{
    const QString file = dir.path(QStringLiteral("results.sqlite3"));
    write_results(file, hand_computed());
    exec_sql(file, QStringLiteral("insert into answers (attempt, question, variant, right, at) "
                                  "values (1, 5, '1', 1, '2026-12-16T09:20:00.000Z')"));
    return file;
}

}  // namespace

TEST(ItemAnalysis, HandComputedExam)
{
    BankDir dir;
    const Analysis a = analyse_file(hand_computed_file(dir));

    EXPECT_EQ(a.exam.attempts, 6);
    EXPECT_EQ(a.without_questions, 1);
    EXPECT_NEAR(a.exam.mean, 260.0 / 6, eps);
    EXPECT_NEAR(a.exam.sd, std::sqrt(4100.0 / 9), eps);
    EXPECT_NEAR(a.exam.median, 50, eps);
    EXPECT_NEAR(a.exam.pass_rate, 0.5, eps);
    EXPECT_EQ(a.exam.histogram, (QList<qint64>{1, 0, 0, 0, 2, 0, 3, 0, 0, 0}));
    EXPECT_EQ(a.group_size, 2);
    EXPECT_NEAR(a.upper_from, 60, eps);
    EXPECT_NEAR(a.lower_to, 40, eps);

    ASSERT_EQ(a.tickets.size(), 2);
    EXPECT_EQ(a.tickets[0].ticket, 1);
    EXPECT_EQ(a.tickets[0].summary.attempts, 5);
    EXPECT_NEAR(a.tickets[0].summary.mean, 52, eps);
    EXPECT_NEAR(a.tickets[0].summary.sd, std::sqrt(96.0), eps);
    EXPECT_NEAR(a.tickets[0].summary.median, 60, eps);
    EXPECT_NEAR(a.tickets[0].summary.pass_rate, 0.6, eps);
    EXPECT_EQ(a.tickets[0].kr20, std::nullopt);  // fewer than 10 attempts
    EXPECT_EQ(a.tickets[1].ticket, 2);
    EXPECT_EQ(a.tickets[1].summary.attempts, 1);
    EXPECT_NEAR(a.tickets[1].summary.mean, 0, eps);
    EXPECT_NEAR(a.tickets[1].summary.sd, 0, eps);

    ASSERT_EQ(a.questions.size(), 6);
    const struct {
        qint64 seen;
        Opt facility, discrimination, upper_lower;
        QList<Row> rows;
    } expected[] = {
        // Right for everyone: no spread to correlate.
        {5, 1.0, std::nullopt, 0.0,
         {{"1", 5, 1, 1.0, 1.0, 52.0}, {"2", 0, 0, 0.0, 0.0, {}}, {"3", 0, 0, 0.0, 0.0, {}},
          {std::nullopt, 0, 0, 0.0, 0.0, {}}}},
        // Missed by everyone.
        {5, 0.0, std::nullopt, 0.0,
         {{"1", 3, 0.6, 2.0 / 3, 0.5, 160.0 / 3}, {"2", 0, 0, 0.0, 0.0, {}}, {"3", 2, 0.4, 1.0 / 3, 0.5, 50.0},
          {std::nullopt, 0, 0, 0.0, 0.0, {}}}},
        // Inverted: right (1) against the rest of the ticket 75, 50, 25, 50, 75.
        {5, 0.4, -35 / std::sqrt(2100.0), 1.0 / 3 - 0.5,
         {{"1", 1, 0.2, 1.0 / 3, 0.0, 60.0}, {"2", 2, 0.4, 1.0 / 3, 0.5, 50.0}, {"3", 2, 0.4, 1.0 / 3, 0.5, 50.0},
          {std::nullopt, 0, 0, 0.0, 0.0, {}}}},
        // Right 1, 1, 0, 0, 1 against the rest 50, 25, 50, 75, 50.
        {5, 0.6, -25 / std::sqrt(1500.0), 2.0 / 3 - 0.5,
         {{"1", 3, 0.6, 2.0 / 3, 0.5, 160.0 / 3}, {"2", 1, 0.2, 0.0, 0.5, 40.0}, {"3", 1, 0.2, 1.0 / 3, 0.0, 60.0},
          {std::nullopt, 0, 0, 0.0, 0.0, {}}}},
        // The rest of the ticket is 50 for everyone: nothing to correlate with.
        {5, 0.6, std::nullopt, 1.0,
         {{"1", 3, 0.6, 1.0, 0.0, 60.0}, {"2", 0, 0, 0.0, 0.0, {}}, {"3", 1, 0.2, 0.0, 0.5, 40.0},
          {std::nullopt, 1, 0.2, 0.0, 0.5, 40.0}}},
        // Seen by one attempt, which had no other question and no upper-group company.
        {1, 0.0, std::nullopt, std::nullopt,
         {{"1", 0, 0, {}, 0.0, {}}, {"2", 0, 0, {}, 0.0, {}}, {std::nullopt, 1, 1, {}, 1.0, 0.0}}},
    };
    for (int i = 0; i < 6; ++i) {
        const QuestionStats& q = a.questions[i];
        const std::string what = "question " + std::to_string(q.uid);
        EXPECT_EQ(q.uid, i + 1);
        EXPECT_EQ(q.seen, expected[i].seen) << what;
        expect_near(q.facility, expected[i].facility, what + " facility");
        expect_near(q.discrimination, expected[i].discrimination, what + " discrimination");
        expect_near(q.upper_lower, expected[i].upper_lower, what + " upper_lower");
        expect_rows(q, expected[i].rows);
        // Under 10 attempts a question gets no verdict but this one.
        EXPECT_EQ(q.flags, (QList<Flag>{{QStringLiteral("too_few"), QStringLiteral("замало відповідей")}})) << what;
    }
}

TEST(ItemAnalysis, FlagsOfAQuestionTable)
{
    // Twenty attempts of one ticket: question 1 (variants 1 to 4, key 1) is
    // the one judged; questions 2 and 3 the first ten attempts all miss and
    // the last ten all get right, so they set who is strong. The choices on
    // question 1 are given for attempts 1..10 (weak), then 11..20 (strong).
    const struct {
        const char* name;
        const char* weak;
        const char* strong;
        QList<Flag> flags;
    } cases[] = {
        {"a working question", "2342342342", "1111111111", {}},
        {"the strong pick another variant", "3434343434", "2222222211",
         {{"wrong_key", "Найсильніші студенти частіше обирають варіант 2 (80 %), ніж вірну відповідь 1 (20 %): "
                        "мабуть, вірну відповідь задано хибно."},
          {"too_hard", "Надто важке: правильно відповіли лише 10 % студентів."}}},
        {"nearly everyone right", "2111111111", "1111111111",
         {{"too_easy", "Надто легке: правильно відповіли 95 % студентів."},
          {"unused_distractor", "Варіанти 3, 4 не обрав жоден студент."}}},
        {"only the weak right", "1111111111", "2342342342",
         {{"wrong_key", "Найсильніші студенти частіше обирають варіант 2 (40 %), ніж вірну відповідь 1 (0 %): "
                        "мабуть, вірну відповідь задано хибно."},
          {"inverted", "Слабші студенти відповідають на нього краще, ніж сильніші: перевірте питання і вірну "
                       "відповідь."}}},
        {"half of each right", "1111123423", "1111142342",
         {{"not_discriminating", "Не відрізняє сильніших студентів від слабших: його результат майже не пов'язаний "
                                 "з рештою білета."}}},
        {"one variant never chosen, one unanswered", "2-22222222", "1111111111",
         {{"unused_distractor", "Варіанти 3, 4 не обрав жоден студент."}}},
    };
    for (const auto& c : cases) {
        Results r;
        r.questions = {question(1, "1,2,3,4,", "1"), question(2, "1,2,", "1"), question(3, "1,2,", "1")};
        const QString weak = QString::fromLatin1(c.weak), strong = QString::fromLatin1(c.strong);
        for (int i = 0; i < 10; ++i)
            r.attempts << attempt(i + 1, 1, {1, 2, 3}, weak[i] + QStringLiteral("22"), false);
        for (int i = 0; i < 10; ++i)
            r.attempts << attempt(i + 11, 1, {1, 2, 3}, strong[i] + QStringLiteral("11"), true);
        BankDir dir;
        const QString file = dir.path(QStringLiteral("r.sqlite3"));
        write_results(file, r);
        const Analysis a = analyse_file(file);
        QList<Flag> expected;
        for (const Flag& f : c.flags)
            expected << f;
        EXPECT_EQ(a.questions[0].flags, expected) << c.name;
    }
}

TEST(ItemAnalysis, SimulatedExamFindsTheOneWrongKey)
{
    SimulatedExam o;
    o.attempts = 500;
    o.questions = 40;
    o.ticket_size = 10;
    o.seed = 20261216;
    o.wrong_keys = {23};
    BankDir dir;
    const QString file = dir.path(QStringLiteral("class.sqlite3"));
    write_results(file, simulate_exam(o));
    const Analysis a = analyse_file(file);
    ASSERT_EQ(a.exam.attempts, 500);
    QList<qint64> wrong;
    for (const QuestionStats& q : a.questions)
        for (const Flag& f : q.flags)
            if (f.code == QLatin1String("wrong_key"))
                wrong << q.uid;
    EXPECT_EQ(wrong, QList<qint64>{23});
    // Four tickets of 125 attempts each: every one is long enough for KR-20.
    ASSERT_EQ(a.tickets.size(), 4);
    for (const TicketStats& t : a.tickets)
        EXPECT_TRUE(t.kr20 && *t.kr20 > 0.5 && *t.kr20 < 1) << t.ticket;
}

TEST(ItemAnalysis, KuderRichardsonOfATicket)
{
    // Ten attempts of two questions: scores 2,2,2,1,1,1,1,0,0,0 (question 1
    // right in the first seven, question 2 in the first three).
    // p = 0.7 and 0.3, sum of p(1-p) = 0.42; totals' variance
    // (3*4 + 4*1)/10 - 1^2 = 0.6; KR-20 = 2 * (1 - 0.42/0.6) = 0.6.
    Results r;
    r.questions = {question(1, "1,2,", "1"), question(2, "1,2,", "1")};
    const char* choices[] = {"11", "11", "11", "12", "12", "12", "12", "22", "22", "22"};
    for (int i = 0; i < 10; ++i)
        r.attempts << attempt(i + 1, 7, {1, 2}, QString::fromLatin1(choices[i]), i < 3);
    BankDir dir;
    const QString file = dir.path(QStringLiteral("r.sqlite3"));
    write_results(file, r);
    const Analysis a = analyse_file(file);
    ASSERT_EQ(a.tickets.size(), 1);
    ASSERT_TRUE(a.tickets[0].kr20);
    EXPECT_NEAR(*a.tickets[0].kr20, 0.6, eps);
    EXPECT_NEAR(a.exam.pass_rate, 0.3, eps);
}

TEST(ItemAnalysis, JsonCarriesTheNamesAndFullPrecision)
{
    BankDir dir;
    const Analysis a = analyse_file(hand_computed_file(dir));
    const QJsonObject root = QJsonDocument::fromJson(report_json(a)).object();
    const QJsonObject exam = root[QStringLiteral("exam")].toObject();
    EXPECT_EQ(exam[QStringLiteral("attempts")].toInteger(), 6);
    // Every figure reads back bit for bit.
    EXPECT_EQ(exam[QStringLiteral("mean")].toDouble(), a.exam.mean);
    EXPECT_EQ(exam[QStringLiteral("sd")].toDouble(), a.exam.sd);
    EXPECT_EQ(exam[QStringLiteral("median")].toDouble(), 50);
    EXPECT_EQ(exam[QStringLiteral("pass_rate")].toDouble(), 0.5);
    const QJsonArray tickets = root[QStringLiteral("tickets")].toArray();
    ASSERT_EQ(tickets.size(), 2);
    EXPECT_EQ(tickets[0][QStringLiteral("ticket")].toInteger(), 1);
    EXPECT_EQ(tickets[0][QStringLiteral("attempts")].toInteger(), 5);
    EXPECT_EQ(tickets[0][QStringLiteral("sd")].toDouble(), a.tickets[0].summary.sd);
    EXPECT_TRUE(tickets[0][QStringLiteral("kr20")].isNull());
    const QJsonObject q3 = root[QStringLiteral("questions")].toArray()[2].toObject();
    EXPECT_EQ(q3[QStringLiteral("uid")].toInteger(), 3);
    EXPECT_EQ(q3[QStringLiteral("desc")].toString(), QStringLiteral("питання № 3"));
    EXPECT_EQ(q3[QStringLiteral("seen")].toInteger(), 5);
    EXPECT_EQ(q3[QStringLiteral("facility")].toDouble(), 0.4);
    EXPECT_EQ(q3[QStringLiteral("discrimination")].toDouble(), *a.questions[2].discrimination);
    EXPECT_EQ(q3[QStringLiteral("upper_lower")].toDouble(), *a.questions[2].upper_lower);
    EXPECT_EQ(q3[QStringLiteral("flags")].toArray(), QJsonArray{QStringLiteral("too_few")});
    const QJsonArray d = q3[QStringLiteral("distractors")].toArray();
    ASSERT_EQ(d.size(), 4);
    EXPECT_EQ(d[0][QStringLiteral("variant")].toString(), QStringLiteral("1"));
    EXPECT_EQ(d[0][QStringLiteral("share_top")].toDouble(), *a.questions[2].distractors[0].share_top);
    EXPECT_EQ(d[0][QStringLiteral("share_bottom")].toDouble(), 0.0);
    EXPECT_EQ(d[0][QStringLiteral("mean_percent")].toDouble(), 60.0);
    EXPECT_TRUE(d[3][QStringLiteral("variant")].isNull());
    EXPECT_TRUE(d[3][QStringLiteral("mean_percent")].isNull());
    EXPECT_EQ(d[3][QStringLiteral("share")].toDouble(), 0.0);
}
