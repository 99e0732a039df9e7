/*
 * Tests making a new bank through the editor's form and through the new command. It covers how
 * evaluation rules are read from text entries, the form's checks and message boxes, the exact
 * tables and rows written, and how a file already at the target is replaced. Helpers return rows
 * joined into strings and files as their size plus a SHA-256 digest, so failures stay readable.
 * HeldLock and FailAt add faults from outside: another connection's open transaction, and a
 * creation step that throws through DB_Creator::before_step. fresh_bank gives the bytes of a clean
 * creation, which a replaced file must match exactly.
 */
#include "app/make_question.h"
#include "core/picture_tag.h"
#include "editor/logic/new_bank.h"
#include "editor/new_db_form.h"
#include "trial/logic/trial_logic.h"
#include "store/schema.h"
#include "support/fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QTabWidget>
#include <SQLiteCpp/Database.h>
#include <csignal>
#include <sys/resource.h>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// The editor's title; the success and failure warnings after creation carry it as their title.
const QString base = QStringLiteral("Roro Zorvik - Редактор питань (Схема 1)");
// The box the recorder notes each time the form's file button shows the save dialog.
const Box save_dialog{QStringLiteral("save_file"), QString(), QStringLiteral("SQLite|.sqlite3\n.sqlite3")};
// All four form checks, in the order the form reports them, each ending with a line break.
const QString all_four = QStringLiteral("Не задано ім'я файлу БД...\n"
                                        "код дисциплины не число...\n"
                                        "Не вказана назва дисципліни...\n"
                                        "Не вказана протяжність тесту...\n");

Box warning(const QString& title, const QString& text)
{
    return {QStringLiteral("warning"), title, text};
}
// The title of the boxes the form itself shows when its checks fail.
Box form_box(const QString& text)
{
    return {QStringLiteral("information"), QStringLiteral("Roro zorvik"), text};
}

// Every evaluations row as "discipline|name|min|max|passed", in row order.
QList<QVariant> evaluations(const QString& path)
{
    // In SQLite, || with any NULL operand gives NULL, so a row with a NULL field shows as one NULL
    // value.
    return query_column(path,
                        QStringLiteral("select discipline||'|'||eval_name||'|'||min_value||'|'||max_value"
                                       "||'|'||passed from evaluations order by rowid"));
}

// Readable in a failure message, unlike a list of variants.
QStringList strings(const QList<QVariant>& values)
{
    QStringList out;
    for (const QVariant& v : values)
        out << (v.isNull() ? QStringLiteral("NULL") : v.toString());
    return out;
}

// A file's bytes as a short text (their size and digest) that a failure can show.
QString bytes(const QString& path)
{
    QFile f(path);
    // An unreadable file gives a marker text, which never equals a size-and-digest text.
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(unreadable)");
    const QByteArray all = f.readAll();
    return QStringLiteral("%1 bytes, sha256 %2")
        .arg(all.size())
        .arg(QString::fromLatin1(QCryptographicHash::hash(all, QCryptographicHash::Sha256).toHex()));
}

