#include "cli/commands.h"
#include "cli/common.h"

#include "audit/logic/audit.h"
#include "cli/demo_command.h"
#include "cli/exam_command.h"
#include "console/logic/script_file.h"
#include "console/logic/statements.h"
#include "core/file_replace.h"
#include "cli/export_commands.h"
#include "cli/exam_analysis_commands.h"
#include "core/text_rules.h"
#include "editor/logic/new_bank.h"
#include "interchange/logic/interchange.h"
#include "export/logic/work_export.h"
#include "pages/pages.h"
#include "store/bank.h"
#include "store/connection.h"
#include "analysis/logic/results_file.h"
#include "tickets/logic/fair_tickets.h"
#include "tickets/logic/generation.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <functional>
#include <map>
#include <cstdio>
#include <unistd.h>

namespace zorvik::cli {

namespace {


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
        const Bank bank(args[2]);
        // A question of any discipline has its page, as the working database
        // shows it; a number stored as text or a fraction names none.
        const bool listed = guarded([&] {
            SQLite::Database db = open_connection(args[2]);
            SQLite::Statement st(db, "select 1 from questions_numbers where uid=? and typeof(uid)='integer' limit 1");
            st.bind(1, static_cast<int64_t>(*n));
            return st.executeStep();
        });
        if (!listed)
            return failure(QStringLiteral("question %1 is not in the bank %2").arg(*n).arg(args[2]));
        return {it->second(*n, read_question(bank, *n)).toUtf8(), {}, 0};
    } catch (const BankError& e) {
        return failure(e.text());
    }
}

// zorvik new BANK --code C --name NAME [--description TEXT] --duration SECONDS
//     [--five-point] [--replace]
// The fields are checked as the new bank form checks them; a missing option
// counts as an empty entry, so its message joins the others.
Outcome new_bank(const QStringList& args)
{
    static const QStringList valued = {QStringLiteral("--code"), QStringLiteral("--name"),
                                       QStringLiteral("--description"), QStringLiteral("--duration")};
    static const QStringList flags = {QStringLiteral("--five-point"), QStringLiteral("--replace")};
    Options o;
    if (auto wrong = parse_options(args, valued, flags, o))
        return misuse(*wrong);
    const QStringList& positional = o.positional;
    const QMap<QString, QString>& values = o.values;
    const QSet<QString>& set_flags = o.flags;
    if (positional.size() != 1)
        return misuse(QStringLiteral("new takes one bank path"));

    const RuleScale scale = set_flags.contains(QStringLiteral("--five-point")) ? RuleScale::FivePoint
                                                                               : RuleScale::PassFail;
    const NewBankCheck check = check_new_bank(
        {positional[0], values.value(QStringLiteral("--code")), values.value(QStringLiteral("--name")),
         values.value(QStringLiteral("--description")), values.value(QStringLiteral("--duration"))},
        read_evaluation_rules(scale, default_entries(scale)));
    if (!check.bank)
        return {{}, check.messages.toUtf8(), 1};
    const NewBank& bank = *check.bank;
    // Nobody confirms a replacement here, so an existing file (perhaps a bank
    // full of questions) is replaced only when the caller says so.
    if (QFileInfo::exists(bank.path) && !set_flags.contains(QStringLiteral("--replace")))
        return failure(bank.path + QStringLiteral(" already exists (add --replace to replace it with the new bank)"));
    const auto [ok, error] = create_bank(bank);
    if (!ok)
        return {{}, (QStringLiteral("БД не створена...\n") + error).toUtf8(), 1};
    if (auto problem = check_bank(bank.path))
        return failure(*problem);
    return {};
}

