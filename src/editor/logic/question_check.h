#pragma once
#include "store/bank.h"

#include <QString>
#include <atomic>
#include <functional>

// The integrity check without its window: Quest_Check and the
// companion's `zorvik check` run this.
namespace zorvik {

// The problem line of question n for the failed tests (1: neither text nor
// picture, 2: no answer variant, 3: no correct answer), or the empty text
// when none failed.
QString problem_line(qint64 n, bool no_text_or_picture, bool no_variants, bool no_answer);

struct CheckReports {
    std::function<void(int)> maximum;            // the number of questions, once
    std::function<void(int)> value;              // the question under test, counting from 1
    std::function<void(const QString&)> append;  // a line for the text area, with its line break
};

enum class CheckResult { AllWell, Incomplete, Failed, Cancelled };

// The check (`check`): the questions of discipline 1 in ascending order, one
// problem line for each incomplete question, "Все добре...\n" when there is
// none. A failed read ends the check with a line holding its text.
// cancelled is read before every report.
CheckResult check_questions(const Bank& bank, const CheckReports& reports, const std::atomic<bool>& cancelled);

}  // namespace zorvik