// Every name in a folder, hidden ones included.
QStringList listing(const QString& folder)
{
    // Sorting by name makes two listings of the same folder compare equal as lists.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Another program's hold on a bank: a connection of its own that began a
// transaction (and perhaps wrote in it) and keeps it open.
struct HeldLock {
    SQLite::Database db;
    // sql runs in the constructor, so the hold starts when the object is made and lasts until the
    // connection closes with it.
    HeldLock(const QString& path, const char* sql) : db(path.toStdString(), SQLite::OPEN_READWRITE) { db.exec(sql); }
};

// Makes the creation step with this label fail with the text "made to fail".
struct FailAt {
    // A null label installs a hook that matches none of the step labels used here, so no step
    // fails.
    explicit FailAt(const char* label)
    {
        // The hook is static and shared by every creation; it throws only for the step whose label
        // equals the one given.
        DB_Creator::before_step = [l = std::string(label ? label : "")](const char* step) {
            if (l == step)
                throw BankError(QStringLiteral("made to fail"));
        };
    }
    // Clears the static hook so later cases and tests create banks normally.
    ~FailAt() { DB_Creator::before_step = nullptr; }
};

// The bytes of a bank made where nothing stood before, for code 9, "Хімія",
// no description, 60 seconds and the pass/fail rules.
QString fresh_bank()
{
    // A folder of its own, so nothing stands at the path before creation.
    BankDir elsewhere;
    const QString path = elsewhere.path(QStringLiteral("fresh.sqlite3"));
    const auto [ok, error] = create_bank(
        {path, 9, QStringLiteral("Хімія"), QString(), 60,
         read_evaluation_rules(RuleScale::PassFail, default_entries(RuleScale::PassFail)).rules});
    EXPECT_TRUE(ok) << error.toStdString();
    return bytes(path);
}

// Expected evaluations rows in evaluations() form, for discipline 1 as typed in the form and in
// the command cases.
const QList<QVariant> pass_fail_rows = {"1|Тест здан|90|100|1", "1|Тест нездан|0|89|0"};
const QList<QVariant> five_point_rows = {"1|5|90|100|1", "1|4|66|89|1", "1|3|50|65|1", "1|2|0|49|0"};

class NewBankForm : public ::testing::Test {
protected:
    // Declared before w, so the prompt script and recording views exist before the editor is built
    // and outlive it.
    ScriptedPrompts prompts;
    UseRecordingViews views;
    BankDir dir;
    Make_Question w;

    // Answers the question with yes and returns the form it opened.
    New_DB_Form* open_form()
    {
        prompts.answer_yes(true);
        w.menu_create_click();
        const auto forms = open_windows<New_DB_Form>();
        EXPECT_EQ(forms.size(), 1);
        // Discards the yes/no box, so a caller's prompts.take() sees only what comes afterwards.
        prompts.take();
        return forms.value(0);
    }

    void choose_file(New_DB_Form* f, const QString& path)
    {
        prompts.answer_file(path);
        f->btnFile_Click();
        // The save dialog was shown exactly once, with the expected filter.
        EXPECT_EQ(prompts.take(), QList<Box>{save_dialog});
    }

    void fill(New_DB_Form* f, const QString& path, const char* code, const char* name, const char* duration,
              const char* description = "")
    {
        choose_file(f, path);
        f->entCode->setText(QString::fromUtf8(code));
        f->entName->setText(QString::fromUtf8(name));
        f->entDescription->setText(QString::fromUtf8(description));
        f->entDuration->setText(QString::fromUtf8(duration));
    }
};

}  // namespace

TEST(NewBankRules, DefaultsAndConversion)
{
    // The defaults give two pass/fail rows and four five-point rows, each as name, min, max and
    // passed.
    const CriteriaResult pf = read_evaluation_rules(RuleScale::PassFail, default_entries(RuleScale::PassFail));
    ASSERT_TRUE(pf.ok);
    EXPECT_EQ(
        pf.rules,
        (QList<EvaluationRule>{{QStringLiteral("Тест здан"), 90, 100, 1}, {QStringLiteral("Тест нездан"), 0, 89, 0}}));
    const CriteriaResult fp = read_evaluation_rules(RuleScale::FivePoint, default_entries(RuleScale::FivePoint));
    ASSERT_TRUE(fp.ok);
    EXPECT_EQ(fp.rules,
              (QList<EvaluationRule>{{QStringLiteral("5"), 90, 100, 1},
                                     {QStringLiteral("4"), 66, 89, 1},
                                     {QStringLiteral("3"), 50, 65, 1},
                                     {QStringLiteral("2"), 0, 49, 0}}));

    // Numbers are used as typed, with the integer rule; no relation is enforced.
    QList<RuleEntries> odd = {{QStringLiteral(" 100 "), QStringLiteral("-5"), QStringLiteral("+7")},
                              {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}};
    // " 100 " is read as 100 and "+7" as 7; a min above its max is stored as typed.
    EXPECT_EQ(
        read_evaluation_rules(RuleScale::PassFail, odd).rules,
        (QList<EvaluationRule>{{QStringLiteral("Тест здан"), 100, -5, 7}, {QStringLiteral("Тест нездан"), 0, 0, 0}}));

    // The first entry that does not convert names its row; later rows are not looked at.
    const struct {
        RuleScale scale;
        int row;
        int column;
        const char* text;
        const char* message;
    } bad[] = {
        {RuleScale::PassFail, 0, 0, "", "Система здав/нездав,перший рядок містить помилки\n\"\" не є цілим числом"},
        {RuleScale::PassFail, 1, 2, "1.0",
         "Система здав/нездав,другий рядок містить помилки\n\"1.0\" не є цілим числом"},
        {RuleScale::FivePoint, 0, 1, "x", "П'ятибальна система,перший рядок містить помилки\n\"x\" не є цілим числом"},
        {RuleScale::FivePoint, 1, 0, "6 6",
         "П'ятибальна система,другий рядок містить помилки\n\"6 6\" не є цілим числом"},
        {RuleScale::FivePoint, 2, 0, "a", "П'ятибальна система,третій рядок містить помилки\n\"a\" не є цілим числом"},
        {RuleScale::FivePoint, 3, 2, "так",
         "П'ятибальна система,четвертий рядок містить помилки\n\"так\" не є цілим числом"},
    };
    for (const auto& c : bad) {
        QList<RuleEntries> rows = default_entries(c.scale);
        // Points at min, max and passed in that order, so column picks which entry gets the bad
        // text.
        QString* cells[] = {&rows[c.row].min, &rows[c.row].max, &rows[c.row].passed};
        *cells[c.column] = QString::fromUtf8(c.text);
        // The next row's min is also made unreadable. The message still names only the earlier
        // row, which shows reading stops there; on failure the rules list is empty.
        if (c.row + 1 < rows.size())
            rows[c.row + 1].min = QStringLiteral("later");
        const CriteriaResult r = read_evaluation_rules(c.scale, rows);
        EXPECT_FALSE(r.ok) << c.message;
        EXPECT_EQ(r.message, QString::fromUtf8(c.message));
        EXPECT_TRUE(r.rules.isEmpty());
    }
}

