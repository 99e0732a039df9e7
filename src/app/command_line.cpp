#include "app/command_line.h"

#include <QDir>

namespace zorvik {

namespace {

const QString usage = QStringLiteral(
    "usage: zorvik-editor [BANK]\n"
    "  Start the question bank editor; with BANK, open that bank as\n"
    "  \"Файл → Відкрити\" does and show its first question.\n"
    "  zorvik-editor --help     show this text\n"
    "  zorvik-editor --version  show the version\n");

EditorCommand misuse(const QString& why)
{
    return {EditorCommand::Kind::Misuse, {}, QStringLiteral("zorvik-editor: ") + why + u'\n' + usage};
}

}  // namespace

EditorCommand parse_editor_command(const QStringList& args)
{
    for (const QString& a : args) {
        if (a == QLatin1String("--"))
            break;
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            return {EditorCommand::Kind::Help, {}, usage};
        if (a == QLatin1String("--version"))
            return {EditorCommand::Kind::Version, {}, QStringLiteral("zorvik-editor " ZORVIK_VERSION "\n")};
    }
    QString bank;
    bool options_end = false;
    for (const QString& a : args) {
        if (!options_end && a == QLatin1String("--")) {
            options_end = true;
            continue;
        }
        if (!options_end && a.startsWith(u'-') && a.size() > 1)
            return misuse(QStringLiteral("unknown option: ") + a);
        if (a.isEmpty())
            return misuse(QStringLiteral("an empty bank path"));
        if (!bank.isEmpty())
            return misuse(QStringLiteral("more than one bank given: the editor opens one bank at a time"));
        bank = QDir::current().absoluteFilePath(a);
    }
    return {EditorCommand::Kind::Run, bank, {}};
}

}  // namespace zorvik
