#include "cli/demo_command.h"

#include "core/file_replace.h"
#include "core/text_rules.h"
#include "demo/logic/demo_bank.h"
#include "store/bank.h"

#include <QFileInfo>
#include <QMap>

namespace zorvik::cli {

namespace {

Outcome misuse(const QString& why)
{
    return {{}, (QStringLiteral("zorvik: ") + why + u'\n' + usage()).toUtf8(), 2};
}

Outcome failure(const QString& text)
{
    return {{}, (QStringLiteral("zorvik: ") + text + u'\n').toUtf8(), 1};
}

}  // namespace

Outcome demo(const QStringList& args)
{
    // Each option with the least value it takes.
    static const QMap<QString, qint64> valued = {
        {QStringLiteral("--questions"), 0}, {QStringLiteral("--picture-every"), 0},
        {QStringLiteral("--picture-bytes"), 1}, {QStringLiteral("--variants"), 0},
        {QStringLiteral("--ticket-size"), 0}, {QStringLiteral("--seed"), 0},
    };
    QStringList positional;
    QMap<QString, qint64> values;
    bool replace = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (valued.contains(a)) {
            if (i + 1 >= args.size())
                return misuse(a + QStringLiteral(" needs a value"));
            if (values.contains(a))
                return misuse(a + QStringLiteral(" given twice"));
            const QString& typed = args[++i];
            const std::optional<qint64> v = parse_int(typed);
            if (!v)
                return misuse(a + QStringLiteral(": ") + int_error_text(typed));
            if (*v < valued.value(a))
                return misuse(a + QStringLiteral(" must be at least %1, not %2").arg(valued.value(a)).arg(*v));
            values.insert(a, *v);
        } else if (a == QLatin1String("--replace")) {
            replace = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            return misuse(QStringLiteral("unknown option: ") + a);
        } else {
            positional.append(a);
        }
    }
    if (positional.size() != 1)
        return misuse(QStringLiteral("demo takes one bank path"));
    if (!values.contains(QStringLiteral("--questions")))
        return misuse(QStringLiteral("demo needs --questions N"));

    DemoOptions o;
    o.questions = values.value(QStringLiteral("--questions"));
    o.picture_every = values.value(QStringLiteral("--picture-every"), o.picture_every);
    o.picture_bytes = values.value(QStringLiteral("--picture-bytes"), o.picture_bytes);
    o.variants = values.value(QStringLiteral("--variants"), o.variants);
    o.ticket_size = values.value(QStringLiteral("--ticket-size"), o.ticket_size);
    o.seed = static_cast<quint64>(values.value(QStringLiteral("--seed"), static_cast<qint64>(o.seed)));

    const QString& target = positional[0];
    if (QFileInfo::exists(target) && !replace)
        return failure(target + QStringLiteral(" already exists (add --replace to replace it with the demo bank)"));
    try {
        write_demo_bank(target, o);
    } catch (const BankError& e) {
        return failure(e.text());
    } catch (const FileError& e) {
        return failure(target + QStringLiteral(": ") + e.text());
    }
    return {};
}

}  // namespace zorvik::cli
