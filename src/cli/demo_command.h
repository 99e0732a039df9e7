#pragma once
#include "cli/commands.h"

namespace zorvik::cli {

// zorvik demo OUT --questions N [--picture-every K] [--picture-bytes B]
//     [--variants V] [--ticket-size S] [--seed X] [--replace]
Outcome demo(const QStringList& args, const Options& o);

}  // namespace zorvik::cli
