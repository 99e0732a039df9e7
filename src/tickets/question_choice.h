#pragma once
#include <QList>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace zorvik {

// What a question chooser needs of the window that opened it: a window that
// takes back the input grab and the focus when the chooser closes through
// its own buttons, and the operation that receives the chosen number.
class QuestionReceiver {
public:
    virtual ~QuestionReceiver() = default;
    virtual QWidget* receiver_window() = 0;
    virtual void add_question(qint64 number) = 0;
};

// Hands the input grab and the focus back to a window of the ticket chain.
void take_back_grab(QWidget* w);

// Picks one question number of the bank and hands it to its opener (the
// ticket editor or the new-ticket dialog).
class Question_Choice : public QWidget {
    Q_OBJECT
public:
    Question_Choice(QuestionReceiver* opener, const QString& dbfile, qint64 discipline);

    // S9; throws BankError.
    QList<qint64> getQuestions() const;
    void fillQuestions();

    const QString title = QStringLiteral("Roro Zorvik... Вибір питання.");
    const QString dbfile;
    const qint64 discipline;
    QList<qint64> quests;

    QLineEdit* txtNumber;
    QListWidget* lstQuests;
    QPushButton *btnOk, *btnCancel;

public slots:
    void quest_select();
    void quest_dbl_click(QListWidgetItem* item);
    void btnOk_Click();
    void btnCancel_Click();

private:
    QuestionReceiver* opener_;
};

}  // namespace zorvik
