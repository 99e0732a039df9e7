#include "analysis/logic/item_analysis.h"
#include "analysis/logic/simulated_results.h"
#include "store/results_schema.h"
#include "store/variant_numbers.h"
#include "support/fixtures.h"

#include <QFile>
#include <QRegularExpression>
#include <boost/math/distributions/fisher_f.hpp>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

using namespace zorvik;
using namespace zorvik::analysis;
using namespace zorvik::test;

namespace zorvik::analysis {
inline void PrintTo(const Flag& f, std::ostream* os)
{
    *os << f.code.toStdString() << ": " << f.text.toStdString();
}
}  // namespace zorvik::analysis

namespace {

using Opt = std::optional<double>;
constexpr double eps = 1e-9;

Question question(qint64 uid, const QString& variants, const QString& key)
{
    return {uid, QStringLiteral("питання № %1").arg(uid), split_variants(variants), key, std::nullopt};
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
    if (expected) {
        EXPECT_NEAR(*actual, *expected, eps) << what;
    }
}

struct Row {
    std::optional<QString> variant;
    qint64 count;
    double share;
    qint64 count_top, count_bottom;
    Opt top, bottom, mean, point_biserial;
};

double boost_f_tail(double df1, double df2, double f)
{
    return boost::math::cdf(boost::math::complement(boost::math::fisher_f(df1, df2), f));
}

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
        EXPECT_EQ(d.count_top, r.count_top) << what;
        EXPECT_EQ(d.count_bottom, r.count_bottom) << what;
        expect_near(d.share_top, r.top, what + " share_top");
        expect_near(d.share_bottom, r.bottom, what + " share_bottom");
        expect_near(d.mean_percent, r.mean, what + " mean_percent");
        expect_near(d.point_biserial, r.point_biserial, what + " point_biserial");
    }
}

// Ticket 1 deals questions 1 to 5 (three variants each), ticket 2 only
// question 6. Question 1 everyone gets right, question 2 nobody, question 3
// goes to the weaker students, question 5 has an answer changed afterwards
// and one left out; attempt 6 answered nothing of ticket 2 (blank), attempt
// 7 has not finished, attempt 8 finished without drawing a ticket.
//
//          q1 q2 q3 q4 q5   right  percent
//   A1     1R 1  1  1R 1R   3      60   (q5 first answered 2)
//   A2     1R 3  2  1R 3    2      40
//   A3     1R 1  3R 2  -    2      40
//   A4     1R 3  3R 3  1R   3      60
//   A5     1R 1  2  1R 1R   3      60
//   A6     q6: -            0       0
Results hand_computed()
{
    Results r;
    r.discipline = QStringLiteral("1");
    r.started = QStringLiteral("2026-12-16T09:00:00.000Z");
    r.questions = {question(1, "1,2,3,", "1"), question(2, "1,2,3,", "2"), question(3, "1,2,3,", "3"),
                   question(4, "1,2,3,", "1"), question(5, "1,2,3,", "1"), question(6, "1,2,", "2")};
    const QList<qint64> t1 = {1, 2, 3, 4, 5};
    r.attempts = {attempt(1, 1, t1, "11112", true),         attempt(2, 1, t1, "13213", false),
                  attempt(3, 1, t1, "1132-", false),        attempt(4, 1, t1, "13331", true),
                  attempt(5, 1, t1, "11211", true),         attempt(6, 2, {6}, "-", false),
                  attempt(7, 1, t1, "12311", false, false), attempt(8, std::nullopt, {}, "", false)};
    return r;
}

// The exam above as a results file, with A1's later answer to question 5
// appended to the log: that row is the one that counts.
QString hand_computed_file(const BankDir& dir)
{
    const QString file = dir.path(QStringLiteral("results.sqlite3"));
    write_results(file, hand_computed());
    exec_sql(file,
             QStringLiteral("insert into answers (attempt, question, variant, right, at) "
                            "values (1, 5, '1', 1, '2026-12-16T09:20:00.000Z')"));
    return file;
}

}  // namespace