// zorvik tickets BANK --size N --balance RESULTS [RESULTS...] [--seed S]
// Tickets of equal expected difficulty from earlier exams' results; prints
// the spread of the tickets' expected percents beside a shuffled deal's.
Outcome fair_tickets(const Options& o)
{
    if (o.flags.contains(QStringLiteral("--shuffle")) || o.flags.contains(QStringLiteral("--list")))
        return misuse(QStringLiteral("--balance takes no --shuffle or --list"));
    if (!o.values.contains(QStringLiteral("--size")))
        return misuse(QStringLiteral("--balance needs --size N"));
    if (o.positional.isEmpty())
        return misuse(QStringLiteral("tickets takes one bank path"));
    const QString& bank = o.positional[0];
    QStringList results = {o.values.value(QStringLiteral("--balance"))};
    results += o.positional.mid(1);
    quint64 seed = std::random_device{}();
    if (o.values.contains(QStringLiteral("--seed"))) {
        const QString& typed = o.values.value(QStringLiteral("--seed"));
        const std::optional<qint64> n = parse_int(typed);
        if (!n)
            return misuse(QStringLiteral("--seed: ") + int_error_text(typed));
        seed = static_cast<quint64>(*n);
    }
    for (const QString& r : results)
        if (is_same_file(r, bank))
            return misuse(QStringLiteral("--balance ") + r + QStringLiteral(" is the bank itself"));
    if (auto problem = check_bank(bank))
        return failure(*problem);
    const FairOutcome made = generate_fair_tickets(bank, 1, o.values.value(QStringLiteral("--size")), results, seed);
    if (!made.deal)
        return {{}, (made.message + u'\n').toUtf8(), 1};
    const auto one_place = [](double d) { return QString::number(d, 'f', 1).replace(u'.', u','); };
    return {QStringLiteral("Білетів: %1. Розкид очікуваних відсотків: %2 (перемішані білети того самого банку: %3). "
                           "Питань без статистики: %4.\n")
                .arg(made.deal->expected.size())
                .arg(one_place(made.deal->spread), one_place(made.deal->shuffled_spread))
                .arg(made.deal->without_statistics)
                .toUtf8(),
            {},
            0};
}

// zorvik tickets BANK --size N [--shuffle [--seed S]]
// zorvik tickets BANK --list
// The editor's automatic ticket generation for discipline 1, with its
// messages on standard error; or the tickets as the manual editor lists them.
Outcome tickets(const QStringList& args)
{
    static const QStringList valued = {QStringLiteral("--size"), QStringLiteral("--seed"), QStringLiteral("--balance")};
    static const QStringList flags = {QStringLiteral("--shuffle"), QStringLiteral("--list")};
    Options o;
    if (auto wrong = parse_options(args, valued, flags, o))
        return misuse(*wrong);
    const QStringList& positional = o.positional;
    const QMap<QString, QString>& values = o.values;
    const QSet<QString>& set_flags = o.flags;
    if (values.contains(QStringLiteral("--balance")))
        return fair_tickets(o);
    if (positional.size() != 1)
        return misuse(QStringLiteral("tickets takes one bank path"));
    const bool list = set_flags.contains(QStringLiteral("--list"));
    const bool shuffle = set_flags.contains(QStringLiteral("--shuffle"));
    const bool has_size = values.contains(QStringLiteral("--size"));
    const bool has_seed = values.contains(QStringLiteral("--seed"));
    if (list == has_size)
        return misuse(QStringLiteral("tickets takes either --size N or --list"));
    if (list && (shuffle || has_seed))
        return misuse(QStringLiteral("--list takes no --shuffle or --seed"));
    if (has_seed && !shuffle)
        return misuse(QStringLiteral("--seed needs --shuffle"));
    std::optional<qint64> seed;
    if (has_seed) {
        const QString& typed = values.value(QStringLiteral("--seed"));
        seed = parse_int(typed);
        if (!seed)
            return misuse(QStringLiteral("--seed: ") + int_error_text(typed));
    }
    const QString& bank = positional[0];
    if (auto problem = check_bank(bank))
        return failure(*problem);

    const qint64 discipline = 1;  // the editor's discipline, whatever code the bank was made with
    if (list) {
        try {
            QString out;
            for (const TicketListing& t : list_tickets(bank, discipline))
                out += t.ticket + QStringLiteral(": ") + t.questions.join(u' ') + u'\n';
            return {out.toUtf8(), {}, 0};
        } catch (const BankError& e) {
            return failure(e.text());
        }
    }
    std::optional<UniformShuffle> seeded;
    if (seed)
        seeded.emplace(static_cast<quint64>(*seed));
    Shuffler* shuffle_with = !shuffle ? nullptr : seeded ? &*seeded : &shuffler();
    if (auto message = generate_tickets(bank, discipline, values.value(QStringLiteral("--size")), shuffle_with))
        return {{}, (*message + u'\n').toUtf8(), 1};
    return {};
}

