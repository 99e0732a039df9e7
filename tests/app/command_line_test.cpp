#include "app/command_line.h"
#include "app/make_question.h"
#include "pages/pages.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>

using namespace zorvik;
using namespace zorvik::test;

namespace {

const QString usage = QStringLiteral(
    "usage: zorvik-editor [BANK]\n"
    "  Start the question bank editor; with BANK, open that bank as\n"
    "  \"Файл → Відкрити\" does and show its first question.\n"
    "  zorvik-editor --help     show this text\n"
    "  zorvik-editor --version  show the version\n");

using Kind = EditorCommand::Kind;

struct CommandCase {
    QStringList args;
    Kind kind;
    QString bank;
    QString text;
};

std::optional<QByteArray> bytes_of(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

QString here(const QString& name) { return QDir::currentPath() + u'/' + name; }

}  // namespace

TEST(EditorCommandLine, ReadsTheBankAndTheOptions)
{
    const QString version = QStringLiteral("zorvik-editor " ZORVIK_VERSION "\n");
    const QList<CommandCase> cases = {
        {{}, Kind::Run, {}, {}},
        {{QStringLiteral("exam.sqlite3")}, Kind::Run, here(QStringLiteral("exam.sqlite3")), {}},
        {{QStringLiteral("/srv/banks/Фізика 1.sqlite3")}, Kind::Run, QStringLiteral("/srv/banks/Фізика 1.sqlite3"), {}},
        // Kept as given: the shell's path still names the same file when a folder is a link.
        {{QStringLiteral("banks/../exam.sqlite3")}, Kind::Run, here(QStringLiteral("banks/../exam.sqlite3")), {}},
        {{QStringLiteral("--"), QStringLiteral("-exam.sqlite3")}, Kind::Run, here(QStringLiteral("-exam.sqlite3")), {}},
        {{QStringLiteral("--"), QStringLiteral("--help")}, Kind::Run, here(QStringLiteral("--help")), {}},
        {{QStringLiteral("--help")}, Kind::Help, {}, usage},
        {{QStringLiteral("-h")}, Kind::Help, {}, usage},
        {{QStringLiteral("--version")}, Kind::Version, {}, version},
        {{QStringLiteral("a.sqlite3"), QStringLiteral("b.sqlite3"), QStringLiteral("--version")}, Kind::Version, {}, version},
        {{QStringLiteral("--bank"), QStringLiteral("exam.sqlite3")}, Kind::Misuse, {},
         QStringLiteral("zorvik-editor: unknown option: --bank\n") + usage},
        {{QStringLiteral("a.sqlite3"), QStringLiteral("b.sqlite3")}, Kind::Misuse, {},
         QStringLiteral("zorvik-editor: more than one bank given: the editor opens one bank at a time\n") + usage},
        {{QString()}, Kind::Misuse, {}, QStringLiteral("zorvik-editor: an empty bank path\n") + usage},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const EditorCommand cmd = parse_editor_command(c.args);
        EXPECT_EQ(cmd.kind, c.kind);
        EXPECT_EQ(cmd.bank, c.bank);
        EXPECT_EQ(cmd.text, c.text);
    }
}

namespace {

const QString base = QStringLiteral("Roro Zorvik - Редактор питань (Схема 1)");

Box warning(const QString& title, const QString& text) { return {QStringLiteral("warning"), title, text}; }

// The editor started with a bank on its command line: what main() does once
// the window is up.
class OpenFromCommandLine : public ::testing::Test {
protected:
    ScriptedPrompts prompts;
    UseRecordingViews views;
    BankDir dir;
    Make_Question w;

    QString bank_with(const QList<qint64>& numbers, const QString& name)
    {
        const QString path = dir.bank_with(numbers, name);
        for (qint64 n : numbers)
            exec_sql(path, QStringLiteral("insert into main_question values (%1, 'питання %1\n');").arg(n));
        return path;
    }
    QString shown() const { return w.preview()->isHidden() ? QString() : w.preview()->page(); }
};

}  // namespace

TEST_F(OpenFromCommandLine, ShowsTheFirstQuestionOfTheBank)
{
    const QString path = bank_with({4, 9, 2}, QStringLiteral("exam.sqlite3"));
    w.open_path(parse_editor_command({path}).bank);
    EXPECT_EQ(prompts.take(), (QList<Box>{warning(QStringLiteral("Roro Zorvik"), QStringLiteral("БД успішно відкрита...\n"))}));
    EXPECT_TRUE(w.opened);
    EXPECT_EQ(w.dbfile, path);
    EXPECT_EQ(w.quest_nums, (QList<qint64>{2, 4, 9}));
    EXPECT_EQ(w.windowTitle(), base + QStringLiteral(" питання № 2"));
    EXPECT_EQ(shown(), preview_page(read_question(Bank(path), 2)));
    EXPECT_TRUE(shown().contains(QStringLiteral("питання 2"))) << shown().toStdString();
}

TEST_F(OpenFromCommandLine, BrokenFilesGiveTheBoxesOfOpenAndKeepTheBankOpenBefore)
{
    const QString before = bank_with({1}, QStringLiteral("before.sqlite3"));
    w.open_path(before);
    prompts.take();
    const QString page_before = shown();

    const QString not_sqlite = dir.write_file(QStringLiteral("notes.sqlite3"), "just some text, not a database\n");
    const QString no_identify = dir.path(QStringLiteral("other.sqlite3"));
    exec_sql(no_identify, QStringLiteral("create table notes (text varchar(100));"));
    const QString empty_identify = dir.new_bank(QStringLiteral("empty_identify.sqlite3"));
    exec_sql(empty_identify, QStringLiteral("delete from identify;"));
    const QString absent = dir.path(QStringLiteral("absent.sqlite3"));

    struct Case {
        QString path;
        QString error;  // empty: the file is an SQLite file whose identify table is empty
    };
    const QList<Case> cases = {
        {not_sqlite, QStringLiteral("Цей файл не є базою даних SQLite: це файл іншого виду або пошкоджена БД. Оберіть "
                                    "файл банку питань (file is not a database)")},
        {no_identify, QStringLiteral("У цій БД немає таблиці identify, тож це не банк питань Zorvik. Оберіть файл "
                                     "банку питань (no such table: identify)")},
        {absent, QStringLiteral("Файл БД не вдається відкрити: його немає, або папка недоступна. Перевірте шлях і "
                                "права (unable to open database file)")},
        {empty_identify, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const std::optional<QByteArray> bytes_before = bytes_of(c.path);

        // The same file through "Відкрити" and through the command line.
        prompts.answer_file(c.path);
        w.menu_open_click();
        QList<Box> through_menu = prompts.take();
        ASSERT_FALSE(through_menu.isEmpty());
        through_menu.removeFirst();  // the file dialog
        w.open_path(parse_editor_command({c.path}).bank);
        const QList<Box> through_command_line = prompts.take();

        // One failed open is one box.
        QList<Box> expected;
        if (!c.error.isEmpty())
            expected << warning(base, QStringLiteral("Не виходить відкрити бд: ") + c.error);
        else
            expected << warning(QStringLiteral("Roro Zorvik"), QStringLiteral("БД не вдалося відкрити...\n"));
        EXPECT_EQ(through_command_line, expected);
        EXPECT_EQ(through_menu, expected);

        EXPECT_EQ(w.dbfile, before);
        EXPECT_EQ(w.windowTitle(), base + QStringLiteral(" питання № 1"));
        EXPECT_EQ(shown(), page_before);
        // Nothing is made or touched on the way.
        EXPECT_EQ(bytes_of(c.path), bytes_before);
    }
}
