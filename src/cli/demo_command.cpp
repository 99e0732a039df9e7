/*
 * Runs the demo command. It converts every valued option to an integer and checks it against its
 * least allowed value. It then fills a DemoOptions, keeping the defaults for options not given,
 * and writes a generated bank to the single positional path with write_demo_bank. An existing file
 * is refused unless --replace is given. Bad words become misuse with status 2, and errors from the
 * bank or the file writer become failures with status 1.
 */
#include "cli/demo_command.h"
#include "cli/common.h"

#include "core/file_replace.h"
#include "core/text_rules.h"
#include "demo/logic/demo_bank.h"
#include "store/bank.h"

#include <QFileInfo>
#include <QMap>

namespace zorvik::cli {

Outcome demo(const QStringList&, const Options& words)
{
    // Each option of the command table with the least value it takes.
    static const QMap<QString, qint64> least = {
        {QStringLiteral("--questions"), 0},     {QStringLiteral("--picture-every"), 0},
        {QStringLiteral("--picture-bytes"), 1}, {QStringLiteral("--variants"), 0},
        {QStringLiteral("--ticket-size"), 0},   {QStringLiteral("--seed"), 0},
    };
    const QStringList& positional = words.positional;
    const bool replace = words.flags.contains(QStringLiteral("--replace"));
    QMap<QString, qint64> values;
    for (auto it = words.values.cbegin(); it != words.values.cend(); ++it) {
        // Numbers are converted before the positional checks, so --questions abc is reported with
        // int_error_text even when the path is also missing.
        const std::optional<qint64> v = parse_int(it.value());
        if (!v)
            return misuse(it.key() + QStringLiteral(": ") + int_error_text(it.value()));
        // Example: --picture-bytes 0 gives "--picture-bytes must be at least 1, not 0".
        if (*v < least.value(it.key()))
            return misuse(it.key() + QStringLiteral(" must be at least %1, not %2").arg(least.value(it.key())).arg(*v));
        values.insert(it.key(), *v);
    }
    if (positional.size() != 1)
        return misuse(QStringLiteral("demo takes one bank path"));
    if (!values.contains(QStringLiteral("--questions")))
        return misuse(QStringLiteral("demo needs --questions N"));

    DemoOptions o;
    o.questions = values.value(QStringLiteral("--questions"));
    // QMap::value's second argument keeps DemoOptions' own default for any option that was not
    // given.
    o.picture_every = values.value(QStringLiteral("--picture-every"), o.picture_every);
    o.picture_bytes = values.value(QStringLiteral("--picture-bytes"), o.picture_bytes);
    o.variants = values.value(QStringLiteral("--variants"), o.variants);
    o.ticket_size = values.value(QStringLiteral("--ticket-size"), o.ticket_size);
    // --seed is read as a signed number and cast to quint64; its least value of 0 keeps negative
    // seeds from reaching the cast.
    o.seed = static_cast<quint64>(values.value(QStringLiteral("--seed"), static_cast<qint64>(o.seed)));

    const QString& target = positional[0];
    // The existence test comes before any writing, so without --replace an existing file is never
    // touched.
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
