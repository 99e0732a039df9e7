#include "store/bank.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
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

Outcome run(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
        int timeout_ms = 300000)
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

QString tool(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

const QString app_id = QStringLiteral("org.rorozorvik.Editor");

// The regular files of the package with their modes and owners.
const QStringList expected_files = {
    QStringLiteral("-rwxr-xr-x root/root ./usr/bin/zorvik"),
    QStringLiteral("-rwxr-xr-x root/root ./usr/bin/zorvik-editor"),
    QStringLiteral("-rw-r--r-- root/root ./usr/share/applications/org.rorozorvik.Editor.desktop"),
    QStringLiteral("-rw-r--r-- root/root ./usr/share/doc/roro-zorvik/changelog.Debian.gz"),
    QStringLiteral("-rw-r--r-- root/root ./usr/share/doc/roro-zorvik/copyright"),
    QStringLiteral("-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/org.rorozorvik.Editor.png"),
    QStringLiteral("-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/org.rorozorvik.Editor.svg"),
    QStringLiteral("-rw-r--r-- root/root ./usr/share/man/man1/zorvik-editor.1.gz"),
    QStringLiteral("-rw-r--r-- root/root ./usr/share/man/man1/zorvik.1.gz"),
    QStringLiteral("-rw-r--r-- root/root ./usr/share/metainfo/org.rorozorvik.Editor.metainfo.xml"),
    QStringLiteral("-rw-r--r-- root/root ./usr/share/mime/packages/roro-zorvik.xml"),
};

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

}  // namespace

TEST(Package, InstallsIntoAScratchRootAndWorksFromThere)
{
    QStringList missing;
    for (const char* t : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian", "appstreamcli", "desktop-file-validate",
                          "update-mime-database", "gio"})
        if (tool(t).isEmpty())
            missing << QString::fromLatin1(t);
    if (!missing.isEmpty())
        GTEST_SKIP() << "the package tools are missing: " << missing.join(QStringLiteral(", ")).toStdString()
                     << " (./scripts/deps installs them)";

    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString out_dir = scratch.filePath(QStringLiteral("out"));
    const Outcome made = run(tool("cpack"), {QStringLiteral("--config"), QStringLiteral(ZORVIK_BUILD_DIR "/CPackConfig.cmake"),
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
    QStringList expected = expected_files;
    expected.sort();
    EXPECT_EQ(regular_files(listing.out), expected);

    // The libraries found in the binaries, and what the program runs or reads.
    const Outcome control = run(tool("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Package"),
                                               QStringLiteral("Version"), QStringLiteral("Section")});
    EXPECT_EQ(control.out, "Package: roro-zorvik\nVersion: " ZORVIK_VERSION "-1\nSection: education\n");
    const QString depends = QString::fromUtf8(run(tool("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")}).out);
    const QStringList names = depends_names(depends);
    for (const char* needed : {"wkhtmltopdf", "fonts-urw-base35", "libc6", "libstdc++6", "libsqlite3-0",
                               "libqt6core6", "libqt6widgets6", "libqt6webenginewidgets6"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(needed))) << needed << " missing from Depends: " << depends.toStdString();

    const Outcome lint = run(tool("lintian"), {QStringLiteral("--tag-display-limit"), QStringLiteral("0"), deb});
    EXPECT_FALSE(lint.out.startsWith("E: ") || lint.out.contains("\nE: ")) << lint.out.toStdString();

    const QString root = scratch.filePath(QStringLiteral("root"));
    ASSERT_EQ(run(tool("dpkg-deb"), {QStringLiteral("-x"), deb, root}).status, 0);
    const QString share = root + QStringLiteral("/usr/share");

    // The installed companion: the same help as the built one, and a bank it
    // creates opens as a bank.
    const QString zorvik = root + QStringLiteral("/usr/bin/zorvik");
    const Outcome help = run(zorvik, {QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, run_cli({QStringLiteral("--help")}).out);
    EXPECT_TRUE(help.out.startsWith("usage:\n")) << help.out.toStdString();
    const QString bank = scratch.filePath(QStringLiteral("exam.sqlite3"));
    const Outcome created = run(zorvik, {QStringLiteral("new"), bank, QStringLiteral("--code"), QStringLiteral("7"),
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
    EXPECT_TRUE(two.err.endsWith(
        "zorvik-editor: more than one bank given: the editor opens one bank at a time\n"
        "usage: zorvik-editor [BANK]\n"
        "  Start the question bank editor; with BANK, open that bank as\n"
        "  \"Файл → Відкрити\" does and show its first question.\n"
        "  zorvik-editor --help     show this text\n"
        "  zorvik-editor --version  show the version\n"))
        << two.err.toStdString();

    // The menu entry: valid, passes the double-clicked file, shows the
    // installed icon and offers itself for banks.
    const QString desktop = share + QStringLiteral("/applications/") + app_id + QStringLiteral(".desktop");
    const Outcome desktop_check = run(tool("desktop-file-validate"), {desktop});
    EXPECT_EQ(desktop_check.status, 0) << desktop_check.out.toStdString();
    EXPECT_EQ(desktop_check.out, QByteArray());
    EXPECT_EQ(desktop_value(desktop, QStringLiteral("Exec")), QStringLiteral("zorvik-editor %f"));
    EXPECT_EQ(desktop_value(desktop, QStringLiteral("MimeType")), QStringLiteral("application/x-zorvik-bank;"));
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

    const Outcome metainfo = run(tool("appstreamcli"),
                             {QStringLiteral("validate"), QStringLiteral("--no-net"),
                              share + QStringLiteral("/metainfo/") + app_id + QStringLiteral(".metainfo.xml")});
    EXPECT_EQ(metainfo.status, 0) << metainfo.out.toStdString() << metainfo.err.toStdString();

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
    for (const QString& xml : system_packages.entryList({QStringLiteral("*.xml")}, QDir::Files))
        if (xml != QLatin1String("roro-zorvik.xml"))
            ASSERT_TRUE(QFile::copy(system_packages.filePath(xml), packages + xml));
    ASSERT_TRUE(QFile::copy(share + QStringLiteral("/mime/packages/roro-zorvik.xml"), packages + QStringLiteral("roro-zorvik.xml")));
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
        const Outcome info = run(tool("gio"), {QStringLiteral("info"), QStringLiteral("-a"),
                                           QStringLiteral("standard::content-type"), c.file}, env);
        EXPECT_TRUE(info.out.contains("standard::content-type: " + c.type.toUtf8() + '\n'))
            << c.file.toStdString() << ": " << info.out.toStdString() << info.err.toStdString();
    }
    // Nothing in this process has asked Qt for a type before.
    qputenv("XDG_DATA_DIRS", data.toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.toLocal8Bit());
    const QMimeDatabase db;
    for (const Case& c : cases)
        EXPECT_EQ(db.mimeTypeForFile(c.file).name(), c.type) << c.file.toStdString();
    EXPECT_TRUE(db.mimeTypeForName(QStringLiteral("application/x-zorvik-bank")).inherits(QStringLiteral("application/vnd.sqlite3")));
}
