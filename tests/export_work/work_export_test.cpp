/*
 * Tests the export of a question bank into a working database. It checks the pure helpers
 * `trunc_img_data` and `variant_numbers`, then builds banks with SQL in a temporary `BankDir` and
 * runs `export_work`. Each run is compared on its log lines, its progress reports and every target
 * table as SQLite quotes it. Failure cases compare the target's size and SHA-256 and the folder
 * listing before and after, so a failed export must leave the old file as it was and leave no
 * extra files. The hooks `work_before_question` and `DB_Work_Creator::before_step` inject a bank
 * swap, a pause or a throw mid-export, and each test clears the hook once the call returns. The
 * same export is also driven through the `export-work` command and through the `Work_Export`
 * window opened from the `Make_Question` menu.
 */
#include "app/make_question.h"
#include "core/picture_tag.h"
#include "export/logic/work_creator.h"
#include "export/logic/work_export.h"
#include "export/work_export.h"
#include "pages/pages.h"
#include "support/fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <SQLiteCpp/Database.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Title that the warning box in TheOpenBankIsRefusedAsTarget must carry.
const QString base = QStringLiteral("Roro Zorvik - Редактор питань (Схема 1)");
// The save-file prompt the window's file choice records, offering only `.sqlite3` files.
const Box save_dialog{QStringLiteral("save_file"), QString(), QStringLiteral("SQLite|.sqlite3\n.sqlite3")};
// A picture tag whose data URI is what `trunc_img_data` keeps; it fills the bank's `main_picture`
// and `cover` columns.
const QString pic = QStringLiteral("<img src=\"data:image/jpg;base64,QUJD\"/>");

// Size plus SHA-256 digest, so two snapshots are equal only when the content is equal. A missing
// or unreadable path gives a fixed marker, so "absent before" equals "absent after".
QString bytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(unreadable)");
    const QByteArray all = f.readAll();
    return QStringLiteral("%1 bytes, sha256 %2")
        .arg(all.size())
        .arg(QString::fromLatin1(QCryptographicHash::hash(all, QCryptographicHash::Sha256).toHex()));
}

