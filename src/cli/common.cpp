/*
 * Shared helpers for the companion's commands. misuse and failure build an Outcome holding a
 * "zorvik: " message with status 2 or 1. report writes an Outcome straight to the standard streams
 * for commands that print as they go. parse_options sorts a command's words into Options by their
 * kind from read_command_words. check_bank turns the result of Bank::open_and_check into an
 * optional message.
 */
#include "cli/common.h"

#include "core/command_words.h"
#include "store/bank.h"

#include <cstdio>

namespace zorvik::cli {

Outcome misuse(const QString& why)
{
    // The whole usage() text follows the reason, so a misused command shows every synopsis under
    // its error.
    return {{}, (QStringLiteral("zorvik: ") + why + u'\n' + usage()).toUtf8(), 2};
}

Outcome failure(const QString& text)
{
    return {{}, (QStringLiteral("zorvik: ") + text + u'\n').toUtf8(), 1};
}

int report(const Outcome& o)
{
    std::fwrite(o.out.constData(), 1, static_cast<size_t>(o.out.size()), stdout);
    std::fwrite(o.err.constData(), 1, static_cast<size_t>(o.err.size()), stderr);
    // Both streams are flushed before the status is returned, so the text is out before the caller
    // goes on.
    std::fflush(stdout);
    std::fflush(stderr);
    return o.status;
}

std::optional<QString> parse_options(const QStringList& args, const QStringList& valued, const QStringList& flags,
                                     Options& o)
{
    WordRules rules;
    rules.valued = valued;
    rules.flags = flags;
    // args.mid(1) leaves out the command's own name at index 0, and each word returned is then
    // handled by its kind.
    for (const CommandWord& w : read_command_words(args.mid(1), rules)) {
        switch (w.kind) {
        case CommandWord::Kind::MissingValue:
            return w.name + QStringLiteral(" needs a value");
        case CommandWord::Kind::Value:
            // A repeated valued option is refused instead of letting the later one win: --seed 1
            // --seed 2 gives "--seed given twice".
            if (o.values.contains(w.name))
                return w.name + QStringLiteral(" given twice");
            o.values.insert(w.name, w.value);
            break;
        case CommandWord::Kind::Flag:
            // Flags go into a set, so a repeated flag is simply absorbed.
            o.flags.insert(w.name);
            break;
        case CommandWord::Kind::Unknown:
            return QStringLiteral("unknown option: ") + w.name;
        case CommandWord::Kind::Positional:
            o.positional.append(w.value);
            break;
        }
    }
    // On an early return, o keeps whatever was inserted before the bad word, so callers must not
    // use it after an error.
    return std::nullopt;
}

// A bank as the editor opens it: one whose marker table yields a row.
std::optional<QString> check_bank(const QString& path)
{
    const OpenResult r = Bank::open_and_check(path);
    // There are two separate refusals: the open itself failing, with its text appended, and an
    // open that gave no version.
    if (r.failed)
        return QStringLiteral("Не виходить відкрити бд: ") + r.text;
    if (!r.version)
        return QStringLiteral("БД не вдалося відкрити...");
    return std::nullopt;
}

}  // namespace zorvik::cli
