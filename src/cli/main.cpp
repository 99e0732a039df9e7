// zorvik: the editor's command-line companion, for departments that script
// exports and checks over many banks. Every command calls the very functions
// the editor's windows call.
#include "cli/commands.h"
#include "cli/common.h"
#include "core/file_replace.h"
#include "cli/time_limit.h"
#include "core/memory.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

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

// The first word whose bytes do not come back from the text they become:
// its name would lead to another file than the one given.
std::optional<QByteArray> word_not_text(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        if (QString::fromUtf8(raw).toUtf8() != raw)
            return raw;
    }
    return std::nullopt;
}

zorvik::cli::Outcome run_guarded(const QStringList& args)
{
    try {
        return zorvik::cli::run(args);
    } catch (const std::bad_alloc&) {
        // Every writer replaces its target only when complete, so what was
        // being written is simply not there; the message is all that is left to give.
        return zorvik::cli::failure(QStringLiteral("not enough memory to finish the command"));
    } catch (const std::exception& e) {
        return zorvik::cli::failure(QString::fromUtf8(e.what()));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    zorvik::keep_freed_memory_for_reuse();
    QCoreApplication app(argc, argv);
    zorvik::cli::Outcome out;
    if (const auto bad = word_not_text(argc, argv)) {
        out = zorvik::cli::failure(QStringLiteral("\"%1\" is not valid UTF-8 text; zorvik takes names and values "
                                                  "only as text (rename the file)")
                                       .arg(zorvik::shown_bytes(*bad)));
        out.status = 2;
    } else {
        QStringList args = QCoreApplication::arguments();
        args.removeFirst();
        QString problem;
        const std::optional<int> limit = zorvik::cli::take_time_limit(args, problem);
        if (!limit) {
            write_all(stderr, ("zorvik: " + problem + '\n').toUtf8());
            return 2;
        }
        // The exam is held until it is stopped: no time limit reaches its
        // connections.
        if (const std::optional<int> status = zorvik::cli::run_held(args))
            return *status;
        zorvik::cli::start_time_limit(*limit);
        out = run_guarded(args);
        // Whatever the command made of its interrupted statement, the reason is
        // the time limit, and that is what the user is told.
        if (zorvik::cli::time_limit_reached()) {
            write_all(stderr, zorvik::cli::gave_up_text(*limit).toUtf8());
            return 1;
        }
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