QStringList listing(const QString& folder)
{
    // Hidden entries are listed so that a leftover temporary such as `.work.sqlite3.new-…` would
    // show up. Sorting by name keeps comparisons independent of the file system's order.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList strings(const QList<QVariant>& values)
{
    QStringList out;
    for (const QVariant& v : values)
        out << (v.isNull() ? QStringLiteral("NULL") : v.toString());
    return out;
}

// Every row of a table with each value quoted as SQLite stores it (texts in
// quotes, NULL as NULL), in row order.
QStringList table(const QString& path, const QString& columns, const QString& name)
{
    // For columns "uid, name" on disciplines this builds `select quote(uid)||' '||quote(name) from
    // disciplines order by rowid`, giving rows like `2 'Хімія'`.
    QStringList parts;
    for (const QString& c : columns.split(u','))
        parts << QStringLiteral("quote(%1)").arg(c.trimmed());
    return strings(query_column(
        path, QStringLiteral("select %1 from %2 order by rowid").arg(parts.join(QStringLiteral("||' '||")), name)));
}

// The export's reports, in the order they came.
struct Recorded {
    QString log;
    // The lambdas in `reports()` append here in the order the export calls them.
    QStringList progress;        // "max N" and "N"
    qsizetype finished_at = -1;  // the log's length when all steps were done
    // Every callback captures `this`, so the `Recorded` must stay in place for as long as the
    // export may still call the returned reports.
    WorkReports reports()
    {
        WorkReports r;
        r.log = [this](const QString& t) { log += t; };
        r.maximum = [this](int n) { progress << QStringLiteral("max %1").arg(n); };
        r.value = [this](int n) { progress << QString::number(n); };
        // Recording the log length here lets a test check what was logged after the finished
        // signal, via `log.mid(finished_at)`.
        r.finished = [this] { finished_at = log.size(); };
        return r;
    }
};

// Expected log lines, in the order a successful export prints them; `copied_all` covers the five
// table steps from disciplines to duration.
const QString created = QStringLiteral("Робоча БД успішно створена...\n");
const QString copied_all = QStringLiteral("копіювання disciplines ...\n"
                                          "таблиця disciplines скопійована...\n"
                                          "формування questions ...\n"
                                          "таблиця questions сформована...\n"
                                          "Копіювання bilets ...\n"
                                          "таблиця bilets скопійована...\n"
                                          "Копіювання evaluations ...\n"
                                          "таблиця evaluations скопійована...\n"
                                          "Копіювання duration ...\n"
                                          "таблиця duration скопійована...\n");
const QString cover_updated = QStringLiteral("таблиця cover оновлена...\n");
// Logged instead of `cover_updated` when the bank has no cover row to carry over.
const QString cover_kept = QStringLiteral("таблиця cover не обновлювалась через те, що нульові значення...\n");
const QString success = QStringLiteral("Експорт в робочу БД успішно виконан...\n");
const QString failed = QStringLiteral("Експорт закінчився невдало...\n");

// Fixture whose `dir` is a temporary folder holding the bank and the targets.
class WorkExport : public ::testing::Test {
protected:
    BankDir dir;

    // Two disciplines: 1 (made by the program, with its rules and duration)
    // and 2 added by hand, questions of both given in an order that is
    // neither the discipline's nor the number's.
    QString two_disciplines()
    {
        // The later expectations show this bank already holds discipline 1 ('Фізика'), its two
        // evaluation rows and a duration of 600.
        const QString bank = dir.bank_with({});
        // Question 3 gets only a number, with no text, variants or answer. Question 5 mixes text
        // and integer variant numbers. Question 7 has a NULL and an empty-text number. The cover's
        // pic_normal ends in three extra characters that the export cuts.
        exec_sql(bank,
                 QStringLiteral("insert into disciplines values (2, 'Хімія', NULL);"
                                "insert into duration values (2, 1200);"
                                "insert into evaluations values (2, 'добре', 50, 100, 1);"
                                "insert into questions_numbers values (7, 2);"
                                "insert into questions_numbers values (5, 1);"
                                "insert into questions_numbers values (3, 1);"
                                "insert into main_question values (5, '  Що це?\n');"
                                "insert into main_picture values (5, '%1');"
                                "insert into main_variants values (5, 'перший\n', '1');"
                                "insert into main_variants values (5, 'другий\n', 2);"
                                "insert into main_variants values (5, 'третій\n', '3');"
                                "insert into main_variants values (5, 'четвертий\n', 4);"
                                "insert into main_bingo values (5, 2);"
                                "insert into main_question values (7, '<b>Хімія</b>\n');"
                                "insert into main_variants values (7, 'a\n', 1);"
                                "insert into main_variants values (7, 'b\n', NULL);"
                                "insert into main_variants values (7, 'c\n', '');"
                                "insert into main_variants values (7, 'd\n', 3);"
                                "insert into main_bingo values (7, 3);"
                                "insert into bilets values (1, 1, 5);"
                                "insert into bilets values (1, 1, 3);"
                                "insert into bilets values (1, 2, 7);"
                                "update cover set pic_active = '%1', pic_normal = 'x data:image/png;base64,RA==END';")
                     .arg(pic));
        return bank;
    }
};

// `trunc_img_data` returns an empty result for a null optional, a null string, or a tag without
// "data:image". Otherwise it keeps from the first "data:image" up to the last three characters.
// Example: "xx data:image1 data:image2" starts at index 3 and loses "ge2", leaving "data:image1
// data:ima".
TEST(WorkValues, PictureTagCutToItsDataUri)
{
    const struct {
        std::optional<QString> tag;
        const char* uri;
    } cases[] = {
        {pic, "data:image/jpg;base64,QUJD"},
        {std::nullopt, ""},
        {QString(), ""},
        {QStringLiteral("<img src=\"image/jpg;base64,QUJD\"/>"), ""},
        // The last three characters go whatever they are.
        {QStringLiteral("data:image/png;base64,RA==END"), "data:image/png;base64,RA=="},
        {QStringLiteral("xx data:image1 data:image2"), "data:image1 data:ima"},
        {QStringLiteral("data:image😀😀😀"), "data:image"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trunc_img_data(c.tag), QString::fromUtf8(c.uri)) << (c.tag ? c.tag->toStdString() : "null");
}

TEST(WorkValues, VariantNumberList)
{
    // Every variant gets the same text, so only its number decides the list.
    auto v = [](SqlValue n) { return Variant{QStringLiteral("t\n"), n}; };
    const struct {
        QList<Variant> variants;
        const char* list;
    } cases[] = {
        {{v(SqlValue::integer(1)), v(SqlValue::integer(2)), v(SqlValue::integer(3)), v(SqlValue::integer(4))},
         "1,2,3,4,"},
        {{}, ""},
        {{v(SqlValue()), v(SqlValue())}, ""},
        // Only NULL gives nothing; the empty text gives its comma.
        {{v(SqlValue::integer(1)), v(SqlValue::text(QString())), v(SqlValue()), v(SqlValue::integer(3))}, "1,,3,"},
        {{v(SqlValue::real(2.5)), v(SqlValue::text(QStringLiteral("б")))}, "2.5,б,"},
    };
    // Each non-NULL number is written followed by a comma, so two values give "a,b," and no values
    // give "".
    for (const auto& c : cases)
        EXPECT_EQ(variant_numbers(c.variants), QString::fromUtf8(c.list));
}

// Full export of the two-discipline bank, checking every table of the target and its schema.
TEST_F(WorkExport, EveryTableOfABankOfTwoDisciplines)
{
    const QString bank = two_disciplines();
    const QString target = dir.path(QStringLiteral("work.sqlite3"));
    Recorded r;
    ASSERT_TRUE(export_work(bank, target, r.reports()));
    EXPECT_EQ(r.log, created + copied_all + cover_updated + success);
    EXPECT_EQ(r.log.mid(r.finished_at), success) << "the last line follows the end of the work";
    // Questions 3, 5 and 7 count to 3. The three ticket rows count to 3, as do the three
    // evaluation rows. After the tickets step and after the rules step the bar is reset to maximum
    // 100 and value 0.
    EXPECT_EQ(r.progress,
              (QStringList{"max 3", "1", "2", "3",                     // questions
                           "max 3", "1", "2", "3", "max 100", "0",     // tickets
                           "max 3", "1", "2", "3", "max 100", "0"}));  // rules of both disciplines

    // The "NULL" rows are SQLite's automatic indexes for the unique and primary-key columns, which
    // carry no SQL text.
    EXPECT_EQ(
        strings(query_column(target, QStringLiteral("select sql from sqlite_master order by rowid"))),
        (QStringList{
            "CREATE TABLE identify_work ( version varchar(50) )",
            "CREATE TABLE disciplines ( uid int primary key not null unique, name varchar( 30 ), description varchar( "
            "300 ) )",
            "NULL",
            "CREATE TABLE questions ( uid int primary key not null unique, discipline int references disciplines (uid) "
            "on delete cascade on update cascade, desc varchar(300), question blob, bingo int, variants varchar(70) )",
            "NULL",
            "CREATE TABLE bilets ( number int not null, discipline int references discipline (uid) on delete cascade "
            "on update cascade, num_quest int references question_numbers (uid) on delete cascade on update cascade )",
            "CREATE TABLE evaluations ( discipline int references disciplines (uid) on delete cascade on update "
            "cascade, eval_name varchar(100), min_value integer, max_value integer, passed integer )",
            "CREATE TABLE duration ( discipline int references disciplines (uid) on delete cascade on update cascade, "
            "duration_in_seconds int )",
            "CREATE TABLE cover ( uid INT NOT NULL UNIQUE, pic_active BLOB, pic_normal BLOB )", "NULL"}));
    EXPECT_EQ(table(target, "version", "identify_work"), QStringList{"'1.0'"});
    EXPECT_EQ(table(target, "uid, name, description", "disciplines"),
              (QStringList{"1 'Фізика' 'опис'", "2 'Хімія' NULL"}));
    // Questions come out sorted by number (3, 5, 7), although the bank inserted them as 7, 5, 3.
    // Question 3, with no answer or variants, gets NULL and ''. Question 7's numbers 1, NULL, ''
    // and 3 give '1,,3,'. Every question column is stored as text.
    EXPECT_EQ(table(target, "uid, discipline, desc, bingo, variants, typeof(question)", "questions"),
              (QStringList{"3 1 'питання № 3' NULL '' 'text'", "5 1 'питання № 5' 2 '1,2,3,4,' 'text'",
                           "7 2 'питання № 7' 3 '1,,3,' 'text'"}));
    const Bank b(bank);
    // The question without text becomes `standard_head()` alone; the others equal `work_page` of
    // the bank's own question.
    EXPECT_EQ(strings(query_column(target, QStringLiteral("select question from questions order by rowid"))),
              (QStringList{standard_head(), work_page(read_question(b, 5)), work_page(read_question(b, 7))}));
    // Ticket rows keep the bank's row order; they are not sorted.
    EXPECT_EQ(table(target, "number, discipline, num_quest", "bilets"), (QStringList{"1 1 5", "1 1 3", "1 2 7"}));
    EXPECT_EQ(table(target, "discipline, eval_name, min_value, max_value, passed", "evaluations"),
              (QStringList{"1 'Тест здан' 90 100 1", "1 'Тест нездан' 0 89 0", "2 'добре' 50 100 1"}));
    EXPECT_EQ(table(target, "discipline, duration_in_seconds", "duration"), (QStringList{"1 600", "2 1200"}));
    // Both cover pictures are cut to their data URIs; pic_normal loses its trailing "END".
    EXPECT_EQ(table(target, "uid, pic_active, pic_normal", "cover"),
              (QStringList{"1 'data:image/jpg;base64,QUJD' 'data:image/png;base64,RA=='"}));
    // Only the bank and the target remain; no temporary file is left in the folder.
    EXPECT_EQ(listing(dir.path(QString())), (QStringList{"bank.sqlite3", "work.sqlite3"}));
}

// With no cover row in the bank, the target keeps the built-in pictures from `img_cover` and
// `img_cover_a`, and the log says the cover was not updated.
TEST_F(WorkExport, BankWithoutCoverRowKeepsTheBuiltInPictures)
{
    const QString bank = dir.bank_with({});
    exec_sql(bank, QStringLiteral("delete from cover"));
    const QString target = dir.path(QStringLiteral("work.sqlite3"));
    Recorded r;
    ASSERT_TRUE(export_work(bank, target, r.reports()));
    EXPECT_EQ(r.log, created + copied_all + cover_kept + success);
    // Nothing to count in the questions step: a maximum of 0, told as it is.
    EXPECT_EQ(r.progress.first(), QStringLiteral("max 0"));
    // SQLite's count comes back as a 64-bit integer, hence `0LL`.
    EXPECT_EQ(query_column(target, QStringLiteral("select count(*) from questions")), QList<QVariant>{0LL});
    EXPECT_EQ(query_column(target, QStringLiteral("select pic_active from cover where uid=1")),
              QList<QVariant>{img_cover()});
    EXPECT_EQ(query_column(target, QStringLiteral("select pic_normal from cover where uid=1")),
              QList<QVariant>{img_cover_a()});
}

// A script may store a question number as a text; its rows are found by
// that text, not by a number it does not have.
TEST_F(WorkExport, QuestionNumberStoredAsText)
{
    const QString bank = dir.bank_with({});
    // The bank inserts 'x1' before 0, yet the target lists 0 first, matching SQLite's ordering of
    // numbers before texts.
    exec_sql(bank,
             QStringLiteral("insert into questions_numbers values ('x1', 1);"
                            "insert into questions_numbers values (0, 1);"
                            "insert into main_question values ('x1', 'Текст\n');"
                            "insert into main_variants values ('x1', 'a\n', 1);"
                            "insert into main_bingo values ('x1', 1);"));
    const QString target = dir.path(QStringLiteral("work.sqlite3"));
    // A default `WorkReports` with no callbacks is accepted.
    ASSERT_TRUE(export_work(bank, target, {}));
    EXPECT_EQ(table(target, "uid, desc, bingo, variants", "questions"),
              (QStringList{"0 'питання № 0' NULL ''", "'x1' 'питання № x1' 1 '1,'"}));
    // The expected page is built by hand, since 'x1' is not a number that a question could be read
    // back by.
    QuestionData q;
    q.text = QStringLiteral("Текст\n");
    q.variants = {{QStringLiteral("a\n"), SqlValue::integer(1)}};
    EXPECT_EQ(query_column(target, QStringLiteral("select question from questions where uid='x1'")),
              QList<QVariant>{work_page(q)});
}

// The old working database stays byte for byte, and nothing is left beside it.
TEST_F(WorkExport, FailuresLeaveTheOldTargetAsItWas)
{
    const QString good = two_disciplines();
    // Each fault breaks one stage: the target path, the bank's tables, the bank path, a creator
    // step, or a lock held on the old target.
    enum Fault { folder_target, no_tickets, bad_question, no_bank, creator_step, runner_lock };
    const struct {
        const char* name;
        Fault fault;
        const char* log;
    } cases[] = {
        {"folder", folder_target, "Робоча БД не створена...\nstep - remove old file \nIs a directory\n"},
        {"tickets", no_tickets, "*\nПомилка при копіюванні таблиці bilets...\nno such table: bilets\n"},
        {"question", bad_question,
         "Робоча БД успішно створена...\nкопіювання disciplines ...\nтаблиця disciplines скопійована...\n"
         "формування questions ...\n"
         "Помилка при формуванні таблиці questions...\nno such table: main_bingo\n"},
        {"no bank", no_bank,
         "Робоча БД успішно створена...\nПомилка при копіюванні таблиці disciplines...\nno such table: disciplines\n"},
        {"creator", creator_step, "Робоча БД не створена...\nstep 4 \nmade to fail\n"},
        // The examination runner in the middle of a transaction on the old file.
        {"locked", runner_lock,
         "*\nтаблиця cover оновлена...\n"
         "Робоча БД не створена...\nstep - remove old file \ndatabase is locked\n"},
    };
    // A log starting with "*" is compared only as an ending, from its third character on; any
    // other log must match in full, followed by `failed`.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so its copies and listing do not mix with the others.
        const QString folder = dir.path(QString::fromUtf8(c.name));
        ASSERT_TRUE(QDir().mkpath(folder));
        QString bank = folder + QStringLiteral("/bank.sqlite3");
        ASSERT_TRUE(QFile::copy(good, bank));
        const QString target = folder + QStringLiteral("/work.sqlite3");
        // A non-empty directory at the target path makes removing the old file fail with "Is a
        // directory".
        if (c.fault == folder_target) {
            ASSERT_TRUE(QDir().mkdir(target));
            QFile f(target + QStringLiteral("/inside"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        } else {
            // Otherwise a good export from the intact bank provides the old target that the
            // failing run must preserve.
            ASSERT_TRUE(export_work(good, target, {}));
        }
        if (c.fault == no_tickets)
            exec_sql(bank, QStringLiteral("drop table bilets"));
        if (c.fault == bad_question)
            exec_sql(bank, QStringLiteral("drop table main_bingo"));
        // An empty bank path makes the first table read fail.
        if (c.fault == no_bank)
            bank.clear();
        if (c.fault == creator_step)
            DB_Work_Creator::before_step = [](const char* label) {
                if (QByteArray(label) == "step 4 ")
                    throw std::runtime_error("made to fail");
            };
        // Snapshots are taken after all setup, so they describe exactly the file and folder the
        // failing run starts from.
        const QString before = bytes(target);
        const QStringList names = listing(folder);
        std::optional<SQLite::Database> runner;
        // A second connection holds an exclusive transaction on the old file. The cover step still
        // completes, but replacing the old file fails with "database is locked".
        if (c.fault == runner_lock) {
            runner.emplace(target.toStdString(), SQLite::OPEN_READWRITE);
            runner->exec("begin exclusive");
        }
        Recorded r;
        EXPECT_FALSE(export_work(bank, target, r.reports()));
        // The lock is released and the hook cleared before comparing, so later cases and later
        // tests start clean.
        runner.reset();
        DB_Work_Creator::before_step = {};
        const QString log = QString::fromUtf8(c.log);
        if (log.startsWith(u'*'))
            EXPECT_TRUE(r.log.endsWith(log.mid(2) + failed)) << r.log.toStdString();
        else
            EXPECT_EQ(r.log, log + failed);
        EXPECT_EQ(bytes(target), before);
        EXPECT_EQ(listing(folder), names);
    }
}

// Another program may replace or remove the bank while its working database
// is made: every table still comes from the bank as it was when the export
// began, never some from one file and some from another.
TEST_F(WorkExport, TheBankChangedMidExportGivesTheTablesOfTheFirstOne)
{
    const QString good = two_disciplines();
    const QString other = dir.path(QStringLiteral("other.sqlite3"));
    ASSERT_TRUE(QFile::copy(good, other));
    exec_sql(other,
             QStringLiteral("delete from bilets; insert into bilets values (9, 2, 7);"
                            "update duration set duration_in_seconds = 1;"
                            "update disciplines set name = 'інша'"));
    // Runs once with the bank replaced by a rename and once with the bank deleted.
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "replaced");
        const QString bank = dir.path(QStringLiteral("changing.sqlite3"));
        QFile::remove(bank);
        ASSERT_TRUE(QFile::copy(good, bank));
        const QString target = dir.path(QStringLiteral("changed-work.sqlite3"));
        QFile::remove(target);
        bool changed = false;
        // Fires with the number of questions written; at 1 it changes the bank. Since `?:` binds
        // looser than `&&`, the replace branch is copy-then-rename. A rename over an existing file
        // makes the path name the other file, while handles already open keep reading the first
        // one.
        work_before_question = [&](int written) {
            if (written != 1)
                return;
            const QString fresh = bank + QStringLiteral(".new");
            changed = removed ? QFile::remove(bank)
                              : QFile::copy(other, fresh)
                    && std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(bank).constData()) == 0;
        };
        Recorded r;
        EXPECT_TRUE(export_work(bank, target, r.reports()));
        work_before_question = {};
        // Confirms the swap or removal really happened during the export.
        EXPECT_TRUE(changed);
        EXPECT_EQ(r.log, created + copied_all + cover_updated + success);
        // None of the other file's changes appear: not the name 'інша', not ticket 9, not the
        // one-second duration.
        EXPECT_EQ(table(target, "uid, name", "disciplines"), (QStringList{"1 'Фізика'", "2 'Хімія'"}));
        EXPECT_EQ(table(target, "uid, discipline", "questions"), (QStringList{"3 1", "5 1", "7 2"}));
        EXPECT_EQ(table(target, "number, discipline, num_quest", "bilets"), (QStringList{"1 1 5", "1 1 3", "1 2 7"}));
        EXPECT_EQ(table(target, "discipline, duration_in_seconds", "duration"), (QStringList{"1 600", "2 1200"}));
    }
}

