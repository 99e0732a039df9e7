#pragma once
#include "store/bank.h"

#include <QString>
#include <atomic>
#include <functional>
#include <optional>

namespace zorvik {

// What the working-database export tells while it runs. Each call is a
// report; the export stops before a report once it is cancelled.
struct WorkReports {
    std::function<void(const QString& text)> log;  // appended to the log as it is
    std::function<void(int)> maximum;              // the progress bar's maximum
    std::function<void(int)> value;                // the progress bar's value
    std::function<void()> finished;                // all steps done, just before the last line
};

// The data URI of a picture tag: from the first "data:image" to the end
// without the last three characters (the tag's closing quote, slash and
// angle bracket, whatever they are); the empty text for a null or empty
// value and for one without "data:image".
QString trunc_img_data(const std::optional<QString>& tag);

// The `variants` value of a question: each variant's number as its page shows
// it, followed by ","; a NULL number gives nothing.
QString variant_numbers(const QList<Variant>& variants);

// Exports the whole bank at bank_path into a working database at target, on
// the calling thread: creation, disciplines, questions, tickets, grading
// rules, duration, ticket backs, each step logged. The working database is
// built beside the target and takes its place only when every step
// succeeded; a failure or a cancel leaves the old target as it was and no
// new file. True when the export succeeded.
bool export_work(const QString& bank_path, const QString& target, const WorkReports& reports,
                 const std::atomic<bool>* cancelled = nullptr);

// For tests: called on the exporting thread before each question row is
// built, with the number of rows written so far; an exception it throws
// fails the questions step with its text.
extern std::function<void(int written)> work_before_question;

}  // namespace zorvik
