/*
 * Runs export-html, export-pdf and check by calling the editor's export_questions and
 * check_questions. Each call gets a cancel flag that is never set and report callbacks that feed a
 * Progress counter. Progress draws "done/total" on standard error only while that stream is a
 * terminal, and erases it before the outcome is built. Both commands check the bank with
 * check_bank first, so a file that cannot be opened fails with status 1 before any work starts.
 */
#include "cli/export_commands.h"
#include "cli/common.h"

#include "editor/logic/question_check.h"
#include "export/logic/html_pdf_export.h"
#include "store/bank.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace zorvik::cli {

namespace {

// "done/total" on standard error, rewritten in place, while that is a
// terminal; nothing otherwise, so a script's log holds only the outcome.
class Progress {
public:
    // isatty is asked once, at construction, so a redirected stderr keeps this Progress silent for
    // its whole life.
    Progress() : live_(::isatty(STDERR_FILENO) == 1) { }
    // The destructor clears as well, so a drawn counter is erased even when clear is not called.
    ~Progress() { clear(); }
    void maximum(int n) { maximum_ = n; }
    void value(int n)
    {
        // Without a positive maximum there is no total to show, so values reported before
        // maximum() are dropped.
        if (!live_ || maximum_ <= 0)
            return;
        // The leading carriage return redraws over the same line: 3 of 10 writes "\r3/10".
        put(QStringLiteral("\r%1/%2").arg(n).arg(maximum_).toUtf8());
        shown_ = true;
    }
    void clear()
    {
        // A carriage return, then erase-to-end-of-line, wipes the counter; this happens only if
        // something was drawn, so a non-terminal never gets escape codes.
        if (shown_)
            put("\r\033[K");
        shown_ = false;
    }

private:
    static void put(const QByteArray& bytes)
    {
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
        std::fflush(stderr);
    }
    bool live_;
    bool shown_ = false;
    int maximum_ = 0;
};

}  // namespace

Outcome export_document_command(const QStringList& args, const Options&)
{
    // Both names share this entry, and the name in args[0] picks the format: only export-pdf gives
    // PDF.
    const bool pdf = args.value(0) == QLatin1String("export-pdf");
    // args holds the name, the bank and the target, so exactly three words are accepted.
    if (args.size() != 3)
        return misuse(args.value(0) + QStringLiteral(" takes a bank and a target path"));
    const QString& bank = args[1];
    const QString& target = args[2];
    if (auto problem = check_bank(bank))
        return failure(*problem);
    if (auto refusal = refuse_target(bank, target))
        return failure(*refusal);
    QList<qint64> numbers;
    try {
        numbers = Bank(bank).get_question_numbers(1);
    } catch (const BankError& e) {
        return failure(e.text());
    }
    Progress progress;
    ExportReports reports;
    reports.maximum = [&](int n) { progress.maximum(n); };
    reports.value = [&](int n) { progress.value(n); };
    // export_questions takes a cancel flag; this one is never raised, so the export runs to its
    // end.
    const std::atomic<bool> never{false};
    const ExportOutcome outcome = export_questions(Bank(bank), numbers, target,
                                                   pdf ? ExportType::Pdf : ExportType::Html, reports, never);
    // The counter is cleared before the outcome is built, so its line is gone before main writes
    // any message.
    progress.clear();
    Outcome out;
    out.status = outcome.done ? 0 : 1;
    if (!outcome.text.isEmpty())
        out.err = (QStringLiteral("zorvik: ") + outcome.text + u'\n').toUtf8();
    return out;
}

Outcome check_command(const QStringList& args, const Options&)
{
    if (args.size() != 2)
        return misuse(QStringLiteral("check takes one bank path"));
    if (auto problem = check_bank(args[1]))
        return failure(*problem);
    Progress progress;
    QString lines;
    CheckReports reports;
    reports.maximum = [&](int n) { progress.maximum(n); };
    reports.value = [&](int n) { progress.value(n); };
    reports.append = [&](const QString& line) { lines += line; };
    const std::atomic<bool> never{false};
    const CheckResult result = check_questions(Bank(args[1]), reports, never);
    progress.clear();
    // A failed check sends its lines to standard error; otherwise they go to standard output, with
    // status 1 unless the result is AllWell.
    if (result == CheckResult::Failed)
        return {{}, lines.toUtf8(), 1};
    return {lines.toUtf8(), {}, result == CheckResult::AllWell ? 0 : 1};
}

}  // namespace zorvik::cli