// The confirmation text depends on whether a bank is open, and answering no opens no form either
// way.
TEST_F(NewBankForm, TheQuestionNamesWhetherABankIsOpen)
{
    // Answered no, nothing opens.
    prompts.answer_yes(false);
    w.menu_create_click();
    EXPECT_EQ(
        prompts.take(),
        (QList<Box>{{QStringLiteral("yes_no"), QStringLiteral("make zorvik"), QStringLiteral("Создать новую БД ?")}}));
    settle();
    EXPECT_TRUE(open_windows<New_DB_Form>().isEmpty());

    w.open_and_check(dir.new_bank());
    prompts.answer_yes(false);
    w.menu_create_click();
    EXPECT_EQ(prompts.take(),
              (QList<Box>{{QStringLiteral("yes_no"), QStringLiteral("make zorvik"),
                           QStringLiteral("Закрити поточну БД та створити нову ?")}}));
    settle();
    EXPECT_TRUE(open_windows<New_DB_Form>().isEmpty());

    New_DB_Form* f = open_form();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Roro Zorvik...  Створення новоЇ БД."));
    EXPECT_EQ(f->size(), QSize(1000, 750));
    EXPECT_EQ(f->nbRules->tabText(0), QStringLiteral("Система сдав/несдав"));
    EXPECT_EQ(f->nbRules->tabText(1), QStringLiteral("П'ятибальна система"));
    EXPECT_EQ(f->nbRules->currentIndex(), 0);
    EXPECT_TRUE(f->lblFile->text().isEmpty());
    // Typing starts in the code, whose purpose is told under it.
    EXPECT_EQ(f->focusWidget(), f->entCode);
    EXPECT_EQ(f->lblCodeHint->text(),
              QStringLiteral("Питання й білети редактор завжди веде під кодом 1; пробний тест та іспит беруть "
                             "тривалість і правила цієї дисципліни."));
    f->btnCancel_Click();
    settle();
    EXPECT_TRUE(open_windows<New_DB_Form>().isEmpty());
    EXPECT_TRUE(prompts.take().isEmpty());
}

