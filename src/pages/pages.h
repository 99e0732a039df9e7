#pragma once
#include "store/bank.h"

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

namespace zorvik {

// What every page is built from: the four reads of one question.
struct QuestionData {
    std::optional<QString> text;
    std::optional<QString> pic;
    QList<Variant> variants;
    SqlValue answer;  // null when absent
};

// The four reads of question n, each on its own connection.
QuestionData read_question(const Bank& bank, qint64 n);
// The same four reads through one reader's connection.
QuestionData read_question(const BankReader& reader, qint64 n);

QString preview_head();
QString standard_head();

QString preview_page(const QuestionData& q);
QString export_item(qint64 n, const QuestionData& q);
// Question n's export item, read through the reader, in UTF-8: the bytes of
// export_item(n, read_question(reader, n)).toUtf8(). The picture (most of a
// large export's bytes) goes into it as the bank holds it, without a trip
// through a QString and back, wherever that trip would not change a byte.
QByteArray export_item_utf8(const BankReader& reader, qint64 n);
// The same bytes given to out piece by piece, the picture's straight from
// where SQLite holds them, for a writer that need not hold the item whole.
void write_export_item(const BankReader& reader, qint64 n, const std::function<void(QByteArrayView)>& out);
QString export_tail();
QString test_page(const QuestionData& q);
QString work_page(const QuestionData& q);

// A variant's number followed by ". ", or nothing when the number is NULL.
QString variant_prefix(const SqlValue& number);

}  // namespace zorvik
