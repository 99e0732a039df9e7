#pragma once
#include <QString>
#include <QStringList>

namespace zorvik::cli {

// `zorvik exam`: runs the examination runner until SIGINT or SIGTERM, so it
// takes its own path beside run(): it prints as it goes and returns the
// exit status itself.
int run_exam(const QStringList& args);

QString exam_usage();

}  // namespace zorvik::cli