TEST(ItemAnalysis, HandComputedExam)
{
    BankDir dir;
    const Analysis a = analyse_file(hand_computed_file(dir));

    // Every counted attempt is in the exam's figures, the blank one included.
    EXPECT_EQ(a.exam.attempts, 6);
    EXPECT_EQ(a.without_questions, 1);
    EXPECT_EQ(a.blank_attempts, 1);
    EXPECT_EQ(a.unfinished_attempts, 1);
    EXPECT_EQ(a.voided_attempts, 0);
    EXPECT_NEAR(a.exam.mean, 260.0 / 6, eps);
    EXPECT_NEAR(a.exam.sd, std::sqrt(4100.0 / 9), eps);
    EXPECT_NEAR(a.exam.median, 50, eps);
    EXPECT_NEAR(a.exam.pass_rate, 0.5, eps);
    // Tickets of 5 and of 1 question: ten bins of ten percent.
    EXPECT_EQ(a.exam.histogram, (QList<qint64>{1, 0, 0, 0, 2, 0, 3, 0, 0, 0}));
    EXPECT_EQ(a.exam.histogram_length, 0);

    // The blank attempt is the only one of ticket 2: no ticket figures for it.
    ASSERT_EQ(a.tickets.size(), 1);
    const TicketStats& t = a.tickets[0];
    EXPECT_EQ(t.ticket, 1);
    EXPECT_EQ(t.summary.attempts, 5);
    EXPECT_NEAR(t.summary.mean, 52, eps);
    EXPECT_NEAR(t.summary.sd, std::sqrt(96.0), eps);
    EXPECT_NEAR(t.summary.median, 60, eps);
    EXPECT_NEAR(t.summary.pass_rate, 0.6, eps);
    // Five questions: six bars, one per score.
    EXPECT_EQ(t.summary.histogram, (QList<qint64>{0, 0, 2, 3, 0, 0}));
    EXPECT_EQ(t.summary.histogram_from, (QList<double>{0, 20, 40, 60, 80, 100}));
    EXPECT_EQ(t.summary.histogram_length, 5);
    EXPECT_EQ(t.kr20, std::nullopt);  // fewer than 10 attempts
    // The mean's interval: sample variance 480 / 4, t(4) at 0.975.
    const double half = 2.7764451051977987 * std::sqrt(120.0 / 5);
    ASSERT_TRUE(t.ci);
    EXPECT_NEAR(t.ci->first, 52 - half, 1e-7);
    EXPECT_NEAR(t.ci->second, 52 + half, 1e-7);
    // One ticket: nothing to compare it with.
    EXPECT_EQ(a.tickets_differ.f, std::nullopt);
    EXPECT_EQ(a.tickets_differ.chi2, std::nullopt);
    EXPECT_TRUE(t.flags.isEmpty());

    ASSERT_EQ(a.questions.size(), 6);
    // Groups within ticket 1 (five attempts: one each way, ties joining) by
    // the rest of the ticket, so they differ from question to question.
    const struct {
        qint64 seen;
        Opt facility, discrimination;
        qint64 n_top, n_bottom;
        Opt upper_lower;
        QList<Row> rows;
    } expected[] = {
        // Right for everyone. Rests 2, 1, 1, 2, 2: upper A1 A4 A5, lower A2 A3.
        {5,
         1.0,
         std::nullopt,
         3,
         2,
         0.0,
         {{"1", 5, 1, 3, 2, 1.0, 1.0, 40.0, {}},
          {"2", 0, 0, 0, 0, 0.0, 0.0, {}, {}},
          {"3", 0, 0, 0, 0, 0.0, 0.0, {}, {}},
          {std::nullopt, 0, 0, 0, 0, 0.0, 0.0, {}, {}}}},
        // Missed by everyone. Rests 3, 2, 2, 3, 3: the same groups.
        {5,
         0.0,
         std::nullopt,
         3,
         2,
         0.0,
         {{"1", 3, 0.6, 2, 1, 2.0 / 3, 0.5, 200.0 / 3, 1.0 / 6},
          {"2", 0, 0, 0, 0, 0.0, 0.0, {}, {}},
          {"3", 2, 0.4, 1, 1, 1.0 / 3, 0.5, 62.5, -1.0 / 6},
          {std::nullopt, 0, 0, 0, 0, 0.0, 0.0, {}, {}}}},
        // Inverted. Rests 3, 2, 1, 2, 3: upper A1 A5, lower A3, who alone was right.
        {5,
         0.4,
         -1.4 / std::sqrt(3.36),
         2,
         1,
         -1.0,
         {{"1", 1, 0.2, 1, 0, 0.5, 0.0, 75.0, std::sqrt(2.0 / 7)},
          {"2", 2, 0.4, 1, 0, 0.5, 0.0, 62.5, 0.6 / std::sqrt(3.36)},
          {"3", 2, 0.4, 0, 1, 0.0, 1.0, 37.5, -1.4 / std::sqrt(3.36)},
          {std::nullopt, 0, 0, 0, 0, 0.0, 0.0, {}, {}}}},
        // Rests 2, 1, 2, 3, 2: upper A4, lower A2. Variant 2's choice is
        // exactly independent of the rest: its correlation is 0, not a
        // rounding away from it.
        {5,
         0.6,
         -1 / std::sqrt(2.4),
         1,
         1,
         -1.0,
         {{"1", 3, 0.6, 0, 1, 0.0, 1.0, 125.0 / 3, -1 / std::sqrt(2.4)},
          {"2", 1, 0.2, 0, 0, 0.0, 0.0, 50.0, 0.0},
          {"3", 1, 0.2, 1, 0, 1.0, 0.0, 75.0, 1 / std::sqrt(1.6)},
          {std::nullopt, 0, 0, 0, 0, 0.0, 0.0, {}, {}}}},
        // The rest of the ticket is 2 for everyone: no groups, nothing to correlate with.
        {5,
         0.6,
         std::nullopt,
         0,
         0,
         std::nullopt,
         {{"1", 3, 0.6, 0, 0, {}, {}, 50.0, {}},
          {"2", 0, 0, 0, 0, {}, {}, {}, {}},
          {"3", 1, 0.2, 0, 0, {}, {}, 50.0, {}},
          {std::nullopt, 1, 0.2, 0, 0, {}, {}, 50.0, {}}}},
        // Seen only by the blank attempt, which is left out of the questions.
        {0,
         std::nullopt,
         std::nullopt,
         0,
         0,
         std::nullopt,
         {{"1", 0, 0, 0, 0, {}, {}, {}, {}},
          {"2", 0, 0, 0, 0, {}, {}, {}, {}},
          {std::nullopt, 0, 0, 0, 0, {}, {}, {}, {}}}},
    };
    for (int i = 0; i < 6; ++i) {
        const QuestionStats& q = a.questions[i];
        const std::string what = "question " + std::to_string(q.uid);
        EXPECT_EQ(q.uid, i + 1);
        EXPECT_EQ(q.seen, expected[i].seen) << what;
        expect_near(q.facility, expected[i].facility, what + " facility");
        expect_near(q.discrimination, expected[i].discrimination, what + " discrimination");
        EXPECT_EQ(q.n_top, expected[i].n_top) << what;
        EXPECT_EQ(q.n_bottom, expected[i].n_bottom) << what;
        expect_near(q.upper_lower, expected[i].upper_lower, what + " upper_lower");
        expect_rows(q, expected[i].rows);
        EXPECT_EQ(q.files, QList<int>{0}) << what;
        EXPECT_FALSE(q.versioned) << what;
        // Under 10 attempts a question gets no verdict but this one.
        EXPECT_EQ(q.flags, (QList<Flag>{{QStringLiteral("too_few"), QStringLiteral("замало відповідей")}})) << what;
    }
    // The exact zero is exact.
    EXPECT_EQ(*a.questions[3].distractors[1].point_biserial, 0.0);
}

