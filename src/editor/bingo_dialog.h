#pragma once
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zorvik {

class Opener;

// Sets the correct answer (the number of the right variant) of the current
// question, starting from the answer of the question the main window shows.
class Bingo_Dialog : public QWidget {
    Q_OBJECT
public:
    explicit Bingo_Dialog(Opener* opener);

    QLabel* lblBingo;
    QLineEdit* txtBingo;
    QPushButton *btnOk, *btnCancel;

public slots:
    void btnOk_Click();
    void btnCancel_Click();

private:
    Opener* opener_;
    // The editor's bank_serial when this window opened.
    qint64 bank_serial_ = 0;
};

}  // namespace zorvik
