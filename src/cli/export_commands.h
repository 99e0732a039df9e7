#pragma once
#include "cli/commands.h"

namespace zorvik::cli {

// zorvik export-html BANK OUT, zorvik export-pdf BANK OUT: the editor's
// export of all questions.
Outcome export_document_command(const QStringList& args, const Options& o);

// zorvik check BANK: the editor's integrity check.
Outcome check_command(const QStringList& args, const Options& o);

}  // namespace zorvik::cli