TEST(ItemAnalysis, AnExactlyIndependentQuestionIsNotCalledInverted)
{
    // Twelve attempts of four questions: question 1 is judged, the other
    // three give rests of 0 to 3 right. At every rest half are right on
    // question 1, so its score is exactly independent of the rest; a sum in
    // floating point makes that about -1e-17.
    Results r;
    r.questions = {question(1, "1,2,", "1"), question(2, "1,2,", "1"), question(3, "1,2,", "1"),
                   question(4, "1,2,", "1")};
    const char* rests[] = {"222", "122", "112", "111", "122", "112"};
    qint64 id = 0;
    for (const char* rest : rests)
        for (const char* own : {"1", "2"}) {
            ++id;
            r.attempts << attempt(id, 1, {1, 2, 3, 4}, QString::fromLatin1(own) + QString::fromLatin1(rest), false);
        }
    BankDir dir;
    const QString file = dir.path(QStringLiteral("r.sqlite3"));
    write_results(file, r);
    const Analysis a = analyse_file(file);
    ASSERT_TRUE(a.questions[0].discrimination);
    EXPECT_EQ(*a.questions[0].discrimination, 0.0);
    EXPECT_EQ(a.questions[0].flags,
              (QList<Flag>{{QStringLiteral("not_discriminating"),
                            QStringLiteral("Не відрізняє сильніших студентів від слабших: його результат майже не "
                                           "пов'язаний з рештою білета.")}}));
}