// zorvik import BANK FILE [--format gift|aiken]
// The whole file is read before the bank is touched: a file with an error
// imports nothing and names the line.
Outcome import_questions_command(const QStringList& args)
{
    Options o;
    if (auto wrong = parse_options(args, {QStringLiteral("--format")}, {}, o))
        return misuse(*wrong);
    const QStringList& positional = o.positional;
    const std::optional<QString> format_name = o.value(QStringLiteral("--format"));
    if (positional.size() != 2)
        return misuse(QStringLiteral("import потребує банк і файл з питаннями"));
    std::optional<QuestionFormat> format;
    if (format_name) {
        format = format_by_name(*format_name);
        if (!format)
            return misuse(QStringLiteral("--format приймає gift або aiken, а не ") + *format_name);
    }
    const QString& bank = positional[0];
    const QString& file = positional[1];
    if (auto problem = check_bank(bank))
        return failure(*problem);
    ParsedFile parsed;
    try {
        const QString content = decode_question_file(read_whole_file(file));
        if (!format)
            format = guess_format(file, content);
        if (!format)
            return failure(QStringLiteral("не вдається визначити, GIFT чи Aiken записано у %1; вкажіть --format gift "
                                          "або --format aiken")
                               .arg(file));
        parsed = parse_question_file(*format, content);
    } catch (const FileError& e) {
        return failure(file + QStringLiteral(": ") + e.text());
    } catch (const FormatError& e) {
        return failure(QStringLiteral("%1, рядок %2: %3; нічого не імпортовано").arg(file).arg(e.line()).arg(e.text()));
    }
    try {
        return {import_report_text(import_questions(bank, parsed)).toUtf8(), {}, 0};
    } catch (const BankError& e) {
        return failure(e.text() + QStringLiteral("; нічого не імпортовано"));
    }
}

// zorvik export-gift BANK OUT
Outcome export_gift_command(const QStringList& args)
{
    for (qsizetype i = 1; i < args.size(); ++i)
        if (args[i].startsWith(QLatin1String("--")))
            return misuse(QStringLiteral("невідомий параметр: ") + args[i]);
    if (args.size() != 3)
        return misuse(QStringLiteral("export-gift потребує банк і файл, куди писати"));
    if (auto problem = check_bank(args[1]))
        return failure(*problem);
    try {
        // The file is written either way; a question left out is a failure
        // of the export all the same.
        const GiftExport result = export_gift(args[1], args[2]);
        return {export_report_text(result).toUtf8(), {}, result.not_written.isEmpty() ? 0 : 1};
    } catch (const FileError& e) {
        return failure(args[2] + QStringLiteral(": ") + e.text());
    } catch (const BankError& e) {
        return failure(e.text());
    }
}

// zorvik sql BANK SCRIPTFILE
// The console's run of a script file: the same cutting and choosing, the
// page the console would show on standard output, its box and the failing
// statement's text on standard error.
Outcome sql(const QStringList& args)
{
    if (args.size() != 3)
        return misuse(QStringLiteral("sql takes a bank and a script file"));
    QString text;
    try {
        text = read_script(args[2]);
    } catch (const FileError& e) {
        return failure(QStringLiteral("Помилка при відкритті файлу: ") + args[2] + QStringLiteral(": ") + e.text());
    }
    if (auto problem = check_bank(args[1]))
        return failure(*problem);
    const StatementsOutcome run = run_statements(args[1], prepare(text));
    if (!run.result)
        return {};
    Outcome out;
    out.out = run.result->html.toUtf8();
    if (run.others_skipped)
        out.err += skipped_warning().trimmed().toUtf8() + '\n';
    if (run.result->error) {
        out.err += ("zorvik: " + *run.result->error + u'\n').toUtf8();
        out.status = 1;
    }
    return out;
}

