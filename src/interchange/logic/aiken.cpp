/*
 * Parses Aiken text line by line into questions and skipped parts, with three states: between
 * questions, in the question's text, and in its options. Open gathers the current question's first
 * line number, its text lines and its option texts until an ANSWER line or a blank line closes it.
 * Structural errors throw FormatError with a line number and stop the whole parse. A question with
 * no ANSWER line, or with more than one answer letter, only goes into skipped. Texts are trimmed
 * and HTML-escaped, and each gets a trailing newline.
 */
#include "interchange/logic/aiken.h"

#include <QRegularExpression>

namespace zorvik {

namespace {

struct Open {
    // The 1-based line of the question's first text line, used in skipped entries and the first
    // error.
    int line = 0;
    QStringList text;
    QStringList options;
};

QString letter(qsizetype index)
{
    return QString(QChar(u'A' + static_cast<char16_t>(index)));
}

}  // namespace

ParsedFile parse_aiken(const QString& content)
{
    // A capital letter, then "." or ")", then optional text. "B)" alone matches with an empty
    // text, which is rejected below.
    static const QRegularExpression option_re(QStringLiteral(R"(^([A-Z])[.)](?:\s+(.*))?$)"));
    // Matches only the upper-case keyword; the colon may have spaces around it.
    static const QRegularExpression answer_re(QStringLiteral(R"(^ANSWER\s*:\s*(.*)$)"));
    enum class State { Between, Question, Options };

    ParsedFile out;
    State state = State::Between;
    Open q;
    const QStringList lines = content.split(u'\n');
    // One blank line past the end closes the last question like any other.
    for (qsizetype i = 0; i <= lines.size(); ++i) {
        // 1-based, the numbering the messages show.
        const int number = static_cast<int>(i + 1);
        const QString t = i < lines.size() ? lines[i].trimmed() : QString();
        if (t.isEmpty()) {
            // A question that got text but no option before a blank line is an error, not a skip.
            if (state == State::Question)
                throw FormatError(q.line, QStringLiteral("питання без варіантів"));
            if (state == State::Options)
                out.skipped.append({q.line, QStringLiteral("немає вірної відповіді (немає рядка ANSWER)")});
            state = State::Between;
            continue;
        }
        if (state == State::Between) {
            // Any non-blank line here starts a question, even one shaped like an option.
            q = Open{number, {t}, {}};
            state = State::Question;
            continue;
        }
        // ANSWER is checked before options and also in the Question state; with no options it then
        // fails with "у питання їх немає".
        if (const auto a = answer_re.match(t); a.hasMatch()) {
            QString letters = a.captured(1).toUpper();
            // "A, C" becomes "AC", and lower-case letters were already upper-cased.
            letters.remove(QRegularExpression(QStringLiteral(R"([\s,;]+)")));
            if (letters.isEmpty())
                throw FormatError(number, QStringLiteral("рядок ANSWER не називає жодного варіанта"));
            QList<qsizetype> chosen;
            for (const QChar c : letters) {
                if (c < u'A' || c > u'Z')
                    throw FormatError(number,
                                      QStringLiteral("у рядку ANSWER має стояти літера варіанта: ") + a.captured(1));
                // 'C' gives index 2, which needs at least three options.
                const qsizetype index = c.unicode() - u'A';
                if (index >= q.options.size())
                    throw FormatError(
                        number,
                        q.options.isEmpty()
                            ? QStringLiteral("ANSWER: %1 не називає жодного варіанта; у питання їх немає").arg(c)
                            : QStringLiteral("ANSWER: %1 не називає жодного варіанта; у питання варіанти від A до %2")
                                  .arg(c)
                                  .arg(letter(q.options.size() - 1)));
                // A repeated letter counts once, so "A A" still gives a single answer.
                if (!chosen.contains(index))
                    chosen.append(index);
            }
            if (chosen.size() > 1) {
                out.skipped.append({q.line, QStringLiteral("більше однієї вірної відповіді")});
            } else {
                ImportedQuestion iq;
                iq.line = q.line;
                iq.text = q.text.join(u'\n').toHtmlEscaped() + u'\n';
                for (const QString& o : q.options)
                    iq.variants.append(o.toHtmlEscaped() + u'\n');
                // Stored as a 1-based index into variants.
                iq.answer = chosen.first() + 1;
                out.questions.append(iq);
            }
            // The next question may follow without a blank line.
            state = State::Between;
            continue;
        }
        if (const auto o = option_re.match(t); o.hasMatch()) {
            // With two options read so far, the next option must be "C".
            const QString expected = letter(q.options.size());
            if (o.captured(1) != expected)
                throw FormatError(number,
                                  QStringLiteral("варіант %1 там, де мав бути %2").arg(o.captured(1), expected));
            if (o.captured(2).trimmed().isEmpty())
                throw FormatError(number, QStringLiteral("варіант %1 без тексту").arg(expected));
            q.options.append(o.captured(2).trimmed());
            state = State::Options;
            continue;
        }
        // Extra lines join the text only before the first option; after that, any other line is an
        // error.
        if (state == State::Question) {
            q.text.append(t);
            continue;
        }
        throw FormatError(number, QStringLiteral("ні варіант, ні рядок ANSWER: ") + t);
    }
    return out;
}

}  // namespace zorvik
