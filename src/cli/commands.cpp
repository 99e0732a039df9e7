/*
 * Maps the first command-line word to a command function through one static table of entries, each
 * with its names, its usage text, the option words it accepts and either an ordinary or a held
 * function. run() handles the words for ordinary commands: it answers global help and version
 * itself, finds the entry, shows that command's usage when asked, parses the options against the
 * entry's words and hands the full word list and parsed options to the function. run_held()
 * handles commands that run until stopped, returning nullopt for any other word so the caller can
 * fall back to run(). usage() and command_usage() build their help text from the same table, so
 * adding an entry updates the help too.
 */
#include "cli/commands.h"
#include "cli/common.h"

#include "cli/bank_commands.h"
#include "cli/demo_command.h"
#include "cli/exam_analysis_commands.h"
#include "cli/exam_command.h"
#include "cli/export_commands.h"

namespace zorvik::cli {

namespace {

// Both spellings are shared by asks_for_help and run_held, so the two paths recognise the same
// words; the bare word "help" is accepted only as the first word, in run().
const QString help_words[] = {QStringLiteral("--help"), QStringLiteral("-h")};

bool asks_for_help(const QStringList& args)
{
    return args.contains(help_words[0]) || args.contains(help_words[1]);
}

// The words of a command with options, read by its entry's rules.
std::optional<QString> read_options(const Command& c, const QStringList& args, const QStringList& more_flags,
                                    Options& o)
{
    // The extra flags are added to the entry's flags for this one parse only. The entry's options
    // are dereferenced, so the entry must define its words. The result is the parser's complaint,
    // or nullopt when o was filled.
    return parse_options(args, c.options->valued, c.options->flags + more_flags, o);
}

}  // namespace

// The command table, in the order the full usage lists the commands.
const QList<Command>& commands()
{
    // This static local is built on the first call and kept for the life of the program, so
    // pointers returned by find_command stay valid. An entry with std::nullopt options gets an
    // empty Options, and its function reads its own words. The exam entry has nullptr as its
    // ordinary function and run_exam as its held one. Entries without a fifth value have no held
    // function, since run() checks it.
    static const QList<Command> table = {
        {{QStringLiteral("page")},
         QStringLiteral("  zorvik page preview|item|test|work BANK N\n"
                        "      write the page of question N of BANK (of any discipline) to standard\n"
                        "      output:\n"
                        "      preview (the editor's preview), item (one question of the export document),\n"
                        "      test (the trial test page), work (the working-database page)\n"),
         std::nullopt,
         page},
        {{QStringLiteral("new")},
         QStringLiteral("  zorvik new BANK --code C --name NAME [--description TEXT] --duration SECONDS\n"
                        "             [--five-point] [--replace]\n"
                        "      create an empty question bank at BANK for discipline code C, its name and\n"
                        "      description, a test of SECONDS seconds and the default grading rules\n"
                        "      (pass/fail, or five-point with --five-point); an existing file is\n"
                        "      replaced only with --replace. Prints nothing on success.\n"),
         Command::Words{{QStringLiteral("--code"), QStringLiteral("--name"), QStringLiteral("--description"),
                         QStringLiteral("--duration")},
                        {QStringLiteral("--five-point"), QStringLiteral("--replace")}},
         new_bank},
        {{QStringLiteral("tickets")},
         QStringLiteral("  zorvik tickets BANK --size N [--shuffle [--seed S]]\n"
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
                        "      in ascending order as the manual ticket editor lists them\n"),
         Command::Words{{QStringLiteral("--size"), QStringLiteral("--seed"), QStringLiteral("--balance")},
                        {QStringLiteral("--shuffle"), QStringLiteral("--list")}},
         tickets},
        {{QStringLiteral("demo")},
         QStringLiteral("  zorvik demo BANK --questions N [--picture-every K] [--picture-bytes B]\n"
                        "             [--variants V] [--ticket-size S] [--seed X] [--replace]\n"
                        "      write a bank of N made-up questions to try the editor on: every K-th\n"
                        "      (default 5, 0 for none) with a PNG picture of about B bytes (default\n"
                        "      102400), V numbered variants each (default 4) and the correct answer,\n"
                        "      tickets of S questions (default 4, 0 for none). The same X (default 1)\n"
                        "      gives the same file byte for byte; an existing file is replaced only\n"
                        "      with --replace. Prints nothing on success.\n"),
         Command::Words{{QStringLiteral("--questions"), QStringLiteral("--picture-every"),
                         QStringLiteral("--picture-bytes"), QStringLiteral("--variants"),
                         QStringLiteral("--ticket-size"), QStringLiteral("--seed")},
                        {QStringLiteral("--replace")}},
         demo},
        {{QStringLiteral("import")},
         QStringLiteral("  zorvik import BANK FILE [--format gift|aiken]\n"
                        "      add the multiple-choice questions of a GIFT or Aiken file to discipline 1\n"
                        "      of BANK, numbered on from the largest number the bank knows; the format\n"
                        "      is told by the extension .gift or by the content when not given. Reports\n"
                        "      the new numbers and every item skipped (another question type, no right\n"
                        "      answer, more than one, partial credit) with its line. One transaction: a\n"
                        "      file with an error imports nothing and its line is named.\n"),
         Command::Words{{QStringLiteral("--format")}, {}},
         import_questions_command},
        {{QStringLiteral("export-gift")},
         QStringLiteral("  zorvik export-gift BANK OUT\n"
                        "      write every question of discipline 1 of BANK to OUT as GIFT [html]\n"
                        "      multiple choice, in number order, the picture inside the HTML; a question\n"
                        "      without variants or a valid correct answer becomes a comment line saying\n"
                        "      why. OUT is replaced only when complete, and never by the bank itself.\n"),
         std::nullopt,
         export_gift_command},
        {{QStringLiteral("sql")},
         QStringLiteral("  zorvik sql BANK SCRIPTFILE\n"
                        "      run the SQL script file (UTF-8) on BANK as the editor's script console\n"
                        "      does: the first statement starting with \"select\" runs and its result\n"
                        "      table page is written to standard output; without one, the statements\n"
                        "      starting with \"insert\", \"update\" or \"delete\" run in order, each\n"
                        "      committed as it completes, and \"<p>Ok script.</p>\" is written. Any\n"
                        "      other statement is skipped. A failing statement gives the console's error\n"
                        "      paragraph, SQLite's message on standard error and status 1; the\n"
                        "      statements before it stay applied.\n"),
         std::nullopt,
         sql},
        {{QStringLiteral("export-work")},
         QStringLiteral("  zorvik export-work BANK OUT\n"
                        "      export BANK into a new working database for the examination runner at\n"
                        "      OUT, as the editor's export does; its log lines go to standard error.\n"
                        "      OUT is replaced only when the export succeeded (status 0)\n"),
         std::nullopt,
         export_work_command},
        {{QStringLiteral("audit")},
         QStringLiteral("  zorvik audit BANK [--html OUT] [--results RESULTS [RESULTS...]]\n"
                        "      audit the whole bank before an exam: questions, variant numbers, correct\n"
                        "      answers, tickets, test duration, grading rules and pictures; one line per\n"
                        "      finding, grouped as blocking, warning and note. Exit 0 when nothing blocks\n"
                        "      the exam, 1 otherwise. --html OUT also writes the report as a page to print.\n"
                        "      --results names earlier exams' results files: a ticket whose expected\n"
                        "      percent lies more than 10 points from the tickets' mean is a warning.\n"),
         Command::Words{{QStringLiteral("--html"), QStringLiteral("--results")}, {}},
         audit},
        {{QStringLiteral("export-html"), QStringLiteral("export-pdf")},
         QStringLiteral("  zorvik export-html BANK OUT\n"
                        "  zorvik export-pdf BANK OUT\n"
                        "      write every question of discipline 1 of BANK, in ascending order, into one\n"
                        "      document at OUT, as the editor's \"Експорт усіх питань\" does (a PDF is\n"
                        "      printed by zorvik-pdf, the editor's browser engine without a window, A4).\n"
                        "      OUT is replaced only by the complete document. Errors go to standard error;\n"
                        "      status 0 only when OUT was written.\n"),
         std::nullopt,
         export_document_command},
        {{QStringLiteral("check")},
         QStringLiteral("  zorvik check BANK\n"
                        "      the editor's integrity check: a line for each incomplete question, or\n"
                        "      \"Все добре...\", on standard output; status 0 when all is well, 1 when a\n"
                        "      question is incomplete or the bank could not be read\n"),
         std::nullopt,
         check_command},
        {{QStringLiteral("exam")},
         QStringLiteral(
             "  zorvik exam WORKDB --results RESULTS [--listen ADDRESS:PORT] [--discipline N] [--code CODE]\n"
             "             [--roster FILE] [--results-after-end]\n"
             "      hold an exam of the working database WORKDB in this classroom's network\n"
             "      until SIGINT or SIGTERM (Ctrl+C): prints the addresses students open and\n"
             "      the exam code (6 random digits unless given), then one line per event.\n"
             "      Every answer is in RESULTS before the student is told it is saved; the\n"
             "      same RESULTS again continues the same exam. --listen defaults to\n"
             "      0.0.0.0:8080; --discipline to the only discipline that has tickets.\n"
             "      --roster FILE: only the students of this UTF-8 CSV (name,group) join.\n"
             "      --results-after-end: students see their results only once the exam ends.\n"
             "      Teacher's commands on standard input, one a line, answered on standard\n"
             "      error: list, open, approve R, void N, finish, reopen, help.\n"),
         Command::Words{{QStringLiteral("--results"), QStringLiteral("--listen"), QStringLiteral("--discipline"),
                         QStringLiteral("--code"), QStringLiteral("--roster")},
                        {QStringLiteral("--results-after-end")}},
         nullptr,
         run_exam},
        {{QStringLiteral("exam-analysis")},
         QStringLiteral("  zorvik exam-analysis RESULTS [RESULTS...] [--html OUT] [--json OUT]\n"
                        "      analyse the finished attempts of an exam's results files (several\n"
                        "      groups who sat the same exam are analysed together): the exam's and\n"
                        "      each ticket's figures, whether the tickets were equally hard, then the\n"
                        "      questions that need a look (a probably wrong key, too easy, too hard,\n"
                        "      not telling strong from weak students, a variant nobody chose).\n"
                        "      --html OUT writes the whole report as a page to read and print,\n"
                        "      --json OUT every figure with full precision.\n"),
         Command::Words{{QStringLiteral("--html"), QStringLiteral("--json")}, {}},
         exam_analysis_command},
        {{QStringLiteral("exam-results")},
         QStringLiteral("  zorvik exam-results RESULTS [--csv OUT]\n"
                        "      one line per attempt of an exam's results file: number, name, group,\n"
                        "      ticket, right/total, percent, grade, state (tab-separated). --csv OUT\n"
                        "      writes one row per attempt with the chosen variant and right (1) or\n"
                        "      wrong (0) of every question, for a spreadsheet.\n"),
         Command::Words{{QStringLiteral("--csv")}, {}},
         exam_results_command},
    };
    return table;
}

// A linear search that returns the first entry whose names contain the word exactly, so
// "export-html" and "export-pdf" both reach the same entry.
const Command* find_command(const QString& name)
{
    for (const Command& c : commands())
        if (c.names.contains(name))
            return &c;
    // Null for an unknown word. run() turns this into a misuse, and run_held into nullopt.
    return nullptr;
}

QString usage()
{
    // The global --timeout option comes first, ahead of any command's text.
    QString text = QStringLiteral("usage:\n"
                                  "  zorvik [--timeout SECONDS] COMMAND ...\n"
                                  "      every command gives up with a message (status 1) when SQLite works on\n"
                                  "      the bank for longer than SECONDS (default 60; 0 for no limit), as on a\n"
                                  "      bank whose view never ends; the statement then running is undone\n");
    // Each entry's usage is already indented and ends in a newline, so plain concatenation gives
    // the listing in table order.
    for (const Command& c : commands())
        text += c.usage;
    return text
        + QStringLiteral("  zorvik --help\n"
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
    const Command* c = find_command(command);
    // An unknown name gives an empty string. run() calls this only after find_command has
    // succeeded, and run_held only for an entry that exists.
    return c ? QStringLiteral("usage:\n") + c->usage : QString();
}

// The order of the checks matters. Help and version are answered before any lookup, a command's
// help comes before the held check and before option parsing, so "tickets b.db --help" shows usage
// even though --size is missing.
Outcome run(const QStringList& args)
{
    if (args.isEmpty())
        return misuse(QStringLiteral("no command given"));
    const QString& name = args[0];
    // Global help is recognised only as the first word. Elsewhere a help word means the usage of
    // the command that follows.
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help"))
        return {usage().toUtf8(), {}, 0};
    if (name == QLatin1String("--version"))
        return {QByteArrayLiteral("zorvik " ZORVIK_VERSION "\n"), {}, 0};
    const Command* c = find_command(name);
    if (!c)
        return misuse(QStringLiteral("unknown command: ") + name);
    // Checked before parsing, so help is shown even when the other words would not parse. For the
    // exam entry, this gives its usage here before the held check refuses to run it.
    if (asks_for_help(args))
        return {command_usage(name).toUtf8(), {}, 0};
    // A held command returns a plain status and runs until it is stopped, so it cannot give an
    // Outcome here. run_held is its path.
    if (c->hold)
        return failure(name + QStringLiteral(" runs until it is stopped; main() starts it"));
    Options o;
    // Only entries that define words are parsed. For example, "tickets b.db --size 4 --shuffle"
    // fills o with --size 4 and the --shuffle flag, while "sql b.db s.sql" passes an empty
    // Options.
    if (c->options)
        if (auto wrong = read_options(*c, args, {}, o))
            return misuse(*wrong);
    // The full list is passed on, with the command name still at index 0, so each function reads
    // its positional words from index 1.
    return c->run(args, o);
}

// nullopt means the first word is not a held command, including an empty list, and leaves the
// words to run(). Every other result is a final status.
std::optional<int> run_held(const QStringList& args)
{
    // value(0) gives an empty string for an empty list instead of reading out of range, and no
    // entry has an empty name.
    const Command* c = find_command(args.value(0));
    if (!c || !c->hold)
        return std::nullopt;
    // Help right after the name, or as a word of its own among the options
    // (not as the value of one: "--code --help" is a code).
    const Outcome help{command_usage(args[0]).toUtf8(), {}, 0};
    // Help as the second word is answered before parsing, so "exam --help" works even though
    // nothing else is given.
    if (args.size() >= 2 && (args[1] == help_words[0] || args[1] == help_words[1]))
        return report(help);
    Options o;
    // The help words are passed as extra flags, so the parser accepts them instead of reporting
    // unknown words. "exam w.db --results r.db --help" then sets the --help flag, while in "exam
    // w.db --code --help" the parser takes --help as the code.
    if (auto why = read_options(*c, args, {help_words[0], help_words[1]}, o))
        return report(misuse(*why));
    // Help given anywhere as a flag of its own still wins over running the exam.
    if (o.flags.contains(help_words[0]) || o.flags.contains(help_words[1]))
        return report(help);
    // The held function gets the full words and the parsed options, and its status is returned
    // unchanged.
    return c->hold(args, o);
}

}  // namespace zorvik::cli
