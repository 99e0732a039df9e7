#pragma once
#include "cli/commands.h"

namespace zorvik::cli {

// The commands on a bank, each taking its words as the command table reads
// them (commands.cpp).
Outcome page(const QStringList& args, const Options& o);
Outcome new_bank(const QStringList& args, const Options& o);
Outcome tickets(const QStringList& args, const Options& o);
Outcome import_questions_command(const QStringList& args, const Options& o);
Outcome export_gift_command(const QStringList& args, const Options& o);
Outcome sql(const QStringList& args, const Options& o);
Outcome export_work_command(const QStringList& args, const Options& o);
Outcome audit(const QStringList& args, const Options& o);

}  // namespace zorvik::cli
