#include "console/logic/statements.h"

#include "core/file_replace.h"
#include "core/real_text.h"
#include "store/bank.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

namespace zorvik {

namespace {

SQLite::Database connect(const QString& path)
{
    // Never creates a file: a bank that vanished since it was opened is an
    // error in the pane, not a new empty database.
    return SQLite::Database(sqlite_file_name(path), SQLite::OPEN_READWRITE, Bank::busy_timeout_ms);
}

QString cell_text(const SQLite::Column& c)
{
    switch (c.getType()) {
    case SQLITE_INTEGER:
        return QString::number(c.getInt64());
    case SQLITE_FLOAT:
        return console_real_text(c.getDouble());
    case SQLITE_NULL:
        return QStringLiteral("None");
    case SQLITE_BLOB: {
        // The pointer first, then its size, as SQLite asks.
        const auto* data = static_cast<const char*>(c.getBlob());
        return blob_text(QByteArray(data, c.getBytes()));
    }
    default: {
        const char* data = c.getText();
        return QString::fromUtf8(data, c.getBytes());
    }
    }
}

const char* const page_start =
    "<html><head><style>"
    "table{ border: 1px solid #eee; table-layout: fixed; width: 100%;\tmargin-bottom: 20px; }"
    "table th { font-weight: bold; padding: 5px; background: #efefef; border: 1px solid #dddddd; }"
    "table td {padding: 5px 10px; border: 1px solid #eee; text-align: left; }"
    "table tbody tr:nth-child(odd){ background: #fff; }"
    "table tbody tr:nth-child(even){ background: #F7F7F7; }"
    "</style></head><body><table><tr>";

}  // namespace

QStringList prepare(const QString& text)
{
    QString joined;
    for (const QString& raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(QLatin1String("//")))
            continue;
        joined += line + u' ';
    }
    QStringList statements;
    for (const QString& piece : joined.split(u';')) {
        const QString s = piece.trimmed();
        if (!s.isEmpty())
            statements.append(s + u';');
    }
    return statements;
}

StatementsOutcome run_statements(const QString& dbfile, const QStringList& statements)
{
    QString script;
    for (const QString& s : statements) {
        if (s.startsWith(QLatin1String("select"))) {
            StatementsOutcome out;
            out.result = exec_select(dbfile, s);
            out.others_skipped = !script.isEmpty();
            return out;
        }
        if (s.startsWith(QLatin1String("insert")) || s.startsWith(QLatin1String("update"))
            || s.startsWith(QLatin1String("delete")))
            script += s;
    }
    if (script.isEmpty())
        return {};
    return {run_script(dbfile, script), false};
}

RunResult run_script(const QString& dbfile, const QString& script)
{
    try {
        auto db = connect(dbfile);
        // sqlite3_exec steps through the statements one by one; outside a
        // transaction each commits as it completes and the first error stops it.
        db.exec(script.toStdString());
    } catch (const std::exception& e) {
        const QString error = error_text(e);
        return {QStringLiteral("<p>Помилка виконання скріпта - ") + error + QStringLiteral("</p>"), error};
    }
    return {QStringLiteral("<p>Ok script.</p>"), std::nullopt};
}

RunResult exec_select(const QString& dbfile, const QString& statement)
{
    QString html = QString::fromLatin1(page_start);
    try {
        auto db = connect(dbfile);
        SQLite::Statement st(db, statement.toStdString());
        const int columns = st.getColumnCount();
        for (int i = 0; i < columns; ++i)
            html += QStringLiteral("<th>") + QString::fromUtf8(st.getColumnName(i)) + QStringLiteral("</th>");
        html += QStringLiteral("</tr>");
        while (st.executeStep()) {
            html += QStringLiteral("<tr>");
            for (int i = 0; i < columns; ++i)
                html += QStringLiteral("<td>") + cell_text(st.getColumn(i)) + QStringLiteral("</td>");
            html += QStringLiteral("</tr>");
        }
    } catch (const std::exception& e) {
        const QString error = error_text(e);
        return {QStringLiteral("<p>Помилка виконання select - ") + error + QStringLiteral("</p>"), error};
    }
    html += QStringLiteral("</table></body></html>");
    return {html, std::nullopt};
}

QString skipped_warning()
{
    return QStringLiteral("Інші команди не виконувались. Виконується перший SELECT:\n ");
}

QString blob_text(const QByteArray& bytes)
{
    const char quote = bytes.contains('\'') && !bytes.contains('"') ? '"' : '\'';
    QString out = QStringLiteral("b");
    out += QLatin1Char(quote);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '\\' || b == static_cast<unsigned char>(quote)) {
            out += u'\\';
            out += QLatin1Char(ch);
        } else if (b == '\t') {
            out += QStringLiteral("\\t");
        } else if (b == '\n') {
            out += QStringLiteral("\\n");
        } else if (b == '\r') {
            out += QStringLiteral("\\r");
        } else if (b >= 0x20 && b < 0x7f) {
            out += QLatin1Char(ch);
        } else {
            out += QStringLiteral("\\x") + QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
        }
    }
    out += QLatin1Char(quote);
    return out;
}

}  // namespace zorvik
