/*
 * Runs exam-analysis and exam-results. Each command checks its positional results files and
 * refuses an output target that is one of them. It then reads the results through the analysis
 * library and returns the text report for standard output. Any requested --html, --json or --csv
 * files are gathered as Targets, rendered to bytes in memory, and written in order by
 * write_targets.
 */
#include "cli/exam_analysis_commands.h"
#include "cli/common.h"

#include "analysis/logic/item_analysis.h"
#include "core/file_replace.h"

#include <QFileInfo>

namespace zorvik::cli {

namespace {

// One requested output file: the option that named it, its path, and bytes already rendered before
// any writing starts.
struct Target {
    QString option;
    QString path;
    QByteArray bytes;
};

// Writes every target; the first that fails ends the command with status 1.
Outcome write_targets(Outcome out, const QList<Target>& targets)
{
    for (const Target& t : targets) {
        try {
            write_document(t.path, t.bytes);
        } catch (const FileError& e) {
            // The error is added to err and out is left as it was, so the text report still
            // reaches standard output, with status 1; later targets are not tried.
            out.err +=
                (QStringLiteral("zorvik: cannot write ") + t.path + QStringLiteral(": ") + e.text() + u'\n').toUtf8();
            out.status = 1;
            return out;
        }
    }
    return out;
}

// What is wrong with the targets named for the results files, if anything.
std::optional<QString> refuse_targets(const QStringList& results, const QStringList& options, const Options& o)
{
    // Every option is tried against every results file, and an option that was not given yields no
    // path. Example: exam-results r.db --csv r.db gives "--csv r.db is the results file itself",
    // as misuse.
    for (const QString& option : options)
        for (const QString& r : results)
            if (auto path = o.value(option); path && is_same_file(*path, r))
                return option + u' ' + *path + QStringLiteral(" is the results file itself");
    return std::nullopt;
}

}  // namespace

Outcome exam_analysis_command(const QStringList&, const Options& o)
{
    const QStringList valued = {QStringLiteral("--html"), QStringLiteral("--json")};
    if (o.positional.isEmpty())
        return misuse(QStringLiteral("exam-analysis takes one or more results files"));
    if (auto refused = refuse_targets(o.positional, valued, o))
        return misuse(*refused);
    analysis::Analysis a;
    try {
        // A ResultsError ends the command with status 1 before any target is written.
        a = analysis::analyse_files(o.positional);
    } catch (const analysis::ResultsError& e) {
        return failure(e.text());
    }
    QList<Target> targets;
    if (auto html = o.value(QStringLiteral("--html")))
        targets.append({QStringLiteral("--html"), *html, analysis::report_html(a).toUtf8()});
    if (auto json = o.value(QStringLiteral("--json")))
        targets.append({QStringLiteral("--json"), *json, analysis::report_json(a)});
    return write_targets({analysis::report_text(a).toUtf8(), {}, 0}, targets);
}

Outcome exam_results_command(const QStringList&, const Options& o)
{
    const QStringList valued = {QStringLiteral("--csv")};
    // Unlike exam-analysis, this command takes exactly one results file.
    if (o.positional.size() != 1)
        return misuse(QStringLiteral("exam-results takes one results file"));
    const QString& results = o.positional[0];
    if (auto refused = refuse_targets({results}, valued, o))
        return misuse(*refused);
    analysis::Results r;
    try {
        r = analysis::read_results(results);
    } catch (const analysis::ResultsError& e) {
        return failure(e.text());
    }
    QList<Target> targets;
    if (auto csv = o.value(QStringLiteral("--csv")))
        targets.append({QStringLiteral("--csv"), *csv, analysis::attempts_csv(r)});
    return write_targets({analysis::attempts_text(r).toUtf8(), {}, 0}, targets);
}

}  // namespace zorvik::cli