// A ticket naming a question the bank no longer lists would reach the
// runner as an exam ticket with a hole in it: the export refuses, one line
// per such ticket, and the old working database stays.
TEST_F(WorkExport, TicketsNamingAbsentQuestionsFailTheExport)
{
    const QString bank = two_disciplines();
    // Tickets 2 and 4 name questions 97–99, which do not exist. Ticket 5 of discipline 2 names
    // question 5 of discipline 1, so questions are checked within their ticket's discipline.
    exec_sql(bank,
             QStringLiteral("insert into bilets values (4, 1, 99), (4, 1, 3), (4, 1, 98), (2, 1, 97);"
                            "insert into bilets values (5, 2, 5);"));  // 5 is a question of discipline 1
    // The old target need not be a database; its bytes must still survive the refusal.
    const QString target = dir.write_file(QStringLiteral("work.sqlite3"), "old working database");
    const QString before = bytes(target);
    // One line per ticket in ticket order, with the missing numbers ascending (98, 99), although
    // 99 was inserted first.
    const QString ticket_lines = QStringLiteral("білет № 2: питання № 97 немає в БД\n"
                                                "білет № 4: питання № 98, 99 немає в БД\n"
                                                "білет № 5: питання № 5 немає в БД\n");
    Recorded r;
    EXPECT_FALSE(export_work(bank, target, r.reports()));
    // The log stops after the questions step; the tickets step prints the missing questions
    // instead of its copy lines.
    EXPECT_EQ(r.log,
              created
                  + QStringLiteral("копіювання disciplines ...\n"
                                   "таблиця disciplines скопійована...\n"
                                   "формування questions ...\n"
                                   "таблиця questions сформована...\n")
                  + ticket_lines + failed);
    EXPECT_EQ(bytes(target), before);
    EXPECT_EQ(listing(dir.path(QString())),
              (QStringList{QStringLiteral("bank.sqlite3"), QStringLiteral("work.sqlite3")}));

    // The command refuses with status 1 and prints the same lines on stderr.
    const CliRun run = run_cli({QStringLiteral("export-work"), bank, target});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(QString::fromUtf8(run.err).endsWith(ticket_lines + failed)) << run.err.toStdString();
    EXPECT_EQ(bytes(target), before);
}

