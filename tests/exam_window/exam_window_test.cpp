/*
 * Tests for the teacher's exam window, run against the real server core listening on a
 * system-chosen loopback port. Each test gets a fresh working database from work_db, made with the
 * command-line tool, and a shown ExamWindow. The test drives the window through its click handlers
 * and plays each student by calling the core's request methods directly; reply() turns each
 * Outcome into the status and body a browser would get. Dialog boxes are scripted through
 * ScriptedPrompts: a test sets the answer before the handler runs, then take() returns the boxes
 * that were shown. The table is read back through row and column, in the view's current order.
 */
#include "analysis/exam_analysis.h"
#include "exam/exam_window.h"
#include "exam/logic/exam_api.h"
#include "exam/logic/exam_core.h"
#include "exam/students_model.h"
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
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>

using namespace zorvik;
using namespace zorvik::exam;
using namespace zorvik::test;

// The teacher's window over the real server core, listening on loopback:
// the window is driven through its handlers, students through the core's
// request side, and every box it shows is scripted.

namespace {

// A request's outcome as the student's browser gets it.
struct Reply {
    // HTTP status as response() maps the outcome; these tests see 200 for success, 401 for a token
    // not yet let in, and 503 for an answer that could not be stored.
    int status;
    QByteArray json;
    // Token the outcome hands out. A join's token is the student's identity for every later call,
    // and one test checks it is not empty.
    QByteArray set_token;
};

// Runs the outcome through the same response() the server uses, so status and body match what goes
// over HTTP. The token is taken from the outcome itself, not from the body.
Reply reply(const Outcome& o)
{
    const ApiResponse r = response(o);
    return {r.status, r.body, o.set_token};
}

// Expected window title. Every warning and yes/no box in these tests carries it too, and the boxes
// are compared whole.
const QString title = QStringLiteral("Roro Zorvik — іспит");

// A working database of 8 questions in tickets of 4, an hour a ticket.
QString work_db(const BankDir& dir)
{
    // Both files live in the test's own directory: the bank made by the demo command, and the
    // working database exported from it.
    const QString bank = dir.path(QStringLiteral("bank.sqlite3"));
    const QString work = dir.path(QStringLiteral("work.sqlite3"));
    // Two tool runs: demo with 8 questions and no pictures, then export-work. Either one failing
    // gives an empty string, which SetUp's ASSERT_FALSE stops on.
    if (run_cli({QStringLiteral("demo"), bank, QStringLiteral("--questions"), QStringLiteral("8"),
                 QStringLiteral("--picture-every"), QStringLiteral("0")})
                .status
            != 0
        || run_cli({QStringLiteral("export-work"), bank, work}).status != 0)
        return {};
    // One hour per ticket, so a fresh attempt shows 60:00 in the rules and the countdown. The
    // countdown test lowers this to 90 seconds before opening.
    exec_sql(work, QStringLiteral("update duration set duration_in_seconds = 3600"));
    return work;
}

// A row of the table as the teacher sees it (in the table's current order).
QStringList row(QTableView* t, int r)
{
    // Reads through the view's model, so a sort set on the view is reflected; cells with no text
    // come back as empty strings.
    QStringList out;
    for (int c = 0; c < t->model()->columnCount(); ++c)
        out << t->model()->index(r, c).data().toString();
    return out;
}

// One column, top to bottom, in the order the view currently shows.
QStringList column(QTableView* t, int c)
{
    QStringList out;
    for (int r = 0; r < t->model()->rowCount(); ++r)
        out << t->model()->index(r, c).data().toString();
    return out;
}

// A student is known only by the token its join returned; every later request passes it.
struct Student {
    QByteArray token;
};

Student join(ExamCore& core, const QString& name, const QString& group)
{
    const Reply r = reply(core.join(QStringLiteral("127.0.0.1"), name, group, core.code(), {}));
    EXPECT_EQ(r.status, 200) << r.json.toStdString();
    return {r.set_token};
}

// Shared state per test: the temporary directory, the working database, the scripted prompts and
// the window.
class ExamWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Empty means one of the tool runs failed; the assertion ends the test before any window
        // exists.
        work = work_db(dir);
        ASSERT_FALSE(work.isEmpty());
        // Port 0 lets the system pick a free port; the window reports it through port().
        w = new ExamWindow(QStringLiteral("127.0.0.1:0"));
        // An accepted close deletes the window, and the QPointer w then reads null. That is why
        // TearDown checks it before closing.
        w->setAttribute(Qt::WA_DeleteOnClose);
        // Shown, so isVisible checks on its buttons mean something; isVisible needs every ancestor
        // to be shown.
        w->show();
    }
    void TearDown() override
    {
        // Closing while attempts run brings up a yes/no box. Answering yes here lets the window
        // close at the end of every test, whatever state the test left.
        if (w) {
            // Closing with attempts running asks; the test's own end says yes.
            if (w->core() && w->core()->snapshot().running() > 0)
                prompts.answer_yes(true);
            w->close();
        }
        settle();
    }
    // Declared first, so it is destroyed last and outlives the files the other members may still
    // point at.
    BankDir dir;
    QString work;
    // Holds the preset answers for the next boxes and records each box shown, until take() empties
    // it.
    ScriptedPrompts prompts;
    // Guarded pointer: it becomes null once the window deletes itself on close.
    QPointer<ExamWindow> w;
};