TEST(ItemAnalysis, BlankUnfinishedAndVoidedAttemptsAreNamedApart)
{
    // Attempt 1 answered, 2 answered nothing, 3 is still running, 4 was
    // voided (the runner's `voided` column holds when).
    Results r;
    r.questions = {question(1, "1,2,", "1"), question(2, "1,2,", "1")};
    r.attempts = {attempt(1, 1, {1, 2}, "12", true), attempt(2, 1, {1, 2}, "--", false),
                  attempt(3, 1, {1, 2}, "11", false, false), attempt(4, 1, {1, 2}, "11", true)};
    r.attempts[3].voided = true;
    BankDir dir;
    const QString file = dir.path(QStringLiteral("r.sqlite3"));
    write_results(file, r);
    const Analysis a = analyse_file(file);
    EXPECT_EQ(a.exam.attempts, 2);
    EXPECT_NEAR(a.exam.pass_rate, 0.5, eps);  // the blank attempt stays in the pass rate
    EXPECT_EQ(a.blank_attempts, 1);
    EXPECT_EQ(a.unfinished_attempts, 1);
    EXPECT_EQ(a.voided_attempts, 1);
    ASSERT_EQ(a.tickets.size(), 1);
    EXPECT_EQ(a.tickets[0].summary.attempts, 1);
    EXPECT_EQ(a.questions[0].seen, 1);
    const QJsonObject exam = QJsonDocument::fromJson(report_json(a)).object()[QStringLiteral("exam")].toObject();
    EXPECT_EQ(exam[QStringLiteral("blank_attempts")].toInteger(), 1);
    EXPECT_EQ(exam[QStringLiteral("unfinished_attempts")].toInteger(), 1);
    EXPECT_EQ(exam[QStringLiteral("voided_attempts")].toInteger(), 1);
    EXPECT_TRUE(report_text(a).contains(
        QStringLiteral("Окремо: 1 без жодної відповіді (враховано лише в цифрах іспиту, не в білетах і питаннях); "
                       "1 незавершених (не враховано); 1 анульованих (не враховано).\n")));

    // A file written before runners could void has no such column: it reads,
    // with nothing voided.
    r.attempts[3].voided = false;
    const QString old = dir.path(QStringLiteral("old.sqlite3"));
    write_results(old, r);
    exec_sql(old, QStringLiteral("alter table attempts drop column voided"));
    const Analysis b = analyse_file(old);
    EXPECT_EQ(b.voided_attempts, 0);
    EXPECT_EQ(b.exam.attempts, 3);
}