// On success the command writes its log to stderr, nothing to stdout, and exits with 0.
TEST_F(WorkExport, CompanionCommand)
{
    const QString bank = two_disciplines();
    const QString target = dir.path(QStringLiteral("work.sqlite3"));
    CliRun run = run_cli({QStringLiteral("export-work"), bank, target});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, QByteArray());
    EXPECT_EQ(QString::fromUtf8(run.err), created + copied_all + cover_updated + success);
    EXPECT_EQ(table(target, "uid, variants", "questions"), (QStringList{"3 ''", "5 '1,2,3,4,'", "7 '1,,3,'"}));

    // Without a duration table the last copy step fails, and the earlier target stays byte for
    // byte.
    exec_sql(bank, QStringLiteral("drop table duration"));
    const QString before = bytes(target);
    run = run_cli({QStringLiteral("export-work"), bank, target});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(QString::fromUtf8(run.err).endsWith(
        QStringLiteral("Помилка при копіюванні таблиці duration...\nno such table: duration\n") + failed));
    EXPECT_EQ(bytes(target), before);

    // The bank itself, also through a link, is never the target.
    const QString link = dir.path(QStringLiteral("link.sqlite3"));
    ASSERT_TRUE(QFile::link(bank, link));
    const QString bank_bytes = bytes(bank);
    // The link is refused before anything is written; the bank's bytes are unchanged.
    run = run_cli({QStringLiteral("export-work"), bank, link});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(QString::fromUtf8(run.err),
              QStringLiteral("zorvik: ") + link
                  + QStringLiteral(" is the bank itself; the working database needs a file of its own\n"));
    EXPECT_EQ(bytes(bank), bank_bytes);

    // Without a target argument the command exits with status 2.
    EXPECT_EQ(run_cli({QStringLiteral("export-work"), bank}).status, 2);
}