// The first variant a question's reply offers.
QString first_variant(const Reply& q)
{
    // Parses the question reply and takes the first entry of its variants array as text; answer()
    // receives exactly that text.
    return QJsonDocument::fromJson(q.json)
        .object()
        .value(QStringLiteral("variants"))
        .toArray()
        .first()
        .toVariant()
        .toString();
}

// Answers the first question of the attempt with its first variant.
int answer_first(ExamCore& core, const Student& s)
{
    // Question 1 is fetched first. Its status is returned unchanged if it is not 200; otherwise
    // the answer's status is returned, so one value covers both steps.
    const Reply q = reply(core.question(s.token, 1));
    if (q.status != 200)
        return q.status;
    return reply(core.answer(s.token, 1, first_variant(q))).status;
}

}  // namespace

// Opening through the file dialog, then starting the exam.
TEST_F(ExamWindowTest, ChoosingTheWorkingDatabaseOpensTheExamOnItsAddressAndCode)
{
    EXPECT_EQ(w->windowTitle(), title);
    // Start stays disabled until an exam is open.
    EXPECT_FALSE(w->start_button()->isEnabled());
    // The scripted dialog returns the working file. The box is recorded with an empty title and
    // the filter string the window passes.
    prompts.answer_file(work);
    w->btnWork_Click();
    EXPECT_EQ(prompts.take(),
              (QList<Box>{{QStringLiteral("open_file"), QString(),
                           QStringLiteral("Робоча база Zorvik|*.sqlite3\nУсі файли|*")}}));
    // The results path is built from the working file's name in the same directory: work.sqlite3
    // gives work.results.sqlite3.
    EXPECT_EQ(w->results_edit()->text(), dir.path(QStringLiteral("work.results.sqlite3")));

    // Open creates the core, the six-digit code, the address with the real port and the QR
    // picture, and it creates the results file on disk.
    w->btnOpen_Click();
    ASSERT_NE(w->core(), nullptr);
    EXPECT_EQ(w->code_label()->text(), w->core()->code());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{6}$")).match(w->code_label()->text()).hasMatch());
    EXPECT_EQ(w->address_label()->text(), QStringLiteral("http://127.0.0.1:%1/").arg(w->port()));
    EXPECT_FALSE(w->qr_label()->pixmap().isNull());
    // Nothing wrong with the working database: no box for problems takes the room.
    EXPECT_EQ(w->problems_list()->count(), 0);
    EXPECT_TRUE(w->problems_list()->isHidden());
    EXPECT_TRUE(QFileInfo::exists(dir.path(QStringLiteral("work.results.sqlite3"))));
    // The rules the grades come from, as the bank has them.
    EXPECT_EQ(w->rules_label()->text(),
              QStringLiteral("Час на білет: 60:00\nОцінювання (відсоток правильних):\n"
                             "90–100 %: Тест здан (склав)\n0–89 %: Тест нездан (не склав)"));

    // Students may not draw until the teacher starts the exam.
    EXPECT_FALSE(w->core()->snapshot().open_for_drawing);
    // Start opens drawing, disables its own button and shows no box.
    w->btnStart_Click();
    EXPECT_TRUE(w->core()->snapshot().open_for_drawing);
    EXPECT_FALSE(w->start_button()->isEnabled());
    EXPECT_TRUE(prompts.take().isEmpty());
}

TEST_F(ExamWindowTest, AFileThatIsNotAWorkingDatabaseIsRefusedWithTheRunnersText)
{
    // The bank itself, not its export, is handed to ExamCore::open. The ExamError text it throws
    // becomes the exact text the window must show.
    const QString bank = dir.path(QStringLiteral("bank.sqlite3"));  // the question bank, not its export
    QString expected;
    try {
        // The second path is the results file; the remaining settings are left empty.
        ExamCore::open({bank, dir.path(QStringLiteral("x.sqlite3")), std::nullopt, std::nullopt, {}, {}, {}});
    } catch (const ExamError& e) {
        expected = e.text();
    }
    ASSERT_FALSE(expected.isEmpty());
    // open_exam is called directly, skipping the file dialog; it must show the same text in one
    // warning box and leave no core.
    w->open_exam(bank);
    EXPECT_EQ(prompts.take(), (QList<Box>{{QStringLiteral("warning"), title, expected}}));
    EXPECT_EQ(w->core(), nullptr);
    EXPECT_TRUE(w->code_label()->text().isEmpty());
    // The choice stays, so the teacher sees what was refused and can pick again.
    EXPECT_EQ(w->work_edit()->text(), bank);
    // Open stays enabled, so another file can be tried at once.
    EXPECT_TRUE(w->open_button()->isEnabled());
}

