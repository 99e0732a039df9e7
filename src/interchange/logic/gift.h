#pragma once
#include "interchange/logic/question_file.h"
#include "pages/pages.h"

#include <QString>

namespace zorvik {

// The multiple-choice questions of a GIFT file as learning platforms write
// it; every other kind of item is reported as skipped. Throws FormatError.
ParsedFile parse_gift(const QString& content);

// A text with GIFT's special characters escaped and its line breaks written
// as \n, so that it stays on one line.
QString gift_escape(const QString& text);

// Question n as an [html] multiple-choice item followed by a blank line, or a
// comment line saying why the question cannot be written as one.
QString gift_item(qint64 n, const QuestionData& q);

}  // namespace zorvik
