#include "core/file_replace.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>

using namespace zorvik;
using namespace zorvik::test;

TEST(FileReplace, SameFileThroughLinksAndNewFilesBesideTheTarget)
{
    BankDir dir;
    const QString bank = dir.write_file(QStringLiteral("bank.sqlite3"), "bank");
    const QString other = dir.write_file(QStringLiteral("other.sqlite3"), "bank");
    ASSERT_TRUE(QFile::link(bank, dir.path(QStringLiteral("link.sqlite3"))));
    ASSERT_TRUE(QDir(dir.path(QString())).mkdir(QStringLiteral("sub")));
    const struct { QString a; QString b; bool same; } cases[] = {
        {bank, bank, true},
        {bank, dir.path(QStringLiteral("link.sqlite3")), true},
        {bank, dir.path(QStringLiteral("sub/../bank.sqlite3")), true},
        {bank, other, false},
        {bank, dir.path(QStringLiteral("missing.sqlite3")), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_same_file(c.a, c.b), c.same) << c.b.toStdString();

    // A new file lands in the target's folder and replaces the target whole.
    const QString fresh = new_file_beside(bank);
    EXPECT_EQ(QFileInfo(fresh).absolutePath(), QFileInfo(bank).absolutePath());
    EXPECT_TRUE(QFileInfo(fresh).fileName().startsWith(QStringLiteral(".bank.sqlite3.new-")));
    QFile f(fresh);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("new");
    f.close();
    sync_file(fresh);
    move_into_place(fresh, bank);
    QFile back(bank);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), QByteArray("new"));
    EXPECT_FALSE(QFileInfo::exists(fresh));
    // A rename onto a folder fails with the system's text and leaves the new file for the caller to remove.
    const QString second = new_file_beside(bank);
    QFile g(second);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.close();
    try {
        move_into_place(second, dir.path(QStringLiteral("sub")));
        ADD_FAILURE() << "a file renamed over a folder";
    } catch (const FileError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Is a directory"));
    }
    remove_new_file(second);
    EXPECT_FALSE(QFileInfo::exists(second));
}