// Drives the export window: `prompts` answers and records dialogs, `views` records views, and `w`
// is the main window whose menu opens the export.
class WorkWindow : public WorkExport {
protected:
    ScriptedPrompts prompts;
    UseRecordingViews views;
    Make_Question w;

    // Queues the save-dialog answer before triggering the menu action, since the dialog is
    // answered during the trigger. Returns the first open export window, or null if none opened.
    QPointer<Work_Export> choose(const QString& target)
    {
        prompts.answer_file(target);
        w.find_action(QStringLiteral("Експорт в пусту робочу БД Zorvik"))->trigger();
        const auto windows = open_windows<Work_Export>();
        return windows.value(0);
    }
};

TEST_F(WorkWindow, ExportsAndWaitsForClose)
{
    const QString bank = two_disciplines();
    ASSERT_TRUE(w.open_and_check(bank).first);
    prompts.take();
    const QString target = dir.path(QStringLiteral("work.sqlite3"));
    QPointer<Work_Export> e = choose(target);
    ASSERT_TRUE(e);
    EXPECT_EQ(prompts.take(), QList<Box>{save_dialog});
    EXPECT_EQ(e->windowTitle(), QStringLiteral("Roro Zorvik... Експорт в робочу БД"));
    EXPECT_EQ(e->size(), QSize(700, 400));
    // The bar's strip is 5 % of the height under the log; the bar keeps 2 pixels off each of its edges.
    EXPECT_EQ(e->pb->parentWidget()->geometry(), QRect(0, 360, 700, 20));
    EXPECT_EQ(e->pb->geometry(), QRect(2, 2, 696, 16));
    EXPECT_EQ(e->btnOk->text(), QStringLiteral("Закрити"));
    // The export finishes apart from the test's flow, so the test polls until the button is
    // enabled and the success line is logged.
    ASSERT_TRUE(wait_for([&] { return e && e->btnOk->isEnabled() && e->log->toPlainText().endsWith(success); }));
    EXPECT_EQ(e->log->toPlainText(), created + copied_all + cover_updated + success);
    // The rules step leaves the bar at maximum 100 and value 0.
    EXPECT_EQ(e->pb->maximum(), 100);
    EXPECT_EQ(e->pb->value(), 0);
    EXPECT_EQ(table(target, "uid", "questions"), (QStringList{"3", "5", "7"}));
    // Nothing to count shows an empty bar, not Qt's busy animation.
    e->set_progress_maximum(0);
    EXPECT_EQ(e->pb->minimum(), 0);
    EXPECT_EQ(e->pb->maximum(), 1);
    EXPECT_EQ(e->pb->value(), 0);
    // The close button closes the window once the work is done.
    e->btnOk_Click();
    EXPECT_TRUE(closed(e));

    // Cancelling the file dialog opens nothing.
    EXPECT_FALSE(choose(QString()));
    EXPECT_EQ(prompts.take(), QList<Box>{save_dialog});
}