TEST_F(ExamWindowTest, TheTableShowsEachStudentAsPlainTextAndFollowsTheAttempt)
{
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    w->btnStart_Click();
    ExamCore& core = *w->core();
    // Markup in the name and a formula-like group: the table must hold both exactly as typed,
    // which row compares literally.
    const QString hostile = QStringLiteral("<b>Бонд</b><script>alert(1)</script>");
    const Student s = join(core, hostile, QStringLiteral("=1+1"));
    w->refresh();
    ASSERT_EQ(w->table()->model()->rowCount(), 1);
    // Eight columns: name, group, ticket, answers, time left, state, percent, grade. Before a draw
    // only name, group and state have text.
    EXPECT_EQ(
        row(w->table(), 0),
        (QStringList{hostile, QStringLiteral("=1+1"), {}, {}, {}, QStringLiteral("ще не витягнув білет"), {}, {}}));

    // Drawing and answering one question fills in the ticket, the answer count out of the ticket's
    // 4 questions, the clock and the answering state.
    const Reply drawn = reply(core.draw(s.token, 0));
    ASSERT_EQ(drawn.status, 200) << drawn.json.toStdString();
    ASSERT_EQ(answer_first(core, s), 200);
    w->refresh();
    const QStringList r = row(w->table(), 0);
    const auto snap = core.snapshot().students.first();
    EXPECT_EQ(r[2], QString::number(*snap.ticket));
    EXPECT_EQ(r[3], QStringLiteral("1 з 4"));
    // A second may pass between the draw and the refresh, so the clock may read 60:00 or anything
    // from 59:00 to 59:59.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^(60:00|59:[0-5][0-9])$")).match(r[4]).hasMatch())
        << r[4].toStdString();
    EXPECT_EQ(r[5], QStringLiteral("відповідає"));
    // The percent stays empty while the attempt runs.
    EXPECT_EQ(r[6], QString());
}

TEST_F(ExamWindowTest, FinishingTheExamAsksOnceAndGradesEveryRunningAttempt)
{
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    w->btnStart_Click();
    ExamCore& core = *w->core();
    const Student a = join(core, QStringLiteral("Андрій"), QStringLiteral("КН-21"));
    ASSERT_EQ(reply(core.draw(a.token, 0)).status, 200);
    const QString question = QStringLiteral(
        "Завершити іспит? Незавершених спроб: 1. Кожну буде оцінено з тими відповідями, що "
        "вже є, і білети більше не видаватимуться.");

    // Answering No: the box shows once, its default button is recorded as No, and the attempt
    // keeps running.
    prompts.answer_yes(false);
    w->btnFinish_Click();
    EXPECT_EQ(prompts.take(), (QList<Box>{{QStringLiteral("yes_no"), title, question}}));
    EXPECT_EQ(prompts.presets, (QList<Prompts::Preset>{Prompts::Preset::No}));
    EXPECT_EQ(core.snapshot().running(), 1);

    prompts.answer_yes(true);
    // Answering Yes grades the running attempt with the answers it has. None were given, so the
    // percent is 0% and the results file records right_count 0.
    w->btnFinish_Click();
    EXPECT_EQ(prompts.take(), (QList<Box>{{QStringLiteral("yes_no"), title, question}}));
    EXPECT_EQ(core.snapshot().running(), 0);
    w->refresh();
    const QStringList r = row(w->table(), 0);
    EXPECT_EQ(r[5], QStringLiteral("завершив"));
    EXPECT_EQ(r[6], QStringLiteral("0%"));
    // The grade cell must match the core's grade; a missing grade compares as "?", so the test
    // fails visibly.
    EXPECT_EQ(r[7], core.snapshot().students.first().grade.value_or(QStringLiteral("?")));
    EXPECT_EQ(query_column(w->core()->results_path(), QStringLiteral("select right_count from attempts")),
              (QList<QVariant>{qlonglong(0)}));
}

