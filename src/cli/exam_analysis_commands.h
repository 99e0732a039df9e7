#pragma once
#include "cli/commands.h"

namespace zorvik::cli {

// zorvik exam-analysis RESULTS [--html OUT] [--json OUT] and
// zorvik exam-results RESULTS [--csv OUT]: what an exam's results file says.
Outcome exam_analysis_command(const QStringList& args);
Outcome exam_results_command(const QStringList& args);

// Their lines of the usage text.
QString exam_analysis_usage();

}  // namespace zorvik::cli
