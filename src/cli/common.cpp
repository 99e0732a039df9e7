#include "cli/common.h"

#include "store/bank.h"

namespace zorvik::cli {

Outcome misuse(const QString& why)
{
    return {{}, (QStringLiteral("zorvik: ") + why + u'\n' + usage()).toUtf8(), 2};
}

Outcome failure(const QString& text)
{
    return {{}, (QStringLiteral("zorvik: ") + text + u'\n').toUtf8(), 1};
}

std::optional<QString> parse_options(const QStringList& args, const QStringList& valued, const QStringList& flags,
                                     Options& o)
{
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (valued.contains(a)) {
            if (i + 1 >= args.size())
                return a + QStringLiteral(" needs a value");
            if (o.values.contains(a))
                return a + QStringLiteral(" given twice");
            o.values.insert(a, args[++i]);
        } else if (flags.contains(a)) {
            o.flags.insert(a);
        } else if (a.startsWith(QLatin1String("--"))) {
            return QStringLiteral("unknown option: ") + a;
        } else {
            o.positional.append(a);
        }
    }
    return std::nullopt;
}

// A bank as the editor opens it: one whose marker table yields a row.
std::optional<QString> check_bank(const QString& path)
{
    const OpenResult r = Bank::open_and_check(path);
    if (r.failed)
        return QStringLiteral("Не виходить відкрити бд: ") + r.text;
    if (!r.version)
        return QStringLiteral("БД не вдалося відкрити...");
    return std::nullopt;
}

}  // namespace zorvik::cli
