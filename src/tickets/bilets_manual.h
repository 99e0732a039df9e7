#pragma once
#include "store/value.h"
#include "tickets/question_choice.h"

#include <QList>
#include <QWidget>
#include <optional>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QToolButton;

namespace zorvik {

class Opener;

// The manual ticket editor: the tickets of a discipline above, the questions
// of the current ticket below, each list with its add, remove and remove-all
// buttons. Closed only through its title bar.
class BiletsManual : public QWidget, public QuestionReceiver {
    Q_OBJECT
public:
    BiletsManual(Opener* parent, qint64 discipline);

    // S1 and S2, values as stored; both throw BankError.
    QList<SqlValue> getBilets() const;
    QList<SqlValue> getQuestions(const SqlValue& bilet) const;
    void fill();
    void fillQuest();
    void add_bilet(qint64 bilet, qint64 question);
    std::optional<int> getBiletIndex(const SqlValue& bilet) const;

    QWidget* receiver_window() override { return this; }
    void add_question(qint64 number) override;

    const QString title = QStringLiteral("Roro Zorvik... Ручне формування білетів.");
    const QString dbfile;
    const qint64 discipline;
    QList<SqlValue> bilets;
    QList<SqlValue> quests;
    SqlValue cur_bilet = SqlValue::integer(-1);

    QListWidget *lstBilets, *lstQuests;
    QLabel *lblBilet, *lblQuest;
    QToolButton *btnAddBilet, *btnDelBilet, *btnDelAllBilets;
    QToolButton *btnAddQuest, *btnDelQuest, *btnDelAllQuests;

public slots:
    void bilet_select();
    void quest_dbl_click(QListWidgetItem* item);
    void btnAddBilet_Click();
    void btnDelBilet_Click();
    void btnDelAllBilets_Click();
    void btnAddQuest_Click();
    void btnDelQuest_Click();
    void btnDelAllQuests_Click();

private:
    // Whether the bank is still the file the editor opened; if not, the
    // teacher has been told and the window closes: the write that asked
    // must not happen.
    bool bank_still_open();
    // The highlighted row of a list, absent when nothing is highlighted or
    // the row lies outside the numbers it shows.
    static std::optional<int> highlighted(const QListWidget* list, const QList<SqlValue>& numbers);

    Opener* parent_;
    // The editor's bank_serial when this window opened.
    qint64 bank_serial_ = 0;
};

}  // namespace zorvik
