// zorvik: the editor's command-line companion, for departments that script
// exports and checks over many banks. Every command calls the very functions
// the editor's windows call.
#include "cli/commands.h"
#include "cli/time_limit.h"
#include "core/memory.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Writes the bytes and flushes them; false with errno set when the stream
// refused them (a full disk, a pipe closed while SIGPIPE is ignored).
bool write_all(std::FILE* f, const QByteArray& bytes)
{
    errno = 0;
    if (!bytes.isEmpty()
        && std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f) != static_cast<size_t>(bytes.size()))
        return false;
    return std::fflush(f) == 0 && !std::ferror(f);
}

}  // namespace

int main(int argc, char** argv)
{
    zorvik::keep_freed_memory_for_reuse();
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    QString problem;
    const std::optional<int> limit = zorvik::cli::take_time_limit(args, problem);
    if (!limit) {
        write_all(stderr, ("zorvik: " + problem + '\n').toUtf8());
        return 2;
    }
    zorvik::cli::start_time_limit(*limit);
    const zorvik::cli::Outcome out = zorvik::cli::run(args);
    // Whatever the command made of its interrupted statement, the reason is
    // the time limit, and that is what the user is told.
    if (zorvik::cli::time_limit_reached()) {
        write_all(stderr, zorvik::cli::gave_up_text(*limit).toUtf8());
        return 1;
    }
    if (!write_all(stdout, out.out)) {
        const int error = errno;
        const QByteArray text = "zorvik: cannot write to standard output: "
            + QByteArray(error ? std::strerror(error) : "write error") + '\n';
        write_all(stderr, out.err);
        write_all(stderr, text);
        return 1;
    }
    write_all(stderr, out.err);
    return out.status;
}
