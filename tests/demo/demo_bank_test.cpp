/*
 * Tests the demo command, run in-process through run_cli, which writes a generated bank. It checks
 * that one seed always gives the same file, and that the bank opens complete both through Bank and
 * in the editor. It also checks that generated pictures come close to a requested byte size and
 * still decode, and that refused arguments leave the target file as it was. demo_args builds the
 * command line, and file_bytes and count read results back.
 */
#include "app/make_question.h"
#include "demo/logic/demo_bank.h"
#include "pages/pages.h"
#include "support/fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Returns an empty array when the file cannot be opened, so a missing output fails the
// ASSERT_FALSE on emptiness instead of comparing nothing.
QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Splits rest on spaces and drops empty pieces, so "--questions 3" becomes two arguments placed
// after "demo" and the output path.
QStringList demo_args(const QString& out, const char* rest)
{
    return QStringList{QStringLiteral("demo"), out} + QString::fromUtf8(rest).split(u' ', Qt::SkipEmptyParts);
}

// The first value of the result's first column as an integer; when there are no rows, value(0)
// gives a null variant, which reads as 0.
qint64 count(const QString& bank, const char* sql)
{
    return query_column(bank, QString::fromUtf8(sql)).value(0).toLongLong();
}

// With these settings, 30 questions with a picture every 7th put pictures on questions 7, 14, 21
// and 28, and tickets of 4 make eight tickets, the last holding 2.
const char* const small = "--questions 30 --picture-every 7 --picture-bytes 3000 --variants 5 --ticket-size 4";

}  // namespace

