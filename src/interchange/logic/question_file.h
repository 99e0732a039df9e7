#pragma once
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

namespace zorvik {

// A multiple-choice question read from a GIFT or Aiken file, already in the
// form the bank stores: texts end with the line break the editor's text boxes
// keep, and the answer is the position of the right variant (from 1).
struct ImportedQuestion {
    int line = 0;  // where the question starts in the file
    QString text;
    std::optional<QString> pic;
    QStringList variants;
    qint64 answer = 0;
    bool operator==(const ImportedQuestion&) const = default;
};

// An item of the file that the bank cannot hold, and why.
struct SkippedItem {
    int line = 0;
    QString reason;
    bool operator==(const SkippedItem&) const = default;
};

// Everything read from one file, in file order.
struct ParsedFile {
    QList<ImportedQuestion> questions;
    QList<SkippedItem> skipped;
};

// A file that cannot be read as its format says; nothing of it is imported.
class FormatError : public std::runtime_error {
public:
    FormatError(int line, const QString& text) : std::runtime_error(text.toStdString()), line_(line) { }
    int line() const { return line_; }
    QString text() const { return QString::fromUtf8(what()); }

private:
    int line_;
};

enum class QuestionFormat { Gift, Aiken };

std::optional<QuestionFormat> format_by_name(const QString& name);

// The file's bytes as text: UTF-8 with or without a byte-order mark, CR LF
// read as LF. Throws FormatError naming the first line that is not UTF-8.
QString decode_question_file(const QByteArray& bytes);

// The format a file is written in, told by its extension (.gift) or, failing
// that, by its content; absent when the content fits both or neither.
std::optional<QuestionFormat> guess_format(const QString& file_name, const QString& content);

// Throws FormatError.
ParsedFile parse_question_file(QuestionFormat format, const QString& content);

// The bank's picture tag when the HTML ends with one: the picture and the HTML
// before it. Absent when it does not.
std::optional<std::pair<QString, QString>> split_trailing_picture(const QString& html);

}  // namespace zorvik
