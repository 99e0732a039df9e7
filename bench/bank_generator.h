#pragma once
#include <QString>

namespace zorvik::bench {

// Writes a bank of `questions` questions, each with a text, `variants`
// variants, a correct answer and (every `picture_every`-th) a picture of
// `picture_bytes` bytes, at path (replacing any file there).
void generate_bank(const QString& path, int questions, int variants, int picture_every, int picture_bytes);

}  // namespace zorvik::bench
