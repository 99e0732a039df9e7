/*
 * Checks how the editor reads its command line and what it does with the bank it gets, then checks
 * the shared word reader and the companion's documents against the companion's own help.
 * parse_editor_command turns an argument list into a kind, a bank path made absolute against the
 * current folder, and the text to print. OpenFromCommandLine passes that bank to
 * Make_Question::open_path and compares its boxes, title and preview with an open through the
 * menu. read_command_words is run under three rule sets, and its result is printed compactly by
 * shown(). The last two tests run the companion with --help and parse README.md and both manual
 * pages to compare their command and option lists with it.
 */
#include "app/command_line.h"
#include "core/command_words.h"
#include "app/make_question.h"
#include "pages/pages.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// The text every Help case must print exactly; each Misuse case expects one line naming the
// problem and then this whole text.
const QString usage = QStringLiteral("usage: zorvik-editor [BANK]\n"
                                     "  Start the question bank editor; with BANK, open that bank as\n"
                                     "  \"Файл → Відкрити\" does and show its first question.\n"
                                     "  zorvik-editor --help     show this text\n"
                                     "  zorvik-editor --version  show the version\n");

using Kind = EditorCommand::Kind;

// One argument list and the EditorCommand fields it must give: bank stays empty unless a bank is
// expected, and text stays empty for Run.
struct CommandCase {
    QStringList args;
    Kind kind;
    QString bank;
    QString text;
};

// Gives nullopt when the file cannot be opened, so a missing file stays distinct from an empty
// one; that lets the broken-file test prove an absent path is still absent after both opens.
std::optional<QByteArray> bytes_of(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// Expected bank paths are plain concatenation, not normalised: "banks/../exam.sqlite3" must come
// back with its ".." still in it.
QString here(const QString& name)
{
    return QDir::currentPath() + u'/' + name;
}

}  // namespace

TEST(EditorCommandLine, ReadsTheBankAndTheOptions)
{
    // Built by literal concatenation, so ZORVIK_VERSION has to expand to a string literal.
    const QString version = QStringLiteral("zorvik-editor " ZORVIK_VERSION "\n");
    // Precedence traced by the cases: "a.sqlite3 b.sqlite3 --version" gives Version although two
    // banks alone are Misuse, so help and version are looked for before banks are counted; after
    // "--" the word "--version" is a file, so "a.sqlite3 -- --version" is two banks and Misuse.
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
        {{QStringLiteral("a.sqlite3"), QStringLiteral("b.sqlite3"), QStringLiteral("--version")},
         Kind::Version,
         {},
         version},
        {{QStringLiteral("--bank"), QStringLiteral("exam.sqlite3")},
         Kind::Misuse,
         {},
         QStringLiteral("zorvik-editor: unknown option: --bank\n") + usage},
        {{QStringLiteral("a.sqlite3"), QStringLiteral("b.sqlite3")},
         Kind::Misuse,
         {},
         QStringLiteral("zorvik-editor: more than one bank given: the editor opens one bank at a time\n") + usage},
        {{QString()}, Kind::Misuse, {}, QStringLiteral("zorvik-editor: an empty bank path\n") + usage},
        // A lone dash is a file name; any other word with a dash is an option.
        {{QStringLiteral("-")}, Kind::Run, here(QStringLiteral("-")), {}},
        {{QStringLiteral("-x")}, Kind::Misuse, {}, QStringLiteral("zorvik-editor: unknown option: -x\n") + usage},
        // Help and version answer beside words the editor refuses; the first of them wins.
        {{QStringLiteral("--bogus"), QStringLiteral("--help")}, Kind::Help, {}, usage},
        {{QStringLiteral("--version"), QStringLiteral("-h")}, Kind::Version, {}, version},
        {{QStringLiteral("-h"), QStringLiteral("--version")}, Kind::Help, {}, usage},
        {{QStringLiteral("a.sqlite3"), QStringLiteral("--"), QStringLiteral("--version")},
         Kind::Misuse,
         {},
         QStringLiteral("zorvik-editor: more than one bank given: the editor opens one bank at a time\n") + usage},
    };
    // Every field is compared in every case, so Run must leave text empty and Help and Version
    // must leave bank empty.
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const EditorCommand cmd = parse_editor_command(c.args);
        EXPECT_EQ(cmd.kind, c.kind);
        EXPECT_EQ(cmd.bank, c.bank);
        EXPECT_EQ(cmd.text, c.text);
    }
}

