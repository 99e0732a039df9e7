/*
 * Tests the file helpers: telling files apart through links and paths, writing a new file beside a
 * target and renaming it over, handing names to SQLite, reading inputs under a size limit,
 * resolving output targets, and clearing leftovers. A replacement goes new_file_beside, write,
 * sync_file, move_into_place, and when the move fails the caller calls remove_new_file. The
 * temporary name carries the writer's process id, and write_document uses it to remove leftovers
 * whose process has ended.
 */
#include "core/file_replace.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zorvik;
using namespace zorvik::test;

// is_same_file compares the files the paths lead to, not their text: a symlink and a path through
// "sub/.." match the bank. Equal content does not match, and a missing file matches nothing.
TEST(FileReplace, SameFileThroughLinksAndNewFilesBesideTheTarget)
{
    BankDir dir;
    const QString bank = dir.write_file(QStringLiteral("bank.sqlite3"), "bank");
    const QString other = dir.write_file(QStringLiteral("other.sqlite3"), "bank");
    ASSERT_TRUE(QFile::link(bank, dir.path(QStringLiteral("link.sqlite3"))));
    ASSERT_TRUE(QDir(dir.path(QString())).mkdir(QStringLiteral("sub")));
    const struct {
        QString a;
        QString b;
        bool same;
    } cases[] = {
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
    // The name carries the writer's process id, so a leftover tells whether its writer is gone.
    EXPECT_TRUE(QFileInfo(fresh).fileName().startsWith(QStringLiteral(".bank.sqlite3.new-%1-").arg(::getpid())));
    QFile f(fresh);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("new");
    f.close();
    sync_file(fresh);
    // The rename replaces the target whole: it holds only "new", and the temporary name no longer
    // exists.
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
        // The system's message for a rename onto a folder, passed on unchanged.
        EXPECT_EQ(e.text(), QStringLiteral("Is a directory"));
    }
    remove_new_file(second);
    EXPECT_FALSE(QFileInfo::exists(second));
}

namespace {

// The id of a process that has just ended.
pid_t gone_process()
{
    // The child exits at once and waitpid reaps it, so the returned id belongs to a process that
    // has ended.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Runs f and returns the FileError text it throws, or a marker when nothing was thrown; other
// exceptions pass through.
QString error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const FileError& e) {
        return e.text();
    }
    return QStringLiteral("<no error>");
}

}  // namespace

// sqlite_file_name puts "./" before a relative name, so SQLite cannot take "file:" as a URI or
// ":memory:" as an in-memory database. An absolute name passes as it is, and "..", spaces and
// non-ASCII letters are kept.
TEST(FileReplace, NamesGoToSqliteAndTheSystemAsGiven)
{
    const struct {
        QString name;
        std::string sqlite;
    } cases[] = {
        {QStringLiteral("file:bank.sqlite3"), "./file:bank.sqlite3"},
        {QStringLiteral(":memory:"), "./:memory:"},
        {QStringLiteral("/tmp/file:x"), "/tmp/file:x"},
        {QStringLiteral("sub/../bank.sqlite3"), "./sub/../bank.sqlite3"},
        {QStringLiteral("банк.sqlite3"), "./банк.sqlite3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sqlite_file_name(c.name), c.sqlite) << c.name.toStdString();
    // A name whose bytes were lost on the way into text leads to another file.
    EXPECT_EQ(
        error_of([] { sqlite_file_name(QString::fromUtf8("bank\xff.sqlite3")); }),
        QString::fromUtf8("the name \"bank\xef\xbf\xbd.sqlite3\" is not valid UTF-8 text (a byte of it was lost); "
                          "rename the file and give the new name"));
    // shown_bytes writes valid UTF-8 as its characters and each byte outside a valid sequence as a
    // \x escape with two hex digits, including a sequence cut off at the end.
    EXPECT_EQ(shown_bytes("bank\xff\xd0\xb1.x\xc3"), QStringLiteral("bank\\xffб.x\\xc3"));

    const struct {
        QString typed;
        QString used;
    } trims[] = {
        {QStringLiteral("  one2.html "), QStringLiteral("one2.html")},
        {QStringLiteral("/dir/  one2.html"), QStringLiteral("/dir/one2.html")},
        {QStringLiteral(" /my dir/a b.html\t"), QStringLiteral("/my dir/a b.html")},
        {QStringLiteral("   "), QString()},
    };
    // trimmed_file_name strips whitespace around the whole name and after the last '/', keeping
    // inner spaces; whitespace alone gives an empty name.
    for (const auto& c : trims)
        EXPECT_EQ(trimmed_file_name(c.typed), c.used) << c.typed.toStdString();
}

// With the limit set to 10 bytes, the 10-byte file is read and the 11-byte file refused. A folder,
// a FIFO and a device are refused before any read, each with its own text.
TEST(FileReplace, InputsAreRegularFilesWithinTheLimit)
{
    BankDir dir;
    const QString small = dir.write_file(QStringLiteral("small.txt"), "0123456789");
    const QString large = dir.write_file(QStringLiteral("large.txt"), "0123456789A");
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path(QStringLiteral("fifo"))).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path(QString())).mkdir(QStringLiteral("folder")));
    const qint64 was = input_limit();
    set_input_limit(10);
    const QString not_regular = QStringLiteral(
        "not a regular file (a device, a pipe or a socket); only a regular file is read");
    const struct {
        QString path;
        QString error;
    } cases[] = {
        {dir.path(QStringLiteral("folder")), QStringLiteral("Is a directory")},
        // Never waits for a writer.
        {dir.path(QStringLiteral("fifo")), not_regular},
        // Never reads an endless device.
        {QStringLiteral("/dev/zero"), not_regular},
        {large, QStringLiteral("larger than 10 bytes, the most this program reads from a file; nothing was read")},
        {dir.path(QStringLiteral("missing.txt")), QStringLiteral("No such file or directory")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of([&] { read_input_file(c.path); }), c.error) << c.path.toStdString();
    EXPECT_EQ(read_input_file(small), QByteArray("0123456789"));
    set_input_limit(was);
    // Restoring the saved limit brings back the default of 512 MiB.
    EXPECT_EQ(input_limit(), qint64(512) * 1024 * 1024);
}

