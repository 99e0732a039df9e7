#pragma once
#include <QString>
#include <optional>

namespace zorvik {

// Question and variant texts go into the page as HTML, so a "<" that starts
// what reads as a tag hides text: "h(A)<h(B). Which is higher?" shows only
// "h(A)". Teachers also write markup on purpose, so only what a page would
// surely not show is found: a tag that never closes (everything after it is
// swallowed) and a tag whose name is no HTML element (it shows nothing).

// The piece of the text that the page would swallow, from its "<" on (cut
// to a readable length), or absent when the page shows what was typed.
std::optional<QString> swallowed_markup(const QString& text);

// The text as plain text on the page: every "<" written as "&lt;".
QString as_plain_text(const QString& text);

// The question asked before such a text is saved, naming the piece; yes
// saves it as plain text, no as typed.
QString swallowed_question(const QString& piece);

}  // namespace zorvik
