#include "store/bank.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

using namespace zorvik;
using namespace zorvik::test;

// The Debian package, made by CPack from this very build tree (no second
// build), unpacked into a scratch root with dpkg -x as dpkg would install
// it, and the programs run from there. One test, because everything hangs on
// the one package and making it is the slow part.

namespace {

struct Outcome {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Outcome run(const QString& program, const QStringList& args,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), int timeout_ms = 300000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not finish";
    }
    Outcome r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

const QString app_id = QStringLiteral("org.rorozorvik.Editor");

// The regular files of the package with their modes and owners.
QStringList expected_files()
{
    QStringList files = {
        QStringLiteral("-rwxr-xr-x root/root ./usr/bin/zorvik"),
        QStringLiteral("-rwxr-xr-x root/root ./usr/bin/zorvik-editor"),
        QStringLiteral("-rwxr-xr-x root/root ./usr/libexec/roro-zorvik/zorvik-pdf"),
        QStringLiteral("-rw-r--r-- root/root ./usr/share/applications/org.rorozorvik.Editor.desktop"),
        QStringLiteral("-rw-r--r-- root/root ./usr/share/doc/roro-zorvik/changelog.Debian.gz"),
        QStringLiteral("-rw-r--r-- root/root ./usr/share/doc/roro-zorvik/copyright"),
        QStringLiteral("-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/org.rorozorvik.Editor.png"),
        QStringLiteral("-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/org.rorozorvik.Editor.svg"),
        QStringLiteral("-rw-r--r-- root/root ./usr/share/man/man1/zorvik-editor.1.gz"),
        QStringLiteral("-rw-r--r-- root/root ./usr/share/man/man1/zorvik.1.gz"),
        QStringLiteral("-rw-r--r-- root/root ./usr/share/man/uk/man1/zorvik-editor.1.gz"),
        QStringLiteral("-rw-r--r-- root/root ./usr/share/man/uk/man1/zorvik.1.gz"),
        QStringLiteral("-rw-r--r-- root/root ./usr/share/metainfo/org.rorozorvik.editor.metainfo.xml"),
        QStringLiteral("-rw-r--r-- root/root ./usr/share/mime/packages/roro-zorvik.xml"),
    };
    if (ZORVIK_HAS_EXAM)
        files << QStringLiteral("-rwxr-xr-x root/root ./usr/bin/zorvik-exam")
              << QStringLiteral("-rw-r--r-- root/root ./usr/share/applications/org.rorozorvik.Exam.desktop")
              << QStringLiteral("-rw-r--r-- root/root ./usr/share/man/man1/zorvik-exam.1.gz")
              << QStringLiteral("-rw-r--r-- root/root ./usr/share/man/uk/man1/zorvik-exam.1.gz");
    files.sort();
    return files;
}

// "mode owner path" of every regular file in a dpkg -c listing.
QStringList regular_files(const QByteArray& listing)
{
    QStringList out;
    for (const QString& line : QString::fromUtf8(listing).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
        if (f.size() >= 6 && f[0].startsWith(u'-'))
            out << f[0] + u' ' + f[1] + u' ' + f.mid(5).join(u' ');
    }
    out.sort();
    return out;
}

// The package names a Depends field lists, alternatives included.
QStringList depends_names(const QString& field)
{
    QStringList names;
    for (const QString& item : field.split(QRegularExpression(QStringLiteral("[,|]")), Qt::SkipEmptyParts))
        names << item.trimmed().section(u' ', 0, 0);
    return names;
}

QString desktop_value(const QString& file, const QString& key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(cannot read %1)").arg(file);
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n'))
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    return {};
}

// The commands `zorvik --help` lists, in its order, once each.
QStringList help_commands(const QByteArray& help)
{
    QStringList out;
    for (const QRegularExpressionMatch& m :
         QRegularExpression(QStringLiteral("^  zorvik ([a-z][a-z-]*)"), QRegularExpression::MultilineOption)
             .globalMatch(QString::fromUtf8(help)))
        if (!out.contains(m.captured(1)))
            out << m.captured(1);
    return out;
}

// The first word of each .TP item's tag in the section named `section` of
// a manual page's source: "page" for `.BI "page " "layout bank n"`.
QStringList tp_items(const QString& source, const QString& section)
{
    QStringList out;
    bool inside = false;
    bool tag_next = false;
    for (const QString& line : source.split(u'\n')) {
        if (line.startsWith(QStringLiteral(".SH "))) {
            inside = line.mid(4).trimmed() == section;
            continue;
        }
        if (!inside)
            continue;
        if (tag_next) {
            QString tag = line.section(u' ', 1);
            tag.remove(u'"');
            tag.replace(QStringLiteral("\\-"), QStringLiteral("-"));
            out << tag.section(u' ', 0, 0);
            tag_next = false;
        }
        tag_next = line == QStringLiteral(".TP");
    }
    return out;
}

// The static archives from outside the build tree that the link of
// `program` takes in, from the build tree's Ninja file.
QStringList static_archives(const QString& ninja_file, const QString& program)
{
    QFile f(ninja_file);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("(cannot read %1)").arg(ninja_file)};
    QStringList out;
    bool inside = false;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        if (line.startsWith(QStringLiteral("build ")))
            inside = line.startsWith(QStringLiteral("build ") + program + QStringLiteral(": CXX_EXECUTABLE_LINKER"));
        else if (inside && line.trimmed().startsWith(QStringLiteral("LINK_LIBRARIES = ")))
            for (const QString& item : line.section(u'=', 1).split(u' ', Qt::SkipEmptyParts))
                if (item.startsWith(u'/') && item.endsWith(QStringLiteral(".a")))
                    out << item;
    }
    return out;
}

}  // namespace