// zorvik export-work BANK OUT
// The editor's working-database export: its log lines on standard error
// (as they come when that is a terminal, with the progress of the counted
// steps), status 0 only when OUT holds the complete new working database.
Outcome export_work_command(const QStringList& args)
{
    if (args.size() != 3)
        return misuse(QStringLiteral("export-work takes a bank and a target path"));
    const QString& bank = args[1];
    const QString& target = args[2];
    if (auto problem = check_bank(bank))
        return failure(*problem);
    if (is_same_file(bank, target))
        return failure(target + QStringLiteral(" is the bank itself; the working database needs a file of its own"));

    Outcome outcome;
    const bool live = ::isatty(STDERR_FILENO);
    int maximum = 0;
    bool bar_shown = false;
    auto put = [](const QByteArray& bytes) {
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
        std::fflush(stderr);
    };
    auto clear_bar = [&] {
        if (bar_shown)
            put("\r\033[K");
        bar_shown = false;
    };
    WorkReports reports;
    reports.log = [&](const QString& text) {
        if (!live) {
            outcome.err += text.toUtf8();
            return;
        }
        clear_bar();
        put(text.toUtf8());
    };
    reports.maximum = [&](int n) { maximum = n; };
    reports.value = [&](int n) {
        if (!live || maximum <= 0 || n <= 0)
            return;
        put(QStringLiteral("\r%1/%2").arg(n).arg(maximum).toUtf8());
        bar_shown = true;
    };
    const bool ok = export_work(bank, target, reports);
    clear_bar();
    outcome.status = ok ? 0 : 1;
    return outcome;
}

// zorvik audit BANK [--html OUT]
// The report goes to standard output; exit 1 when something blocks the exam.
Outcome audit(const QStringList& args)
{
    Options o;
    if (auto wrong = parse_options(args, {QStringLiteral("--html"), QStringLiteral("--results")}, {}, o))
        return misuse(*wrong);
    const QStringList& positional = o.positional;
    const std::optional<QString> html = o.value(QStringLiteral("--html"));
    const std::optional<QString> first_results = o.value(QStringLiteral("--results"));
    if (positional.isEmpty() || (positional.size() > 1 && !first_results))
        return misuse(QStringLiteral("audit потребує один шлях до банку"));
    const QString& bank = positional[0];
    // --results R1 R2 ...: the files after the first stand among the positional ones.
    QStringList results;
    if (first_results)
        results = QStringList{*first_results} + positional.mid(1);
    if (html && is_same_file(*html, bank))
        return misuse(QStringLiteral("--html ") + *html + QStringLiteral(" — це сам банк питань"));
    // A page that could not be written is known before the bank is read.
    std::optional<Target> page_target;
    if (html) {
        try {
            page_target = prepare_target(*html, TargetUse::Document);
        } catch (const FileError& e) {
            return failure(QStringLiteral("не вдалося записати ") + *html + QStringLiteral(": ") + e.text());
        }
    }

    audit::Audit result;
    try {
        result = audit_with_results(bank, results);
    } catch (const BankError& e) {
        return failure(e.text());
    } catch (const analysis::ResultsError& e) {
        return failure(e.text());
    }
    Outcome out{audit::report_text(result).toUtf8(), {}, result.blocking() ? 1 : 0};
    if (html) {
        try {
            TargetFile page(*page_target);
            page.write(audit::report_page(QFileInfo(bank).fileName(), result).toUtf8());
            page.commit();
        } catch (const FileError& e) {
            out.err = (QStringLiteral("zorvik: не вдалося записати ") + *html + QStringLiteral(": ") + e.text() + u'\n')
                          .toUtf8();
            out.status = 1;
        }
    }
    return out;
}

}  // namespace

