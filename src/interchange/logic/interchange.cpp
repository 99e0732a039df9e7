#include "interchange/logic/interchange.h"

#include "core/file_replace.h"
#include "interchange/logic/gift.h"
#include "pages/pages.h"
#include "store/bank.h"
#include "store/connection.h"

#include <QFile>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <limits>

namespace zorvik {

namespace {

constexpr qint64 discipline = 1;  // the editor's discipline, whatever code the bank was made with

// Every number that still has rows somewhere. Deleting a question removes
// only its number, and creating that number again brings back its old text,
// picture, variants, answer and tickets; a new question must not land on them.
constexpr const char* largest_number = "select max(n) from (select uid as n from questions_numbers"
                                       " union all select id from main_question union all select id from main_picture"
                                       " union all select id from main_variants union all select id from main_bingo"
                                       " union all select num_quest from bilets) where typeof(n)='integer'";

void bind_text(SQLite::Statement& st, int index, const QString& v)
{
    st.bind(index, v.toStdString());
}

void run(SQLite::Statement& st)
{
    st.exec();
    st.reset();
}

}  // namespace

QByteArray read_whole_file(const QString& path)
{
    return read_input_file(path);
}

namespace {

// The number after the largest one the bank still knows, as the import
// takes it.
qint64 next_number(SQLite::Database& db, qsizetype count)
{
    SQLite::Statement st(db, largest_number);
    if (!st.executeStep() || st.getColumn(0).isNull())
        return 1;
    const qint64 largest = st.getColumn(0).getInt64();
    if (largest > std::numeric_limits<qint64>::max() - count)
        throw BankError(QStringLiteral("вище за %1 немає вільних номерів питань").arg(largest));
    return std::max<qint64>(largest + 1, 1);
}

// A question as compared for "the same question": its text and its variant
// texts in order, each without the spaces and line breaks around it.
QStringList comparable(const std::optional<QString>& text, const QList<Variant>& variants)
{
    QStringList out{text.value_or(QString()).trimmed()};
    for (const Variant& v : variants)
        out << v.text.value_or(QString()).trimmed();
    return out;
}

}  // namespace

ImportPreview preview_import(const QString& bank, const ParsedFile& parsed)
{
    ImportPreview preview;
    const BankReader reader(bank);
    preview.first_number = guarded([&] { return next_number(reader.connection(), parsed.questions.size()); });
    QHash<QStringList, qint64> known;
    for (qint64 n : reader.get_question_numbers(discipline)) {
        const QStringList key = comparable(reader.get_main_question(n), reader.get_main_variants(n));
        if (!known.contains(key))
            known.insert(key, n);
    }
    for (qsizetype i = 0; i < parsed.questions.size(); ++i) {
        const ImportedQuestion& q = parsed.questions[i];
        QStringList key{q.text.trimmed()};
        for (const QString& v : q.variants)
            key << v.trimmed();
        if (const auto at = known.constFind(key); at != known.constEnd())
            preview.similar.insert(i, *at);
    }
    return preview;
}

ImportReport import_questions(const QString& bank, const ParsedFile& parsed)
{
    ImportReport report;
    report.skipped = parsed.skipped;
    if (parsed.questions.isEmpty())
        return report;
    try {
        SQLite::Database db(sqlite_file_name(bank), SQLite::OPEN_READWRITE, Bank::busy_timeout_ms);
        // Immediate, so that nobody adds a number between reading the largest
        // and writing past it.
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        qint64 next = next_number(db, parsed.questions.size());
        // The editor's own statements.
        SQLite::Statement number(db, "insert into questions_numbers (uid, discipline) values(?,?)");
        SQLite::Statement text(db, "insert into main_question (question_text,id) values(?,?)");
        SQLite::Statement pic(db, "insert into main_picture (pic,id) values(?,?)");
        SQLite::Statement variant(db, "insert into main_variants (id, variant, number) values(?,?,?)");
        SQLite::Statement bingo(db, "insert into main_bingo (bingo,id) values(?,?)");
        for (const ImportedQuestion& q : parsed.questions) {
            const qint64 n = next++;
            number.bind(1, static_cast<int64_t>(n));
            number.bind(2, static_cast<int64_t>(discipline));
            run(number);
            bind_text(text, 1, q.text);
            text.bind(2, static_cast<int64_t>(n));
            run(text);
            if (q.pic) {
                bind_text(pic, 1, *q.pic);
                pic.bind(2, static_cast<int64_t>(n));
                run(pic);
            }
            for (qsizetype i = 0; i < q.variants.size(); ++i) {
                variant.bind(1, static_cast<int64_t>(n));
                bind_text(variant, 2, q.variants[i]);
                // Typed as the variant window's entry would be; the column's
                // integer affinity stores it as an integer.
                bind_text(variant, 3, QString::number(i + 1));
                run(variant);
            }
            bingo.bind(1, static_cast<int64_t>(q.answer));
            bingo.bind(2, static_cast<int64_t>(n));
            run(bingo);
            report.numbers.append(n);
        }
        transaction.commit();
    } catch (const BankError&) {
        throw;
    } catch (const std::exception& e) {
        throw BankError(error_text(e));
    }
    return report;
}

QString import_report_text(const ImportReport& report)
{
    QString out = QStringLiteral("імпортовано питань: %1").arg(report.numbers.size());
    if (!report.numbers.isEmpty()) {
        out += QStringLiteral(" (№");
        for (const qint64 n : report.numbers)
            out += u' ' + QString::number(n);
        out += u')';
    }
    out += u'\n';
    for (const SkippedItem& s : report.skipped)
        out += QStringLiteral("пропущено рядок %1: %2\n").arg(s.line).arg(s.reason);
    return out;
}

GiftExport export_gift(const QString& bank, const QString& out, const std::function<void(int, int)>& progress)
{
    if (is_same_file(bank, out))
        throw FileError(QStringLiteral("це сам банк питань, його не можна замінити файлом GIFT"));
    // Checked before the bank is read: a target that cannot be replaced
    // fails now, not after the whole file was made. Streamed to the new file
    // item by item, as the HTML export is: a bank of pictures makes a file of
    // hundreds of megabytes.
    TargetFile file(prepare_target(out, TargetUse::Document));
    GiftExport result;
    // One connection in one read transaction: the variants are read in one
    // pass for the whole bank, not once for every question.
    const BankReader b(bank);
    const QList<qint64> numbers = b.get_question_numbers(discipline);
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        const qint64 n = numbers[i];
        if (progress)
            progress(int(i), int(numbers.size()));
        const QString item = gift_item(n, read_question(b, n));
        if (item.startsWith(QLatin1String("// "))) {
            result.not_written.append(item.mid(3).trimmed());
        } else {
            ++result.written;
        }
        file.write(item.toUtf8());
    }
    file.commit();
    return result;
}

QString export_report_text(const GiftExport& result)
{
    QString out = QStringLiteral("експортовано питань з вибором відповіді: %1\n").arg(result.written);
    for (const QString& line : result.not_written)
        out += line + u'\n';
    return out;
}

}  // namespace zorvik