TEST_F(ExamWindowTest, TheSwitchesReachTheCore)
{
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    // Toggling a box reaches the core at once, with no refresh in between.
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
    ASSERT_EQ(reply(w->core()->draw(a.token, 0)).status, 200);
    const QString question = QStringLiteral(
        "Іспит ще триває: незавершених спроб — 1.\nЯкщо закрити вікно, студенти не зможуть відповідати, доки іспит не "
        "відкрито знову з тим самим файлом результатів; їхні відповіді збережено, а час іде далі.\nЗакрити вікно?");
    // Refusing the close keeps the window alive. Escape and Return are then sent to check that no
    // key closes it or presses a default button.
    prompts.answer_yes(false);
    w->close();
    EXPECT_EQ(prompts.take(), (QList<Box>{{QStringLiteral("yes_no"), title, question}}));
    EXPECT_FALSE(closed(w));
    // Escape and Enter in the window press nothing.
    QTest::keyClick(w, Qt::Key_Escape);
    QTest::keyClick(w, Qt::Key_Return);
    settle();
    EXPECT_FALSE(closed(w));
    EXPECT_EQ(w->core()->snapshot().running(), 1);

    // Accepting the close deletes the window, since WA_DeleteOnClose is set.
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
    ASSERT_EQ(reply(core.draw(first.token, 0)).status, 200);
    // A second student, so row 1 is a row that has nothing to approve.
    join(core, QStringLiteral("Петро"), QStringLiteral("КН-23"));
    // The same student from another device: a token of its own, waiting.
    const Reply other = reply(
        core.join(QStringLiteral("127.0.0.2"), QStringLiteral("Ірина"), QStringLiteral("КН-23"), core.code(), {}));
    // The second device gets a token of its own, but it is refused with 401 until the teacher lets
    // it in.
    ASSERT_EQ(other.status, 200);
    ASSERT_FALSE(other.set_token.isEmpty());
    EXPECT_EQ(reply(core.tickets(other.set_token)).status, 401);
    w->refresh();
    EXPECT_EQ(row(w->table(), 0)[5], QStringLiteral("чекає дозволу продовжити"));
    // Nothing is selected yet, so Approve is disabled.
    EXPECT_FALSE(w->approve_button()->isEnabled());
    // The request stands out: its row is coloured and a line above the table counts the waiting.
    EXPECT_TRUE(w->table()->model()->index(0, 0).data(Qt::BackgroundRole).isValid());
    EXPECT_FALSE(w->table()->model()->index(1, 0).data(Qt::BackgroundRole).isValid());
    EXPECT_FALSE(w->notice_label()->isHidden());
    EXPECT_EQ(w->notice_label()->text(),
              QStringLiteral("Чекають дозволу продовжити з іншого пристрою: 1. Оберіть рядок і "
                             "натисніть «Дозволити продовжити»."));

    // Approve follows the selection: it is enabled only on the row whose student is waiting.
    w->table()->selectRow(1);  // another student: nothing to approve
    EXPECT_FALSE(w->approve_button()->isEnabled());
    w->table()->selectRow(0);
    EXPECT_TRUE(w->approve_button()->isEnabled());
    // After approval the second device's token can fetch questions. The table and the notice are
    // current without another refresh.
    w->btnApprove_Click();
    const Reply q = reply(core.question(other.set_token, 1));
    EXPECT_EQ(q.status, 200) << q.json.toStdString();
    EXPECT_EQ(row(w->table(), 0)[5], QStringLiteral("відповідає"));
    EXPECT_TRUE(w->notice_label()->isHidden());
    EXPECT_TRUE(prompts.take().isEmpty());
}

TEST_F(ExamWindowTest, TheWorkingDatabasesProblemsAreListedAsTheRunnerFindsThem)
{
    // The first ticket names a question the working database lacks; the second is whole.
    exec_sql(work, QStringLiteral("delete from questions where uid = 1"));
    // With question uid 1 deleted, the core reports problems. The window lists them in the same
    // order and shows the list, and only one ticket stays usable.
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    const QStringList expected = w->core()->problems();
    ASSERT_FALSE(expected.isEmpty());
    QStringList shown;
    for (int i = 0; i < w->problems_list()->count(); ++i)
        shown << w->problems_list()->item(i)->text();
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(w->problems_list()->isHidden());
    EXPECT_EQ(w->core()->snapshot().tickets, 1);
}

TEST_F(ExamWindowTest, AnEventChangesOnlyItsOwnRowAndAJoinAddsOne)
{
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    w->btnStart_Click();
    ExamCore& core = *w->core();
    QList<Student> s;
    for (const char* name : {"Анна", "Борис", "Віра"})
        s << join(core, QString::fromUtf8(name), QStringLiteral("КН-31"));
    // Spies on the model's three change signals check that updates are row by row, never a reset.
    StudentsModel* model = w->students();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    // Taking the queued events turns three joins into three row inserts.
    w->take_events();
    EXPECT_EQ(inserted.size(), 3);
    EXPECT_EQ(model->rowCount(), 3);
    inserted.clear();

    // Борис draws a ticket: his row, all of it, and nothing else.
    ASSERT_EQ(reply(core.draw(s[1].token, 0)).status, 200);
    w->take_events();
    // A draw gives one dataChanged, from column 0 to the last column of that student's row only.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), model->index(1, 0));
    EXPECT_EQ(changed[0][1].value<QModelIndex>(), model->index(1, StudentsModel::ColumnCount - 1));
    changed.clear();

    // An answer comes with the next look at the whole class, again as its row alone.
    ASSERT_EQ(answer_first(core, s[1]), 200);
    // The answer is picked up by refresh, which reports it as a change to that one row.
    w->refresh();
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(row(w->table(), 1)[3], QStringLiteral("1 з 4"));
    changed.clear();

    // Nothing new: nothing changes, also when the window looks again.
    w->refresh();
    w->take_events();
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(inserted.size(), 0);
    EXPECT_EQ(reset.size(), 0);
}