TEST_F(NewBankForm, CreatesAndOpensWithTheSelectedScale)
{
    // tab 0 is the pass/fail scale and tab 1 the five-point scale; rows is what evaluations() must
    // then read back.
    const struct {
        int tab;
        QList<QVariant> rows;
    } cases[] = {{0, pass_fail_rows}, {1, five_point_rows}};
    for (const auto& c : cases) {
        // A file already at the target is replaced (the save dialog asked first).
        const QString path = dir.write_file(QStringLiteral("new%1.sqlite3").arg(c.tab), "not a bank");
        QPointer<New_DB_Form> f = open_form();
        fill(f, path, "1", "Фізика", "600");
        // The tab that is not selected is neither read nor checked.
        (c.tab == 0 ? f->fivePointEntries : f->passFailEntries)[0][1]->setText(QStringLiteral("x"));
        f->nbRules->setCurrentIndex(c.tab);
        f->btnOk_Click();
        EXPECT_EQ(prompts.take(), QList<Box>{warning(base, QStringLiteral("Все добре. БД створена та підключена!"))});
        EXPECT_TRUE(closed(f));
        EXPECT_EQ(evaluations(path), c.rows) << c.tab;
        // After creation the editor has the new bank open, at version 1.0 and with no questions.
        EXPECT_EQ(w.dbfile, path);
        EXPECT_TRUE(w.opened);
        EXPECT_EQ(w.db_version, QStringLiteral("1.0"));
        EXPECT_TRUE(w.quest_nums.isEmpty());
    }
}

// A rule that does not convert on the selected tab shows the rules' message in the form's box. The
// form stays open with the bad entry kept, and no file is written.
TEST_F(NewBankForm, ABadRuleOnTheSelectedTabRefusesTheCreation)
{
    const QString path = dir.path(QStringLiteral("new.sqlite3"));
    QPointer<New_DB_Form> f = open_form();
    fill(f, path, "1", "Фізика", "600");
    f->nbRules->setCurrentIndex(1);
    f->fivePointEntries[2][0]->setText(QStringLiteral("a"));
    f->btnOk_Click();
    EXPECT_EQ(prompts.take(),
              QList<Box>{form_box(
                  QStringLiteral("П'ятибальна система,третій рядок містить помилки\n\"a\" не є цілим числом\n"))});
    EXPECT_FALSE(closed(f));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(f->fivePointEntries[2][0]->text(), QStringLiteral("a"));

    // The rules' message ends with a line break, so the duration's starts on its own line.
    f->entDuration->clear();
    f->btnOk_Click();
    EXPECT_EQ(
        prompts.take(),
        QList<Box>{form_box(QStringLiteral("П'ятибальна система,третій рядок містить помилки\n\"a\" не є цілим числом\n"
                                           "Не вказана протяжність тесту...\n"))});
    f->btnCancel_Click();
}

TEST_F(NewBankForm, EveryFailedCheckIsToldInOneBox)
{
    QPointer<New_DB_Form> f = open_form();
    // A path chosen and then a cancelled dialog leave no path.
    choose_file(f, dir.path(QStringLiteral("a.sqlite3")));
    EXPECT_EQ(f->lblFile->text(), dir.path(QStringLiteral("a.sqlite3")));
    // A cancelled dialog, answered with an empty path, clears the path chosen before.
    choose_file(f, QString());
    EXPECT_TRUE(f->lblFile->text().isEmpty());
    f->entCode->setText(QStringLiteral("7a"));
    // A name and a duration made only of spaces count as missing, so the entries are trimmed
    // before they are checked.
    f->entName->setText(QStringLiteral("   "));
    f->entDuration->setText(QStringLiteral(" "));
    f->btnOk_Click();
    EXPECT_EQ(prompts.take(), QList<Box>{form_box(all_four)});
    EXPECT_FALSE(closed(f));
    EXPECT_EQ(f->entCode->text(), QStringLiteral("7a"));

    // The code alone.
    choose_file(f, dir.path(QStringLiteral("b.sqlite3")));
    f->entCode->setText(QStringLiteral("x"));
    f->entName->setText(QStringLiteral("Фізика"));
    f->entDuration->setText(QStringLiteral("600"));
    f->btnOk_Click();
    EXPECT_EQ(prompts.take(), QList<Box>{form_box(QStringLiteral("код дисциплины не число...\n"))});
    // With a path chosen and only the code bad, nothing is created.
    EXPECT_FALSE(QFile::exists(dir.path(QStringLiteral("b.sqlite3"))));
    f->btnCancel_Click();
    EXPECT_TRUE(closed(f));
}

