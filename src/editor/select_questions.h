#pragma once
#include <QList>
#include <QWidget>

class QListWidget;
class QPushButton;

namespace zorvik {

class Opener;

// Lists the questions of a discipline and makes the chosen one the main
// window's current question.
class SelectQuestions : public QWidget {
    Q_OBJECT
public:
    // Throws BankError when the question numbers cannot be read.
    SelectQuestions(Opener* opener, qint64 discipline);

    QList<qint64> get_question_numbers(qint64 discipline) const;
    void fillList();

    const QString dbfile;
    QList<qint64> numbers;
    QListWidget* lstQuestions;
    QPushButton *btnSelect, *btnCancel;

public slots:
    void btnSelect_Click();
    void btnCancel_Click();

private:
    Opener* opener_;
};

}  // namespace zorvik
