#pragma once
#include "store/bank.h"

#include <QString>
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
QString export_tail();
QString test_page(const QuestionData& q);
QString work_page(const QuestionData& q);

// A variant's number followed by ". ", or nothing when the number is NULL.
QString variant_prefix(const SqlValue& number);

}  // namespace zorvik
