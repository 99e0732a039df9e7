#pragma once
#include <QWidget>

class QPushButton;

namespace zorvik {

class Opener;

// What to do with the answer variants of a question: add one, edit one,
// delete one, delete them all.
class AskAboutVariants : public QWidget {
    Q_OBJECT
public:
    AskAboutVariants(Opener* opener, qint64 question);

    QPushButton *btnNew, *btnEdit, *btnDel, *btnDelAll, *btnCancel;

public slots:
    void btnNew_Click();
    void btnEdit_Click();
    void btnDel_Click();
    void btnDelAll_Click();
    void btnCancel_Click();

private:
    Opener* opener_;
    // The editor's bank_serial when this window opened.
    qint64 bank_serial_ = 0;
    const qint64 question_;
};

}  // namespace zorvik