TEST_F(NewBankForm, ANewBankHoldsTheTablesAndRowsOfABank)
{
    const QString path = dir.path(QStringLiteral("new.sqlite3"));
    QPointer<New_DB_Form> f = open_form();
    // Every field is typed with spaces around it. The checks below expect them trimmed, with the
    // code " +7 " stored as 7.
    fill(f, path, " +7 ", "  Фізика ", " 30 ", "  перший курс  ");
    f->btnOk_Click();
    EXPECT_EQ(prompts.take(), QList<Box>{warning(base, QStringLiteral("Все добре. БД створена та підключена!"))});

    // SQLite keeps each definition as it was sent, with its leading keywords
    // in capitals and without the final semicolon.
    auto stored = [](QString ddl) {
        EXPECT_TRUE(ddl.startsWith(QStringLiteral("create table ")) && ddl.endsWith(u';')) << ddl.toStdString();
        return QStringLiteral("CREATE TABLE ") + ddl.mid(13).chopped(1);
    };
    QStringList ddl;
    for (const char* s : {schema::identify, schema::disciplines, schema::questions_numbers, schema::main_question,
                          schema::main_picture, schema::main_variants, schema::main_bingo, schema::bilets,
                          schema::evaluations, schema::duration, schema::cover})
        ddl << stored(QString::fromUtf8(s));
    // Ordering sqlite_master by rowid lists the tables in creation order, which must follow the
    // schema list above.
    EXPECT_EQ(strings(query_column(path,
                                   QStringLiteral("select sql from sqlite_master where type = 'table' "
                                                  "order by rowid"))),
              ddl);
    // Written out once more, in case the schema file itself went wrong.
    EXPECT_EQ(strings(query_column(path,
                                   QStringLiteral("select sql from sqlite_master where name in "
                                                  "('identify', 'main_variants', 'bilets', 'cover') order by rowid"))),
              (QStringList{
                  "CREATE TABLE identify ( version varchar(50) )",
                  "CREATE TABLE main_variants ( id int not null  references question_numbers (uid) on delete "
                  "cascade on update cascade, variant varchar(500), number integer)",
                  "CREATE TABLE bilets ( number int not null, discipline int references discipline (uid) on delete "
                  "cascade on update cascade, num_quest int references question_numbers (uid) on delete cascade on "
                  "update cascade )",
                  "CREATE TABLE cover ( uid INT NOT NULL UNIQUE, pic_active BLOB, pic_normal BLOB )",
              }));
    EXPECT_EQ(query_column(path, QStringLiteral("select typeof(version) || ' ' || version from identify")),
              QList<QVariant>{"text 1.0"});
    EXPECT_EQ(query_column(path, QStringLiteral("select uid||'|'||name||'|'||description from disciplines")),
              QList<QVariant>{"7|Фізика|перший курс"});
    EXPECT_EQ(query_column(path, QStringLiteral("select discipline||'|'||duration_in_seconds from duration")),
              QList<QVariant>{"7|30"});
    // Every evaluations row is stored under the typed code 7.
    EXPECT_EQ(query_column(path, QStringLiteral("select distinct discipline from evaluations")), QList<QVariant>{7LL});
    EXPECT_EQ(query_column(path, QStringLiteral("select uid from cover")), QList<QVariant>{1LL});
    // The two cover pictures are stored as blobs equal to img_cover() and img_cover_a().
    EXPECT_EQ(query_column(path, QStringLiteral("select pic_active from cover")), QList<QVariant>{img_cover()});
    EXPECT_EQ(query_column(path, QStringLiteral("select pic_normal from cover")), QList<QVariant>{img_cover_a()});
    for (const char* table :
         {"questions_numbers", "main_question", "main_picture", "main_variants", "main_bingo", "bilets"})
        EXPECT_EQ(query_column(path, QStringLiteral("select count(*) from %1").arg(table)), QList<QVariant>{0LL})
            << table;

    // The editor files its questions under discipline 1 whatever the code.
    w.new_question(3);
    EXPECT_EQ(query_column(path, QStringLiteral("select uid||'|'||discipline from questions_numbers")),
              QList<QVariant>{"3|1"});
    EXPECT_EQ(w.quest_nums, QList<qint64>{3});
}

