#pragma once
#include <QString>
#include <stdexcept>

namespace zorvik {

// Failures of the bank carry SQLite's (or the file system's) own text; the
// command that asked shows it. Here rather than beside the bank, so that the
// small rules below it (reading a picture into a tag) can fail the same way.
class BankError : public std::runtime_error {
public:
    explicit BankError(const QString& text) : std::runtime_error(text.toStdString()) { }
    QString text() const { return QString::fromUtf8(what()); }
};

}  // namespace zorvik
