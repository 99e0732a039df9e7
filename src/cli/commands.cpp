#include "cli/commands.h"

#include "core/text_rules.h"
#include "pages/pages.h"
#include "store/bank.h"

#include <functional>
#include <map>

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

Outcome page(const QStringList& args)
{
    if (args.size() != 4)
        return misuse(QStringLiteral("page takes a layout, a bank and a question number"));
    const QString& layout = args[1];
    static const std::map<QString, std::function<QString(qint64, const QuestionData&)>> layouts = {
        {QStringLiteral("preview"), [](qint64, const QuestionData& q) { return preview_page(q); }},
        {QStringLiteral("item"), [](qint64 n, const QuestionData& q) { return export_item(n, q); }},
        {QStringLiteral("test"), [](qint64, const QuestionData& q) { return test_page(q); }},
        {QStringLiteral("work"), [](qint64, const QuestionData& q) { return work_page(q); }},
    };
    const auto it = layouts.find(layout);
    if (it == layouts.end())
        return misuse(QStringLiteral("unknown page layout: ") + layout);
    const auto n = parse_int(args[3]);
    if (!n)
        return misuse(QStringLiteral("question number: ") + int_error_text(args[3]));
    if (auto problem = check_bank(args[2]))
        return failure(*problem);
    try {
        return {it->second(*n, read_question(Bank(args[2]), *n)).toUtf8(), {}, 0};
    } catch (const BankError& e) {
        return failure(e.text());
    }
}

}  // namespace

QString usage()
{
    return QStringLiteral(
        "usage:\n"
        "  zorvik page preview|item|test|work BANK N\n"
        "      write the page of question N of BANK to standard output:\n"
        "      preview (the editor's preview), item (one question of the export document),\n"
        "      test (the trial test page), work (the working-database page)\n"
        "  zorvik --help\n"
        "      show this text\n");
}

Outcome run(const QStringList& args)
{
    if (args.isEmpty())
        return misuse(QStringLiteral("no command given"));
    const QString& cmd = args[0];
    if (cmd == QLatin1String("--help") || cmd == QLatin1String("-h") || cmd == QLatin1String("help"))
        return {usage().toUtf8(), {}, 0};
    if (cmd == QLatin1String("page"))
        return page(args);
    return misuse(QStringLiteral("unknown command: ") + cmd);
}

}  // namespace zorvik::cli