// prepare_target follows symlinks, a dangling one to the path it names. A FIFO or a device is used
// directly (direct true) for a document but refused for a database, and a folder is refused for
// either use.
TEST(FileReplace, TargetsAreCheckedAndResolvedBeforeAnyWork)
{
    BankDir dir;
    const QString root = dir.path(QString());
    ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("real")));
    const QString file = dir.write_file(QStringLiteral("real/out"), "old");
    ASSERT_TRUE(QFile::link(QStringLiteral("real/out"), dir.path(QStringLiteral("link"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("real/none"), dir.path(QStringLiteral("dangling"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path(QStringLiteral("fifo"))).constData(), 0600), 0);
    const QString database_refusal = QStringLiteral(
        "not a regular file (a device, a pipe or a socket); a database is written only into a regular file");
    const struct {
        QString named;
        TargetUse use;
        QString path;
        bool direct;
        QString error;
    } cases[] = {
        {dir.path(QStringLiteral("new")), TargetUse::Document, dir.path(QStringLiteral("new")), false, {}},
        {dir.path(QStringLiteral("link")), TargetUse::Database, file, false, {}},
        {dir.path(QStringLiteral("dangling")), TargetUse::Document, dir.path(QStringLiteral("real/none")), false, {}},
        {dir.path(QStringLiteral("fifo")), TargetUse::Document, dir.path(QStringLiteral("fifo")), true, {}},
        {QStringLiteral("/dev/null"), TargetUse::Document, QStringLiteral("/dev/null"), true, {}},
        {QStringLiteral("/dev/null"), TargetUse::Database, {}, false, database_refusal},
        {dir.path(QStringLiteral("fifo")), TargetUse::Database, {}, false, database_refusal},
        {dir.path(QStringLiteral("real")), TargetUse::Document, {}, false, QStringLiteral("Is a directory")},
    };
    // A case with an expected error must throw: reaching the first check with a non-empty error
    // fails it. Otherwise the resolved path and the direct flag are compared.
    for (const auto& c : cases) {
        try {
            const Target t = prepare_target(c.named, c.use);
            EXPECT_TRUE(c.error.isEmpty()) << c.named.toStdString();
            EXPECT_EQ(QFileInfo(t.path).absoluteFilePath(), QFileInfo(c.path).absoluteFilePath())
                << c.named.toStdString();
            EXPECT_EQ(t.direct, c.direct) << c.named.toStdString();
        } catch (const FileError& e) {
            EXPECT_EQ(e.text(), c.error) << c.named.toStdString();
        }
    }
    // Through the link: the file gets the new bytes and keeps its mode, the link stays.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    write_document(dir.path(QStringLiteral("link")), "new");
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(QFileInfo(dir.path(QStringLiteral("link"))).isSymLink());
    QFile back(file);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), QByteArray("new"));
    // Hidden files are listed too, so no temporary file may remain beside out.
    EXPECT_EQ(QDir(dir.path(QStringLiteral("real"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("out")});
}

// write_document removes leftovers named after its own target and a writer process that has ended,
// including their "-journal" file and a doubled name. It keeps a live writer's file, another
// target's, a name with no process id, one without the leading dot, and one with an extra ".bak".
TEST(FileReplace, LeftoversOfGoneWritersAreCleared)
{
    BankDir dir;
    const pid_t gone = gone_process();
    // The parent of the running test is alive for the whole test.
    const pid_t live = ::getppid();
    const QString g = QString::number(gone);
    const QString l = QString::number(live);
    const struct {
        QString name;
        bool kept;
    } cases[] = {
        {QStringLiteral(".out.html.new-%1-abcdefgh").arg(g), false},
        {QStringLiteral(".out.html.new-%1-abcdefgh-journal").arg(g), false},
        {QStringLiteral("..out.html.new-%1-abcdefgh.new-%1-ijklmnop").arg(g), false},
        // Another writer at work.
        {QStringLiteral(".out.html.new-%1-abcdefgh").arg(l), true},
        // Another target's, and names this program never makes.
        {QStringLiteral(".other.html.new-%1-abcdefgh").arg(g), true},
        {QStringLiteral(".out.html.new-abcdefgh"), true},
        {QStringLiteral("out.html.new-%1-abcdefgh").arg(g), true},
        {QStringLiteral(".out.html.new-%1-abcdefgh.bak").arg(g), true},
    };
    for (const auto& c : cases)
        dir.write_file(c.name, "x");
    // Writing the document is what clears the leftovers.
    write_document(dir.path(QStringLiteral("out.html")), "page");
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(dir.path(c.name)), c.kept) << c.name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.path(QStringLiteral("out.html"))));
}
