#pragma once
#include <QString>
#include <QWidget>
#include <optional>

class QPlainTextEdit;
class QPushButton;

namespace zorvik {

class Opener;

// Edits the text of one question. The text is stored as the whole content
// of the box, with the line break that ends its last line.
class QuestionText : public QWidget {
    Q_OBJECT
public:
    // Throws BankError when the question's text cannot be read.
    QuestionText(Opener* opener, qint64 num_question);

    std::optional<QString> get_main_question(qint64 n) const;
    // Writes the box's content; throws BankError when the bank refuses it.
    void save_main_question();
    // The box's content as it is stored.
    QString box_text() const;

    const qint64 num_question;
    const QString dbfile;
    QPlainTextEdit* txtQuestion;
    QPushButton *btnClear, *btnSave, *btnCancel;

public slots:
    void btnClear_Click();
    void btnSave_Click();
    void btnCancel_Click();

private:
    Opener* opener_;
    // The editor's bank_serial when this window opened.
    qint64 bank_serial_ = 0;
};

}  // namespace zorvik
