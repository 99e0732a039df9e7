#pragma once
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace zorvik {

class Opener;

// Asks for the number of a new question; the main window creates it.
class AskNewQuestion : public QWidget {
    Q_OBJECT
public:
    AskNewQuestion(Opener* opener, qint64 proposed);

    const qint64 proposed;
    QLineEdit* entId;
    QPushButton *btnCreate, *btnCancel;

public slots:
    void btnCreate_Click();
    void btnCancel_Click();

private:
    Opener* opener_;
    // The editor's bank_serial when this window opened.
    qint64 bank_serial_ = 0;
};

}  // namespace zorvik
