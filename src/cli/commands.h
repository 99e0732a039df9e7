#pragma once
#include <QByteArray>
#include <QStringList>

namespace zorvik::cli {

// What a command produced: the bytes for standard output and standard error
// and the exit status (0 done, 1 failed, 2 misused).
struct Outcome {
    QByteArray out;
    QByteArray err;
    int status = 0;
};

Outcome run(const QStringList& args);

QString usage();

// The usage of one command (its lines of usage()), empty for an unknown one.
QString command_usage(const QString& command);

}  // namespace zorvik::cli
