#pragma once
#include "app/make_question.h"
#include "support/fixtures.h"

namespace zorvik::test {

// A main window with a bank open on it, as the user gets there through
// "Відкрити"; the bank holds the questions given.
struct Editor {
    UseRecordingViews views;
    ScriptedPrompts prompts;
    BankDir dir;
    QString path;
    Make_Question mq;

    explicit Editor(const QList<qint64>& questions = {1}, bool open = true) : path(dir.bank_with(questions))
    {
        if (open) {
            prompts.answer_file(path);
            mq.menu_open_click();
            prompts.take();
        }
    }

    // Adds a variant of question 1 from SQL literals and returns its rowid.
    qint64 add_variant(const QString& number, const QString& text, qint64 question = 1)
    {
        exec_sql(path,
                 QStringLiteral("insert into main_variants (id, variant, number) values (%1, %2, %3)")
                     .arg(question)
                     .arg(text, number));
        return query_column(path, QStringLiteral("select max(rowid) from main_variants")).first().toLongLong();
    }

    // Every row of main_variants as "number|typeof(number)|variant", in rowid order.
    QStringList variant_rows() const
    {
        QStringList out;
        for (const QVariant& v : query_column(
                 path,
                 QStringLiteral(
                     "select coalesce(number, '') || '|' || typeof(number) || '|' || coalesce(variant, 'NULL') "
                     "from main_variants order by rowid")))
            out << v.toString();
        return out;
    }
};

// An SQL string literal.
inline QString lit(const QString& s)
{
    return u'\'' + QString(s).replace(u'\'', QStringLiteral("''")) + u'\'';
}

}  // namespace zorvik::test
