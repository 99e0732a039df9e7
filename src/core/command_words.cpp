/*
 * Sorts command-line words, in one pass from the left, into options with values, flags, unknown
 * options and ordinary words, following the given rules.
 */
#include "core/command_words.h"

namespace zorvik {

QList<CommandWord> read_command_words(const QStringList& words, const WordRules& rules)
{
    QList<CommandWord> out;
    bool options_ended = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& w = words[i];
        if (options_ended) {
            out.append({CommandWord::Kind::Positional, {}, w});
        } else if (rules.double_dash_ends_options && w == QLatin1String("--")) {
            options_ended = true;
        } else if (rules.valued.contains(w)) {
            // A valued option that is the last word gets MissingValue; otherwise the next word is
            // taken as its value, even "--x".
            if (i + 1 >= words.size())
                out.append({CommandWord::Kind::MissingValue, w, {}});
            else
                out.append({CommandWord::Kind::Value, w, words[++i]});
        } else if (rules.flags.contains(w)) {
            out.append({CommandWord::Kind::Flag, w, {}});
        } else if (w.startsWith(rules.option_prefix) && !(rules.lone_dash_is_word && w == QLatin1String("-"))) {
            out.append({CommandWord::Kind::Unknown, w, {}});
        } else {
            out.append({CommandWord::Kind::Positional, {}, w});
        }
    }
    return out;
}

}  // namespace zorvik
