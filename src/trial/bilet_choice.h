#pragma once
#include "store/value.h"
#include "trial/logic/trial_logic.h"

#include <QList>
#include <QWidget>
#include <optional>
#include <utility>

class QListWidget;
class QPushButton;

namespace zorvik {

class Opener;

// The ticket chooser: lists the discipline's tickets, checks that
// the bank can run a test and starts the test runner for the chosen ticket.
class Bilet_Choice : public QWidget {
    Q_OBJECT
public:
    Bilet_Choice(Opener* parent, QString dbfile);

    Opener* const parent;
    const QString dbfile;
    QList<SqlValue> bilets;
    const QString title = QStringLiteral("Roro Zorvik... Вибір білета");

    QListWidget* lstBilets;
    QPushButton *btnOk, *btnCancel;

    void fill_bilets();
    std::pair<bool, QString> checkTestAbility();
    std::optional<double> get_duration(qint64 discipline);
    QList<trial::EvalRule> get_evaluations(qint64 discipline);

public slots:
    void btnOk_Click();
    void btnCancel_Click();
};

}  // namespace zorvik
