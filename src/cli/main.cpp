// zorvik: the editor's command-line companion, for departments that script
// exports and checks over many banks. Every command calls the very functions
// the editor's windows call.
#include "cli/commands.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    const zorvik::cli::Outcome out = zorvik::cli::run(args);
    if (!out.out.isEmpty())
        std::fwrite(out.out.constData(), 1, static_cast<size_t>(out.out.size()), stdout);
    if (!out.err.isEmpty())
        std::fwrite(out.err.constData(), 1, static_cast<size_t>(out.err.size()), stderr);
    return out.status;
}
