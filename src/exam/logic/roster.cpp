/*
 * Turns a class-list file into roster entries and looks typed names up in them. read_roster checks
 * the path's existence, kind and size, then parse_roster decodes strict UTF-8, splits the text
 * into rows with csv_rows, detects an optional header row and keeps one entry per distinct
 * name-and-group key. Names and groups are compared only through folded keys: name_key folds
 * Unicode form, spacing, case and apostrophes, and group_key also drops separators. Roster indexes
 * its entries by name key once, when built, and match prefers an entry whose group agrees, falling
 * back to one that has no group.
 */
#include "exam/logic/roster.h"

#include "exam/logic/work_db.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>

namespace zorvik::exam {

namespace {

// read_roster refuses a file whose reported size is above this, and then reads at most one byte
// more than this, so parse_roster never receives more than max_roster_bytes + 1 bytes.
constexpr qint64 max_roster_bytes = 4 * 1024 * 1024;

// NFC first, so composed and decomposed letters compare equal; simplified trims the ends and turns
// each run of whitespace into one space; case folding then matches letters whatever their case.
// Each listed apostrophe-like mark becomes a plain ASCII apostrophe.
QString folded(const QString& text)
{
    QString s = text.normalized(QString::NormalizationForm_C).simplified().toCaseFolded();
    for (QChar& c : s)
        if (c == u'\u2019' || c == u'\u02bc' || c == u'`' || c == u'\u00b4' || c == u'\u2018')
            c = u'\'';
    return s;
}

// One CSV row per line; quoted cells may hold commas, quotes and line breaks.
QList<QStringList> csv_rows(const QString& text)
{
    // `any` records that the current line has held a quote or a separator, so that ",\n" still
    // gives the row ["", ""], while a blank line gives an empty QStringList instead of one empty
    // cell.
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote is one literal quote and a single quote ends quoting;
            // characters after it still go into the same cell, so "ab"cd reads as abcd.
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    cell += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
            continue;
        }
        // A quote opens quoting anywhere in a cell, not only at its start.
        if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c == u',' || c == u';') {
            row.append(cell);
            cell.clear();
            any = true;
        } else if (c == u'\n' || c == u'\r') {
            // CR LF counts as one line break, and a lone CR also ends a line.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            if (any || !cell.isEmpty()) {
                row.append(cell);
                rows.append(row);
            } else {
                rows.append(QStringList());
            }
            row.clear();
            cell.clear();
            any = false;
        } else {
            cell += c;
        }
    }
    // A last line with no line break after it is still emitted; a trailing line break adds no
    // empty row.
    if (any || !cell.isEmpty()) {
        row.append(cell);
        rows.append(row);
    }
    return rows;
}

// The results CSV guards cells that a spreadsheet would take for a formula
// with a leading apostrophe; reading it back takes the guard off again.
QString unguarded(const QString& cell)
{
    // Trimmed first, so the guard is found even behind spaces. The apostrophe is removed only
    // before a formula-start character: "'=A1" becomes "=A1", while "'Anna" keeps its apostrophe.
    QString s = cell.trimmed();
    if (s.size() >= 2 && s[0] == u'\'') {
        const QChar c = s[1];
        if (c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r')
            s.remove(0, 1);
    }
    return s;
}

bool is_name_header(const QString& key)
{
    // The header cell is compared after unguarded and name_key, so each entry here is written in
    // its folded, lower-case form.
    static const QStringList names = {QStringLiteral("name"),
                                      QStringLiteral("ім'я"),
                                      QStringLiteral("імя"),
                                      QStringLiteral("піб"),
                                      QStringLiteral("п.і.б."),
                                      QStringLiteral("прізвище"),
                                      QStringLiteral("прізвище та ім'я"),
                                      QStringLiteral("прізвище, ім'я"),
                                      QStringLiteral("прізвище ім'я"),
                                      QStringLiteral("студент"),
                                      QStringLiteral("student"),
                                      QStringLiteral("full name")};
    return names.contains(key);
}

bool is_group_header(const QString& key)
{
    return key == QLatin1String("group") || key == QStringLiteral("група") || key == QLatin1String("grp");
}

}  // namespace

QString name_key(const QString& name)
{
    return folded(name);
}

QString group_key(const QString& group)
{
    QString s = folded(group);
    s.removeIf([](QChar c) {
        return c.isSpace() || c == u'-' || c == u'\u2010' || c == u'\u2011' || c == u'\u2013' || c == u'\u2014'
            || c == u'.' || c == u'_';
    });
    return s;
}

