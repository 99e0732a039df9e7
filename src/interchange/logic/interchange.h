#pragma once
#include "interchange/logic/question_file.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>

namespace zorvik {

struct ImportReport {
    QList<qint64> numbers;  // the new questions, in file order
    QList<SkippedItem> skipped;
};

// The whole file's bytes; throws FileError with the file system's text.
QByteArray read_whole_file(const QString& path);

// Adds the questions to discipline 1 of the bank, numbered on past every
// number the bank still knows, all in one transaction: on a failure the bank
// keeps none of them. Throws BankError.
ImportReport import_questions(const QString& bank, const ParsedFile& parsed);

// What the preview tells before an import: the number the file's first
// question will get (the others follow it in file order, as the import
// numbers them) and, by position in the file, a question of the bank whose
// text and variant texts equal it (surrounding spaces and line breaks aside).
struct ImportPreview {
    qint64 first_number = 1;
    QHash<qsizetype, qint64> similar;
};
// Reads only. Throws BankError.
ImportPreview preview_import(const QString& bank, const ParsedFile& parsed);

// "imported 2 questions: 8 9" and a line per skipped item.
QString import_report_text(const ImportReport& report);

struct GiftExport {
    int written = 0;          // as multiple-choice questions
    QStringList not_written;  // "питання № 7 не експортовано: ..." as the file's comments say
};

// Every question of discipline 1 in number order as GIFT, written beside out
// and moved over it only when complete. Refuses the bank itself as out.
// A question GIFT cannot carry as multiple choice is written as a comment
// naming it and why. progress, when given, hears (done, total) before each
// question. Throws FileError or BankError.
GiftExport export_gift(const QString& bank, const QString& out, const std::function<void(int, int)>& progress = {});

QString export_report_text(const GiftExport& result);

}  // namespace zorvik
