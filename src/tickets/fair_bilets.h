#pragma once
#include "tickets/logic/fair_tickets.h"

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zorvik {

class Opener;

// The expected percent of each ticket, before (the bank's present tickets)
// and after (the balanced deal), as dots on one percent scale.
class Spread_Plot : public QWidget {
    Q_OBJECT
public:
    explicit Spread_Plot(QWidget* parent = nullptr);
    void set_percents(const QList<double>& before, const QList<double>& after);
    QList<double> before, after;

protected:
    void paintEvent(QPaintEvent*) override;
};

// Tickets of equal difficulty from earlier exams' results: the teacher
// chooses the results files and the size, sees each ticket's expected
// percent before and after, and only "Створити" replaces the bank's tickets
// (in one transaction, as automatic generation does; covers stay).
class Fair_Bilets : public QWidget {
    Q_OBJECT
public:
    Fair_Bilets(Opener* parent, const QString& dbfile);

    const QString dbfile;
    const QString title = QStringLiteral("Roro Zorvik... Рівноцінні білети");
    quint64 seed;  // fixed when the window opens, so what was shown is what is written

    QLabel *lblCount, *lblFiles, *lblSpread;
    QLineEdit* txtCount;
    QListWidget* lstFiles;
    QPushButton *btnAdd, *btnRemove, *btnShow, *btnOk, *btnCancel;
    Spread_Plot* plot;

    QStringList files() const;

public slots:
    void btnAdd_Click();
    void btnRemove_Click();
    void btnShow_Click();  // the deal, shown and not written
    void btnOk_Click();
    void btnCancel_Click();

private:
    void close_to_parent();
    Opener* parent_;
    // The editor's bank_serial when this window opened.
    qint64 bank_serial_ = 0;
};

}  // namespace zorvik
