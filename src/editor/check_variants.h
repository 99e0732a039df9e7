#pragma once
#include "store/bank.h"

#include <QWidget>

class QComboBox;
class QPushButton;

namespace zorvik {

class Opener;

// Offers the variants of the current question in a drop-down list ordered by
// number, much as the trial test offers them, and tells the number and full
// text of the one chosen.
class Check_Variants : public QWidget {
    Q_OBJECT
public:
    Check_Variants(Opener* opener, const QString& dbfile);

    const QList<VariantRow>& variants() const { return variants_; }

    QComboBox* cmbVariants;
    QPushButton* btnOk;

public slots:
    void select_variant(int index);
    void btnOk_Click();

private:
    Opener* opener_;
    const QString dbfile_;
    qint64 question_ = 0;
    QList<VariantRow> variants_;
};

}  // namespace zorvik
