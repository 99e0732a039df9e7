#include "widgets/text_box.h"

#include <QPlainTextEdit>
#include <QTextDocument>

namespace zorvik {

QString text_box_content(const QPlainTextEdit* box)
{
    // The raw text keeps non-breaking spaces, which the plain-text form would
    // turn into ordinary ones; only the block separators become line breaks.
    QString text = box->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text + u'\n';
}

}  // namespace zorvik
