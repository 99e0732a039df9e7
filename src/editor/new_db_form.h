#pragma once
#include "editor/logic/new_bank.h"

#include <QList>
#include <QWidget>
#include <array>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace zorvik {

class Opener;

// The form of a new question bank: the file, the discipline, the test's
// duration and the grading rules of the selected scale. A valid form hands
// everything to the main window, which creates and opens the bank.
// What the code does, under its entry: the editor files questions and
// tickets under 1, and the bank's only discipline lends them its settings.
inline const QString code_hint = QStringLiteral(
    "Питання й білети редактор завжди веде під кодом 1; пробний тест та іспит беруть тривалість "
    "і правила цієї дисципліни.");

class New_DB_Form : public QWidget {
    Q_OBJECT
public:
    explicit New_DB_Form(Opener* opener);

    // Only the selected tab counts; the other one is neither read nor checked.
    CriteriaResult evaluation_criteria() const;
    RuleScale selected_scale() const;

    QPushButton* btnFile;
    QLabel* lblFile;  // the chosen path
    QLineEdit *entCode, *entName, *entDescription, *entDuration;
    QLabel* lblCodeHint;  // what the code is for, under its entry
    QTabWidget* nbRules;
    // Per scale, one triple (min, max, status) per row from the top.
    QList<std::array<QLineEdit*, 3>> passFailEntries, fivePointEntries;
    QPushButton *btnOk, *btnCancel;

public slots:
    void btnFile_Click();
    void btnOk_Click();
    void btnCancel_Click();

private:
    Opener* opener_;
};

}  // namespace zorvik