TEST(DemoBank, TheSameSeedWritesTheSameFileAndAnotherSeedAnother)
{
    BankDir dir;
    const QString a = dir.path(QStringLiteral("a.sqlite3"));
    const QString b = dir.path(QStringLiteral("b.sqlite3"));
    const QString c = dir.path(QStringLiteral("c.sqlite3"));
    const QString seeded = QString::fromUtf8(small) + QStringLiteral(" --seed 42");
    for (const QString& out : {a, b})
        ASSERT_EQ(run_cli(demo_args(out, seeded.toUtf8().constData())).status, 0);
    // c is made without a seed, so its bytes are expected to differ from the seeded pair.
    ASSERT_EQ(run_cli(demo_args(c, small)).status, 0);
    const QByteArray first = file_bytes(a);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(QCryptographicHash::hash(file_bytes(b), QCryptographicHash::Sha256),
              QCryptographicHash::hash(first, QCryptographicHash::Sha256));
    EXPECT_NE(file_bytes(c), first);
    // Nothing but the banks is left in the folder.
    EXPECT_EQ(QDir(dir.path(QString())).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST(DemoBank, OpensAsABankWithEveryQuestionComplete)
{
    BankDir dir;
    const QString bank = dir.path(QStringLiteral("demo.sqlite3"));
    const CliRun run = run_cli(demo_args(bank, small));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.isEmpty());

    const OpenResult opened = Bank::open_and_check(bank);
    EXPECT_EQ(opened.version, QStringLiteral("1.0"));
    EXPECT_EQ(query_column(bank, QStringLiteral("pragma integrity_check")), QList<QVariant>{QStringLiteral("ok")});
    EXPECT_EQ(count(bank, "select count(*) from questions_numbers where discipline = 1"), 30);
    EXPECT_EQ(count(bank, "select count(*) from main_question"), 30);
    EXPECT_EQ(query_column(bank, QStringLiteral("select id from main_picture order by id")),
              (QList<QVariant>{7, 14, 21, 28}));
    // 150 = 30 questions × 5 variants each.
    EXPECT_EQ(count(bank, "select count(*) from main_variants"), 150);
    // Every question's correct answer names one of its five variants.
    EXPECT_EQ(count(bank, "select count(*) from main_bingo where bingo between 1 and 5"), 30);
    // Tickets of four in the bank's order, the last one holding what is left.
    EXPECT_EQ(query_column(bank, QStringLiteral("select count(*) from bilets group by number order by number")),
              (QList<QVariant>{4, 4, 4, 4, 4, 4, 4, 2}));
    // One row per ticket pairs it with question (number − 1) × 4 + 1, so ticket 3 holds question
    // 9: tickets take questions in the bank's order.
    EXPECT_EQ(count(bank, "select count(*) from bilets where num_quest = (number - 1) * 4 + 1"), 8);

    const Bank b(bank);
    const QList<qint64> numbers = b.get_question_numbers(1);
    ASSERT_EQ(numbers.size(), 30);
    for (qint64 n : numbers) {
        const QuestionData q = read_question(b, n);
        ASSERT_TRUE(q.text) << n;
        EXPECT_TRUE(q.text->endsWith(u'\n') && q.text->size() > 10) << n;
        ASSERT_EQ(q.variants.size(), 5) << n;
        QSet<QString> texts;
        for (qsizetype v = 0; v < q.variants.size(); ++v) {
            EXPECT_EQ(q.variants[v].number, SqlValue::integer(v + 1)) << n;
            ASSERT_TRUE(q.variants[v].text) << n;
            texts.insert(*q.variants[v].text);
        }
        EXPECT_EQ(texts.size(), 5) << "variants of question " << n << " repeat";
        // A picture is present exactly when the question number is a multiple of 7.
        EXPECT_EQ(q.pic.has_value(), n % 7 == 0) << n;
        if (q.pic) {
            const QString prefix = QStringLiteral("<img src=\"data:image/jpg;base64,");
            ASSERT_TRUE(q.pic->startsWith(prefix) && q.pic->endsWith(QStringLiteral("\"/>")));
            // Strips the data-URL prefix and the three-character closing quote and tag, then
            // decodes the base64 payload. The URL says jpg, but the payload is checked as PNG.
            const QByteArray png = QByteArray::fromBase64(
                q.pic->mid(prefix.size(), q.pic->size() - prefix.size() - 3).toLatin1());
            // --picture-bytes 3000 in small: each stored picture is at most that size and less
            // than 100 bytes under it.
            EXPECT_GT(png.size(), 2900);
            EXPECT_LE(png.size(), 3000);
            const QImage image = QImage::fromData(png, "PNG");
            EXPECT_FALSE(image.isNull()) << "picture of question " << n << " is no PNG";
        }
    }

    // The editor opens it on its first question.
    ScriptedPrompts prompts;
    UseRecordingViews views;
    Make_Question w;
    // The editor opens the demo bank with the same question list and previews question 1 without
    // raising any prompt.
    const auto [version, text] = w.open_and_check(bank);
    EXPECT_EQ(version, QStringLiteral("1.0"));
    EXPECT_EQ(w.quest_nums, numbers);
    EXPECT_EQ(w.preview()->page(), preview_page(read_question(b, 1)));
    EXPECT_TRUE(prompts.take().isEmpty());
}

// noise_png is deterministic for one seed and differs for another. From 500 bytes up, a picture
// lands at most 3% under the request: 102400 allows 99328 to 102400. For a request of 1 byte only
// decoding is checked, because no PNG is that small.
TEST(DemoBank, PicturesComeCloseToTheAskedSizeAndDecode)
{
    for (qint64 bytes : {1, 500, 102400, 300 * 1024}) {
        const QByteArray png = noise_png(bytes, 9);
        EXPECT_EQ(noise_png(bytes, 9), png);
        EXPECT_NE(noise_png(bytes, 10), png);
        const QImage image = QImage::fromData(png, "PNG");
        ASSERT_FALSE(image.isNull()) << bytes;
        if (bytes >= 500) {
            EXPECT_LE(png.size(), bytes);
            EXPECT_GE(png.size(), bytes * 97 / 100) << bytes;
        }
    }
}

// Problems with the target exit with status 1, and bad arguments exit with status 2. Only stderr's
// first line is compared, and the notes file must keep its bytes after every case.
TEST(DemoBank, RefusalsLeaveTheTargetAsItWas)
{
    BankDir dir;
    const QString notes = dir.write_file(QStringLiteral("notes.sqlite3"), "a teacher's notes");
    const QString missing_folder = dir.path(QStringLiteral("no/such/folder/demo.sqlite3"));
    const struct {
        QStringList args;
        int status;
        QByteArray err_first_line;
    } cases[] = {
        {demo_args(notes, "--questions 3"), 1,
         "zorvik: " + notes.toUtf8() + " already exists (add --replace to replace it with the demo bank)"},
        {demo_args(notes, "--variants 3"), 2, "zorvik: demo needs --questions N"},
        {demo_args(notes, "--questions x3"), 2, "zorvik: --questions: \"x3\" не є цілим числом"},
        {demo_args(notes, "--questions 3 --picture-bytes 0"), 2, "zorvik: --picture-bytes must be at least 1, not 0"},
        {demo_args(notes, "--questions 3 --ticket-size -1"), 2, "zorvik: --ticket-size must be at least 0, not -1"},
        {demo_args(notes, "--questions 3 --colour red"), 2, "zorvik: unknown option: --colour"},
        {demo_args(missing_folder, "--questions 3"), 1,
         "zorvik: " + missing_folder.toUtf8() + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        const CliRun run = run_cli(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.join(u' ').toStdString();
        EXPECT_EQ(run.err.split('\n').first(), c.err_first_line);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(file_bytes(notes), QByteArray("a teacher's notes"));
    }
    // With --replace the same non-bank file is overwritten by a three-question bank.
    ASSERT_EQ(run_cli(demo_args(notes, "--questions 3 --replace")).status, 0);
    EXPECT_EQ(Bank(notes).get_question_numbers(1), (QList<qint64>{1, 2, 3}));
    // Only notes.sqlite3 remains: no temporary file is left, and the missing folder was not
    // created.
    EXPECT_EQ(QDir(dir.path(QString())).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("notes.sqlite3")});
}
