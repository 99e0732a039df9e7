#pragma once
#include "tickets/question_choice.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zorvik {

class BiletsManual;

// Creates a ticket from its number and its first question.
class New_Bilet : public QWidget, public QuestionReceiver {
    Q_OBJECT
public:
    New_Bilet(BiletsManual* parent, const QString& dbfile, qint64 discipline);

    const QString title = QStringLiteral("Roro Zorvik... Новий білет.");
    const QString dbfile;
    const qint64 discipline;

    QLineEdit* txtNumber;
    QLabel* lblQuest;  // the chosen first question, empty at start
    QPushButton *btnFirstQuest, *btnOk, *btnCancel;

    QWidget* receiver_window() override { return this; }
    void add_question(qint64 number) override;

public slots:
    void btnFirstQuest_Click();
    void btnOk_Click();
    void btnCancel_Click();

private:
    BiletsManual* parent_;
};

}  // namespace zorvik