TEST(ItemAnalysis, UnequalTicketsAreTestedAndNamed)
{
    // Three tickets of five questions, four attempts each: ticket 1 scores
    // 80, 100, 80, 100; tickets 2 and 3 score 40, 60, 40, 60. Those who
    // scored 80 or more passed.
    Results r;
    for (qint64 uid = 1; uid <= 15; ++uid)
        r.questions << question(uid, "1,2,", "1");
    const QStringList scores[] = {{"11112", "11111", "11112", "11111"},
                                  {"11222", "11122", "11222", "11122"},
                                  {"11222", "11122", "11222", "11122"}};
    qint64 id = 0;
    for (qint64 ticket = 1; ticket <= 3; ++ticket)
        for (const QString& s : scores[ticket - 1]) {
            const QList<qint64> dealt = {5 * ticket - 4, 5 * ticket - 3, 5 * ticket - 2, 5 * ticket - 1, 5 * ticket};
            ++id;
            r.attempts << attempt(id, ticket, dealt, s, ticket == 1);
        }
    BankDir dir;
    const QString file = dir.path(QStringLiteral("r.sqlite3"));
    write_results(file, r);
    const Analysis a = analyse_file(file);
    // Between: 4 (26 2/3)^2 + 8 (13 1/3)^2 = 12800 / 3 on 2 degrees of
    // freedom; within: 12 * 100 = 1200 on 9. F = 16.
    const TicketsDiffer& d = a.tickets_differ;
    ASSERT_TRUE(d.f && d.p_anova);
    EXPECT_NEAR(*d.f, 16, eps);
    EXPECT_NEAR(*d.p_anova, boost_f_tail(2, 9, 16), eps);
    EXPECT_LT(*d.p_anova, 0.05);
    // Passed 4 of 4, 0 of 4, 0 of 4: expected 4/3 passed in each.
    ASSERT_TRUE(d.chi2 && d.p_chi2);
    EXPECT_NEAR(*d.chi2, 12, eps);
    EXPECT_NEAR(*d.p_chi2, std::exp(-6.0), eps);  // chi-square on 2 degrees of freedom
    ASSERT_EQ(a.tickets.size(), 3);
    // The mean's half-width: t(3) at 0.975 times the sample deviation over 2.
    const double half = 3.1824463052837078 * std::sqrt(400.0 / 3) / 2;
    EXPECT_NEAR(a.tickets[0].ci->first, 90 - half, 1e-7);
    EXPECT_NEAR(a.tickets[0].ci->second, 100, eps);  // kept within 0..100
    EXPECT_NEAR(a.tickets[1].ci->first, 50 - half, 1e-7);
    EXPECT_NEAR(a.tickets[0].rest_mean, 50, eps);
    EXPECT_NEAR(a.tickets[1].rest_mean, 70, eps);
    EXPECT_EQ(a.tickets[0].flags,
              (QList<Flag>{{QStringLiteral("easier"),
                            QStringLiteral("Білет № 1 легший за інші: середній відсоток 90 (72–100) проти 50")}}));
    EXPECT_EQ(a.tickets[1].flags,
              (QList<Flag>{{QStringLiteral("harder"),
                            QStringLiteral("Білет № 2 важчий за інші: середній відсоток 50 (32–68) проти 70")}}));
    const QJsonObject root = QJsonDocument::fromJson(report_json(a)).object();
    const QJsonObject differ = root[QStringLiteral("exam")].toObject()[QStringLiteral("tickets_differ")].toObject();
    EXPECT_EQ(differ[QStringLiteral("f")].toDouble(), *d.f);
    EXPECT_EQ(differ[QStringLiteral("p_chi2")].toDouble(), *d.p_chi2);
    const QJsonObject t1 = root[QStringLiteral("tickets")].toArray()[0].toObject();
    EXPECT_EQ(t1[QStringLiteral("ci")].toArray(), (QJsonArray{a.tickets[0].ci->first, 100.0}));
    EXPECT_EQ(t1[QStringLiteral("flags")].toArray(), QJsonArray{QStringLiteral("easier")});
    EXPECT_TRUE(
        report_text(a).contains(QStringLiteral("Білет № 1 легший за інші: середній відсоток 90 (72–100) проти 50.\n")));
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
        {"the strong pick another variant",
         "3434343434",
         "2222222211",
         {{"wrong_key",
           "Найсильніші студенти частіше обирають варіант 2 (80 %), ніж вірну відповідь 1 (20 %): "
           "мабуть, вірну відповідь задано хибно."},
          {"too_hard", "Надто важке: правильно відповіли лише 10 % студентів."}}},
        {"nearly everyone right",
         "2111111111",
         "1111111111",
         {{"too_easy", "Надто легке: правильно відповіли 95 % студентів."},
          {"unused_distractor", "Варіанти 3, 4 не обрав жоден студент."}}},
        {"only the weak right",
         "1111111111",
         "2342342342",
         {{"wrong_key",
           "Найсильніші студенти частіше обирають варіант 2 (40 %), ніж вірну відповідь 1 (0 %): "
           "мабуть, вірну відповідь задано хибно."},
          {"inverted",
           "Слабші студенти відповідають на нього краще, ніж сильніші: перевірте питання і вірну "
           "відповідь."}}},
        {"half of each right",
         "1111123423",
         "1111142342",
         {{"not_discriminating",
           "Не відрізняє сильніших студентів від слабших: його результат майже не пов'язаний "
           "з рештою білета."}}},
        {"one variant never chosen, one unanswered",
         "2-22222222",
         "1111111111",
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
    // Feldt: F(9, 9) quantiles around 1 - 0.6.
    const boost::math::fisher_f f(9, 9);
    ASSERT_TRUE(a.tickets[0].kr20_ci);
    EXPECT_NEAR(a.tickets[0].kr20_ci->first, 1 - 0.4 * boost::math::quantile(f, 0.975), eps);
    EXPECT_NEAR(a.tickets[0].kr20_ci->second, 1 - 0.4 * boost::math::quantile(f, 0.025), eps);
    EXPECT_NEAR(a.tickets[0].kr20_ci->first, -0.610398, 1e-6);
    // One ticket: the exam's reliability is its KR-20; the error of
    // measurement is sd * sqrt(1 - 0.6): sqrt(1500 * 0.4) points, sqrt(0.6 * 0.4) questions.
    ASSERT_TRUE(a.reliability && a.sem_percent && a.sem_questions);
    EXPECT_NEAR(*a.reliability, 0.6, eps);
    EXPECT_NEAR(*a.sem_percent, std::sqrt(600.0), eps);
    EXPECT_NEAR(*a.sem_questions, std::sqrt(0.24), eps);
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
    const QJsonArray files = exam[QStringLiteral("files")].toArray();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0][QStringLiteral("path")].toString(), dir.path(QStringLiteral("results.sqlite3")));
    EXPECT_EQ(files[0][QStringLiteral("discipline")].toString(), QStringLiteral("1"));
    EXPECT_EQ(files[0][QStringLiteral("started")].toString(), QStringLiteral("2026-12-16T09:00:00.000Z"));
    EXPECT_EQ(files[0][QStringLiteral("attempts")].toInteger(), 8);
    EXPECT_EQ(exam[QStringLiteral("histogram_from")].toArray().size(), 10);
    const QJsonArray tickets = root[QStringLiteral("tickets")].toArray();
    ASSERT_EQ(tickets.size(), 1);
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
    EXPECT_EQ(q3[QStringLiteral("upper_lower")].toDouble(), -1.0);
    EXPECT_EQ(q3[QStringLiteral("n_top")].toInteger(), 2);
    EXPECT_EQ(q3[QStringLiteral("n_bottom")].toInteger(), 1);
    EXPECT_EQ(q3[QStringLiteral("files")].toArray(), QJsonArray{0});
    EXPECT_EQ(q3[QStringLiteral("flags")].toArray(), QJsonArray{QStringLiteral("too_few")});
    const QJsonArray d = q3[QStringLiteral("distractors")].toArray();
    ASSERT_EQ(d.size(), 4);
    EXPECT_EQ(d[0][QStringLiteral("variant")].toString(), QStringLiteral("1"));
    EXPECT_EQ(d[0][QStringLiteral("share_top")].toDouble(), 0.5);
    EXPECT_EQ(d[0][QStringLiteral("count_top")].toInteger(), 1);
    EXPECT_EQ(d[0][QStringLiteral("share_bottom")].toDouble(), 0.0);
    EXPECT_EQ(d[0][QStringLiteral("mean_percent")].toDouble(), 75.0);
    EXPECT_EQ(d[0][QStringLiteral("point_biserial")].toDouble(), *a.questions[2].distractors[0].point_biserial);
    EXPECT_TRUE(d[3][QStringLiteral("variant")].isNull());
    EXPECT_TRUE(d[3][QStringLiteral("mean_percent")].isNull());
    EXPECT_EQ(d[3][QStringLiteral("share")].toDouble(), 0.0);
}

