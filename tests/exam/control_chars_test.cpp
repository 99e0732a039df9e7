// Typed names and groups meet one rule of control characters wherever they
// are shown: the teacher's terminal, the results table of the analysis, and
// the join that takes them in.
#include "analysis/logic/results_file.h"
#include "core/text_rules.h"
#include "exam/exam_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

QByteArray join_body(const QString& name, const QString& group)
{
    const QJsonObject o{{QStringLiteral("name"), name},
                        {QStringLiteral("group"), group},
                        {QStringLiteral("code"), QStringLiteral("424242")}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// One code point as text (QString::fromUcs4 would drop a byte order mark).
QString one_char(char32_t c)
{
    if (QChar::requiresSurrogates(c))
        return QString(QChar(QChar::highSurrogate(c))) + QChar(QChar::lowSurrogate(c));
    return QString(QChar(static_cast<char16_t>(c)));
}

TEST(ControlCharacters, EachPlaceKeepsWhatTheOneRuleLetsThrough)
{
    const QString refused = QStringLiteral("(refused)");
    // The name typed is "А", the character, "Б". `terminal` is the name in a
    // terminal line, `table` in the analysis's one-line table, `joined` the
    // name the runner keeps (the join runs spaces together first).
    const struct {
        const char* what;
        char32_t c;
        bool control;
        const char* terminal;
        const char* table;
        const char* joined;
    } cases[] = {
        {"C0 start of heading", 0x01, true, "А?Б", "А Б", nullptr},
        {"tab", 0x09, true, "А?Б", "А Б", "А Б"},
        {"line feed", 0x0a, true, "А?Б", "А Б", "А Б"},
        {"carriage return", 0x0d, true, "А?Б", "А Б", "А Б"},
        {"escape", 0x1b, true, "А?Б", "А Б", nullptr},
        {"delete", 0x7f, true, "А?Б", "А Б", nullptr},
        {"C1 next line", 0x85, true, "А?Б", "А Б", "А Б"},
        {"C1 control sequence introducer", 0x9b, true, "А?Б", "А Б", nullptr},
        {"left-to-right embedding", 0x202a, true, "А?Б", "А Б", nullptr},
        {"right-to-left embedding", 0x202b, true, "А?Б", "А Б", nullptr},
        {"pop directional formatting", 0x202c, true, "А?Б", "А Б", nullptr},
        {"left-to-right override", 0x202d, true, "А?Б", "А Б", nullptr},
        {"right-to-left override", 0x202e, true, "А?Б", "А Б", nullptr},
        {"left-to-right isolate", 0x2066, true, "А?Б", "А Б", nullptr},
        {"right-to-left isolate", 0x2067, true, "А?Б", "А Б", nullptr},
        {"first strong isolate", 0x2068, true, "А?Б", "А Б", nullptr},
        {"pop directional isolate", 0x2069, true, "А?Б", "А Б", nullptr},
        {"zero-width space", 0x200b, true, "А?Б", "А Б", nullptr},
        {"zero-width non-joiner", 0x200c, true, "А?Б", "А Б", nullptr},
        {"zero-width joiner", 0x200d, true, "А?Б", "А Б", nullptr},
        {"word joiner", 0x2060, true, "А?Б", "А Б", nullptr},
        {"byte order mark", 0xfeff, true, "А?Б", "А Б", nullptr},
        {"soft hyphen", 0x00ad, true, "А?Б", "А Б", nullptr},
        {"language tag", 0xe0001, true, "А?Б", "А Б", nullptr},
        {"line separator", 0x2028, true, "А?Б", "А Б", "А Б"},
        {"paragraph separator", 0x2029, true, "А?Б", "А Б", "А Б"},
        // Shown as they are, though a name may not hold the filler.
        {"no-break space", 0xa0, false, "А\u00a0Б", "А\u00a0Б", "А Б"},
        {"Hangul filler", 0x3164, false, "А\u3164Б", "А\u3164Б", nullptr},
        {"apostrophe", 0x2bc, false, "АʼБ", "АʼБ", "АʼБ"},
        {"letter beyond the first plane", 0x1d49c, false, "А\U0001d49cБ", "А\U0001d49cБ", "А\U0001d49cБ"},
    };

    ExamFixture f;
    f.open();
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("А") + one_char(c.c) + QStringLiteral("Б");
        EXPECT_EQ(is_control_char(c.c), c.control);

        exam::ExamEvent e;
        e.kind = exam::ExamEvent::Kind::Joined;
        e.student.name = name;
        e.student.group = name;
        const QString terminal = QString::fromUtf8(c.terminal);
        EXPECT_EQ(e.line(), QStringLiteral("joined: ") + terminal + QStringLiteral(" (") + terminal + u')');

        analysis::Results r;
        analysis::Attempt a;
        a.id = 7;
        a.name = name;
        a.group = QStringLiteral("КН-11");
        r.attempts.append(a);
        EXPECT_EQ(analysis::attempts_text(r),
                  QStringLiteral("7\t") + QString::fromUtf8(c.table)
                      + QStringLiteral("\tКН-11\tбез білета\t—\t—\t—\tтриває (відповідей 0 з 0)\n"));

        // Each row its own group, so no two rows are one student.
        const QString group = QStringLiteral("Г-%1").arg(++row);
        const exam::ApiResponse joined = f.call("POST", "/api/join", join_body(name, group), {},
                                                QStringLiteral("127.0.0.1"));
        if (!c.joined) {
            EXPECT_EQ(joined.status, 400);
            EXPECT_EQ(QJsonDocument::fromJson(joined.body).object().value(QStringLiteral("error")).toString(),
                      QStringLiteral("Ім'я або група задовгі чи містять недозволені знаки."));
            continue;
        }
        EXPECT_EQ(joined.status, 200) << joined.body.toStdString();
        const exam::Snapshot s = f.core->snapshot();
        ASSERT_FALSE(s.students.isEmpty());
        EXPECT_EQ(s.students.last().name, QString::fromUtf8(c.joined));
        EXPECT_EQ(s.students.last().group, group);
    }
}

}  // namespace
}  // namespace zorvik::test
