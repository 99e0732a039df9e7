#pragma once
#include <QString>
#include <QStringList>

namespace zorvik {

// What `zorvik-editor [BANK]` was asked to do. The desktop entry passes the
// double-clicked bank as BANK.
struct EditorCommand {
    enum class Kind { Run, Help, Version, Misuse };
    Kind kind = Kind::Run;
    // The bank to open once the window is up, as an absolute path (the
    // editor keeps the path it opened); empty when none was given.
    QString bank;
    // For Help and Version the text for standard output; for Misuse the
    // message and the usage for standard error.
    QString text;
};

// The arguments after the program name, with Qt's own options already taken
// out. --help and --version win over anything else on the line, so that they
// answer even beside an argument the editor would refuse.
EditorCommand parse_editor_command(const QStringList& args);

}  // namespace zorvik
