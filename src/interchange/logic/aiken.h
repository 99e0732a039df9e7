#pragma once
#include "interchange/logic/question_file.h"

namespace zorvik {

// Aiken: a question paragraph, options "A." or "A)" in letter order and an
// "ANSWER: X" line. The texts are plain and get escaped for HTML. Throws
// FormatError.
ParsedFile parse_aiken(const QString& content);

}  // namespace zorvik