TEST_F(NewBankForm, AFailedCreationKeepsTheOpenBank)
{
    const QString old = dir.new_bank(QStringLiteral("old.sqlite3"));
    exec_sql(old, QStringLiteral("insert into questions_numbers values (4, 1)"));
    ASSERT_TRUE(w.open_and_check(old).first);
    // Sets the editor on question 4, so its title names that question before the failed attempt.
    w.quest_nums = w.get_question_numbers(1);
    w.cur_quest = 0;
    w.draw_question(4);

    // A folder that cannot exist: its parent is a regular file.
    const QString plain = dir.write_file(QStringLiteral("plain"), "x");
    QPointer<New_DB_Form> f = open_form();
    // The path's parent is a regular file, so SQLite cannot open the new bank at step 0.
    fill(f, plain + QStringLiteral("/new.sqlite3"), "1", "Фізика", "600");
    f->btnOk_Click();
    EXPECT_EQ(prompts.take(),
              QList<Box>{warning(base,
                                 QStringLiteral("БД не створена...\nstep 0 \n"
                                                "unable to open database file\n"))});
    EXPECT_TRUE(closed(f)) << "the form closes whatever the outcome";
    // The editor keeps the old bank, its question list and its title.
    EXPECT_EQ(w.dbfile, old);
    EXPECT_EQ(w.quest_nums, QList<qint64>{4});
    EXPECT_EQ(w.windowTitle(), base + QStringLiteral(" питання № 4"));
}

TEST(NewBankCommand, CreatesOrTellsEveryProblem)
{
    BankDir dir;
    // Runs the built command as a separate process, waiting up to 30 seconds, and returns its exit
    // code, stdout and stderr.
    auto run = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(ZORVIK_CLI), args);
        EXPECT_TRUE(p.waitForFinished(30000));
        return std::tuple{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                          QString::fromUtf8(p.readAllStandardError())};
    };
    const QString path = dir.path(QStringLiteral("cli.sqlite3"));
    const QString five = dir.path(QStringLiteral("five.sqlite3"));
    const struct {
        QStringList args;
        int status;
        const char* err;
    } cases[] = {
        {{"new", path, "--code", "1", "--name", "Фізика", "--duration", "600"}, 0, ""},
        {{"new", five, "--code", "1", "--name", "Фізика", "--description", " опис ", "--duration", "600",
          "--five-point"},
         0,
         ""},
        {{"new", " ", "--code", "x", "--name", "", "--duration", "1m"},
         1,
         "Не задано ім'я файлу БД...\nкод дисциплины не число...\nНе вказана назва дисципліни...\n"
         "Не вказана протяжність тесту...\n"},
        {{"new", dir.path(QStringLiteral("plain")) + "/x.sqlite3", "--code", "1", "--name", "n", "--duration", "60"},
         1,
         "БД не створена...\nstep 0 \nunable to open database file\n"},
    };
    // The regular file that the last case's path runs through is written only after the cases are
    // built, just before they run.
    dir.write_file(QStringLiteral("plain"), "x");
    for (const auto& c : cases) {
        const auto [status, out, err] = run(c.args);
        EXPECT_EQ(status, c.status) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(out.isEmpty());
        EXPECT_EQ(err, QString::fromUtf8(c.err));
    }
    EXPECT_EQ(Bank::open_and_check(path).version, QStringLiteral("1.0"));
    EXPECT_EQ(evaluations(path), pass_fail_rows);
    EXPECT_EQ(evaluations(five), five_point_rows);
    // The description is stored trimmed: " опис " becomes "опис".
    EXPECT_EQ(query_column(five, QStringLiteral("select description from disciplines")), QList<QVariant>{"опис"});

    // An existing file is replaced only when asked to.
    exec_sql(path, QStringLiteral("insert into questions_numbers values (1, 1)"));
    const QStringList again = {"new", path, "--code", "2", "--name", "n", "--duration", "60"};
    auto [status, out, err] = run(again);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err,
              QStringLiteral("zorvik: %1 already exists (add --replace to replace it with the new bank)\n").arg(path));
    // The refused run left the added question in place.
    EXPECT_EQ(query_column(path, QStringLiteral("select count(*) from questions_numbers")), QList<QVariant>{1LL});
    std::tie(status, out, err) = run(again + QStringList{"--replace"});
    EXPECT_EQ(status, 0) << err.toStdString();
    EXPECT_EQ(query_column(path, QStringLiteral("select count(*) from questions_numbers")), QList<QVariant>{0LL});
    // With --replace the file is a new bank under code 2, and the old question is gone.
    EXPECT_EQ(query_column(path, QStringLiteral("select uid from disciplines")), QList<QVariant>{2LL});
}

