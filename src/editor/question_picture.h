#pragma once
#include <QString>
#include <QWidget>
#include <optional>

class QPushButton;

namespace zorvik {

class HtmlView;
class Opener;

// Sets, replaces or removes the picture of one question. The working
// picture changes with every button and reaches the bank only on "Зберегти".
class QuestionPicture : public QWidget {
    Q_OBJECT
public:
    // Throws BankError when the question's picture cannot be read.
    QuestionPicture(Opener* opener, qint64 num_question);

    std::optional<QString> get_main_pic(qint64 n) const;
    // Shows the working picture in the preview.
    void drawMainPic();

    const qint64 num_question;
    const QString dbfile;
    std::optional<QString> main_pic;
    QPushButton *btnClear, *btnLoad, *btnFromBuf, *btnSave, *btnCancel;
    HtmlView* preview;

public slots:
    void btnClear_Click();
    void btnLoad_Click();
    void btnFromBuf_Click();
    void btnSave_Click();
    void btnCancel_Click();

private:
    Opener* opener_;
    // The editor's bank_serial when this window opened.
    qint64 bank_serial_ = 0;
};

}  // namespace zorvik
