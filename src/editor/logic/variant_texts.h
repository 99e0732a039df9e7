#pragma once
#include "store/bank.h"

#include <QString>

namespace zorvik {

// The first n characters of a text, counted as the user sees them: a
// character outside the basic plane is never cut in half.
QString first_chars(const QString& text, int n);

// One line of the variant choice list: the displayed number, the start of
// the text and an ellipsis that follows even a short text.
QString variant_list_text(const VariantRow& v);

// The entry of the choice check's combo box for a variant.
QString variant_combo_text(const VariantRow& v);

// What the choice check tells about a chosen variant: the number exactly as
// stored, then the whole text.
QString variant_check_message(const VariantRow& v);

}  // namespace zorvik
