#include "exam/logic/question_parts.h"

#include "pages/shown_text.h"

namespace zorvik::exam {

namespace {

// The export's fixed lines around the list and its items.
const QString list_open = QStringLiteral("        <ul> \n");
const QString list_close = QStringLiteral("        </ul> \n");
const QString item_open = QStringLiteral("           <li> \n                ");
const QString item_close = QStringLiteral("\n           </li> \n");

// The faces when the list starting at `from` holds every variant, in order.
bool faces_from(const QString& page, qsizetype from, const QStringList& variants, QStringList& faces)
{
    faces.clear();
    qsizetype at = from + list_open.size();
    qsizetype next_variant = 0;
    while (page.mid(at, item_open.size()) == item_open) {
        const qsizetype text = at + item_open.size();
        // An item ends at the first closing line that the next item or the
        // list's end follows.
        qsizetype end = page.indexOf(item_close, text);
        while (end >= 0) {
            const qsizetype after = end + item_close.size();
            if (page.mid(after, item_open.size()) == item_open
                || (after + list_close.size() == page.size() && page.mid(after) == list_close))
                break;
            end = page.indexOf(item_close, end + 1);
        }
        if (end < 0)
            return false;
        const QString item = page.mid(text, end - text);
        if (next_variant < variants.size()) {
            const QString prefix = variants[next_variant] + QStringLiteral(". ");
            if (item.startsWith(prefix)) {
                faces.append(item.mid(prefix.size()));
                ++next_variant;
            }
        }
        at = end + item_close.size();
        if (at + list_close.size() == page.size())
            return next_variant == variants.size();
    }
    return false;
}

}  // namespace

QuestionParts split_question_page(const QString& page, const QStringList& variants)
{
    if (!variants.isEmpty() && page.endsWith(list_close)) {
        // The question's own heading may hold the same opening text; the
        // list is the first candidate whose items are the variants.
        for (qsizetype from = page.indexOf(list_open); from >= 0; from = page.indexOf(list_open, from + 1)) {
            if (from > 0 && page[from - 1] != u'\n')
                continue;
            QStringList faces;
            if (faces_from(page, from, variants, faces))
                return {page.left(from), faces};
        }
    }
    return {page, {}};
}

QString question_text(const QString& page, const QStringList& variants)
{
    return shown_text(split_question_page(page, variants).question);
}

}  // namespace zorvik::exam
