/*
 * Builds the texts the variant windows show for one stored variant; first_chars shortens a text
 * without splitting a surrogate pair.
 */
#include "editor/logic/variant_texts.h"

namespace zorvik {

QString first_chars(const QString& text, int n)
{
    int units = 0;
    // For example, n=2 over "a", an emoji stored as two units, then "b" stops at units=3, keeping
    // "a" and the emoji; an unpaired surrogate counts as one.
    for (int seen = 0; seen < n && units < text.size(); ++seen) {
        if (text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate())
            units += 2;
        else
            units += 1;
    }
    return text.left(units);
}

QString variant_list_text(const VariantRow& v)
{
    return QStringLiteral("варіант № ") + displayed_number(v.number) + QStringLiteral(". ")
        + first_chars(v.text.value_or(QString()), 60) + QStringLiteral("...");
}

QString variant_combo_text(const VariantRow& v)
{
    return QStringLiteral("варіант № ") + displayed_number(v.number);
}

QString variant_check_message(const VariantRow& v)
{
    return page_text(v.number) + QStringLiteral(". ") + v.text.value_or(QString());
}

}  // namespace zorvik
