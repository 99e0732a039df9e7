// The trial test's rules without windows: timer texts, readiness, grading
// and the result page.
#include "trial/logic/trial_logic.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

using trial::EvalRule;
using trial::Grade;

SqlValue I(qint64 v)
{
    return SqlValue::integer(v);
}
SqlValue T(const QString& v)
{
    return SqlValue::text(v);
}
const SqlValue N;

// A zero day count drops the day field, and a zero hour count under a day drops the hour field,
// leaving blanks so the text keeps its width. A day with zero hours and minutes still shows its
// day field.
TEST(TrialTimer, TextsForEachKindOfDuration)
{
    const struct {
        qint64 seconds;
        QString text;
    } cases[] = {
        {1200, QStringLiteral("таймер       20:00")},
        {3600, QStringLiteral("таймер    01:00:00")},
        {86400, QStringLiteral("таймер 1:   00:00")},
        {90061, QStringLiteral("таймер 1:01:01:01")},
        {61, QStringLiteral("таймер       01:01")},
        {59, QStringLiteral("таймер       00:59")},
        {1, QStringLiteral("таймер       00:01")},
        {12 * 86400 + 10 * 3600 + 5, QStringLiteral("таймер 12:10:00:05")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trial::timer_text(c.seconds), c.text) << c.seconds;
    // Worked split: 90061 = 86400 + 3600 + 60 + 1, so every part is 1 and the order of the fields
    // in TimeParts cannot hide a mix-up here.
    EXPECT_EQ(trial::sec_to_time(90061), (trial::TimeParts{1, 1, 1, 1}));
}

// Each failing check adds its own line, and the duration line always comes before the rules line.
// Anything under 60 seconds is too short, including -5 and 59.5. Exactly 60 passes with empty
// text.
TEST(TrialReadiness, DurationAndRules)
{
    const struct {
        std::optional<double> duration;
        bool rules;
        bool ok;
        QString text;
    } cases[] = {
        {59, false, false, QStringLiteral("Занадто мала тривалість тесту...\nНе задані правила оцінки...\n")},
        {60, true, true, QString()},
        {std::nullopt, true, false, QStringLiteral("Тривалість тесту не задана...\n")},
        {std::nullopt, false, false, QStringLiteral("Тривалість тесту не задана...\nНе задані правила оцінки...\n")},
        {-5, true, false, QStringLiteral("Занадто мала тривалість тесту...\n")},
        {59.5, true, false, QStringLiteral("Занадто мала тривалість тесту...\n")},
        {90.5, true, true, QString()},
    };
    for (const auto& c : cases) {
        const auto [ok, text] = trial::readiness(c.duration, c.rules);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(text, c.text);
    }
}

// Only integer and real storage count as a duration. A text is absent even when it reads as a
// number, as "90" does.
TEST(TrialReadiness, ANumberIsADurationWhetherIntegerOrReal)
{
    EXPECT_EQ(trial::duration_seconds(I(600)), 600.0);
    EXPECT_EQ(trial::duration_seconds(SqlValue::real(90.5)), 90.5);
    EXPECT_EQ(trial::duration_seconds(N), std::nullopt);
    EXPECT_EQ(trial::duration_seconds(T(QStringLiteral("abc"))), std::nullopt);
    EXPECT_EQ(trial::duration_seconds(T(QStringLiteral("90"))), std::nullopt);

    // Under 60 or absent falls back to 1200 seconds. A fraction goes up to the next whole second
    // (90.5 gives 91, 60.5 gives 61). A huge value is capped at 10^15 seconds.
    const struct {
        std::optional<double> stored;
        qint64 seconds;
    } runs[] = {{61, 61},       {60, 60},   {59, 1200}, {59.5, 1200}, {std::nullopt, 1200},
                {90061, 90061}, {90.5, 91}, {60.5, 61}, {60.0, 60},   {1e300, 1000000000000000}};
    for (const auto& r : runs)
        EXPECT_EQ(trial::seconds_for_solving(r.stored), r.seconds);
}

// 1 of 8 is 12.5 and gives 12, while 3 of 8 is 37.5 and gives 38, so halves go to the even
// neighbour. 23 of 40 expects 57 rather than 58, which pins down that the quotient is formed
// before scaling to a percent.
TEST(TrialGrading, PercentDividedFirstThenRoundedHalfToEven)
{
    const struct {
        qint64 right, total, percent;
    } cases[] = {
        {1, 8, 12}, {3, 8, 38}, {7, 8, 88}, {23, 40, 57}, {5, 8, 62}, {0, 3, 0}, {3, 3, 100}, {1, 3, 33}, {2, 3, 67},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trial::percent(c.right, c.total), c.percent) << c.right << " of " << c.total;
}

// Replies and correct answers for `right` of `total` right answers.
std::pair<QList<qint64>, QList<SqlValue>> answers(int right, int total)
{
    QList<qint64> replies;
    QList<SqlValue> bingos;
    // Every reply is position 1, and only the first `right` correct answers are 1. For example,
    // answers(3, 5) gives replies {1,1,1,1,1} and bingos {1,1,1,2,2}, so exactly 3 match.
    for (int i = 0; i < total; ++i) {
        replies << 1;
        bingos << I(i < right ? 1 : 2);
    }
    return {replies, bingos};
}

TEST(TrialGrading, RulesLastMatchWins)
{
    // EvalRule fields run as grade text, low bound, high bound and passed flag. Passed 0 or 1
    // becomes the status, and any other value leaves the status empty.
    const EvalRule fail{T(QStringLiteral("незадовільно")), I(0), I(59), I(0)};
    const EvalRule pass{T(QStringLiteral("задовільно")), I(60), I(100), I(1)};
    const EvalRule overlap{T(QStringLiteral("добре")), I(50), I(70), I(1)};
    const EvalRule null_bound{T(QStringLiteral("NULL межа")), N, I(100), I(1)};
    const EvalRule text_bound{T(QStringLiteral("текст межа")), I(0), T(QStringLiteral("сто")), I(0)};
    const EvalRule real_bound{T(QStringLiteral("дійсна межа")), I(0), SqlValue::real(99.5), I(0)};
    const EvalRule real_low{T(QStringLiteral("від 59.5")), SqlValue::real(59.5), I(100), I(1)};
    const EvalRule two{T(QStringLiteral("дивне")), I(0), I(100), I(2)};
    const EvalRule null_name{N, I(0), I(100), I(1)};
    // When no rule matches, the grade carries this fixed text and no status.
    const QString none = QStringLiteral("немає критеріїв оцінки. не оцінюється");

    // Worked case "59.5..100": 60 % is at least 59.5 and matches, while 59 % falls below it and
    // matches nothing. A real high bound of 99.5 also admits 60 %.
    const struct {
        const char* name;
        int right, total;
        QList<EvalRule> rules;
        Grade grade;
    } cases[] = {
        {"60 % passes", 3, 5, {fail, pass}, {3, 5, 60, QStringLiteral("задовільно"), 1}},
        {"59 % fails", 59, 100, {fail, pass}, {59, 100, 59, QStringLiteral("незадовільно"), 0}},
        {"the later of two overlapping wins", 3, 5, {pass, overlap}, {3, 5, 60, QStringLiteral("добре"), 1}},
        {"order decides", 3, 5, {overlap, pass}, {3, 5, 60, QStringLiteral("задовільно"), 1}},
        {"no matching rule", 3, 5, {fail}, {3, 5, 60, none, std::nullopt}},
        {"no rules at all", 1, 8, {}, {1, 8, 12, none, std::nullopt}},
        {"a NULL bound never matches", 3, 5, {null_bound}, {3, 5, 60, none, std::nullopt}},
        {"a text bound never matches", 3, 5, {text_bound}, {3, 5, 60, none, std::nullopt}},
        {"a real bound is a number", 3, 5, {real_bound}, {3, 5, 60, QStringLiteral("дійсна межа"), 0}},
        {"59.5..100 takes 60 %", 3, 5, {fail, real_low}, {3, 5, 60, QStringLiteral("від 59.5"), 1}},
        {"59.5..100 leaves 59 %", 59, 100, {real_low}, {59, 100, 59, none, std::nullopt}},
        {"passed 2: grade, no status", 3, 5, {two}, {3, 5, 60, QStringLiteral("дивне"), std::nullopt}},
        {"a NULL name is an empty grade", 3, 5, {null_name}, {3, 5, 60, QString(), 1}},
        {"23 of 40", 23, 40, {fail, pass}, {23, 40, 57, QStringLiteral("незадовільно"), 0}},
    };
    for (const auto& c : cases) {
        // Each case turns its right/total counts into replies and correct answers, so only the
        // rule list varies between cases.
        const auto [replies, bingos] = answers(c.right, c.total);
        EXPECT_EQ(trial::grade(replies, bingos, c.rules), c.grade) << c.name;
    }
}

// Grading compares the reply with the stored value as is. An integer reply equals only an integer
// of the same value, so stored text "1", real 2.5 and NULL never count, while stored 0 and -1
// match replies 0 and -1.
TEST(TrialGrading, PlainEqualityOfStoredValues)
{
    const struct {
        const char* name;
        qint64 reply;
        SqlValue bingo;
        bool right;
    } cases[] = {
        {"same position", 1, I(1), true},
        {"another position", 2, I(1), false},
        {"placeholder picked again against a stored 0", 0, I(0), true},
        {"unanswered against a stored -1", -1, I(-1), true},
        {"never shown: 0 against unanswered", -1, I(0), false},
        {"an answer stored as text", 1, T(QStringLiteral("1")), false},
        {"an answer stored as a real", 2, SqlValue::real(2.5), false},
        {"an absent answer", 0, N, false},
        {"an absent answer, unanswered", -1, N, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trial::is_right(c.reply, c.bingo), c.right) << c.name;
}

TEST(TrialResultPage, GoldenForASmallGradedTicket)
{
    // Four positions: right, wrong, placeholder again against a stored 0
    // (right, "не передивлявся"), never shown; rules pass from 50.
    const QList<qint64> replies{2, 1, 0, -1};
    // Positions 1 and 3 match (2=2 and 0=0), giving 2 of 4, which is 50 % and falls in the 50..100
    // rule with status 1.
    const QList<SqlValue> bingos{I(2), I(3), I(0), I(0)};
    const QList<EvalRule> rules{{T(QStringLiteral("не зараховано")), I(0), I(49), I(0)},
                                {T(QStringLiteral("зараховано")), I(50), I(100), I(1)}};
    const Grade g = trial::grade(replies, bingos, rules);
    EXPECT_EQ(g, (Grade{2, 4, 50, QStringLiteral("зараховано"), 1}));
    const QString expected = QStringLiteral(
        "<html><body><h4> Ви відповідали на білет № 7 з дисципліни Фізика</h4>"
        "<p> вірни відповідей - 2 з 4</p>"
        "<p>Статус : Тест зданий...</p>"
        "<p>Оцінка : зараховано</p>"
        "<p> Детально: </p>"
        "<table><head><style>TABLE {background: white;  color: black;} TH { background: navy; padding: 10px; "
        "color: white; border: 1px solid #ccc;} TD {padding: 10px; border: 1px solid #009;} </style></head>"
        "<tr><th>№ питання</th><th>Ваша відповідь</th><th>Вірна відповідь</th></tr>"
        "<tr><td>1</td><td>2</td><td>2</td></tr>"
        "<tr><td>2</td><td>1</td><td>3</td></tr>"
        "<tr><td>3</td><td>0</td><td>не передивлявся</td></tr>"
        "<tr><td>4</td><td>без відповіді</td><td>не передивлявся</td></tr>"
        "</table border=1 padding=10>"
        "</body></html>");
    // The cells show a stored 0 correct answer as "не передивлявся" and a -1 reply as "без
    // відповіді". Status 1 gives the "Тест зданий" line.
    EXPECT_EQ(trial::result_page(QStringLiteral("7"), QStringLiteral("Фізика"), g, replies, bingos), expected);
}

TEST(TrialResultPage, StatusAndCellsOfOddValues)
{
    const QList<qint64> replies{-1, 1, 1};
    const QList<SqlValue> bingos{N, T(QStringLiteral("a")), SqlValue::real(2.5)};
    // Status 0 yields the "не зданий" line.
    Grade g{0, 3, 0, QStringLiteral("x"), 0};
    const QString page = trial::result_page(QStringLiteral("1"), QString(), g, replies, bingos);
    EXPECT_TRUE(page.contains(QStringLiteral("<p>Статус : Тест не зданий...</p><p>Оцінка : x</p>")));
    // An absent correct answer is an empty cell; a text and a real show as stored.
    EXPECT_TRUE(page.contains(QStringLiteral("<tr><td>1</td><td>без відповіді</td><td></td></tr>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<tr><td>2</td><td>1</td><td>a</td></tr>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<tr><td>3</td><td>1</td><td>2.5</td></tr>")));
    // With no status, the whole status paragraph is left out of the page.
    g.status = std::nullopt;
    EXPECT_FALSE(
        trial::result_page(QStringLiteral("1"), QString(), g, replies, bingos).contains(QStringLiteral("Статус")));
}

TEST(TrialLabels, VariantLabelShowsTheStoredText)
{
    // The stored value is printed as its text form, and NULL leaves nothing after "№ ".
    EXPECT_EQ(trial::variant_label(I(3)), QStringLiteral("варіант № 3"));
    EXPECT_EQ(trial::variant_label(SqlValue::real(2.5)), QStringLiteral("варіант № 2.5"));
    EXPECT_EQ(trial::variant_label(T(QStringLiteral("b"))), QStringLiteral("варіант № b"));
    EXPECT_EQ(trial::variant_label(N), QStringLiteral("варіант № "));
}

}  // namespace
}  // namespace zorvik::test
