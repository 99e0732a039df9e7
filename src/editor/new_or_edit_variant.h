#pragma once
#include <QWidget>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zorvik {

class Opener;

// Enters a new answer variant of a question, or changes the number and text
// of an existing one (found by its rowid).
class NewOrEditVariant : public QWidget {
    Q_OBJECT
public:
    enum Mode { NewMode = 0, EditMode = 1 };

    NewOrEditVariant(Opener* opener, qint64 question, int new_or_edit, std::optional<qint64> rowid = std::nullopt);

    int new_or_edit() const { return new_or_edit_; }

    QLineEdit* txtNumber;
    QPlainTextEdit* txtVariant;
    QPushButton *btnOk, *btnCancel;

    // The text box's whole content as it is stored: one line break after
    // what the user typed, however the box ends.
    QString variant_text() const;

public slots:
    void btnOk_Click();
    void btnCancel_Click();

private:
    Opener* opener_;
    // The editor's bank_serial when this window opened.
    qint64 bank_serial_ = 0;
    const qint64 question_;
    const int new_or_edit_;
    const std::optional<qint64> rowid_;
};

}  // namespace zorvik