namespace {

// Title of the failed-open boxes that carry an error text, and the window title that " питання №
// N" is appended to.
const QString base = QStringLiteral("Roro Zorvik - Редактор питань (Схема 1)");

// Box fields go in the order kind, title, text.
Box warning(const QString& title, const QString& text)
{
    return {QStringLiteral("warning"), title, text};
}

// The editor started with a bank on its command line: what main() does once
// the window is up.
class OpenFromCommandLine : public ::testing::Test {
protected:
    // Declared before w, so these are constructed before the editor and destroyed after it.
    ScriptedPrompts prompts;
    UseRecordingViews views;
    BankDir dir;
    Make_Question w;

    // On top of the bank that dir makes, adds one main_question row per number with text "питання
    // N\n", so the preview has something to find; {4, 9, 2} gives three rows.
    QString bank_with(const QList<qint64>& numbers, const QString& name)
    {
        const QString path = dir.bank_with(numbers, name);
        for (qint64 n : numbers)
            exec_sql(path, QStringLiteral("insert into main_question values (%1, 'питання %1\n');").arg(n));
        return path;
    }
    // A hidden preview reads as an empty page, so the comparisons work whether or not the preview
    // was shown.
    QString shown() const { return w.preview()->isHidden() ? QString() : w.preview()->page(); }
};

}  // namespace

TEST_F(OpenFromCommandLine, ShowsTheFirstQuestionOfTheBank)
{
    // Numbers are given out of order; the open must sort them to 2, 4, 9 and show 2, the smallest,
    // not 4, the first inserted.
    const QString path = bank_with({4, 9, 2}, QStringLiteral("exam.sqlite3"));
    // The path is absolute, so parsing hands it back unchanged; it still goes through
    // parse_editor_command to open exactly what the command line would.
    w.open_path(parse_editor_command({path}).bank);
    EXPECT_EQ(prompts.take(),
              (QList<Box>{warning(QStringLiteral("Roro Zorvik"), QStringLiteral("БД успішно відкрита...\n"))}));
    EXPECT_TRUE(w.opened);
    EXPECT_EQ(w.dbfile, path);
    EXPECT_EQ(w.quest_nums, (QList<qint64>{2, 4, 9}));
    EXPECT_EQ(w.windowTitle(), base + QStringLiteral(" питання № 2"));
    // Compared with a page built from an independent read of question 2, and the next line checks
    // the text really is there, so two empty pages cannot pass.
    EXPECT_EQ(shown(), preview_page(read_question(Bank(path), 2)));
    EXPECT_TRUE(shown().contains(QStringLiteral("питання 2"))) << shown().toStdString();
}

