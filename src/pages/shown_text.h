#pragma once
#include <QString>

namespace zorvik {

// What a browser shows of a piece of a question's HTML, as plain text, for
// places that must never render the teacher's markup (the item analysis's
// report and window): tags dropped, block elements and <br> as line breaks,
// character references decoded, white space collapsed as a page collapses it
// (kept inside <pre>), the head, styles, scripts and comments left out, and
// pictures left out. Control characters other than the line breaks go.
// An unknown named reference stays as written.
QString shown_text(const QString& html);

}  // namespace zorvik