TEST_F(ExamWindowTest, TheCountdownMovesWithoutTheModelChanging)
{
    // A 90-second ticket, so the first reading is 1:30 or a second or two later, 1:20 to 1:29.
    exec_sql(work, QStringLiteral("update duration set duration_in_seconds = 90"));
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    w->btnStart_Click();
    const Student a = join(*w->core(), QStringLiteral("Галина"), QStringLiteral("КН-32"));
    ASSERT_EQ(reply(w->core()->draw(a.token, 0)).status, 200);
    w->refresh();
    QSignalSpy changed(w->students(), &QAbstractItemModel::dataChanged);
    const QString first = row(w->table(), 0)[4];
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^1:(30|2[0-9])$")).match(first).hasMatch()) << first.toStdString();
    // The text is worked out when the cell is painted: it moves on by itself.
    EXPECT_TRUE(wait_for([&] { return row(w->table(), 0)[4] != first; }, 10000));
    EXPECT_EQ(changed.size(), 0);
}

TEST_F(ExamWindowTest, SortingAndTheSelectedStudentStayWhileTheClassChanges)
{
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    w->btnStart_Click();
    ExamCore& core = *w->core();
    const Student b = join(core, QStringLiteral("Богдан"), QStringLiteral("КН-33"));
    join(core, QStringLiteral("Дарина"), QStringLiteral("КН-33"));
    w->refresh();
    // Sorted by name, descending; the selected row index 1 is the first-joined student.
    w->table()->sortByColumn(StudentsModel::Name, Qt::DescendingOrder);
    EXPECT_EQ(column(w->table(), 0), (QStringList{QStringLiteral("Дарина"), QStringLiteral("Богдан")}));
    w->table()->selectRow(1);  // Богдан

    // A student who sorts between them joins, Богдан draws and answers.
    join(core, QStringLiteral("Віктор"), QStringLiteral("КН-33"));
    ASSERT_EQ(reply(core.draw(b.token, 0)).status, 200);
    ASSERT_EQ(answer_first(core, b), 200);
    w->take_events();
    w->refresh();
    EXPECT_EQ(column(w->table(), 0),
              (QStringList{QStringLiteral("Дарина"), QStringLiteral("Віктор"), QStringLiteral("Богдан")}));
    const QModelIndexList selected = w->table()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().data().toString(), QStringLiteral("Богдан"));
    // The selected row also shows the newly answered count.
    EXPECT_EQ(row(w->table(), selected.first().row())[3], QStringLiteral("1 з 4"));
}

TEST_F(ExamWindowTest, StudentsAreServedWhileTheWindowsEventLoopIsHeld)
{
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    w->btnStart_Click();
    // A class answering over HTTP while this thread, the window's, waits for
    // it without handling a single event, as a frozen window would.
    QProcess load;
    // Output channels are kept apart so stdout can be searched for the load program's summary.
    load.setProcessChannelMode(QProcess::SeparateChannels);
    // The load program runs 20 simulated students over HTTP, one request every 0.3 seconds, for 4
    // seconds.
    load.start(QStringLiteral(ZORVIK_EXAM_LOAD),
               {QStringLiteral("--port"), QString::number(w->port()), QStringLiteral("--code"), w->core()->code(),
                QStringLiteral("--students"), QStringLiteral("20"), QStringLiteral("--interval"), QStringLiteral("0.3"),
                QStringLiteral("--seconds"), QStringLiteral("4")});
    // waitForFinished blocks this thread, which is the window's, so no events are handled
    // meanwhile. The load can only finish if the server answers without this thread; the timeout
    // is 120000 ms.
    ASSERT_TRUE(load.waitForFinished(120000)) << "the class never finished: the server waits for the window";
    const QByteArray out = load.readAllStandardOutput();
    EXPECT_EQ(load.exitCode(), 0) << out.toStdString() << load.readAllStandardError().toStdString();
    // The summary must report no failures and at least 20 answers.
    EXPECT_TRUE(out.contains(", failed 0,")) << out.toStdString();
    const QRegularExpressionMatch answers =
        QRegularExpression(QStringLiteral("answers (\\d+),")).match(QString::fromUtf8(out));
    ASSERT_TRUE(answers.hasMatch()) << out.toStdString();
    EXPECT_GE(answers.captured(1).toInt(), 20);

    // Once the window runs again it shows the whole class from what waited in its inbox.
    EXPECT_TRUE(wait_for([&] { return w->table()->model()->rowCount() == 20; }));
    EXPECT_TRUE(wait_for([&] {
        return !column(w->table(), StudentsModel::Answers).contains(QString())
            && !column(w->table(), StudentsModel::Answers).contains(QStringLiteral("0 з 10"));
    }));
}

