#pragma once
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <optional>

namespace zorvik::cli {

// What a command produced: the bytes for standard output and standard error
// and the exit status (0 done, 1 failed, 2 misused).
struct Outcome {
    QByteArray out;
    QByteArray err;
    int status = 0;
};

struct Options;

// One entry of the companion's command table: what --help says of it, the
// options it takes, and what runs it. The help text, each command's own
// usage and the dispatch all come from this one table.
struct Command {
    // The names the entry answers to (export-html and export-pdf share one).
    QStringList names;
    // Its lines of the usage text: the synopses ("  zorvik ...") and the
    // lines below them that say what they do.
    QString usage;
    // The options it takes, read before it runs; a command without them
    // gets its words as they were given and says itself what is wrong.
    struct Words {
        QStringList valued;
        QStringList flags;
    };
    std::optional<Words> options;
    Outcome (*run)(const QStringList& args, const Options& o) = nullptr;
    // Instead of run, for a command that holds the process until it is
    // stopped (the exam): it prints as it goes and gives the exit status.
    int (*hold)(const QStringList& args, const Options& o) = nullptr;
};

// The table, in the order of the usage text.
const QList<Command>& commands();

// The entry answering to name, or nullptr.
const Command* find_command(const QString& name);

Outcome run(const QStringList& args);

// For args naming a command that holds the process (the exam): runs it and
// gives its exit status; nothing for any other command.
std::optional<int> run_held(const QStringList& args);

QString usage();

// The usage of one command (its lines of usage()), empty for an unknown one.
QString command_usage(const QString& command);

}  // namespace zorvik::cli