TEST_F(OpenFromCommandLine, BrokenFilesGiveTheBoxesOfOpenAndKeepTheBankOpenBefore)
{
    // A good bank is opened first and its success box dropped, so each broken case can be checked
    // for leaving this bank, its title and its page in place.
    const QString before = bank_with({1}, QStringLiteral("before.sqlite3"));
    w.open_path(before);
    prompts.take();
    const QString page_before = shown();

    // Four kinds of failure: plain text under a .sqlite3 name, an SQLite file with no identify
    // table, a new bank whose identify rows are deleted, and a path never created.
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
        {not_sqlite,
         QStringLiteral("Цей файл не є базою даних SQLite: це файл іншого виду або пошкоджена БД. Оберіть "
                        "файл банку питань (file is not a database)")},
        {no_identify,
         QStringLiteral("У цій БД немає таблиці identify, тож це не банк питань Zorvik. Оберіть файл "
                        "банку питань (no such table: identify)")},
        {absent,
         QStringLiteral("Файл БД не вдається відкрити: його немає, або папка недоступна. Перевірте шлях і "
                        "права (unable to open database file)")},
        {empty_identify, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Taken before both opens; for the absent path this is nullopt, and the check at the end
        // proves neither open created the file.
        const std::optional<QByteArray> bytes_before = bytes_of(c.path);

        // The same file through "Відкрити" and through the command line.
        prompts.answer_file(c.path);
        // The scripted answer picks c.path in the file dialog; the dialog is recorded as the first
        // box, so it is dropped, and the assertion keeps removeFirst off an empty list.
        w.menu_open_click();
        QList<Box> through_menu = prompts.take();
        ASSERT_FALSE(through_menu.isEmpty());
        through_menu.removeFirst();  // the file dialog
        w.open_path(parse_editor_command({c.path}).bank);
        const QList<Box> through_command_line = prompts.take();

        // One failed open is one box.
        QList<Box> expected;
        // Only the empty identify table gives the generic "Roro Zorvik" box; every other failure
        // gives a box titled base, with the reason after a fixed prefix.
        if (!c.error.isEmpty())
            expected << warning(base, QStringLiteral("Не виходить відкрити бд: ") + c.error);
        else
            expected << warning(QStringLiteral("Roro Zorvik"), QStringLiteral("БД не вдалося відкрити...\n"));
        EXPECT_EQ(through_command_line, expected);
        EXPECT_EQ(through_menu, expected);

        // Both failed opens leave the earlier bank open, still on question 1.
        EXPECT_EQ(w.dbfile, before);
        EXPECT_EQ(w.windowTitle(), base + QStringLiteral(" питання № 1"));
        EXPECT_EQ(shown(), page_before);
        // Nothing is made or touched on the way.
        EXPECT_EQ(bytes_of(c.path), bytes_before);
    }
}

namespace {

// Renders the words as one line: Value as name=value, Flag as +name, Positional as 'value',
// Unknown as ?name, MissingValue as !name; "b --size 3 --list" read by the companion's rules
// becomes "'b' --size=3 +--list".
QString shown(const QList<CommandWord>& words)
{
    QStringList out;
    for (const CommandWord& w : words) {
        switch (w.kind) {
        case CommandWord::Kind::Value:
            out << w.name + u'=' + w.value;
            break;
        case CommandWord::Kind::Flag:
            out << u'+' + w.name;
            break;
        case CommandWord::Kind::Positional:
            out << u'\'' + w.value + u'\'';
            break;
        case CommandWord::Kind::Unknown:
            out << u'?' + w.name;
            break;
        case CommandWord::Kind::MissingValue:
            out << u'!' + w.name;
            break;
        }
    }
    return out.join(u' ');
}

}  // namespace

// The three programs' rules: the companion's (options start with "--"), the
// editor's ("-" starts an option, a lone "-" is a file, "--" ends the
// options) and the runner window's (every word starting with "-" is an option).
TEST(CommandWords, ReadsEachWordByTheRulesGiven)
{
    // No option_prefix is set here; by the expected results, "-x" and "-" are then positional and
    // only words starting with "--" are options, with "--" itself unknown.
    WordRules companion;
    companion.valued = {QStringLiteral("--size"), QStringLiteral("--seed")};
    companion.flags = {QStringLiteral("--list")};
    // With prefix "-", "-x" becomes unknown; only the first "--" ends the options, so "-- --"
    // gives one positional "--".
    WordRules editor;
    editor.flags = {QStringLiteral("--help")};
    editor.option_prefix = QStringLiteral("-");
    editor.lone_dash_is_word = true;
    editor.double_dash_ends_options = true;
    // Prefix "-" without the lone-dash and double-dash rules makes both "-" and "--" unknown
    // options.
    WordRules window;
    window.valued = {QStringLiteral("--results")};
    window.option_prefix = QStringLiteral("-");

    struct Case {
        const WordRules& rules;
        QString words;
        QString read;
    };
    // A valued option takes the next word raw: in "--seed -5 --size --list", "--list" becomes the
    // value of --size and is never read as a flag. A repeated option is kept twice, in order.
    const QList<Case> cases = {
        {companion, QStringLiteral("b --size 3 --list"), QStringLiteral("'b' --size=3 +--list")},
        // A value is the next word, whatever it looks like.
        {companion, QStringLiteral("--seed -5 --size --list"), QStringLiteral("--seed=-5 --size=--list")},
        {companion, QStringLiteral("b --size"), QStringLiteral("'b' !--size")},
        {companion, QStringLiteral("-x - -- --sort b"), QStringLiteral("'-x' '-' ?-- ?--sort 'b'")},
        {companion, QStringLiteral("--size 1 --size 2"), QStringLiteral("--size=1 --size=2")},
        {editor, QStringLiteral("- -x --help -- -y --help"), QStringLiteral("'-' ?-x +--help '-y' '--help'")},
        {editor, QStringLiteral("-- --"), QStringLiteral("'--'")},
        {window, QStringLiteral("- -- w --results"), QStringLiteral("?- ?-- 'w' !--results")},
        {window, QStringLiteral("--results --help w"), QStringLiteral("--results=--help 'w'")},
        {companion, QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.toStdString());
        // Splitting an empty QString gives one empty word, so empty input is mapped to an empty
        // list; the last case expects that to read as nothing.
        const QStringList words = c.words.isEmpty() ? QStringList() : c.words.split(u' ');
        EXPECT_EQ(shown(read_command_words(words, c.rules)), c.read);
    }
}

