#pragma once
#include "cli/commands.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace zorvik::cli {

// A usage error: the reason, then the usage text; status 2.
Outcome misuse(const QString& why);
// A failure: the reason on standard error; status 1.
Outcome failure(const QString& text);

// Writes the outcome's bytes out and gives its status: for the commands
// that print as they go instead of returning to main().
int report(const Outcome& o);

// What keeps the file at path from being a bank the editor would open, if anything.
std::optional<QString> check_bank(const QString& path);

// A command's words after its name: the options that take a value, the
// flags, and the rest in order.
struct Options {
    QStringList positional;
    QMap<QString, QString> values;
    QSet<QString> flags;
    std::optional<QString> value(const QString& name) const
    {
        if (!values.contains(name))
            return std::nullopt;
        return values.value(name);
    }
};

// What is wrong with the words, if anything.
std::optional<QString> parse_options(const QStringList& args, const QStringList& valued, const QStringList& flags,
                                     Options& o);

}  // namespace zorvik::cli
