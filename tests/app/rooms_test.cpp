// The rooms depend one way, from the top down: only the application reaches
// the main window, and the rooms' logic never reaches a widget.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace {

// Every "#include" line of the files under src/ that break the rule, as
// "path: line".
QStringList offending_includes(const QRegularExpression& include, bool (*applies)(const QString&))
{
    const QDir src(QStringLiteral(ZORVIK_SOURCE_DIR "/src"));
    QStringList out;
    QDirIterator it(src.path(), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = src.relativeFilePath(it.next());
        if (!applies(path))
            continue;
        QFile f(it.filePath());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        for (const QByteArray& line : f.readAll().split('\n'))
            if (include.match(QString::fromUtf8(line)).hasMatch())
                out << path + QStringLiteral(": ") + QString::fromUtf8(line);
    }
    return out;
}

// The rooms from the bottom up. A file may include its own room's headers
// and those of the rooms on lower levels. The rooms of one level stand
// beside one another and share only their logic/ (never a window). The
// analysis's logic stands among the subsystems, since the fair tickets read
// exam results with it; its window stands above them, below the runner that
// opens it.
const QList<QStringList>& levels()
{
    static const QList<QStringList> order = {
        {QStringLiteral("core")},
        {QStringLiteral("store")},
        {QStringLiteral("pages")},
        {QStringLiteral("widgets")},
        {QStringLiteral("editor")},
        {QStringLiteral("trial"), QStringLiteral("export"), QStringLiteral("console"), QStringLiteral("interchange"),
         QStringLiteral("audit"), QStringLiteral("tickets"), QStringLiteral("demo"), QStringLiteral("analysis/logic")},
        {QStringLiteral("analysis")},
        {QStringLiteral("exam")},
        {QStringLiteral("app"), QStringLiteral("cli"), QStringLiteral("pdf_printer")},
    };
    return order;
}

// The room a path under src/ lies in (the longest that holds it) and its
// level; an empty room for a path in none.
std::pair<QString, qsizetype> room_of(const QString& path)
{
    QString room;
    qsizetype level = -1;
    for (qsizetype i = 0; i < levels().size(); ++i)
        for (const QString& r : levels()[i])
            if ((path.startsWith(r + u'/') || path == r) && r.size() > room.size()) {
                room = r;
                level = i;
            }
    return {room, level};
}

// Why a file under src/ may not include a header of src/ (both relative to
// src/), or nothing when it may.
QString refusal(const QString& file, const QString& header)
{
    const auto [from, from_level] = room_of(file);
    const auto [to, to_level] = room_of(header);
    if (from.isEmpty())
        return file + QStringLiteral(": its room is not in the order of rooms");
    if (to.isEmpty())
        return file + QStringLiteral(": \"") + header + QStringLiteral("\" lies in no room of the order");
    if (from == to || to_level < from_level)
        return {};
    if (to_level > from_level)
        return file + QStringLiteral(": #include \"") + header + QStringLiteral("\" runs back up: ") + from
            + QStringLiteral(" stands below ") + to;
    if (header.contains(QStringLiteral("/logic/")))
        return {};
    return file + QStringLiteral(": #include \"") + header + QStringLiteral("\" reaches into a window of ") + to
        + QStringLiteral(", a room beside ") + from + QStringLiteral(": rooms side by side share only their logic/");
}

}  // namespace

TEST(Rooms, TheOrderOfTheRooms)
{
    const struct {
        const char* file;
        const char* header;
        const char* refused;  // empty: allowed
    } cases[] = {
        {"store/bank.cpp", "core/errors.h", ""},
        {"store/bank.cpp", "store/value.h", ""},
        {"core/picture_tag.cpp", "store/bank.h",
         "core/picture_tag.cpp: #include \"store/bank.h\" runs back up: core stands below store"},
        {"tickets/logic/fair_tickets.cpp", "analysis/logic/item_analysis.h", ""},
        {"tickets/logic/fair_tickets.h", "audit/logic/audit.h", ""},
        {"audit/audit_window.cpp", "tickets/logic/fair_tickets.h", ""},
        {"audit/audit_window.cpp", "tickets/fair_bilets.h",
         "audit/audit_window.cpp: #include \"tickets/fair_bilets.h\" reaches into a window of tickets, a room beside "
         "audit: rooms side by side share only their logic/"},
        {"analysis/logic/results_file.cpp", "exam/logic/results_store.h",
         "analysis/logic/results_file.cpp: #include \"exam/logic/results_store.h\" runs back up: analysis/logic stands "
         "below exam"},
        {"analysis/logic/results_file.cpp", "analysis/exam_analysis.h",
         "analysis/logic/results_file.cpp: #include \"analysis/exam_analysis.h\" runs back up: analysis/logic stands "
         "below analysis"},
        {"analysis/exam_analysis.cpp", "analysis/logic/item_analysis.h", ""},
        {"exam/exam_window.cpp", "analysis/exam_analysis.h", ""},
        {"tickets/fair_bilets.cpp", "analysis/exam_analysis.h",
         "tickets/fair_bilets.cpp: #include \"analysis/exam_analysis.h\" runs back up: tickets stands below analysis"},
        {"cli/commands.cpp", "exam/logic/exam_core.h", ""},
        {"newroom/x.cpp", "core/errors.h", "newroom/x.cpp: its room is not in the order of rooms"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(QString::fromLatin1(c.file), QString::fromLatin1(c.header)), QString::fromUtf8(c.refused))
            << c.file << " " << c.header;
}

TEST(Rooms, NoIncludeRunsBackUp)
{
    const QDir src(QStringLiteral(ZORVIK_SOURCE_DIR "/src"));
    const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"(([a-z_]+)/[^\"]+)\""));
    QStringList found;
    QDirIterator it(src.path(), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = src.relativeFilePath(it.next());
        QFile f(it.filePath());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        for (const QByteArray& line : f.readAll().split('\n')) {
            const auto m = include.match(QString::fromUtf8(line));
            // A folder of src/ only; the rest (a build's generated headers) is no room's.
            if (!m.hasMatch() || !src.exists(m.captured(2)))
                continue;
            if (const QString why = refusal(path, m.captured(1)); !why.isEmpty())
                found << why;
        }
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

TEST(Rooms, NothingOutsideTheApplicationIncludesIt)
{
    const QStringList found = offending_includes(
        QRegularExpression(QStringLiteral("^\\s*#\\s*include\\s+\"app/")),
        [](const QString& p) { return !p.startsWith(QStringLiteral("app/")); });
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

TEST(Rooms, LogicIncludesNoWidgetHeader)
{
    const QStringList found = offending_includes(
        QRegularExpression(QStringLiteral("^\\s*#\\s*include\\s+[<\"](QtWidgets/|widgets/|Q(Widget|MainWindow|Dialog|"
                                          "MessageBox|PushButton|Label|LineEdit|ListWidget|ProgressBar)\\b)")),
        [](const QString& p) { return p.contains(QStringLiteral("/logic/")); });
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}
