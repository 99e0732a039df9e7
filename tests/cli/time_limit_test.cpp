// A hostile bank cannot hang the companion: whatever command reads it, the
// command gives up with its message once the time limit is reached.
#include "support/fixtures.h"

#include <QFile>

using namespace zorvik::test;

namespace {

// The exact stderr text every command must print when a one-second limit runs out; it is compared
// byte for byte, so any change to the message must be made here too.
const QByteArray gave_up_after_1s =
    "zorvik: gave up after 1 s: the bank took too long to read (a view that never ends?); the statement that ran "
    "was undone; --timeout SECONDS allows longer, --timeout 0 no limit\n";

}  // namespace

TEST(TimeLimit, ABankWhoseQuestionListNeverEndsIsGivenUpOn)
{
    BankDir dir;
    const QString bank = dir.bank_with({1, 2});
    // The list view becomes a recursive query with no stopping condition, so any read of
    // questions_numbers never finishes; the inserted question gives commands a text to reach
    // before they read the list.
    exec_sql(bank,
             QStringLiteral("insert into main_question values (1, 'перше');"
                            "drop table questions_numbers;"
                            "create view questions_numbers as with recursive c(x) as "
                            "(select 1 union all select x + 1 from c) select 1 as discipline, x as uid from c;"));
    QFile f(bank);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The bank's bytes before any run, compared after the loop to show that each give-up left the
    // bank file unchanged.
    const QByteArray before = f.readAll();
    f.close();
    const QString out = dir.path(QStringLiteral("out"));
    const struct {
        const char* name;
        QStringList args;
    } cases[] = {
        {"check", {QStringLiteral("check"), bank}},
        {"export-html", {QStringLiteral("export-html"), bank, out + QStringLiteral(".html")}},
        {"export-pdf", {QStringLiteral("export-pdf"), bank, out + QStringLiteral(".pdf")}},
        {"export-work", {QStringLiteral("export-work"), bank, out + QStringLiteral(".sqlite3")}},
        // (page reads its one question by number, never the list.)
        {"export-gift", {QStringLiteral("export-gift"), bank, out + QStringLiteral(".gift")}},
        {"tickets --size", {QStringLiteral("tickets"), bank, QStringLiteral("--size"), QStringLiteral("2")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // --timeout goes before the command word, and the same one-second limit is used for every
        // case.
        const CliRun r = run_cli(QStringList{QStringLiteral("--timeout"), QStringLiteral("1")} + c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, gave_up_after_1s);
        EXPECT_EQ(r.out, QByteArray());
        // Every output path is checked after every case, so no command may leave even a partial
        // file behind.
        for (const char* ext : {".html", ".pdf", ".sqlite3", ".gift"})
            EXPECT_FALSE(QFile::exists(out + QLatin1String(ext)));
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);

    // A limit that is not a number of seconds is a usage error.
    for (const QString& bad : {QStringLiteral("x"), QStringLiteral("-1"), QString()}) {
        QStringList args{QStringLiteral("--timeout")};
        // With the empty value nothing is appended, so --timeout is followed straight by the
        // command word "check".
        if (!bad.isEmpty())
            args << bad;
        args << QStringLiteral("check") << bank;
        const CliRun r = run_cli(args);
        // Status 2 marks a usage error, apart from the give-up's status 1.
        EXPECT_EQ(r.status, 2) << bad.toStdString();
        EXPECT_EQ(r.err, QByteArray("zorvik: --timeout takes a number of seconds (0 for no limit)\n"));
    }
}