// The manual's command list is the companion's own: the README lists exactly
// the synopses `zorvik --help` prints, in its order.
TEST(CommandWords, TheReadmeListsTheCommandsTheCompanionHas)
{
    // The companion must print its help and exit with status 0.
    const CliRun help = run_cli({QStringLiteral("--help")});
    ASSERT_EQ(help.status, 0);
    QStringList from_help;
    // Synopses start with two spaces and "zorvik "; a line of 13 spaces and "[" continues the
    // synopsis before it and is appended with a space, so wrapped synopses compare whole.
    // Description lines are skipped.
    for (const QString& line : QString::fromUtf8(help.out).split(u'\n')) {
        if (line.startsWith(QLatin1String("  zorvik ")))
            from_help << line.trimmed();
        else if (line.startsWith(QLatin1String("             [")) && !from_help.isEmpty())
            from_help.last() += u' ' + line.trimmed();
    }

    QFile readme(QStringLiteral(ZORVIK_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    // The command list is the first fenced block after this heading; adding 4 skips the opening
    // fence and its newline.
    const qsizetype section = text.indexOf(QLatin1String("## The command-line companion"));
    ASSERT_GE(section, 0);
    const qsizetype begin = text.indexOf(QLatin1String("```\n"), section) + 4;
    const qsizetype end = text.indexOf(QLatin1String("```"), begin);
    ASSERT_GT(end, begin);
    QStringList from_readme;
    for (const QString& line : text.mid(begin, end - begin).split(u'\n')) {
        // Cuts a trailing "  #" comment; with none, indexOf gives -1, and left(-1) keeps the whole
        // line.
        const QString synopsis = line.left(line.indexOf(QLatin1String("  #"))).trimmed();
        if (synopsis.isEmpty() || synopsis.startsWith(u'#'))
            continue;
        // A line starting "zorvik " begins a synopsis, and any other line continues the last one,
        // joined the same way as in the help, so the two lists compare entry by entry.
        if (synopsis.startsWith(QLatin1String("zorvik ")))
            from_readme << synopsis;
        else if (!from_readme.isEmpty())
            from_readme.last() += u' ' + synopsis;
    }
    ASSERT_FALSE(from_help.isEmpty());
    // The first synopsis is the global form with --timeout, not a command.
    EXPECT_EQ(from_help.first(), QStringLiteral("zorvik [--timeout SECONDS] COMMAND ..."));
    EXPECT_EQ(from_readme, from_help);
}

namespace {

// Each command of `zorvik --help` with the options its synopses name, in
// the order of the help.
QList<std::pair<QString, QStringList>> help_options(const QByteArray& help)
{
    // Runs of synopsis lines for the same command are merged into one entry; each option is kept
    // once, in order of first appearance.
    QList<std::pair<QString, QStringList>> out;
    const QRegularExpression option(QStringLiteral("--[a-z][a-z-]*"));
    bool in_command = false;
    for (const QString& line : QString::fromUtf8(help).split(u'\n')) {
        if (line.startsWith(QLatin1String("  zorvik "))) {
            // "  zorvik page ..." split at spaces gives "", "", "zorvik", "page", so field 3 is
            // the command name; a name starting with "-" or "[" marks a line that is not a
            // command, and its continuation lines are skipped too.
            const QString name = line.section(u' ', 3, 3);
            in_command = !name.startsWith(u'-') && !name.startsWith(u'[');
            if (in_command && (out.isEmpty() || out.last().first != name))
                out.append({name, {}});
        } else if (!line.startsWith(QLatin1String("             ["))) {
            // Only synopsis lines and their continuations reach the option matching below.
            continue;  // what the command does, not its synopsis
        }
        if (!in_command)
            continue;
        for (const QRegularExpressionMatch& m : option.globalMatch(line))
            if (!out.last().second.contains(m.captured(0)))
                out.last().second << m.captured(0);
    }
    return out;
}

// The items of a manual page's section: the first word of each tag and the
// item's whole source, dashes unescaped.
QList<std::pair<QString, QString>> manual_items(const QString& source, const QString& section)
{
    // Reads roff source: "\-" becomes "-", and each ".SH" heading switches reading on only when
    // its name equals section.
    QList<std::pair<QString, QString>> out;
    bool inside = false;
    bool tag_next = false;
    for (QString line : source.split(u'\n')) {
        line.replace(QStringLiteral("\\-"), QStringLiteral("-"));
        if (line.startsWith(QLatin1String(".SH "))) {
            inside = line.mid(4).trimmed() == section;
            continue;
        }
        if (!inside)
            continue;
        // The line after ".TP" is the tag: its first word, the macro, is dropped, the quotes
        // removed, and the next word kept, so `.B "page" N` gives "page".
        if (tag_next)
            out.append({line.section(u' ', 1).remove(u'"').section(u' ', 0, 0), {}});
        // Lines are appended after the tag check, so a ".TP" lands at the end of the item before
        // it; lines before the first tag are dropped because no item exists yet.
        tag_next = line == QLatin1String(".TP");
        if (!out.isEmpty())
            out.last().second += line + u'\n';
    }
    return out;
}

}  // namespace

// Both manual pages of the companion describe its commands in the order of
// its help, each with every option its synopses name.
TEST(CommandWords, TheManualPagesNameEveryCommandAndOption)
{
    const CliRun help = run_cli({QStringLiteral("--help")});
    ASSERT_EQ(help.status, 0);
    const QList<std::pair<QString, QStringList>> commands = help_options(help.out);
    ASSERT_FALSE(commands.isEmpty());
    // The first command in the help is expected to be "page".
    EXPECT_EQ(commands.first().first, QStringLiteral("page"));
    const QList<std::pair<QString, QString>> pages = {
        {QStringLiteral("packaging/zorvik.1"), QStringLiteral("COMMANDS")},
        {QStringLiteral("packaging/uk/zorvik.1"), QStringLiteral("КОМАНДИ")},
    };
    for (const auto& [page, section] : pages) {
        SCOPED_TRACE(page.toStdString());
        QFile f(QStringLiteral(ZORVIK_SOURCE_DIR "/") + page);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<std::pair<QString, QString>> items = manual_items(QString::fromUtf8(f.readAll()), section);
        QStringList item_names, command_names;
        for (const auto& item : items)
            item_names << item.first;
        for (const auto& command : commands)
            command_names << command.first;
        // Compared as lists, so each page must name the commands in the help's order, with no
        // extra, missing or repeated item.
        EXPECT_EQ(item_names, command_names);
        for (const auto& [name, options] : commands) {
            QString text;
            for (const auto& item : items)
                if (item.first == name)
                    text += item.second;
            // The option must stand alone: the characters on either side may not be a lowercase
            // letter or a dash, so "--size" is not found inside "--sizes"; escape keeps the dashes
            // literal.
            for (const QString& option : options)
                EXPECT_TRUE(QRegularExpression(QStringLiteral("(^|[^a-z-])") + QRegularExpression::escape(option)
                                               + QStringLiteral("([^a-z-]|$)"))
                                .match(text)
                                .hasMatch())
                    << name.toStdString() << " " << option.toStdString();
        }
    }
}
