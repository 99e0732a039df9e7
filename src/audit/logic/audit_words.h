#pragma once
// The words and value rules the audit's checks share: where the teacher does
// each thing, how stored values are shown and compared, and the addresses a
// page would fetch. Only the audit's own files include this.
#include "audit/logic/audit.h"
#include "store/bank.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>

namespace zorvik::audit {

// The editor, the tickets, the trial and the examination all work with
// discipline 1, whatever code the bank was created with.
inline constexpr qint64 editor_discipline = 1;

// Where the teacher does each thing, as the menus name it.
inline const QString menu_text = QStringLiteral("(«Керування питанням» → «Задати текст питання»)");
inline const QString menu_pic = QStringLiteral("(«Керування питанням» → «Задати малюнок»)");
inline const QString menu_variants = QStringLiteral("(«Керування питанням» → «Задати варіанти відповіді»)");
inline const QString menu_bingo = QStringLiteral("(«Керування питанням» → «задати вірну відповідь»)");
inline const QString menu_new_question = QStringLiteral("(«Керування питанням» → «створити нове питання»)");
inline const QString menu_manual = QStringLiteral("(«Керування білетами» → «Ручне формування білетів»)");
inline const QString menu_tickets = QStringLiteral(
    "(«Керування білетами» → «Автоматичне формування білетів» або «Ручне формування білетів»)");
inline const QString menu_console = QStringLiteral("у консолі SQL («Файл» → «Виконати скріпт»)");

QString quoted(const QString& s);

// A stored value as the pages write it; NULL as the word for "empty".
QString shown(const SqlValue& v);

QString percent_range(const PercentRange& r);

// "1, 2, 3" for a short list, "1, 2, …, 12" for a long one.
QString expected_numbering(qsizetype n);

// Numbers stored anywhere may be of any storage class; these two tell the
// ones SQLite matches against an integer parameter.
bool is_code(const SqlValue& v, qint64 code);

// Ascending as SQLite orders mixed values: NULL, numbers, texts.
bool value_less(const SqlValue& a, const SqlValue& b);

// The discipline codes of a table's rows, in the rows' order.
template <class Row> QList<SqlValue> codes_of(const QList<Row>& rows)
{
    QList<SqlValue> out(rows.size());
    std::transform(rows.begin(), rows.end(), out.begin(), [](const Row& r) { return r.discipline; });
    return out;
}

QString codes_text(const QList<SqlValue>& codes);

// The codes other than the editor's under which a table keeps rows, in the
// order they first appear.
QList<SqlValue> other_codes(QList<SqlValue> disciplines);

// The files of the teacher's computer and the network addresses a page of
// the text would fetch (a markup attribute, a style's url(...)), in document
// order; the same words in the text itself fetch nothing.
QStringList urls_in(const QString& text);

// A key equal for two values exactly when SqlValue's == holds, for hashing.
QString value_key(const SqlValue& v);

QString url_shown(const QString& url);

}  // namespace zorvik::audit
