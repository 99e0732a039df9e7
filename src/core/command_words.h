#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace zorvik {

// How a program reads the words of its command line. The three programs
// (the companion, the editor, the runner's window) read them with this one
// reader and differ only in these rules and in what they say about a word
// they refuse, so a script that works on one reads the same on the others.
struct WordRules {
    // Options followed by their value: the next word, whatever it looks like,
    // so a value may start with a dash.
    QStringList valued;
    // Options that stand alone.
    QStringList flags;
    // A word starting with this that is none of the options above is an
    // unknown option.
    QString option_prefix = QStringLiteral("--");
    // A lone "-" is an ordinary word (a file may have that name).
    bool lone_dash_is_word = false;
    // "--" ends the options: every word after it is an ordinary word.
    bool double_dash_ends_options = false;
};

// One word of the line, as the rules read it, in the order given.
struct CommandWord {
    enum class Kind {
        Value,         // name, value
        Flag,          // name
        Positional,    // value
        Unknown,       // name: the word itself
        MissingValue,  // name: the valued option that ends the line
    };
    Kind kind;
    QString name;
    QString value;
};

QList<CommandWord> read_command_words(const QStringList& words, const WordRules& rules);

}  // namespace zorvik
