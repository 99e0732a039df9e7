#include "cli/bank_commands.h"
#include "cli/common.h"

#include "audit/logic/audit.h"
#include "audit/logic/audit_words.h"
#include "console/logic/script_file.h"
#include "console/logic/statements.h"
#include "core/file_replace.h"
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

Outcome page(const QStringList& args, const Options&)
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
Outcome new_bank(const QStringList&, const Options& o)
{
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
namespace {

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
    // Questions and tickets live under the editor's discipline whatever code
    // the bank was made with, as the window and automatic generation read them.
    const FairOutcome made = generate_fair_tickets(bank, audit::editor_discipline,
                                                   o.values.value(QStringLiteral("--size")), results, seed);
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

}  // namespace

// zorvik tickets BANK --size N [--shuffle [--seed S]]
// zorvik tickets BANK --list
// The editor's automatic ticket generation for discipline 1, with its
// messages on standard error; or the tickets as the manual editor lists them.
Outcome tickets(const QStringList&, const Options& o)
{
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
Outcome import_questions_command(const QStringList&, const Options& o)
{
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
Outcome export_gift_command(const QStringList& args, const Options&)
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
Outcome sql(const QStringList& args, const Options&)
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
Outcome export_work_command(const QStringList& args, const Options&)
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
Outcome audit(const QStringList&, const Options& o)
{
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

}  // namespace zorvik::cli
