#include "exam/exam_window.h"
#include "exam/logic/exam_core.h"
#include "support/fixtures.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>

using namespace zorvik;
using namespace zorvik::exam;
using namespace zorvik::test;

// The teacher's window over the real server core, listening on loopback:
// the window is driven through its handlers, students through the core's
// request side, and every box it shows is scripted.

namespace {

const QString title = QStringLiteral("Roro Zorvik — іспит");

// A working database of 8 questions in tickets of 4, an hour a ticket.
QString work_db(const BankDir& dir)
{
    const QString bank = dir.path(QStringLiteral("bank.sqlite3"));
    const QString work = dir.path(QStringLiteral("work.sqlite3"));
    if (run_cli({QStringLiteral("demo"), bank, QStringLiteral("--questions"), QStringLiteral("8"),
                 QStringLiteral("--picture-every"), QStringLiteral("0")}).status != 0
        || run_cli({QStringLiteral("export-work"), bank, work}).status != 0)
        return {};
    exec_sql(work, QStringLiteral("update duration set duration_in_seconds = 3600"));
    return work;
}

QStringList row(QTableWidget* t, int r)
{
    QStringList out;
    for (int c = 0; c < t->columnCount(); ++c)
        out << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return out;
}

struct Student {
    QByteArray token;
};

Student join(ExamCore& core, const QString& name, const QString& group)
{
    const ExamCore::Reply r = core.join(QStringLiteral("127.0.0.1"), name, group, core.code(), {});
    EXPECT_EQ(r.status, 200) << r.json.toStdString();
    return {r.set_token};
}

class ExamWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        work = work_db(dir);
        ASSERT_FALSE(work.isEmpty());
        w = new ExamWindow(QStringLiteral("127.0.0.1:0"));
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
    }
    void TearDown() override
    {
        if (w) {
            // Closing with attempts running asks; the test's own end says yes.
            if (w->core() && w->core()->snapshot().running() > 0)
                prompts.answer_yes(true);
            w->close();
        }
        settle();
    }
    BankDir dir;
    QString work;
    ScriptedPrompts prompts;
    QPointer<ExamWindow> w;
};

}  // namespace

TEST_F(ExamWindowTest, ChoosingTheWorkingDatabaseOpensTheExamOnItsAddressAndCode)
{
    EXPECT_EQ(w->windowTitle(), title);
    EXPECT_FALSE(w->start_button()->isEnabled());
    prompts.answer_file(work);
    w->btnWork_Click();
    EXPECT_EQ(prompts.take(), (QList<Box>{{QStringLiteral("open_file"), QString(),
                                           QStringLiteral("Робоча база Zorvik|*.sqlite3\nУсі файли|*")}}));
    EXPECT_EQ(w->results_edit()->text(), dir.path(QStringLiteral("work.results.sqlite3")));

    w->btnOpen_Click();
    ASSERT_NE(w->core(), nullptr);
    EXPECT_EQ(w->code_label()->text(), w->core()->code());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{6}$")).match(w->code_label()->text()).hasMatch());
    EXPECT_EQ(w->address_label()->text(), QStringLiteral("http://127.0.0.1:%1/").arg(w->port()));
    EXPECT_FALSE(w->qr_label()->pixmap().isNull());
    EXPECT_EQ(w->problems_list()->count(), 1);
    EXPECT_EQ(w->problems_list()->item(0)->text(), QStringLiteral("немає"));
    EXPECT_TRUE(QFileInfo::exists(dir.path(QStringLiteral("work.results.sqlite3"))));

    // Students may not draw until the teacher starts the exam.
    EXPECT_FALSE(w->core()->snapshot().open_for_drawing);
    w->btnStart_Click();
    EXPECT_TRUE(w->core()->snapshot().open_for_drawing);
    EXPECT_FALSE(w->start_button()->isEnabled());
    EXPECT_TRUE(prompts.take().isEmpty());
}