TEST_F(NewBankForm, AnOldBankIsReplacedOnlyByACompleteNewOne)
{
    const QString folder = dir.path(QStringLiteral("."));
    const struct {
        const char* file;
        const char* fail_at;
        const char* lock;
        const char* error;
    } cases[] = {
        {"good.sqlite3", nullptr, nullptr, nullptr},
        {"step0.sqlite3", "step 0 ", nullptr, "step 0 \nmade to fail\n"},
        // The marker row: a bank cut after it would open without complaint.
        {"step2.sqlite3", "step 2 ", nullptr, "step 2 \nmade to fail\n"},
        {"step16.sqlite3", "step 16 ", nullptr, "step 16 \nmade to fail\n"},
        {"locked.sqlite3", nullptr, "begin exclusive", "step - remove old file \ndatabase is locked\n"},
    };
    // Each target is an old bank listing questions 4 and 5. A failure at step 0, 2 or 16, or
    // another connection's exclusive lock, must leave its bytes and the folder listing unchanged.
    // Success must leave exactly fresh_bank()'s bytes.
    for (const auto& c : cases) {
        const QString old = dir.bank_with({4, 5}, QString::fromUtf8(c.file));
        const QString before = bytes(old);
        const QStringList names = listing(folder);
        std::optional<HeldLock> held;
        if (c.lock)
            held.emplace(old, c.lock);
        // Made for every case, including the ones with a null label; its destructor clears the
        // hook at the end of each iteration.
        FailAt fail(c.fail_at);
        QPointer<New_DB_Form> f = open_form();
        fill(f, old, "9", "Хімія", "60");
        f->btnOk_Click();
        EXPECT_EQ(prompts.take(),
                  QList<Box>{c.error ? warning(base, QStringLiteral("БД не створена...\n") + QString::fromUtf8(c.error))
                                     : warning(base, QStringLiteral("Все добре. БД створена та підключена!"))})
            << c.file;
        // The hold is released before the folder and file are read back.
        held.reset();
        EXPECT_EQ(listing(folder), names) << c.file << ": no file is left beside the target";
        if (c.error) {
            EXPECT_EQ(bytes(old), before) << c.file;
        } else {
            EXPECT_EQ(query_column(old, QStringLiteral("select uid||'|'||name from disciplines")),
                      QList<QVariant>{"9|Хімія"});
            EXPECT_EQ(query_column(old, QStringLiteral("select count(*) from questions_numbers")),
                      QList<QVariant>{0LL});
            // Equal bytes show that nothing of the old bank is carried into the new one.
            EXPECT_EQ(bytes(old), fresh_bank()) << c.file;
        }
    }
}

