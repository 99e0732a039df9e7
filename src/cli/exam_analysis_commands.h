#pragma once
#include "cli/commands.h"

namespace zorvik::cli {

// zorvik exam-analysis RESULTS [--html OUT] [--json OUT] and
// zorvik exam-results RESULTS [--csv OUT]: what an exam's results file says.
Outcome exam_analysis_command(const QStringList& args, const Options& o);
Outcome exam_results_command(const QStringList& args, const Options& o);

}  // namespace zorvik::cli
