// Another program replaces or removes the open bank (zorvik new --replace
// onto it, a copy from a colleague): the editor's next write notices before
// it writes, says so and shows what the path holds now; nothing is written.
#include "app/make_question.h"
#include "support/fixtures.h"

#include <QFile>
#include <cstdio>

using namespace zorvik;
using namespace zorvik::test;

namespace {

const QString base = QStringLiteral("Roro Zorvik - Редактор питань (Схема 1)");

QByteArray bytes_of(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(BankReplaced, NoWriteReachesAFileTheTeacherNeverOpened)
{
    const struct { const char* name; std::function<void(Make_Question&)> write; } writes[] = {
        {"correct answer", [](Make_Question& w) { w.setBingo(2); }},
        {"new question", [](Make_Question& w) { w.new_question(9); }},
        {"new variant", [](Make_Question& w) { w.new_variant(1, QStringLiteral("1"), QStringLiteral("так\n")); }},
        {"delete question", [](Make_Question& w) { w.menu_delete_question_click(); }},
        {"a window's own write", [](Make_Question& w) {
             bool ran = false;
             EXPECT_FALSE(w.write_from(&w, [&] { ran = true; }));
             EXPECT_FALSE(ran);
         }},
    };
    for (const auto& c : writes) {
        SCOPED_TRACE(c.name);
        ScriptedPrompts prompts;
        UseRecordingViews views;
        BankDir dir;
        const QString bank = dir.bank_with({1, 2});
        Make_Question w;
        prompts.answer_file(bank);
        w.menu_open_click();
        prompts.take();
        ASSERT_EQ(w.quest_nums, (QList<qint64>{1, 2}));

        // A new bank moved over the open one, as every writer of ours does it.
        const QString other = dir.bank_with({7}, QStringLiteral("other.sqlite3"));
        ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(bank).constData()), 0);
        const QByteArray replaced = bytes_of(bank);

        c.write(w);
        const QList<Box> told{{QStringLiteral("warning"), base,
                               QStringLiteral("Файл БД замінила або видалила інша програма:\n") + bank
                                   + QStringLiteral("\nНічого не записано. Файл, що зараз має цю назву, буде "
                                                    "прочитано заново.")}};
        EXPECT_EQ(prompts.take(), told);
        EXPECT_EQ(bytes_of(bank), replaced);
        EXPECT_EQ(w.dbfile, bank);
        EXPECT_EQ(w.quest_nums, QList<qint64>{7});
        EXPECT_EQ(w.windowTitle(), base + QStringLiteral(" питання № 7"));

        // The file read anew is the one written from now on.
        w.setBingo(1);
        EXPECT_TRUE(prompts.take().isEmpty());
        EXPECT_EQ(query_column(bank, QStringLiteral("select bingo from main_bingo where id = 7")), QList<QVariant>{1});
    }
}

TEST(BankReplaced, ABankRemovedUnderTheEditorIsLetGo)
{
    ScriptedPrompts prompts;
    UseRecordingViews views;
    BankDir dir;
    const QString bank = dir.bank_with({1, 2});
    Make_Question w;
    prompts.answer_file(bank);
    w.menu_open_click();
    prompts.take();
    ASSERT_TRUE(QFile::remove(bank));

    w.new_question(3);
    EXPECT_EQ(prompts.take(),
              (QList<Box>{{QStringLiteral("warning"), base,
                           QStringLiteral("Файл БД замінила або видалила інша програма:\n") + bank
                               + QStringLiteral("\nНічого не записано. Файл, що зараз має цю назву, буде "
                                                "прочитано заново.")},
                          {QStringLiteral("warning"), base,
                           QStringLiteral("БД закрито: за цією назвою більше немає БД питань.\n")}}));
    EXPECT_FALSE(QFile::exists(bank));
    EXPECT_EQ(w.dbfile, QString());
    EXPECT_TRUE(w.quest_nums.isEmpty());
    EXPECT_EQ(w.windowTitle(), base);
    // Every command now asks for a bank, as at start.
    w.menu_next_click();
    const QList<Box> not_open{{QStringLiteral("warning"), base, QStringLiteral("БД не відкрита...")}};
    EXPECT_EQ(prompts.take(), not_open);
}