TEST(ItemAnalysis, WrongKeysOfASimulatedFamily)
{
    // Forty exams of 500 students, forty questions in tickets of ten, one
    // question keyed wrongly in each (scripts/bench runs the family at full size).
    SimulatedExam base;
    const WrongKeyRates rates = wrong_key_family(base, 40, 20261216);
    EXPECT_EQ(rates.exams, 40);
    EXPECT_EQ(rates.right_questions, 40 * 39);
    EXPECT_LE(rates.false_rate(), 0.005) << rates.false_flags << " false flags";
    EXPECT_GE(rates.found_rate(), 0.9) << rates.found << " found";
}

TEST(ItemAnalysis, PooledFilesAreTheSameAttemptsInOneFile)
{
    // A class of 120 in one file, and the same attempts as four groups of 30.
    SimulatedExam o;
    o.attempts = 120;
    o.questions = 60;
    o.ticket_size = 6;
    o.seed = 34;
    o.wrong_keys = {7};
    const Results whole = simulate_exam(o);
    BankDir dir;
    const QString one = dir.path(QStringLiteral("all.sqlite3"));
    write_results(one, whole);
    QStringList parts;
    for (int g = 0; g < 4; ++g) {
        Results part = whole;
        part.attempts = whole.attempts.mid(30 * g, 30);
        parts << dir.path(QStringLiteral("group%1.sqlite3").arg(g + 1));
        write_results(parts.back(), part);
    }
    const Analysis a = analyse_file(one), b = analyse_files(parts);
    EXPECT_EQ(b.files.size(), 4);
    EXPECT_EQ(b.exam.attempts, 120);
    EXPECT_EQ(b.exam.mean, a.exam.mean);
    EXPECT_EQ(b.exam.histogram, a.exam.histogram);
    ASSERT_EQ(b.tickets.size(), a.tickets.size());
    for (qsizetype i = 0; i < a.tickets.size(); ++i) {
        EXPECT_EQ(b.tickets[i].summary.attempts, a.tickets[i].summary.attempts);
        EXPECT_NEAR(b.tickets[i].summary.mean, a.tickets[i].summary.mean, eps);
        EXPECT_EQ(b.tickets[i].kr20.has_value(), a.tickets[i].kr20.has_value());
    }
    EXPECT_EQ(b.tickets_differ.f.has_value(), a.tickets_differ.f.has_value());
    if (a.tickets_differ.f) {
        EXPECT_NEAR(*b.tickets_differ.f, *a.tickets_differ.f, 1e-9);
    }
    ASSERT_EQ(b.questions.size(), 60);
    for (qsizetype i = 0; i < 60; ++i) {
        const QuestionStats &x = a.questions[i], &y = b.questions[i];
        const std::string what = "question " + std::to_string(x.uid);
        EXPECT_EQ(y.uid, x.uid) << what;
        EXPECT_EQ(y.files, (QList<int>{0, 1, 2, 3})) << what;
        EXPECT_EQ(y.seen, x.seen) << what;
        expect_near(y.facility, x.facility, what);
        expect_near(y.discrimination, x.discrimination, what);
        EXPECT_EQ(y.n_top, x.n_top) << what;
        EXPECT_EQ(y.n_bottom, x.n_bottom) << what;
        EXPECT_EQ(y.flags, x.flags) << what;
        ASSERT_EQ(y.distractors.size(), x.distractors.size()) << what;
        for (qsizetype k = 0; k < x.distractors.size(); ++k) {
            EXPECT_EQ(y.distractors[k].count_top, x.distractors[k].count_top) << what;
            expect_near(y.distractors[k].point_biserial, x.distractors[k].point_biserial, what);
        }
    }

    // The key of question 7 mended before the fourth group: two versions,
    // each from its own files.
    Results mended = whole;
    mended.attempts = whole.attempts.mid(90, 30);
    const int wrong = mended.questions[6].bingo.toInt();
    mended.questions[6].bingo = QString::number(wrong == 1 ? 4 : wrong - 1);
    write_results(parts.back(), mended);
    const Analysis c = analyse_files(parts);
    ASSERT_EQ(c.questions.size(), 61);
    EXPECT_EQ(c.questions[6].uid, 7);
    EXPECT_EQ(c.questions[7].uid, 7);
    EXPECT_EQ(c.questions[6].files, (QList<int>{0, 1, 2}));
    EXPECT_EQ(c.questions[7].files, QList<int>{3});
    EXPECT_TRUE(c.questions[6].versioned && c.questions[7].versioned);
    EXPECT_EQ(c.questions[6].seen + c.questions[7].seen, a.questions[6].seen);
    EXPECT_FALSE(c.questions[8].versioned);
    EXPECT_TRUE(
        report_html(c).contains(QStringLiteral("<span class='version'>(версія з файлу group4.sqlite3)</span>")));

    // A file named twice would count its attempts twice.
    try {
        analyse_files({parts[0], parts[1], parts[0]});
        ADD_FAILURE() << "a file named twice was taken";
    } catch (const ResultsError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Файл результатів «%1» уже є в аналізі.").arg(parts[0]));
    }
}

