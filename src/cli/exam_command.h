#pragma once
#include "cli/commands.h"

namespace zorvik::cli {

// `zorvik exam`: runs the examination runner until SIGINT or SIGTERM, so it
// takes its own path beside run(): it prints as it goes and returns the
// exit status itself.
int run_exam(const QStringList& args, const Options& o);

}  // namespace zorvik::cli