TEST_F(ExamWindowTest, TheAnalysisOpensDuringTheExamAndTheServerGoesOn)
{
    UseRecordingViews views;
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    w->btnStart_Click();
    ExamCore& core = *w->core();
    // One attempt is finished and one is still running before the analysis opens.
    const Student done = join(core, QStringLiteral("Євген"), QStringLiteral("КН-34"));
    ASSERT_EQ(reply(core.draw(done.token, 0)).status, 200);
    ASSERT_EQ(answer_first(core, done), 200);
    ASSERT_EQ(reply(core.finish(done.token)).status, 200);
    const Student going = join(core, QStringLiteral("Жанна"), QStringLiteral("КН-34"));
    ASSERT_EQ(reply(core.draw(going.token, 0)).status, 200);

    // The analysis opens without any box, as exactly one window titled with the results file's
    // name.
    w->btnAnalysis_Click();
    EXPECT_TRUE(prompts.take().isEmpty());
    const QList<Exam_Analysis*> shown = open_windows<Exam_Analysis>();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first()->windowTitle(), QStringLiteral("Аналіз результатів іспиту — work.results.sqlite3"));
    // It reads a copy SQLite made, never the live file.
    ASSERT_EQ(shown.first()->results().size(), 1);
    EXPECT_NE(shown.first()->results().first(), w->core()->results_path());
    EXPECT_EQ(QFileInfo(shown.first()->results().first()).fileName(), QStringLiteral("work.results.sqlite3"));
    EXPECT_EQ(shown.first()->figures().exam.attempts, 1);

    // The exam goes on, written into the same file.
    EXPECT_EQ(answer_first(core, going), 200);
    EXPECT_EQ(reply(core.finish(going.token)).status, 200);
    EXPECT_EQ(query_column(core.results_path(), QStringLiteral("select count(*) from answers")),
              (QList<QVariant>{qlonglong(2)}));
    EXPECT_EQ(integrity(core.results_path()), QStringLiteral("ok"));
    shown.first()->close();
}

TEST_F(ExamWindowTest, AFailedWriteIsToldInABoxAndTheExamGoesOn)
{
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    w->btnStart_Click();
    ExamCore& core = *w->core();
    const Student a = join(core, QStringLiteral("Зоя"), QStringLiteral("КН-35"));
    ASSERT_EQ(reply(core.draw(a.token, 0)).status, 200);
    // The file refuses to grade the attempt.
    exec_sql(core.results_path(),
             QStringLiteral("create trigger refuse before update of finished on attempts "
                            "begin select raise(abort, 'диск відмовив'); end;"));
    prompts.answer_yes(true);
    // Two boxes come up: the confirmation, then a warning that ends with the database's message.
    w->btnFinish_Click();
    const QList<Box> boxes = prompts.take();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1],
              (Box{QStringLiteral("warning"), title,
                   QStringLiteral("Іспит не завершено: не вдалося записати файл результатів: диск відмовив")}));
    // The window and the server go on: the student still answers.
    EXPECT_EQ(answer_first(core, a), 200);
    w->refresh();
    EXPECT_EQ(row(w->table(), 0)[5], QStringLiteral("відповідає"));
}

TEST_F(ExamWindowTest, ThirtyStudentsFitALaptopWindow)
{
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    // Students join before the exam is started.
    for (int i = 1; i <= 30; ++i)
        join(*w->core(), QStringLiteral("Студент %1").arg(i), QStringLiteral("КН-36"));
    w->refresh();
    // The room a 1366x768 screen leaves a framed window.
    w->resize(1346, 728);
    settle();
    ASSERT_EQ(w->table()->model()->rowCount(), 30);
    EXPECT_TRUE(w->problems_list()->isHidden());
    const int last = w->table()->rowAt(w->table()->viewport()->height() - 1);
    EXPECT_TRUE(last == -1 || last == 29) << "rows in view end at " << last;
    EXPECT_EQ(w->table()->verticalScrollBar()->maximum(), 0);
}

TEST_F(ExamWindowTest, AContinuedExamSaysSoAndDealsOn)
{
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    w->btnStart_Click();
    const Student a = join(*w->core(), QStringLiteral("Ігор"), QStringLiteral("КН-37"));
    ASSERT_EQ(reply(w->core()->draw(a.token, 0)).status, 200);
    ASSERT_EQ(answer_first(*w->core(), a), 200);
    join(*w->core(), QStringLiteral("Ксенія"), QStringLiteral("КН-37"));
    // The close is accepted and its box discarded, so the window is gone before a new one opens on
    // the same files.
    prompts.answer_yes(true);
    w->close();
    prompts.take();
    ASSERT_TRUE(closed(w));

    // The laptop restarts: the same files again.
    w = new ExamWindow(QStringLiteral("127.0.0.1:0"));
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    EXPECT_EQ(w->notice_label()->text(), QStringLiteral("Іспит продовжено: 2 спроб, 1 відповідей"));
    EXPECT_FALSE(w->notice_label()->isHidden());
    EXPECT_TRUE(w->core()->snapshot().open_for_drawing);
    EXPECT_FALSE(w->start_button()->isEnabled());
    EXPECT_EQ(column(w->table(), 0), (QStringList{QStringLiteral("Ігор"), QStringLiteral("Ксенія")}));
    EXPECT_TRUE(prompts.take().isEmpty());
}