TEST_F(ExamWindowTest, AFileThatIsNotAWorkingDatabaseIsRefusedWithTheRunnersText)
{
    const QString bank = dir.path(QStringLiteral("bank.sqlite3"));  // the question bank, not its export
    QString expected;
    try {
        ExamCore::open({bank, dir.path(QStringLiteral("x.sqlite3")), std::nullopt, std::nullopt, {}});
    } catch (const ExamError& e) {
        expected = e.text();
    }
    ASSERT_FALSE(expected.isEmpty());
    w->open_exam(bank);
    EXPECT_EQ(prompts.take(), (QList<Box>{{QStringLiteral("warning"), title, expected}}));
    EXPECT_EQ(w->core(), nullptr);
    EXPECT_TRUE(w->code_label()->text().isEmpty());
    // The choice stays, so the teacher sees what was refused and can pick again.
    EXPECT_EQ(w->work_edit()->text(), bank);
    EXPECT_TRUE(w->open_button()->isEnabled());
}

TEST_F(ExamWindowTest, TheTableShowsEachStudentAsPlainTextAndFollowsTheAttempt)
{
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    w->btnStart_Click();
    ExamCore& core = *w->core();
    const QString hostile = QStringLiteral("<b>Бонд</b><script>alert(1)</script>");
    const Student s = join(core, hostile, QStringLiteral("=1+1"));
    w->refresh();
    ASSERT_EQ(w->table()->rowCount(), 1);
    EXPECT_EQ(row(w->table(), 0), (QStringList{hostile, QStringLiteral("=1+1"), {}, {}, {}, QStringLiteral("ще не витягнув білет"), {}, {}}));

    const ExamCore::Reply drawn = core.draw(s.token, 0);
    ASSERT_EQ(drawn.status, 200) << drawn.json.toStdString();
    const ExamCore::Reply q = core.question(s.token, 1);
    ASSERT_EQ(q.status, 200);
    const QString variant = QJsonDocument::fromJson(q.json).object().value(QStringLiteral("variants")).toArray().first().toVariant().toString();
    ASSERT_EQ(core.answer(s.token, 1, variant).status, 200);
    w->refresh();
    const QStringList r = row(w->table(), 0);
    const auto snap = core.snapshot().students.first();
    EXPECT_EQ(r[2], QString::number(*snap.ticket));
    EXPECT_EQ(r[3], QStringLiteral("1 з 4"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^(60:00|59:[0-5][0-9])$")).match(r[4]).hasMatch()) << r[4].toStdString();
    EXPECT_EQ(r[5], QStringLiteral("відповідає"));
    EXPECT_EQ(r[6], QString());
}

TEST_F(ExamWindowTest, FinishingTheExamAsksOnceAndGradesEveryRunningAttempt)
{
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    w->btnStart_Click();
    ExamCore& core = *w->core();
    const Student a = join(core, QStringLiteral("Андрій"), QStringLiteral("КН-21"));
    ASSERT_EQ(core.draw(a.token, 0).status, 200);
    const QString question = QStringLiteral("Завершити іспит? Незавершених спроб: 1. Кожну буде оцінено з тими відповідями, що "
                                            "вже є, і білети більше не видаватимуться.");

    prompts.answer_yes(false);
    w->btnFinish_Click();
    EXPECT_EQ(prompts.take(), (QList<Box>{{QStringLiteral("yes_no"), title, question}}));
    EXPECT_EQ(prompts.presets, (QList<Prompts::Preset>{Prompts::Preset::No}));
    EXPECT_EQ(core.snapshot().running(), 1);

    prompts.answer_yes(true);
    w->btnFinish_Click();
    EXPECT_EQ(prompts.take(), (QList<Box>{{QStringLiteral("yes_no"), title, question}}));
    EXPECT_EQ(core.snapshot().running(), 0);
    w->refresh();
    const QStringList r = row(w->table(), 0);
    EXPECT_EQ(r[5], QStringLiteral("завершив"));
    EXPECT_EQ(r[6], QStringLiteral("0%"));
    EXPECT_EQ(r[7], core.snapshot().students.first().grade.value_or(QStringLiteral("?")));
    EXPECT_EQ(query_column(w->core()->results_path(), QStringLiteral("select right_count from attempts")),
              (QList<QVariant>{qlonglong(0)}));
}

TEST_F(ExamWindowTest, TheSwitchesReachTheCore)
{
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    w->hide_box()->setChecked(true);
    w->retake_box()->setChecked(true);
    EXPECT_TRUE(w->core()->snapshot().hide_grades);
    EXPECT_TRUE(w->core()->snapshot().allow_retake);
    w->hide_box()->setChecked(false);
    EXPECT_FALSE(w->core()->snapshot().hide_grades);
}

TEST_F(ExamWindowTest, ClosingWhileAttemptsRunAsksAndNoKeepsTheExamOpen)
{
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    w->btnStart_Click();
    const Student a = join(*w->core(), QStringLiteral("Олена"), QStringLiteral("КН-22"));
    ASSERT_EQ(w->core()->draw(a.token, 0).status, 200);
    const QString question = QStringLiteral(
        "Іспит ще триває: незавершених спроб — 1.\nЯкщо закрити вікно, студенти не зможуть відповідати, доки іспит не "
        "відкрито знову з тим самим файлом результатів; їхні відповіді збережено, а час іде далі.\nЗакрити вікно?");
    prompts.answer_yes(false);
    w->close();
    EXPECT_EQ(prompts.take(), (QList<Box>{{QStringLiteral("yes_no"), title, question}}));
    EXPECT_FALSE(closed(w));
    // Escape and Enter in the window press nothing.
    QTest::keyClick(w, Qt::Key_Escape);
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_FALSE(closed(w));
    EXPECT_EQ(w->core()->snapshot().running(), 1);

    prompts.answer_yes(true);
    w->close();
    EXPECT_EQ(prompts.take(), (QList<Box>{{QStringLiteral("yes_no"), title, question}}));
    EXPECT_TRUE(closed(w));
}

TEST_F(ExamWindowTest, ASecondBrowserResumesOnlyOnceTheTeacherApprovesTheSelectedStudent)
{
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    w->btnStart_Click();
    ExamCore& core = *w->core();
    const Student first = join(core, QStringLiteral("Ірина"), QStringLiteral("КН-23"));
    ASSERT_EQ(core.draw(first.token, 0).status, 200);
    join(core, QStringLiteral("Петро"), QStringLiteral("КН-23"));
    // The same student from another device: a token of its own, waiting.
    const ExamCore::Reply other = core.join(QStringLiteral("127.0.0.2"), QStringLiteral("Ірина"), QStringLiteral("КН-23"), core.code(), {});
    ASSERT_EQ(other.status, 200);
    ASSERT_FALSE(other.set_token.isEmpty());
    EXPECT_EQ(core.tickets(other.set_token).status, 401);
    w->refresh();
    EXPECT_EQ(row(w->table(), 0)[5], QStringLiteral("чекає дозволу продовжити"));
    EXPECT_FALSE(w->approve_button()->isEnabled());

    w->table()->selectRow(1);  // another student: nothing to approve
    EXPECT_FALSE(w->approve_button()->isEnabled());
    w->table()->selectRow(0);
    EXPECT_TRUE(w->approve_button()->isEnabled());
    w->btnApprove_Click();
    const ExamCore::Reply q = core.question(other.set_token, 1);
    EXPECT_EQ(q.status, 200) << q.json.toStdString();
    EXPECT_EQ(row(w->table(), 0)[5], QStringLiteral("відповідає"));
    EXPECT_TRUE(prompts.take().isEmpty());
}

TEST_F(ExamWindowTest, TheWorkingDatabasesProblemsAreListedAsTheRunnerFindsThem)
{
    // The first ticket names a question the working database lacks; the second is whole.
    exec_sql(work, QStringLiteral("delete from questions where uid = 1"));
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    const QStringList expected = w->core()->problems();
    ASSERT_FALSE(expected.isEmpty());
    QStringList shown;
    for (int i = 0; i < w->problems_list()->count(); ++i)
        shown << w->problems_list()->item(i)->text();
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(w->core()->snapshot().tickets, 1);
}