QList<RosterEntry> parse_roster(const QByteArray& bytes, const QString& path)
{
    if (bytes.contains('\0'))
        throw ExamError(QStringLiteral("Список групи не є текстовим файлом CSV: ") + path);
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(bytes);
    if (decode.hasError())
        throw ExamError(QStringLiteral("Список групи не в кодуванні UTF-8: ") + path
                        + QStringLiteral(" (збережіть його як «CSV UTF-8»)"));
    if (text.startsWith(u'\ufeff'))
        text.remove(0, 1);

    const QList<QStringList> rows = csv_rows(text);
    qsizetype first = 0;
    // Leading rows whose cells are all blank are skipped before the header check.
    while (first < rows.size() && rows[first].join(QString()).trimmed().isEmpty())
        ++first;
    // With no header, column 0 holds the name and column 1 the group.
    qsizetype name_col = 0;
    qsizetype group_col = 1;
    if (first < rows.size()) {
        qsizetype n = -1;
        qsizetype g = -1;
        for (qsizetype i = 0; i < rows[first].size(); ++i) {
            const QString key = name_key(unguarded(rows[first][i]));
            if (n < 0 && is_name_header(key))
                n = i;
            else if (g < 0 && is_group_header(key))
                g = i;
        }
        // A header is recognised only when a name column is found; the group column may stay -1,
        // and then every entry has an empty group. A first row naming only a group is read as
        // data.
        if (n >= 0) {
            name_col = n;
            group_col = g;
            ++first;
        }
    }

    QList<RosterEntry> out;
    QSet<QString> seen;
    for (qsizetype r = first; r < rows.size(); ++r) {
        const QStringList& row = rows[r];
        // A row too short for a column gives an empty value instead of an error.
        const QString name = name_col < row.size() ? unguarded(row[name_col]).simplified() : QString();
        const QString group = group_col >= 0 && group_col < row.size() ? unguarded(row[group_col]).simplified()
                                                                       : QString();
        // Rows empty in both columns, such as blank lines, are skipped.
        if (name.isEmpty() && group.isEmpty())
            continue;
        // r + 1 is the 1-based position among the CSV rows; a quoted cell that spans line breaks
        // makes it differ from the file's line number.
        const QString where = QStringLiteral("Список групи ") + path + QStringLiteral(", рядок ")
            + QString::number(r + 1) + QStringLiteral(": ");
        if (name.isEmpty())
            throw ExamError(where + QStringLiteral("немає імені"));
        // The length limit of 100 counts UTF-16 code units, since it uses QString::size.
        if (!has_visible_text(name) || name.size() > 100 || group.size() > 100 || has_invisible_char(name)
            || has_invisible_char(group))
            throw ExamError(where + QStringLiteral("ім'я або група задовгі, без літер чи з недозволеними знаками"));
        // The 0x1f separator keeps the name and group parts of the key apart. A repeated key is
        // skipped without error, and the first spelling is kept.
        const QString key = name_key(name) + QChar(0x1f) + group_key(group);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append({name, group});
    }
    // A file that holds only a header, or only blank rows, ends here.
    if (out.isEmpty())
        throw ExamError(QStringLiteral("У списку групи немає жодного студента: ") + path);
    return out;
}

QList<RosterEntry> read_roster(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw ExamError(QStringLiteral("Список групи не знайдено: ") + path);
    if (!info.isFile())
        throw ExamError(QStringLiteral("Список групи не є файлом: ") + path);
    // The size is checked before the file is opened, using the size QFileInfo reports.
    if (info.size() > max_roster_bytes)
        throw ExamError(QStringLiteral("Список групи завеликий (понад 4 МБ): ") + path);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ExamError(QStringLiteral("Не виходить прочитати список групи ") + path + QStringLiteral(": ")
                        + f.errorString());
    return parse_roster(f.read(max_roster_bytes + 1), path);
}

Roster::Roster(const QList<RosterEntry>& entries) : entries_(entries)
{
    // Indices are stored in roster order, so match scans entries that share a name in that order.
    for (qsizetype i = 0; i < entries_.size(); ++i)
        by_name_[name_key(entries_[i].name)].append(i);
}

std::optional<RosterEntry> Roster::match(const QString& name, const QString& group) const
{
    const auto it = by_name_.constFind(name_key(name));
    if (it == by_name_.constEnd())
        return std::nullopt;
    // An entry whose non-empty group has the same group_key returns at once, with the roster's own
    // spelling of both name and group.
    const QString g = group_key(group);
    std::optional<RosterEntry> any_group;
    for (qsizetype i : *it) {
        const RosterEntry& e = entries_[i];
        if (!e.group.isEmpty() && group_key(e.group) == g)
            return e;
        // The first entry with an empty group admits any group: it is kept with the typed group
        // and returned only if no grouped entry matches. With entries ("Petro", "") and ("Petro",
        // "KN-11"), typing "kn11" gives the second, and typing "KN-12" gives ("Petro", "KN-12").
        if (e.group.isEmpty() && !any_group)
            any_group = RosterEntry{e.name, group};
    }
    return any_group;
}

}  // namespace zorvik::exam
