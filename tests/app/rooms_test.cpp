// The rooms depend one way: only the application reaches the main window,
// and the rooms' logic never reaches a widget.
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

}  // namespace

TEST(Rooms, NothingOutsideTheApplicationIncludesIt)
{
    const QStringList found = offending_includes(QRegularExpression(QStringLiteral("^\\s*#\\s*include\\s+\"app/")),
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
