#include "core/markup_check.h"
#include "store/system_text.h"

#include <gtest/gtest.h>

using namespace zorvik;

// The system's texts a teacher meets get a sentence of ours, the text itself
// in parentheses; what is not known stays as it is.
TEST(SystemText, KnownTextsAreExplainedWithTheTextAfterThem)
{
    const struct {
        const char* raw;
        const char* told;
    } cases[] = {
        {"No space left on device",
         "На диску скінчилося місце, тож записати не вдалося. Звільніть місце й повторіть (No space left on device)"},
        {"database or disk is full",
         "На диску скінчилося місце, тож записати не вдалося. Звільніть місце й повторіть "
         "(database or disk is full)"},
        {"interrupted", "Дію перервано, і SQLite скасував її: з неї нічого не записано (interrupted)"},
        {"disk I/O error: Read-only file system",
         "Носій доступний лише для читання, тож записати не вдалося. Скопіюйте банк туди, де можна писати, і відкрийте "
         "копію (disk I/O error: Read-only file system)"},
        {"attempt to write a readonly database",
         "Файл БД доступний лише для читання, тож записати не вдалося. Дозвольте запис у файл і папку або відкрийте "
         "копію банку (attempt to write a readonly database)"},
        {"no such table: main_question", "no such table: main_question"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(explained(QString::fromUtf8(c.raw)), QString::fromUtf8(c.told));
}

// What a page would swallow of a typed text: a tag that never closes, a tag
// of no HTML element; markup written on purpose and a lone "<" are fine.
TEST(MarkupCheck, FindsWhatThePageWouldSwallow)
{
    const struct {
        const char* text;
        const char* piece;
    } cases[] = {
        {"h(Петрос)<h(Говерла). Яка гора вища?", "<h(Говерла). Яка гора вища?"},
        {"x<y і y<z", "<y і y<z"},
        {"a<b and c>d", nullptr},
        {"a<bee>d", "<bee>d"},
        {"<p>Столиця <b>України</b>?</p><br/><img src=\"data:image/png;base64,AA==\">", nullptr},
        {"<!-- примітка --> текст", nullptr},
        {"<!-- без кінця", "<!-- без кінця"},
        {"a < b, x<5, 3<>4", nullptr},
        {"кінець <", nullptr},
        {"</div without end", "</div without end"},
        {"<TABLE><TR><TD>1</TD></TR></TABLE>", nullptr},
        {"0123456789<x0123456789012345678901234567890123456789", "<x01234567890123456789012345678901234567…"},
    };
    for (const auto& c : cases) {
        const std::optional<QString> piece = swallowed_markup(QString::fromUtf8(c.text));
        EXPECT_EQ(piece, c.piece ? std::optional<QString>(QString::fromUtf8(c.piece)) : std::nullopt) << c.text;
    }
    EXPECT_EQ(as_plain_text(QStringLiteral("h(A)<h(B) & <b>")), QStringLiteral("h(A)&lt;h(B) & &lt;b>"));
}