namespace {

// One question of two variants seen by three attempts, with the text given.
Results worded(const std::optional<QString>& text, const QString& started)
{
    Results r;
    r.discipline = QStringLiteral("1");
    r.started = started;
    r.questions = {question(1, "1,2,", "1")};
    r.questions[0].text = text;
    r.attempts = {attempt(1, 1, {1}, "1", true), attempt(2, 1, {1}, "2", false), attempt(3, 1, {1}, "1", true)};
    return r;
}

}  // namespace

TEST(ItemAnalysis, TheQuestionsTextIsShownAsTextUnderItsHeading)
{
    BankDir dir;
    const QString text = QStringLiteral("Яка <b>сила</b> & \"тиск\"?\nДругий рядок");
    const QString file = dir.path(QStringLiteral("worded.sqlite3"));
    write_results(file, worded(text, QStringLiteral("2026-12-16T09:00:00.000Z")));
    const Analysis a = analyse_file(file);
    ASSERT_EQ(a.questions.size(), 1);
    EXPECT_EQ(a.questions[0].text, text);
    EXPECT_TRUE(report_html(a).contains(QStringLiteral(
        "<section class='question' id='q1'>\n<h3>№ 1 — питання № 1</h3>\n"
        "<p class='question-text'>Яка &lt;b&gt;сила&lt;/b&gt; &amp; &quot;тиск&quot;?\nДругий рядок</p>\n"
        "<p>Бачили: 3 ·")));
    const QByteArray json = report_json(a);
    EXPECT_TRUE(json.contains("\"text\": \"Яка <b>сила</b> & \\\"тиск\\\"?\\nДругий рядок\"")) << json.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(json)[QStringLiteral("questions")][0][QStringLiteral("text")].toString(), text);

    // A file from before the runner kept texts: the description alone, as before.
    exec_sql(file, QStringLiteral("alter table questions drop column text"));
    const Analysis old = analyse_file(file);
    EXPECT_EQ(old.questions[0].text, std::nullopt);
    EXPECT_FALSE(report_html(old).contains(QStringLiteral("question-text'>")));
    EXPECT_TRUE(report_html(old).contains(
        QStringLiteral("<section class='question' id='q1'>\n<h3>№ 1 — питання № 1</h3>\n<p>Бачили: 3 ·")));
    EXPECT_TRUE(
        QJsonDocument::fromJson(report_json(old))[QStringLiteral("questions")][0][QStringLiteral("text")].isNull());
    // An empty text (a question that is only a picture) shows no empty line.
    write_results(file, worded(QString(), QStringLiteral("2026-12-16T09:00:00.000Z")));
    EXPECT_FALSE(report_html(analyse_file(file)).contains(QStringLiteral("question-text'>")));
}