QString usage()
{
    return QStringLiteral(
        "usage:\n"
        "  zorvik [--timeout SECONDS] COMMAND ...\n"
        "      every command gives up with a message (status 1) when SQLite works on\n"
        "      the bank for longer than SECONDS (default 60; 0 for no limit), as on a\n"
        "      bank whose view never ends; the statement then running is undone\n"
        "  zorvik page preview|item|test|work BANK N\n"
        "      write the page of question N of BANK (of any discipline) to standard\n"
        "      output:\n"
        "      preview (the editor's preview), item (one question of the export document),\n"
        "      test (the trial test page), work (the working-database page)\n"
        "  zorvik new BANK --code C --name NAME [--description TEXT] --duration SECONDS\n"
        "             [--five-point] [--replace]\n"
        "      create an empty question bank at BANK for discipline code C, its name and\n"
        "      description, a test of SECONDS seconds and the default grading rules\n"
        "      (pass/fail, or five-point with --five-point); an existing file is\n"
        "      replaced only with --replace. Prints nothing on success.\n"
        "  zorvik tickets BANK --size N [--shuffle [--seed S]]\n"
        "      replace every ticket of BANK by tickets of N questions of discipline 1,\n"
        "      as the editor's automatic generation does: in the bank's order, or shuffled\n"
        "      (--seed S repeats the same shuffle). One transaction: on a failure the old\n"
        "      tickets stay. Prints nothing on success; the editor's message on failure.\n"
        "  zorvik tickets BANK --size N --balance RESULTS [RESULTS...] [--seed S]\n"
        "      the same, tickets of equal difficulty: each question's facility in the\n"
        "      results files (several groups pooled) sets its ticket, so that every\n"
        "      ticket's expected percent differs from the others' as little as the\n"
        "      bank allows; prints that spread beside a shuffled generation's.\n"
        "  zorvik tickets BANK --list\n"
        "      one line per ticket of discipline 1, the ticket number, a colon and its\n"
        "      question numbers separated by spaces (\"1: 3 5 10\"), tickets and questions\n"
        "      in ascending order as the manual ticket editor lists them\n"
        "  zorvik demo BANK --questions N [--picture-every K] [--picture-bytes B]\n"
        "             [--variants V] [--ticket-size S] [--seed X] [--replace]\n"
        "      write a bank of N made-up questions to try the editor on: every K-th\n"
        "      (default 5, 0 for none) with a PNG picture of about B bytes (default\n"
        "      102400), V numbered variants each (default 4) and the correct answer,\n"
        "      tickets of S questions (default 4, 0 for none). The same X (default 1)\n"
        "      gives the same file byte for byte; an existing file is replaced only\n"
        "      with --replace. Prints nothing on success.\n"
        "  zorvik import BANK FILE [--format gift|aiken]\n"
        "      add the multiple-choice questions of a GIFT or Aiken file to discipline 1\n"
        "      of BANK, numbered on from the largest number the bank knows; the format\n"
        "      is told by the extension .gift or by the content when not given. Reports\n"
        "      the new numbers and every item skipped (another question type, no right\n"
        "      answer, more than one, partial credit) with its line. One transaction: a\n"
        "      file with an error imports nothing and its line is named.\n"
        "  zorvik export-gift BANK OUT\n"
        "      write every question of discipline 1 of BANK to OUT as GIFT [html]\n"
        "      multiple choice, in number order, the picture inside the HTML; a question\n"
        "      without variants or a valid correct answer becomes a comment line saying\n"
        "      why. OUT is replaced only when complete, and never by the bank itself.\n"
        "  zorvik sql BANK SCRIPTFILE\n"
        "      run the SQL script file (UTF-8) on BANK as the editor's script console\n"
        "      does: the first statement starting with \"select\" runs and its result\n"
        "      table page is written to standard output; without one, the statements\n"
        "      starting with \"insert\", \"update\" or \"delete\" run in order, each\n"
        "      committed as it completes, and \"<p>Ok script.</p>\" is written. Any\n"
        "      other statement is skipped. A failing statement gives the console's error\n"
        "      paragraph, SQLite's message on standard error and status 1; the\n"
        "      statements before it stay applied.\n"
        "  zorvik export-work BANK OUT\n"
        "      export BANK into a new working database for the examination runner at\n"
        "      OUT, as the editor's export does; its log lines go to standard error.\n"
        "      OUT is replaced only when the export succeeded (status 0)\n"
        "  zorvik audit BANK [--html OUT] [--results RESULTS [RESULTS...]]\n"
        "      audit the whole bank before an exam: questions, variant numbers, correct\n"
        "      answers, tickets, test duration, grading rules and pictures; one line per\n"
        "      finding, grouped as blocking, warning and note. Exit 0 when nothing blocks\n"
        "      the exam, 1 otherwise. --html OUT also writes the report as a page to print.\n"
        "      --results names earlier exams' results files: a ticket whose expected\n"
        "      percent lies more than 10 points from the tickets' mean is a warning.\n")
        + export_commands_usage() + exam_usage() + exam_analysis_usage() + QStringLiteral(
        "  zorvik --help\n"
        "      show this text; COMMAND --help (or -h) shows the usage of that command\n"
        "  zorvik --version\n"
        "      show the version\n"
        "\n"
        "Names are taken as given: a bank is a file name, never an SQLite URI\n"
        "(\"file:x\" is the file of that name), and \"the bank itself\" is the same\n"
        "file however it is reached (a link, \"..\"). A name that is not valid UTF-8\n"
        "is refused, since it would lead to another file. A target that is a link\n"
        "gets its file replaced (the link stays); a device or a pipe (/dev/stdout)\n"
        "is written straight through, without the replace-when-complete promise,\n"
        "and is refused where a database is written. A file read (import, script)\n"
        "must be a regular file of at most 512 MB.\n");
}

