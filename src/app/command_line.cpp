/*
 * Turns the editor's command-line arguments into an EditorCommand: help or version text, a misuse
 * message followed by the usage, or a run with an optional absolute bank path. read_command_words
 * splits the words under the rules set up here.
 */
#include "app/command_line.h"

#include "core/command_words.h"

#include <QDir>

namespace zorvik {

namespace {

const QString usage = QStringLiteral("usage: zorvik-editor [BANK]\n"
                                     "  Start the question bank editor; with BANK, open that bank as\n"
                                     "  \"Файл → Відкрити\" does and show its first question.\n"
                                     "  zorvik-editor --help     show this text\n"
                                     "  zorvik-editor --version  show the version\n");

EditorCommand misuse(const QString& why)
{
    // The message starts with the program name and the reason, then repeats the whole usage text.
    return {EditorCommand::Kind::Misuse, {}, QStringLiteral("zorvik-editor: ") + why + u'\n' + usage};
}

}  // namespace

EditorCommand parse_editor_command(const QStringList& args)
{
    WordRules rules;
    rules.flags = {QStringLiteral("--help"), QStringLiteral("-h"), QStringLiteral("--version")};
    rules.option_prefix = QStringLiteral("-");
    rules.lone_dash_is_word = true;
    rules.double_dash_ends_options = true;
    const QList<CommandWord> words = read_command_words(args, rules);
    // Flags are checked before anything else, and the first one decides. --version gives the
    // version line; -h or --help gives the usage, even if unknown options or several banks follow.
    for (const CommandWord& w : words) {
        if (w.kind != CommandWord::Kind::Flag)
            continue;
        if (w.name == QLatin1String("--version"))
            return {EditorCommand::Kind::Version, {}, QStringLiteral("zorvik-editor " ZORVIK_VERSION "\n")};
        return {EditorCommand::Kind::Help, {}, usage};
    }
    QString bank;
    // A second pass refuses the first unknown option or bad positional word, in argument order.
    for (const CommandWord& w : words) {
        if (w.kind == CommandWord::Kind::Unknown)
            return misuse(QStringLiteral("unknown option: ") + w.name);
        if (w.kind != CommandWord::Kind::Positional)
            continue;
        if (w.value.isEmpty())
            return misuse(QStringLiteral("an empty bank path"));
        if (!bank.isEmpty())
            return misuse(QStringLiteral("more than one bank given: the editor opens one bank at a time"));
        // The bank path is made absolute against the current directory. With no positional word
        // the bank stays empty, and the command is still a run.
        bank = QDir::current().absoluteFilePath(w.value);
    }
    return {EditorCommand::Kind::Run, bank, {}};
}

}  // namespace zorvik