TEST_F(ExamWindowTest, AnEndedExamSaysSoClosesWithoutAskingAndCanBeReopened)
{
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    w->btnStart_Click();
    ExamCore& core = *w->core();
    const Student a = join(core, QStringLiteral("Лідія"), QStringLiteral("КН-38"));
    ASSERT_EQ(reply(core.draw(a.token, 0)).status, 200);
    // The second student never draws, so finishing marks that row as closed without a ticket.
    join(core, QStringLiteral("Максим"), QStringLiteral("КН-38"));  // never draws
    // Reopen is hidden until the exam has ended.
    EXPECT_FALSE(w->reopen_button()->isVisible());
    prompts.answer_yes(true);
    // Finishing ends the exam, disables Finish and Start, and shows Reopen.
    w->btnFinish_Click();
    prompts.take();
    EXPECT_TRUE(core.ended());
    EXPECT_EQ(column(w->table(), StudentsModel::State),
              (QStringList{QStringLiteral("завершив"), QStringLiteral("закрито без білета")}));
    // The status text must contain the line for the ended exam and end with the count of students
    // closed without a ticket.
    EXPECT_TRUE(w->status_label()->text().contains(QStringLiteral("\nІспит завершено.\n")));
    EXPECT_TRUE(w->status_label()->text().endsWith(QStringLiteral("\nЗакрито без білета: 1")));
    EXPECT_FALSE(w->finish_button()->isEnabled());
    EXPECT_FALSE(w->start_button()->isEnabled());
    EXPECT_TRUE(w->reopen_button()->isVisible());

    // Reopening clears the ended state, enables Start again and hides Reopen.
    w->btnReopen_Click();
    EXPECT_FALSE(core.ended());
    EXPECT_TRUE(w->start_button()->isEnabled());
    EXPECT_FALSE(w->reopen_button()->isVisible());
    // Nobody is running now: ending again asks nothing.
    w->btnFinish_Click();
    EXPECT_TRUE(prompts.take().isEmpty());
    EXPECT_TRUE(core.ended());

    // Nobody waits on an ended exam: the window closes without a question.
    w->close();
    EXPECT_TRUE(prompts.take().isEmpty());
    EXPECT_TRUE(closed(w));
}

TEST_F(ExamWindowTest, TheTeacherApprovesTheChosenRequestAndTheOtherDeviceIsRefused)
{
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    w->btnStart_Click();
    ExamCore& core = *w->core();
    const Student own = join(core, QStringLiteral("Ніна"), QStringLiteral("КН-39"));
    ASSERT_EQ(reply(core.draw(own.token, 0)).status, 200);
    // The same student joins from two other addresses, so two requests wait, listed in the order
    // they came.
    const Reply phone = reply(
        core.join(QStringLiteral("10.0.0.7"), QStringLiteral("Ніна"), QStringLiteral("КН-39"), core.code(), {}));
    const Reply stranger = reply(
        core.join(QStringLiteral("10.0.0.9"), QStringLiteral("Ніна"), QStringLiteral("КН-39"), core.code(), {}));
    ASSERT_EQ(phone.status, 200);
    ASSERT_EQ(stranger.status, 200);
    w->refresh();
    ASSERT_FALSE(w->requests_list()->isHidden());
    ASSERT_EQ(w->requests_list()->count(), 2);
    // Each line gives the request number, name, group, the address it came from and the time as
    // hh:mm:ss.
    const QRegularExpression line(
        QStringLiteral("^Запит (\\d+): Ніна \\(КН-39\\) просить продовжити свою спробу з адреси "
                       "(10\\.0\\.0\\.[79]) о \\d\\d:\\d\\d:\\d\\d$"));
    const QRegularExpressionMatch first = line.match(w->requests_list()->item(0)->text());
    ASSERT_TRUE(first.hasMatch()) << w->requests_list()->item(0)->text().toStdString();
    EXPECT_EQ(first.captured(2), QStringLiteral("10.0.0.7"));
    EXPECT_TRUE(
        w->notice_label()->text().startsWith(QStringLiteral("Чекають дозволу продовжити з іншого пристрою: 2.")));

    // The teacher chooses the phone's request, not the newest one.
    EXPECT_FALSE(w->approve_button()->isEnabled());
    w->requests_list()->setCurrentRow(0);
    EXPECT_TRUE(w->approve_button()->isEnabled());
    w->btnApprove_Click();
    EXPECT_TRUE(prompts.take().isEmpty());
    EXPECT_EQ(reply(core.question(phone.set_token, 1)).status, 200);
    EXPECT_NE(reply(core.question(stranger.set_token, 1)).status, 200);
    EXPECT_TRUE(w->requests_list()->isHidden());
    EXPECT_TRUE(w->notice_label()->isHidden());
}

TEST_F(ExamWindowTest, AVoidedAttemptStaysListedAndTheNameMayStartAfresh)
{
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    w->btnStart_Click();
    ExamCore& core = *w->core();
    const Student a = join(core, QStringLiteral("Олег"), QStringLiteral("КН-40"));
    ASSERT_EQ(reply(core.draw(a.token, 0)).status, 200);
    w->refresh();
    // Void is enabled only while a row is selected.
    EXPECT_FALSE(w->void_button()->isEnabled());
    w->table()->selectRow(0);
    ASSERT_TRUE(w->void_button()->isEnabled());
    const Box ask{QStringLiteral("yes_no"), title,
                  QStringLiteral("Анулювати спробу: Олег (КН-40)? Вона лишиться у файлі результатів, але не буде "
                                 "оцінена, а студент зможе почати іспит заново.")};
    // No leaves the attempt answering. Yes voids it: the row stays in place, the status ends with
    // the voided count, and the same name may join again as a new row.
    prompts.answer_yes(false);
    w->btnVoid_Click();
    EXPECT_EQ(prompts.take(), QList<Box>{ask});
    EXPECT_EQ(row(w->table(), 0)[5], QStringLiteral("відповідає"));

    prompts.answer_yes(true);
    w->btnVoid_Click();
    EXPECT_EQ(prompts.take(), QList<Box>{ask});
    EXPECT_EQ(row(w->table(), 0)[5], QStringLiteral("анульовано"));
    EXPECT_TRUE(w->status_label()->text().endsWith(QStringLiteral("\nАнульовано: 1")));
    join(core, QStringLiteral("Олег"), QStringLiteral("КН-40"));
    w->refresh();
    EXPECT_EQ(column(w->table(), StudentsModel::State),
              (QStringList{QStringLiteral("анульовано"), QStringLiteral("ще не витягнув білет")}));
}