TEST(ItemAnalysis, PooledFilesShowTheNewestFilesText)
{
    // The text is shown, not compared: a wording mended between the groups
    // keeps the question pooled, and the newest file's wording is shown.
    BankDir dir;
    const QString monday = dir.path(QStringLiteral("monday.sqlite3")),
                  tuesday = dir.path(QStringLiteral("tuesday.sqlite3")),
                  older = dir.path(QStringLiteral("older.sqlite3"));
    write_results(monday, worded(QStringLiteral("Сила тиску?"), QStringLiteral("2026-12-14T09:00:00.000Z")));
    write_results(tuesday, worded(QStringLiteral("Сила тиску — це?"), QStringLiteral("2026-12-15T09:00:00.000Z")));
    write_results(older, worded(std::nullopt, QStringLiteral("2026-12-16T09:00:00.000Z")));
    const struct {
        QStringList files;
        std::optional<QString> text;
    } cases[] = {
        {{monday, tuesday}, QStringLiteral("Сила тиску — це?")},
        {{tuesday, monday}, QStringLiteral("Сила тиску — це?")},
        // The newest file carries no text: the newest that does.
        {{monday, older}, QStringLiteral("Сила тиску?")},
        {{older}, std::nullopt},
    };
    for (const auto& c : cases) {
        const Analysis a = analyse_files(c.files);
        ASSERT_EQ(a.questions.size(), 1) << c.files.join(u' ').toStdString();
        EXPECT_EQ(a.questions[0].files.size(), c.files.size()) << c.files.join(u' ').toStdString();
        EXPECT_EQ(a.questions[0].seen, 3 * c.files.size()) << c.files.join(u' ').toStdString();
        EXPECT_EQ(a.questions[0].text, c.text) << c.files.join(u' ').toStdString();
    }
}

TEST(ItemAnalysis, TheReadmesFlagsFollowTheTable)
{
    QFile f(QStringLiteral(ZORVIK_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString readme = QString::fromUtf8(f.readAll());
    const qsizetype from = readme.indexOf(QStringLiteral("\n### The flags\n"));
    ASSERT_GE(from, 0);
    const QString section = readme.mid(from, readme.indexOf(QStringLiteral("\n### "), from + 1) - from);
    QStringList rows;
    for (const QString& line : section.split(u'\n'))
        if (line.startsWith(QStringLiteral("| `")))
            rows << line;
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(std::size(flag_rules)));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const FlagRule& rule = flag_rules[i];
        const QString& row = rows[i];
        const std::string what = rule.code;
        EXPECT_TRUE(row.startsWith(QStringLiteral("| `%1` | ").arg(QString::fromLatin1(rule.code)))) << what;
        EXPECT_TRUE(row.contains(QString::number(rule.bound))) << what;
        for (const char* sentence : {rule.sentence, rule.plural}) {
            if (!sentence)
                continue;
            const QString shown = QString::fromUtf8(sentence).replace(QRegularExpression(QStringLiteral("%\\d")),
                                                                      QStringLiteral("…"));
            EXPECT_TRUE(row.contains(u'"' + shown + u'"')) << what;
        }
    }
    // The page's definitions say the same bounds.
    const QString page = report_html(analyse(hand_computed()));
    for (const char* said :
         {"Понад 0,9 — надто легке, менше 0,2 — надто важке.",
          "Менше 0,1 — питання не розрізняє сильніших і слабших, менше 0 — слабші відповідають краще.",
          "обрали щонайменше 4 спроби верхніх груп, у верхніх групах його обирають щонайменше на 15 "
          "відсоткових пунктів частіше"})
        EXPECT_TRUE(page.contains(QString::fromUtf8(said))) << said;
}
