#include "cli/exam_analysis_commands.h"
#include "cli/common.h"

#include "analysis/logic/item_analysis.h"
#include "core/file_replace.h"

#include <QFileInfo>

namespace zorvik::cli {

namespace {

const char* analysis_usage =
    "  zorvik exam-analysis RESULTS [RESULTS...] [--html OUT] [--json OUT]\n"
    "      analyse the finished attempts of an exam's results files (several\n"
    "      groups who sat the same exam are analysed together): the exam's and\n"
    "      each ticket's figures, whether the tickets were equally hard, then the\n"
    "      questions that need a look (a probably wrong key, too easy, too hard,\n"
    "      not telling strong from weak students, a variant nobody chose).\n"
    "      --html OUT writes the whole report as a page to read and print,\n"
    "      --json OUT every figure with full precision.\n";

const char* results_usage =
    "  zorvik exam-results RESULTS [--csv OUT]\n"
    "      one line per attempt of an exam's results file: number, name, group,\n"
    "      ticket, right/total, percent, grade, state (tab-separated). --csv OUT\n"
    "      writes one row per attempt with the chosen variant and right (1) or\n"
    "      wrong (0) of every question, for a spreadsheet.\n";

bool wants_help(const QStringList& args)
{
    return args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"));
}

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
            out.err += (QStringLiteral("zorvik: cannot write ") + t.path + QStringLiteral(": ") + e.text() + u'\n')
                           .toUtf8();
            out.status = 1;
            return out;
        }
    }
    return out;
}

// What is wrong with the targets named for the results files, if anything.
std::optional<QString> refuse_targets(const QStringList& results, const QStringList& options, const Options& o)
{
    for (const QString& option : options)
        for (const QString& r : results)
            if (auto path = o.value(option); path && is_same_file(*path, r))
                return option + u' ' + *path + QStringLiteral(" is the results file itself");
    return std::nullopt;
}

}  // namespace

Outcome exam_analysis_command(const QStringList& args)
{
    if (wants_help(args))
        return {(QStringLiteral("usage:\n") + QString::fromUtf8(analysis_usage)).toUtf8(), {}, 0};
    const QStringList valued = {QStringLiteral("--html"), QStringLiteral("--json")};
    Options o;
    if (auto wrong = parse_options(args, valued, {}, o))
        return misuse(*wrong);
    if (o.positional.isEmpty())
        return misuse(QStringLiteral("exam-analysis takes one or more results files"));
    if (auto refused = refuse_targets(o.positional, valued, o))
        return misuse(*refused);
    analysis::Analysis a;
    try {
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

Outcome exam_results_command(const QStringList& args)
{
    if (wants_help(args))
        return {(QStringLiteral("usage:\n") + QString::fromUtf8(results_usage)).toUtf8(), {}, 0};
    const QStringList valued = {QStringLiteral("--csv")};
    Options o;
    if (auto wrong = parse_options(args, valued, {}, o))
        return misuse(*wrong);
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

QString exam_analysis_usage()
{
    return QString::fromUtf8(analysis_usage) + QString::fromUtf8(results_usage);
}

}  // namespace zorvik::cli