TEST_F(ExamWindowTest, TheClassListAdmitsItsStudentsAndShowsWhoHasNotJoined)
{
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    ExamCore& core = *w->core();
    EXPECT_TRUE(w->not_joined_list()->isHidden());
    // A class list of two lines, name then group, chosen through a dialog with the CSV filter.
    const QString roster = dir.write_file(QStringLiteral("class.csv"), "Ірина Коваль,КН-41\nПетро Бойко,КН-41\n");
    prompts.answer_file(roster);
    w->btnRoster_Click();
    EXPECT_EQ(prompts.take(),
              (QList<Box>{{QStringLiteral("open_file"), QString(),
                           QStringLiteral("Список класу (ім'я,група)|*.csv\nУсі файли|*")}}));
    ASSERT_FALSE(w->not_joined_list()->isHidden());
    EXPECT_EQ(w->not_joined_list()->count(), 2);

    // A student on the list drops out of the not-joined list. A name not on the list is refused,
    // and the notice names it with its address.
    join(core, QStringLiteral("Ірина Коваль"), QStringLiteral("КН-41"));
    EXPECT_NE(reply(core.join(QStringLiteral("10.0.0.5"), QStringLiteral("Хтось Інший"), QStringLiteral("КН-41"),
                              core.code(), {}))
                  .status,
              200);
    w->refresh();
    ASSERT_EQ(w->not_joined_list()->count(), 1);
    EXPECT_EQ(w->not_joined_list()->item(0)->text(), QStringLiteral("Петро Бойко (КН-41)"));
    EXPECT_TRUE(w->notice_label()->text().contains(
        QStringLiteral("Не зі списку класу, не допущено: Хтось Інший (КН-41), адреса 10.0.0.5")))
        << w->notice_label()->text().toStdString();

    // A file that is no class list is refused with the reason, and the list stays.
    const QString empty = dir.write_file(QStringLiteral("empty.csv"), "");
    prompts.answer_file(empty);
    w->btnRoster_Click();
    const QList<Box> boxes = prompts.take();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1].kind, QStringLiteral("warning"));
    EXPECT_FALSE(boxes[1].text.isEmpty());
    EXPECT_EQ(w->not_joined_list()->count(), 1);
}

TEST_F(ExamWindowTest, TheResultsAfterTheEndSwitchReachesTheCore)
{
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    // Off by default. Checking it reaches the core, and a refresh leaves the box as checked.
    EXPECT_FALSE(w->after_end_box()->isChecked());
    w->after_end_box()->setChecked(true);
    EXPECT_TRUE(w->core()->snapshot().results_after_end);
    w->refresh();
    EXPECT_TRUE(w->after_end_box()->isChecked());
    w->after_end_box()->setChecked(false);
    EXPECT_FALSE(w->core()->snapshot().results_after_end);
}

TEST_F(ExamWindowTest, AResultsFileThatVanishedIsToldAboveTheTable)
{
    w->open_exam(work);
    ASSERT_NE(w->core(), nullptr);
    w->btnStart_Click();
    ExamCore& core = *w->core();
    const Student a = join(core, QStringLiteral("Зоя"), QStringLiteral("КН-35"));
    ASSERT_EQ(reply(core.draw(a.token, 0)).status, 200);
    const QString results = core.results_path();
    // The results file is removed under a running attempt. The question is still served, but the
    // answer is refused with 503 and the error text.
    ASSERT_TRUE(QFile::remove(results));
    // The answer is refused rather than confirmed into a file that is gone.
    const Reply q = reply(core.question(a.token, 1));
    ASSERT_EQ(q.status, 200);
    const Reply r = reply(core.answer(a.token, 1, first_variant(q)));
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.json,
              error_json(QStringLiteral("Файл результатів зник або замінений — відповідь не збережено. "
                                        "Зверніться до викладача.")));
    // The teacher reads it above the table, with what to do, within the
    // server's next sweep.
    const QString said = QStringLiteral("УВАГА: файл результатів ") + results
        + QStringLiteral(" зник або замінений іншим файлом. Відповіді більше не зберігаються");
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->notice_label()->text().contains(said); }, 20000))
        << w->notice_label()->text().toStdString();
    EXPECT_TRUE(w->notice_label()->isVisible());
}