TEST(Package, InstallsIntoAScratchRootAndWorksFromThere)
{
    QStringList missing;
    for (const char* t : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian", "appstreamcli", "desktop-file-validate",
                          "update-mime-database", "gio", "man", "gzip"})
        if (tool(t).isEmpty())
            missing << QString::fromLatin1(t);
    if (!missing.isEmpty())
        GTEST_SKIP() << "the package tools are missing: " << missing.join(QStringLiteral(", ")).toStdString()
                     << " (./scripts/deps installs them)";

    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString out_dir = scratch.filePath(QStringLiteral("out"));
    const Outcome made = run(tool("cpack"),
                             {QStringLiteral("--config"), QStringLiteral(ZORVIK_BUILD_DIR "/CPackConfig.cmake"),
                              QStringLiteral("-B"), out_dir});
    ASSERT_EQ(made.status, 0) << made.out.toStdString() << made.err.toStdString();
    const QStringList debs = QDir(out_dir).entryList({QStringLiteral("*.deb")}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << made.out.toStdString();
    const QString deb = QDir(out_dir).filePath(debs.first());
    const QString arch = QString::fromUtf8(run(tool("dpkg"), {QStringLiteral("--print-architecture")}).out).trimmed();
    EXPECT_EQ(debs.first(), QStringLiteral("roro-zorvik_" ZORVIK_VERSION "-1_") + arch + QStringLiteral(".deb"));

    // The files, where a desktop looks for them.
    const Outcome listing = run(tool("dpkg-deb"), {QStringLiteral("-c"), deb});
    ASSERT_EQ(listing.status, 0);
    EXPECT_EQ(regular_files(listing.out), expected_files());

    // The libraries found in the binaries and the font the pages ask for.
    // The PDFs are printed by the linked web engine: no converter is pulled in.
    const Outcome control = run(tool("dpkg-deb"),
                                {QStringLiteral("-f"), deb, QStringLiteral("Package"), QStringLiteral("Version"),
                                 QStringLiteral("Section"), QStringLiteral("Maintainer")});
    EXPECT_EQ(control.out,
              "Package: roro-zorvik\nVersion: " ZORVIK_VERSION "-1\nSection: education\n"
              "Maintainer: Roro Zorvik <noreply@rorozorvik.org>\n");
    const QString depends = QString::fromUtf8(
        run(tool("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")}).out);
    const QStringList names = depends_names(depends);
    for (const char* needed : {"fonts-urw-base35", "libc6", "libstdc++6", "libsqlite3-0", "libqt6core6",
                               "libqt6widgets6", "libqt6webenginewidgets6"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(needed)))
            << needed << " missing from Depends: " << depends.toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral("wkhtmltopdf"))) << depends.toStdString();
    const QString all_relations = QString::fromUtf8(
        run(tool("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Recommends"), QStringLiteral("Suggests")})
            .out);
    EXPECT_FALSE(all_relations.contains(QStringLiteral("wkhtmltopdf"))) << all_relations.toStdString();

    // Nothing above an informational note, down to the pedantic checks,
    // but the one a first upload without a bug to close always gets.
    const Outcome lint = run(
        tool("lintian"),
        {QStringLiteral("--pedantic"), QStringLiteral("--tag-display-limit"), QStringLiteral("0"), deb});
    for (const QString& line : QString::fromUtf8(lint.out).split(u'\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(line.startsWith(QStringLiteral("I: ")) || line.startsWith(QStringLiteral("P: "))
                    || line.startsWith(QStringLiteral("N: "))
                    || line.contains(QStringLiteral(": initial-upload-closes-no-bugs")))
            << line.toStdString();

    const QString root = scratch.filePath(QStringLiteral("root"));
    ASSERT_EQ(run(tool("dpkg-deb"), {QStringLiteral("-x"), deb, root}).status, 0);
    const QString share = root + QStringLiteral("/usr/share");
    QStringList programs = {QStringLiteral("zorvik-editor"), QStringLiteral("zorvik")};
    if (ZORVIK_HAS_EXAM)
        programs << QStringLiteral("zorvik-exam");

    // The installed companion: the same help as the built one, and a bank it
    // creates opens as a bank.
    const QString zorvik = root + QStringLiteral("/usr/bin/zorvik");
    const Outcome help = run(zorvik, {QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, run_cli({QStringLiteral("--help")}).out);
    EXPECT_TRUE(help.out.startsWith("usage:\n")) << help.out.toStdString();
    const Outcome companion_version = run(zorvik, {QStringLiteral("--version")});
    EXPECT_EQ(companion_version.status, 0);
    EXPECT_EQ(companion_version.out, "zorvik " ZORVIK_VERSION "\n");
    const QString bank = scratch.filePath(QStringLiteral("exam.sqlite3"));
    const Outcome created = run(zorvik,
                                {QStringLiteral("new"), bank, QStringLiteral("--code"), QStringLiteral("7"),
                                 QStringLiteral("--name"), QStringLiteral("Фізика"), QStringLiteral("--duration"),
                                 QStringLiteral("1200")});
    EXPECT_EQ(created.status, 0) << created.err.toStdString();
    EXPECT_EQ(created.out, QByteArray());
    EXPECT_EQ(created.err, QByteArray());
    EXPECT_EQ(Bank::open_and_check(bank).version, std::optional<QString>(QStringLiteral("1.0")));
    EXPECT_EQ(query_column(bank, QStringLiteral("select name from disciplines where uid=7")),
              QList<QVariant>{QStringLiteral("Фізика")});

    // The installed editor answers on its command line without a display.
    const QString editor = root + QStringLiteral("/usr/bin/zorvik-editor");
    const Outcome version = run(editor, {QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "zorvik-editor " ZORVIK_VERSION "\n");
    const Outcome two = run(editor, {bank, bank});
    EXPECT_EQ(two.status, 2);
    // Qt may say something of its own before (no XDG_RUNTIME_DIR as root).
    EXPECT_TRUE(two.err.endsWith("zorvik-editor: more than one bank given: the editor opens one bank at a time\n"
                                 "usage: zorvik-editor [BANK]\n"
                                 "  Start the question bank editor; with BANK, open that bank as\n"
                                 "  \"Файл → Відкрити\" does and show its first question.\n"
                                 "  zorvik-editor --help     show this text\n"
                                 "  zorvik-editor --version  show the version\n"))
        << two.err.toStdString();
    // Without any display: a sentence and status 1 instead of Qt's abort,
    // and a misuse still answered as one.
    QProcessEnvironment headless = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        headless.remove(QString::fromLatin1(name));
    const Outcome no_display = run(editor, {bank}, headless);
    EXPECT_EQ(no_display.status, 1);
    EXPECT_EQ(no_display.out, QByteArray());
    EXPECT_EQ(no_display.err,
              "zorvik-editor: no display to show the editor on (neither DISPLAY nor WAYLAND_DISPLAY is set);"
              " start it from a desktop session\n");
    const Outcome misuse_no_display = run(editor, {bank, bank}, headless);
    EXPECT_EQ(misuse_no_display.status, 2);
    EXPECT_TRUE(misuse_no_display.err.startsWith("zorvik-editor: more than one bank given"))
        << misuse_no_display.err.toStdString();

    // The manual pages, English and Ukrainian, as man shows them on an
    // 80-column terminal: no groff warning, no line past column 80, the
    // sections a reader looks for, and zorvik(1) with one item per command.
    QProcessEnvironment man_env = QProcessEnvironment::systemEnvironment();
    man_env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    man_env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    man_env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    const QStringList commands = help_commands(help.out);
    EXPECT_TRUE(commands.contains(QStringLiteral("check"))) << commands.join(u' ').toStdString();
    struct Lang {
        QString dir;
        QString commands_section;
        QStringList sections;
    };
    const QList<Lang> langs = {
        {QStringLiteral("man1"),
         QStringLiteral("COMMANDS"),
         {QStringLiteral("EXIT STATUS"), QStringLiteral("EXAMPLES")}},
        {QStringLiteral("uk/man1"),
         QStringLiteral("КОМАНДИ"),
         {QStringLiteral("СТАН ВИХОДУ"), QStringLiteral("ПРИКЛАДИ")}},
    };
    QStringList pages = {QStringLiteral("zorvik"), QStringLiteral("zorvik-editor")};
    if (ZORVIK_HAS_EXAM)
        pages << QStringLiteral("zorvik-exam");
    for (const Lang& lang : langs) {
        for (const QString& page : pages) {
            const QString file = share + QStringLiteral("/man/") + lang.dir + u'/' + page + QStringLiteral(".1.gz");
            SCOPED_TRACE(file.toStdString());
            const Outcome shown = run(tool("man"),
                                      {QStringLiteral("--warnings"), QStringLiteral("-E"), QStringLiteral("UTF-8"),
                                       QStringLiteral("-l"), file},
                                      man_env);
            EXPECT_EQ(shown.status, 0);
            EXPECT_EQ(shown.err, QByteArray());
            const QString text = QString::fromUtf8(shown.out);
            for (const QString& line : text.split(u'\n'))
                EXPECT_LE(line.size(), 80) << line.toStdString();
            for (const QString& section : lang.sections)
                EXPECT_TRUE(text.contains(u'\n' + section + u'\n')) << section.toStdString();
            if (page == u"zorvik") {
                const QString source = QString::fromUtf8(run(tool("gzip"), {QStringLiteral("-dc"), file}).out);
                EXPECT_EQ(tp_items(source, lang.commands_section), commands);
            }
        }
    }

    // The copyright file in the machine-readable form, with a licence text
    // for every licence it names, and every library linked in statically
    // named in it.
    QFile copyright_file(share + QStringLiteral("/doc/roro-zorvik/copyright"));
    ASSERT_TRUE(copyright_file.open(QIODevice::ReadOnly));
    const QString copyright = QString::fromUtf8(copyright_file.readAll());
    EXPECT_TRUE(copyright.startsWith(
        QStringLiteral("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")));
    QStringList licences;
    QStringList licence_texts;
    for (const QString& paragraph : copyright.split(QStringLiteral("\n\n"))) {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^License: (\\S+)\n \\S"),
                                                             QRegularExpression::MultilineOption)
                                              .match(paragraph);
        if (paragraph.startsWith(QStringLiteral("Files: "))) {
            const QRegularExpressionMatch named = QRegularExpression(QStringLiteral("^License: (\\S+)$"),
                                                                     QRegularExpression::MultilineOption)
                                                      .match(paragraph);
            EXPECT_TRUE(named.hasMatch()) << paragraph.toStdString();
            licences << named.captured(1);
        } else if (paragraph.startsWith(QStringLiteral("License: ")) && m.hasMatch()) {
            licence_texts << m.captured(1);
        }
    }
    for (const QString& licence : licences)
        EXPECT_TRUE(licence_texts.contains(licence)) << licence.toStdString() << " has no text";
    EXPECT_TRUE(licences.contains(QStringLiteral("GPL-3+")));
    for (const QString& program : programs)
        for (const QString& archive : static_archives(QStringLiteral(ZORVIK_BUILD_DIR "/build.ninja"), program))
            EXPECT_TRUE(copyright.contains(QFileInfo(archive).fileName()))
                << program.toStdString() << " links " << archive.toStdString();
    EXPECT_TRUE(copyright.contains(QStringLiteral("libSQLiteCpp.a")));

    // The menu entry: valid, passes the double-clicked file, shows the
    // installed icon and offers itself for banks.
    const QString desktop = share + QStringLiteral("/applications/") + app_id + QStringLiteral(".desktop");
    const Outcome desktop_check = run(tool("desktop-file-validate"), {desktop});
    EXPECT_EQ(desktop_check.status, 0) << desktop_check.out.toStdString();
    EXPECT_EQ(desktop_check.out, QByteArray());
    EXPECT_EQ(desktop_value(desktop, QStringLiteral("Exec")), QStringLiteral("zorvik-editor %f"));
    EXPECT_EQ(desktop_value(desktop, QStringLiteral("MimeType")), QStringLiteral("application/x-zorvik-bank;"));
    // The class Qt gives the editor's window (its application name); the
    // real program's test reads it from the X server.
    EXPECT_EQ(desktop_value(desktop, QStringLiteral("StartupWMClass")), QStringLiteral("zorvik-editor"));
    EXPECT_EQ(desktop_value(desktop, QStringLiteral("StartupNotify")), QStringLiteral("true"));
    const QString icon = desktop_value(desktop, QStringLiteral("Icon"));
    const QImage png(share + QStringLiteral("/icons/hicolor/256x256/apps/") + icon + QStringLiteral(".png"));
    EXPECT_EQ(png.size(), QSize(256, 256)) << icon.toStdString();
    EXPECT_TRUE(png.hasAlphaChannel());
    QFile svg_file(share + QStringLiteral("/icons/hicolor/scalable/apps/") + icon + QStringLiteral(".svg"));
    ASSERT_TRUE(svg_file.open(QIODevice::ReadOnly)) << icon.toStdString();
    QXmlStreamReader svg(&svg_file);
    ASSERT_TRUE(svg.readNextStartElement());
    EXPECT_EQ(svg.name(), QStringLiteral("svg"));
    EXPECT_EQ(svg.attributes().value(QStringLiteral("viewBox")), QStringLiteral("0 0 256 256"));
    while (!svg.atEnd())
        svg.readNext();
    EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();

    // The AppStream data with the menu entry it launches, down to the
    // pedantic hints.
    const Outcome metainfo = run(
        tool("appstreamcli"),
        {QStringLiteral("validate-tree"), QStringLiteral("--pedantic"), QStringLiteral("--no-net"), root});
    EXPECT_EQ(metainfo.status, 0) << metainfo.out.toStdString() << metainfo.err.toStdString();
    EXPECT_EQ(metainfo.out, "\u2714 Validation was successful.\n") << metainfo.out.toStdString();
    QFile metainfo_file(share + QStringLiteral("/metainfo/org.rorozorvik.editor.metainfo.xml"));
    ASSERT_TRUE(metainfo_file.open(QIODevice::ReadOnly));
    const QString data_text = QString::fromUtf8(metainfo_file.readAll());
    const qsizetype releases = data_text.indexOf(QStringLiteral("<releases>"));
    for (const char* element : {"<id>org.rorozorvik.editor</id>", "<project_license>GPL-3.0-or-later</project_license>",
                                "<developer_name>The Roro Zorvik developers</developer_name>",
                                "<launchable type=\"desktop-id\">org.rorozorvik.Editor.desktop</launchable>"})
        EXPECT_TRUE(data_text.contains(QString::fromUtf8(element))) << element;
    // A Ukrainian description of the program, and a described release.
    const qsizetype uk = data_text.indexOf(QStringLiteral("<p xml:lang=\"uk\">"));
    EXPECT_TRUE(uk > 0 && uk < releases);
    EXPECT_TRUE(data_text.indexOf(QStringLiteral("<description>"), releases) > releases);
    QStringList binaries;
    for (const QRegularExpressionMatch& m :
         QRegularExpression(QStringLiteral("<binary>([^<]*)</binary>")).globalMatch(data_text))
        binaries << m.captured(1);
    EXPECT_EQ(binaries, programs);

    // The file type, as GLib (GNOME's file manager) and Qt (KDE's) tell it:
    // a bank is ours whatever its name, another SQLite file named *.sqlite3
    // stays an SQLite database. On install, dpkg's trigger compiles the
    // package's XML into the one system database together with every other
    // type; here the same is done in a folder of its own, which then stands
    // for all the data folders.
    const QString other = scratch.filePath(QStringLiteral("other.sqlite3"));
    exec_sql(other, QStringLiteral("create table notes (text varchar(100));"));
    const QString renamed = scratch.filePath(QStringLiteral("exam.db"));
    ASSERT_TRUE(QFile::copy(bank, renamed));
    const QString data = scratch.filePath(QStringLiteral("data"));
    const QString packages = data + QStringLiteral("/mime/packages/");
    ASSERT_TRUE(QDir().mkpath(packages));
    const QDir system_packages(QStringLiteral("/usr/share/mime/packages"));
    // On a machine where the package is installed, the system's folder holds
    // an older roro-zorvik.xml: the one under test takes its place.
    for (const QString& xml : system_packages.entryList({QStringLiteral("*.xml")}, QDir::Files)) {
        if (xml != QLatin1String("roro-zorvik.xml")) {
            ASSERT_TRUE(QFile::copy(system_packages.filePath(xml), packages + xml));
        }
    }
    ASSERT_TRUE(QFile::copy(share + QStringLiteral("/mime/packages/roro-zorvik.xml"),
                            packages + QStringLiteral("roro-zorvik.xml")));
    const Outcome compiled = run(tool("update-mime-database"), {data + QStringLiteral("/mime")});
    ASSERT_EQ(compiled.status, 0) << compiled.err.toStdString();
    const QString home = scratch.filePath(QStringLiteral("home-data"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_DIRS"), data);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home);
    struct Case {
        QString file;
        QString type;
    };
    const QList<Case> cases = {{bank, QStringLiteral("application/x-zorvik-bank")},
                               {renamed, QStringLiteral("application/x-zorvik-bank")},
                               {other, QStringLiteral("application/vnd.sqlite3")}};
    for (const Case& c : cases) {
        const Outcome info = run(
            tool("gio"),
            {QStringLiteral("info"), QStringLiteral("-a"), QStringLiteral("standard::content-type"), c.file}, env);
        EXPECT_TRUE(info.out.contains("standard::content-type: " + c.type.toUtf8() + '\n'))
            << c.file.toStdString() << ": " << info.out.toStdString() << info.err.toStdString();
    }
    // Nothing in this process has asked Qt for a type before.
    qputenv("XDG_DATA_DIRS", data.toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.toLocal8Bit());
    const QMimeDatabase db;
    for (const Case& c : cases)
        EXPECT_EQ(db.mimeTypeForFile(c.file).name(), c.type) << c.file.toStdString();
    EXPECT_TRUE(db.mimeTypeForName(QStringLiteral("application/x-zorvik-bank"))
                    .inherits(QStringLiteral("application/vnd.sqlite3")));
}
