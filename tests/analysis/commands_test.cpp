#include "analysis/exam_analysis.h"
#include "analysis/logic/item_analysis.h"
#include "analysis/logic/simulated_results.h"
#include "support/fixtures.h"
#include "widgets/html_view.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>

using namespace zorvik;
using namespace zorvik::analysis;
using namespace zorvik::test;

namespace {

QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Two questions (keys 1 and 3); what students typed is hostile on purpose.
Results small_class()
{
    Results r;
    r.questions = {{1,
                    QStringLiteral("питання № 1"),
                    {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
                    QStringLiteral("1"),
                    std::nullopt},
                   {2,
                    QStringLiteral("<script>alert('q')</script>"),
                    {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
                    QStringLiteral("3"),
                    std::nullopt}};
    const auto make = [](qint64 id, const QString& name, const QString& group,
                         const QList<std::optional<QString>>& chosen, bool finished) {
        Attempt a;
        a.id = id;
        a.name = name;
        a.group = group;
        a.ticket = 1;
        a.started = QStringLiteral("2026-12-16T09:00:00.000Z");
        for (qsizetype i = 0; i < chosen.size(); ++i)
            a.answers << AttemptAnswer{i + 1, chosen[i], false};
        if (finished) {
            a.finished = QStringLiteral("2026-12-16T09:30:00.000Z");
            a.right_count = 1;
            a.total = 2;
            a.percent = 50;
        }
        return a;
    };
    Attempt a1 = make(1, QStringLiteral("=HYPERLINK(\"http://x\",\"y\")"), QStringLiteral("КН-11"),
                      {QStringLiteral("1"), std::nullopt}, true);
    a1.grade = QStringLiteral("не зараховано");
    a1.passed = 0;
    Attempt a2 = make(2, QStringLiteral("<script>alert(1)</script>"), QStringLiteral("-2+3"),
                      {QStringLiteral("2"), QStringLiteral("3")}, true);
    a2.grade = QStringLiteral("зараховано");
    a2.passed = 1;
    Attempt a3 = make(3, QStringLiteral("Олена \"Мала\", ст."), QStringLiteral("@SUM(A1)\tx"),
                      {QStringLiteral("1"), std::nullopt}, false);
    r.attempts = {a1, a2, a3};
    return r;
}

}  // namespace

TEST(ExamResultsCommand, ListsAttemptsAndWritesTheSpreadsheet)
{
    BankDir dir;
    const QString file = dir.path(QStringLiteral("results.sqlite3"));
    write_results(file, small_class());
    const QString csv = dir.path(QStringLiteral("class.csv"));
    const CliRun r = run_cli({QStringLiteral("exam-results"), file, QStringLiteral("--csv"), csv});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QByteArray());
    EXPECT_EQ(QString::fromUtf8(r.out),
              QStringLiteral("1\t=HYPERLINK(\"http://x\",\"y\")\tКН-11\tбілет 1\t1/2\t50 %\tне зараховано\tзавершено\n"
                             "2\t<script>alert(1)</script>\t-2+3\tбілет 1\t1/2\t50 %\tзараховано\tзавершено\n"
                             "3\tОлена \"Мала\", ст.\t@SUM(A1) x\tбілет 1\t—\t—\t—\tтриває (відповідей 1 з 2)\n"));
    EXPECT_EQ(
        QString::fromUtf8(read_all(csv)),
        QStringLiteral("спроба,ім'я,група,білет,почато,завершено,вірних,усього,відсоток,оцінка,склав,"
                       "питання 1: варіант,питання 1: вірно,питання 2: варіант,питання 2: вірно\r\n"
                       "1,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",КН-11,1,2026-12-16T09:00:00.000Z,"
                       "2026-12-16T09:30:00.000Z,1,2,50,не зараховано,0,1,1,,0\r\n"
                       "2,<script>alert(1)</script>,'-2+3,1,2026-12-16T09:00:00.000Z,2026-12-16T09:30:00.000Z,1,2,50,"
                       "зараховано,1,2,0,3,1\r\n"
                       "3,\"Олена \"\"Мала\"\", ст.\",'@SUM(A1)\tx,1,2026-12-16T09:00:00.000Z,,,,,,,1,1,,0\r\n"));
    // Nothing is left beside the target.
    EXPECT_EQ(QDir(dir.path(QString())).entryList({QStringLiteral("*.csv*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("class.csv")});
}

TEST(ExamAnalysisCommand, WritesTheReportsItPrintsAbout)
{
    BankDir dir;
    const QString file = dir.path(QStringLiteral("results.sqlite3"));
    write_results(file, small_class());
    const QString html = dir.path(QStringLiteral("report.html")), json = dir.path(QStringLiteral("report.json"));
    const CliRun r = run_cli(
        {QStringLiteral("exam-analysis"), file, QStringLiteral("--html"), html, QStringLiteral("--json"), json});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const Analysis a = analyse_file(file);
    EXPECT_EQ(r.out, report_text(a).toUtf8());
    EXPECT_EQ(read_all(json), report_json(a));
    const QByteArray page = read_all(html);
    EXPECT_EQ(page, report_html(a).toUtf8());
    // The question's text is shown as text; the page fetches nothing and runs nothing.
    EXPECT_TRUE(page.contains("&lt;script&gt;alert('q')&lt;/script&gt;"));
    for (const char* never : {"<script", "src=", "<link", "http:", "https:", "url("})
        EXPECT_FALSE(page.contains(never)) << never;
    EXPECT_TRUE(page.contains("<svg"));
}

TEST(ExamAnalysisCommand, SeveralGroupsAreAnalysedTogether)
{
    // Four classes of thirty, ten tickets of six questions: alone, every
    // question has too few answers; together they can be judged.
    BankDir dir;
    QStringList files;
    const QStringList groups = {QStringLiteral("КН-11"), QStringLiteral("КН-12"), QStringLiteral("КН-21"),
                                QStringLiteral("КН-22")};
    for (int g = 0; g < 4; ++g) {
        SimulatedExam o;
        o.attempts = 30;
        o.questions = 60;
        o.ticket_size = 6;
        o.seed = 100 + g;
        o.bank_seed = 7;
        o.group = groups[g];
        o.first_id = 1 + 30 * g;
        o.started = QStringLiteral("2026-12-%1T09:00:00.000Z").arg(14 + g);
        files << dir.path(QStringLiteral("group%1.sqlite3").arg(g + 1));
        write_results(files.back(), simulate_exam(o));
    }
    const CliRun alone = run_cli({QStringLiteral("exam-analysis"), files[0]});
    ASSERT_EQ(alone.status, 0) << alone.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(alone.out).contains(QStringLiteral(
        "Замало відповідей для 60 з 60 питань — додайте результати інших груп (менше 10 спроб): 1, 2,")));
    const QString page = report_html(analyse_file(files[0]));
    EXPECT_TRUE(
        page.contains(QStringLiteral("<h2>Замало відповідей для 60 з 60 питань — додайте результати інших груп</h2>")));
    EXPECT_FALSE(page.contains(QStringLiteral("потребують уваги (0)")));
    EXPECT_TRUE(
        page.contains(QStringLiteral("<p class='meta'>Дисципліна (код) 1 · %1 · група КН-11</p>")
                          .arg(QDateTime::fromString(QStringLiteral("2026-12-14T09:00:00.000Z"), Qt::ISODateWithMs)
                                   .toLocalTime()
                                   .toString(QStringLiteral("dd.MM.yyyy")))));

    const QString json = dir.path(QStringLiteral("all.json")), html = dir.path(QStringLiteral("all.html"));
    QStringList args = {QStringLiteral("exam-analysis")};
    args << files << QStringLiteral("--json") << json << QStringLiteral("--html") << html;
    const CliRun together = run_cli(args);
    ASSERT_EQ(together.status, 0) << together.err.toStdString();
    const Analysis a = analyse_files(files);
    EXPECT_EQ(together.out, report_text(a).toUtf8());
    EXPECT_TRUE(together.out.startsWith(
        "Файли результатів: group1.sqlite3, group2.sqlite3, group3.sqlite3, group4.sqlite3.\n"));
    EXPECT_EQ(read_all(json), report_json(a));
    EXPECT_EQ(read_all(html), report_html(a).toUtf8());
    EXPECT_EQ(a.exam.attempts, 120);
    EXPECT_LT(too_few(a).size(), 60);
    const QJsonArray described = QJsonDocument::fromJson(read_all(json))
                                     .object()[QStringLiteral("exam")]
                                     .toObject()[QStringLiteral("files")]
                                     .toArray();
    ASSERT_EQ(described.size(), 4);
    EXPECT_EQ(described[3][QStringLiteral("path")].toString(), files[3]);
    EXPECT_EQ(described[3][QStringLiteral("started")].toString(), QStringLiteral("2026-12-17T09:00:00.000Z"));
    EXPECT_EQ(described[3][QStringLiteral("attempts")].toInteger(), 30);
    EXPECT_EQ(described[3][QStringLiteral("groups")].toArray(), QJsonArray{QStringLiteral("КН-22")});

    // Any of the files as a target is refused, and so is a file named twice.
    const CliRun self = run_cli(
        {QStringLiteral("exam-analysis"), files[0], files[1], QStringLiteral("--html"), files[1]});
    EXPECT_EQ(self.status, 2);
    const CliRun twice = run_cli({QStringLiteral("exam-analysis"), files[0], files[0]});
    EXPECT_EQ(twice.status, 1);
    EXPECT_EQ(twice.err, (QStringLiteral("zorvik: Файл результатів «%1» уже є в аналізі.\n").arg(files[0])).toUtf8());
}

TEST(ExamAnalysisCommand, BadInputIsRefusedAndNothingIsWritten)
{
    BankDir dir;
    const QString other = dir.path(QStringLiteral("other.sqlite3"));
    write_results(other, small_class());
    exec_sql(other, QStringLiteral("update exam set format = 'zorvik-exam-results 2'"));
    const QString bank = dir.new_bank();
    const struct {
        const char* name;
        QString file;
        QString message;
    } cases[] = {
        {"not SQLite", dir.write_file(QStringLiteral("notes.txt"), QByteArray(2048, 'x')),
         QStringLiteral("Файл «%1» не є базою даних SQLite — це не файл результатів іспиту.")},
        {"empty", dir.write_file(QStringLiteral("empty.sqlite3"), QByteArray()),
         QStringLiteral("Файл «%1» порожній — це не файл результатів іспиту.")},
        {"another format", other,
         QStringLiteral("Файл «%1» — результати іншого формату («zorvik-exam-results 2»), а читається лише "
                        "«zorvik-exam-results 1».")},
        {"a question bank", bank,
         QStringLiteral("Файл «%1» — не файл результатів іспиту: у ньому немає таблиці exam.")},
        {"missing", dir.path(QStringLiteral("nowhere.sqlite3")), QStringLiteral("Файл результатів «%1» не знайдено.")},
    };
    const QString html = dir.write_file(QStringLiteral("old.html"), "old report");
    const QString json = dir.write_file(QStringLiteral("old.json"), "old json");
    const QString csv = dir.write_file(QStringLiteral("old.csv"), "old csv");
    for (const auto& c : cases) {
        const QByteArray before = read_all(c.file);
        const QByteArray message = (QStringLiteral("zorvik: ") + c.message.arg(c.file) + u'\n').toUtf8();
        const CliRun a = run_cli(
            {QStringLiteral("exam-analysis"), c.file, QStringLiteral("--html"), html, QStringLiteral("--json"), json});
        EXPECT_EQ(a.status, 1) << c.name;
        EXPECT_EQ(a.out, QByteArray()) << c.name;
        EXPECT_EQ(a.err, message) << c.name;
        const CliRun l = run_cli({QStringLiteral("exam-results"), c.file, QStringLiteral("--csv"), csv});
        EXPECT_EQ(l.status, 1) << c.name;
        EXPECT_EQ(l.err, message) << c.name;
        EXPECT_EQ(read_all(c.file), before) << c.name;
        EXPECT_EQ(read_all(html), QByteArray("old report")) << c.name;
        EXPECT_EQ(read_all(json), QByteArray("old json")) << c.name;
        EXPECT_EQ(read_all(csv), QByteArray("old csv")) << c.name;
    }
    EXPECT_FALSE(QFileInfo::exists(dir.path(QStringLiteral("nowhere.sqlite3"))));
    // The results file itself is never a target.
    const CliRun self = run_cli({QStringLiteral("exam-analysis"), other, QStringLiteral("--json"), other});
    EXPECT_EQ(self.status, 2);
    EXPECT_TRUE(self.err.startsWith(("zorvik: --json " + other + " is the results file itself\n").toUtf8()));
}

// A report is written as every other export is: through a link into the
// file it leads to (the link stays), and over a read-only file with its
// permissions kept.
TEST(ExamAnalysisCommand, AReportGoesThroughLinksAndKeepsItsTargetsPermissions)
{
    BankDir dir;
    const QString file = dir.path(QStringLiteral("results.sqlite3"));
    write_results(file, small_class());
    ASSERT_TRUE(QDir(dir.path(QString())).mkdir(QStringLiteral("kept")));
    const QString real = dir.write_file(QStringLiteral("kept/report.html"), "old report");
    const QString link = dir.path(QStringLiteral("report.html"));
    ASSERT_TRUE(QFile::link(real, link));
    const QString json = dir.write_file(QStringLiteral("report.json"), "old json");
    const auto mode = [](const QString& path) { return QFileInfo(path).permissions() & 0x7777; };
    ASSERT_TRUE(QFile::setPermissions(real, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    ASSERT_TRUE(QFile::setPermissions(json, QFileDevice::ReadOwner));
    const auto before_real = mode(real), before_json = mode(json);

    const CliRun r = run_cli(
        {QStringLiteral("exam-analysis"), file, QStringLiteral("--html"), link, QStringLiteral("--json"), json});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const Analysis a = analyse_file(file);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(read_all(real), report_html(a).toUtf8());
    EXPECT_EQ(mode(real), before_real);
    EXPECT_EQ(read_all(json), report_json(a));
    EXPECT_EQ(mode(json), before_json);
    EXPECT_EQ(QDir(dir.path(QStringLiteral("kept"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("report.html")});

    // The window's "Зберегти звіт…" writes the same way.
    UseRecordingViews views;
    ScriptedPrompts prompts;
    dir.write_file(QStringLiteral("kept/report.html"), "old report");
    QPointer<Exam_Analysis> w = Exam_Analysis::open(file);
    ASSERT_TRUE(w);
    prompts.answer_file(link);
    w->btnSave_Click();
    EXPECT_EQ(prompts.take().size(), 1);  // the save dialog, and no warning
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(read_all(real), w->report->page().toUtf8());
    w->close();
    EXPECT_TRUE(closed(w));
}

TEST(ExamAnalysisCommand, HelpGoesToStandardOutput)
{
    for (const char* command : {"exam-analysis", "exam-results"})
        for (const char* help : {"--help", "-h"}) {
            const CliRun r = run_cli({QString::fromLatin1(command), QString::fromLatin1(help)});
            EXPECT_EQ(r.status, 0) << command << help;
            EXPECT_TRUE(r.out.startsWith(QByteArray("usage:\n  zorvik ") + command + " RESULTS")) << command << help;
            EXPECT_EQ(r.err, QByteArray()) << command << help;
        }
}

TEST(ExamAnalysisWindow, ShowsTheReportAndTellsTheChosenQuestion)
{
    UseRecordingViews views;
    ScriptedPrompts prompts;
    BankDir dir;
    const QString file = dir.path(QStringLiteral("results.sqlite3"));
    SimulatedExam o;
    o.attempts = 100;
    o.questions = 8;
    o.ticket_size = 4;
    o.wrong_keys = {5};
    write_results(file, simulate_exam(o));
    exec_sql(file,
             QStringLiteral("update questions set text = 'Чи <b>так</b> & \"ні\"?' || char(10) || 'І ще' "
                            "where uid = 5"));

    QPointer<Exam_Analysis> w = Exam_Analysis::open(file);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Аналіз результатів іспиту — results.sqlite3"));
    EXPECT_EQ(w->report->page(), report_html(w->figures()));
    ASSERT_EQ(w->questions->rowCount(), 8);
    // The question with the wrong key is the first in the list: it is the one to fix.
    EXPECT_EQ(w->question_of_row(0), 5);
    EXPECT_TRUE(w->questions->item(0, 4)->text().startsWith(QStringLiteral("Найсильніші студенти частіше")));
    // The question's own words in the list (its first line), whole in the
    // tip, and never as markup.
    EXPECT_EQ(w->questions->item(0, 1)->text(), QStringLiteral("Чи <b>так</b> & \"ні\"?"));
    EXPECT_EQ(
        w->questions->item(0, 1)->toolTip(),
        QStringLiteral("<p style='white-space:pre-wrap'>Чи &lt;b&gt;так&lt;/b&gt; &amp; &quot;ні&quot;?\nІ ще</p>"));
    EXPECT_EQ(w->questions->item(1, 1)->text(),
              QStringLiteral("Оберіть правильне твердження до теми %1.").arg(w->question_of_row(1)));
    EXPECT_LE(w->width(), 1366);
    EXPECT_LE(w->height(), 768);
    EXPECT_TRUE(w->hint->isHidden());
    QSignalSpy chosen(w.data(), &Exam_Analysis::question_chosen);
    EXPECT_FALSE(w->hint->isHidden());
    w->questions_DoubleClick(0, 1);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0][0].toLongLong(), 5);

    // Another group's file added: the analysis is made anew over both; a
    // file that is no results file, or one already there, is refused with
    // the reason and changes nothing.
    o.bank_seed = o.seed;
    o.seed = 2;
    o.group = QStringLiteral("КН-21");
    const QString second = dir.path(QStringLiteral("second.sqlite3"));
    write_results(second, simulate_exam(o));
    const QString notes = dir.write_file(QStringLiteral("notes.txt"), QByteArray(100, 'x'));
    prompts.answer_file(notes);
    w->btnAdd_Click();
    prompts.answer_file(file);
    w->btnAdd_Click();
    const Box pick{QStringLiteral("open_file"), QString(), QStringLiteral("Результати іспиту|*.sqlite3\nУсі файли|*")};
    EXPECT_EQ(
        prompts.take(),
        (QList<Box>{pick,
                    {QStringLiteral("warning"), QStringLiteral("Аналіз результатів іспиту"),
                     QStringLiteral("Файл «%1» не є базою даних SQLite — це не файл результатів іспиту.").arg(notes)},
                    pick,
                    {QStringLiteral("warning"), QStringLiteral("Аналіз результатів іспиту"),
                     QStringLiteral("Файл результатів «%1» уже є в аналізі.").arg(file)}}));
    EXPECT_EQ(w->results(), QStringList{file});
    prompts.answer_file(second);
    w->btnAdd_Click();
    EXPECT_EQ(prompts.take(), QList<Box>{pick});
    EXPECT_EQ(w->results(), (QStringList{file, second}));
    EXPECT_EQ(w->figures().exam.attempts, 200);
    EXPECT_EQ(w->figures().files.size(), 2);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Аналіз результатів іспиту — results.sqlite3, second.sqlite3"));
    EXPECT_EQ(w->report->page(), report_html(analyse_files({file, second})));
    EXPECT_EQ(w->questions->rowCount(), 8);
    w->close();
    EXPECT_TRUE(closed(w));

    // A file that is no results file: the reason, and no window.
    const QString text = notes;
    EXPECT_EQ(Exam_Analysis::open(text), nullptr);
    EXPECT_EQ(
        prompts.take(),
        (QList<Box>{{QStringLiteral("warning"), QStringLiteral("Аналіз результатів іспиту"),
                     QStringLiteral("Файл «%1» не є базою даних SQLite — це не файл результатів іспиту.").arg(text)}}));
}