TEST(NewBankCommand, ReplacesOnlyWithACompleteBank)
{
    BankDir dir;
    const QString folder = dir.path(QStringLiteral("."));
    // A limit on the size of the files the companion writes stands for a
    // full disk: the last step that grows the new file fails.
    const qint64 complete = QFileInfo(BankDir().new_bank()).size();
    // none and wal expect success; full_disk, write_lock and shelf each make the replacement fail
    // in a different way.
    enum Fault { none, full_disk, write_lock, shelf, wal };
    const struct {
        const char* file;
        Fault fault;
        int status;
        const char* err;
    } cases[] = {
        {"good.sqlite3", none, 0, ""},
        {"wal.sqlite3", wal, 0, ""},
        {"full.sqlite3", full_disk, 1, "БД не створена...\nstep 16 \ndisk I/O error\n"},
        {"locked.sqlite3", write_lock, 1, "БД не створена...\nstep - remove old file \ndatabase is locked\n"},
        {"shelf", shelf, 1, "БД не створена...\nstep - remove old file \nIs a directory\n"},
    };
    for (const auto& c : cases) {
        const QString target = dir.path(QString::fromUtf8(c.file));
        // A directory that is not empty stands at the target, so removing the old file fails.
        if (c.fault == shelf) {
            ASSERT_TRUE(QDir().mkdir(target));
            dir.write_file(QString::fromUtf8(c.file) + QStringLiteral("/inside"), "x");
        } else {
            dir.bank_with({4, 5}, QString::fromUtf8(c.file));
        }
        if (c.fault == wal) {
            // A bank in WAL mode whose program was killed: its last row is
            // only in the log beside it, which must not be read into the new bank.
            const QString live = dir.bank_with({4, 5}, QStringLiteral("live.sqlite3"));
            // keep stays open while the files are copied, because closing the last connection
            // would move the log into the file and remove it.
            SQLite::Database keep(live.toStdString(), SQLite::OPEN_READWRITE);
            keep.exec("pragma journal_mode = wal; insert into questions_numbers values (6, 1)");
            QFile::remove(target);
            ASSERT_TRUE(QFile::copy(live, target));
            ASSERT_TRUE(QFile::copy(live + QStringLiteral("-wal"), target + QStringLiteral("-wal")));
        }
        const QString before = bytes(target);
        QStringList names = listing(folder);
        std::optional<HeldLock> held;
        if (c.fault == write_lock)
            held.emplace(target, "begin immediate; insert into questions_numbers values (6, 1)");

        QProcess p;
        if (c.fault == full_disk)
            p.setChildProcessModifier([limit = rlim_t(complete - 1)] {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit r{limit, limit};
                setrlimit(RLIMIT_FSIZE, &r);
            });
        p.start(QStringLiteral(ZORVIK_CLI),
                {"new", target, "--code", "9", "--name", "Хімія", "--duration", "60", "--replace"});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), c.status) << c.file;
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), QString::fromUtf8(c.err)) << c.file;
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());

        if (held) {
            held->db.exec("rollback");
            held.reset();
        }
        if (c.fault == wal) {
            // The log beside the old file is gone after the replacement, so it is taken out of the
            // expected listing; the EXPECT also confirms it was there before.
            EXPECT_TRUE(names.removeOne(QStringLiteral("wal.sqlite3-wal")));
        }
        EXPECT_EQ(listing(folder), names) << c.file << ": no file is left beside the target";
        if (c.status != 0) {
            EXPECT_EQ(bytes(target), before) << c.file;
            // After a failure the target is still a directory only in the shelf case.
            EXPECT_EQ(QFileInfo(target).isDir(), c.fault == shelf);
        } else {
            EXPECT_EQ(query_column(target, QStringLiteral("select uid||'|'||name from disciplines")),
                      QList<QVariant>{"9|Хімія"});
            EXPECT_EQ(query_column(target, QStringLiteral("select count(*) from questions_numbers")),
                      QList<QVariant>{0LL});
            // This also holds for the wal case, so the row that existed only in the old log did
            // not enter the new bank.
            EXPECT_EQ(bytes(target), fresh_bank()) << c.file;
        }
    }
}

// A bank made for another code keeps its settings under that code, and the
// trial test, the readiness check and the runner find them there.
TEST(NewBankCommand, ABankForCodeSevenIsReadyForTheTrial)
{
    BankDir dir;
    const QString path = dir.path(QStringLiteral("seven.sqlite3"));
    QProcess p;
    p.start(QStringLiteral(ZORVIK_CLI),
            {"new", path, "--code", "7", "--name", "Фізика", "--duration", "1200", "--five-point"});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(query_column(path, QStringLiteral("select discipline from duration")), QList<QVariant>{7LL});
    // The trial reads are made with discipline 1 and still return the duration, the four
    // five-point rules and the name stored under code 7.
    EXPECT_EQ(trial::read_duration(path, 1), SqlValue::integer(1200));
    EXPECT_EQ(trial::read_evaluations(path, 1).size(), 4);
    EXPECT_EQ(trial::read_evaluations(path, 1).first().eval_name, SqlValue::text(QStringLiteral("5")));
    EXPECT_EQ(trial::read_discipline_name(path, 1), SqlValue::text(QStringLiteral("Фізика")));
}