// Both the open bank's path and a link to it are refused with a warning before any window opens.
TEST_F(WorkWindow, TheOpenBankIsRefusedAsTarget)
{
    const QString bank = two_disciplines();
    ASSERT_TRUE(w.open_and_check(bank).first);
    prompts.take();
    const QString link = dir.path(QStringLiteral("link.sqlite3"));
    ASSERT_TRUE(QFile::link(bank, link));
    const QString before = bytes(bank);
    for (const QString& target : {bank, link}) {
        EXPECT_FALSE(choose(target));
        EXPECT_EQ(prompts.take(),
                  (QList<Box>{save_dialog,
                              {QStringLiteral("warning"), base,
                               QStringLiteral("Обраний файл - це відкрита БД питань, її не можна замінити робочою БД.\n"
                                              "Оберіть інший файл...")}}));
    }
    EXPECT_EQ(bytes(bank), before);
}

// With no bank open, the first read fails, and no target or temporary file is created.
TEST_F(WorkWindow, WithNoBankOpenTheExportFailsAtTheFirstRead)
{
    const QString target = dir.path(QStringLiteral("work.sqlite3"));
    QPointer<Work_Export> e = choose(target);
    ASSERT_TRUE(e);
    prompts.take();
    ASSERT_TRUE(wait_for([&] { return e && e->btnOk->isEnabled() && e->log->toPlainText().endsWith(failed); }));
    EXPECT_EQ(e->log->toPlainText(),
              created + QStringLiteral("Помилка при копіюванні таблиці disciplines...\nno such table: disciplines\n")
                  + failed);
    // The target did not exist before, and a failed export does not create it.
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(listing(dir.path(QString())), QStringList{});
    e->close();
}