QString command_usage(const QString& command)
{
    // The blocks of the whole text: the command lines ("  zorvik ...") and
    // the lines below them that say what they do.
    struct Block {
        QString text;
        bool ours = false;
    };
    QList<Block> blocks;
    bool in_header = false;
    for (const QString& line : usage().split(u'\n')) {
        if (line.startsWith(QLatin1String("  zorvik "))) {
            if (!in_header)
                blocks.append(Block{});
            in_header = true;
            const QString rest = line.mid(9);
            if (rest == command || rest.startsWith(command + u' '))
                blocks.last().ours = true;
        } else if (line.startsWith(QLatin1String("      ")) && !blocks.isEmpty()) {
            in_header = false;
        } else {
            in_header = false;
            continue;
        }
        blocks.last().text += line + u'\n';
    }
    QString out;
    for (const Block& b : blocks)
        if (b.ours)
            out += b.text;
    return out.isEmpty() ? QString() : QStringLiteral("usage:\n") + out;
}

Outcome run(const QStringList& args)
{
    if (args.isEmpty())
        return misuse(QStringLiteral("no command given"));
    const QString& cmd = args[0];
    if (cmd == QLatin1String("--help") || cmd == QLatin1String("-h") || cmd == QLatin1String("help"))
        return {usage().toUtf8(), {}, 0};
    if (cmd == QLatin1String("--version"))
        return {QByteArrayLiteral("zorvik " ZORVIK_VERSION "\n"), {}, 0};
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        if (const QString text = command_usage(cmd); !text.isEmpty())
            return {text.toUtf8(), {}, 0};
    }
    if (cmd == QLatin1String("page"))
        return page(args);
    if (cmd == QLatin1String("new"))
        return new_bank(args);
    if (cmd == QLatin1String("tickets"))
        return tickets(args);
    if (cmd == QLatin1String("demo"))
        return demo(args);
    if (cmd == QLatin1String("import"))
        return import_questions_command(args);
    if (cmd == QLatin1String("export-gift"))
        return export_gift_command(args);
    if (cmd == QLatin1String("sql"))
        return sql(args);
    if (cmd == QLatin1String("export-work"))
        return export_work_command(args);
    if (cmd == QLatin1String("audit"))
        return audit(args);
    if (cmd == QLatin1String("export-html") || cmd == QLatin1String("export-pdf"))
        return export_document_command(args);
    if (cmd == QLatin1String("check"))
        return check_command(args);
    if (cmd == QLatin1String("exam"))
        return failure(QStringLiteral("exam runs until it is stopped; main() starts it"));
    // An exam's results file.
    if (cmd == QLatin1String("exam-analysis"))
        return exam_analysis_command(args);
    if (cmd == QLatin1String("exam-results"))
        return exam_results_command(args);
    return misuse(QStringLiteral("unknown command: ") + cmd);
}

}  // namespace zorvik::cli
