#pragma once
#include <QString>

class QPlainTextEdit;

namespace zorvik {

// The whole content of a multi-line text box as it is stored: every line
// with its line break, the one after the last line included, and the
// characters exactly as typed (non-breaking spaces stay).
QString text_box_content(const QPlainTextEdit* box);

}  // namespace zorvik