// Closing the window mid-export must leave the earlier target unchanged and remove the temporary
// file.
TEST_F(WorkWindow, ClosingTheWindowCancelsTheExport)
{
    const QString bank = two_disciplines();
    ASSERT_TRUE(w.open_and_check(bank).first);
    prompts.take();
    const QString target = dir.path(QStringLiteral("work.sqlite3"));
    ASSERT_TRUE(export_work(bank, target, {}));
    // Question 5 is changed, so an export that ran to the end would change the target's bytes.
    exec_sql(bank, QStringLiteral("update main_question set question_text = 'нове' where id = 5"));
    const QString before = bytes(target);
    const QStringList names = listing(dir.path(QString()));

    // Atomics, because the hook runs while the test thread polls and then releases it.
    std::atomic<bool> reached{false};
    std::atomic<bool> release{false};
    // Blocks the export after its first question until the test sets `release`.
    work_before_question = [&](int written) {
        if (written != 1)
            return;
        reached = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    QPointer<Work_Export> e = choose(target);
    ASSERT_TRUE(e);
    ASSERT_TRUE(wait_for([&] { return reached.load(); }));
    EXPECT_TRUE(listing(dir.path(QString())).filter(QStringLiteral(".work.sqlite3.new-")).size() > 0)
        << "the new file is being built beside the target";
    e->close();
    EXPECT_TRUE(closed(e));
    release = true;
    // Once released, the cancelled export must clean up, so the folder returns to its listing from
    // before the export.
    EXPECT_TRUE(wait_for([&] { return listing(dir.path(QString())) == names; }));
    work_before_question = {};
    EXPECT_EQ(bytes(target), before);
}

}  // namespace
