#pragma once
#include "store/bank.h"

#include <QWidget>

class QListWidget;
class QPushButton;

namespace zorvik {

class Opener;

// Picks one answer variant of a question from a list, to edit it or to
// delete it.
class SelectVariant : public QWidget {
    Q_OBJECT
public:
    enum Mode { EditMode = 1, DeleteMode = 2 };

    SelectVariant(Opener* opener, qint64 question, int edit_or_del);

    int edit_or_del() const { return edit_or_del_; }
    // The variants as read when the window was built, in the list's order.
    const QList<VariantRow>& variants() const { return variants_; }

    QListWidget* lstVariants;
    QPushButton *btnAction, *btnCancel;

public slots:
    void btnEdit_Click();
    void btnDel_Click();
    void btnCancel_Click();

private:
    // The rowid of the chosen variant, or nothing after telling the user
    // what is missing.
    std::optional<qint64> chosen_rowid();
    QString box_title() const;

    Opener* opener_;
    // The editor's bank_serial when this window opened.
    qint64 bank_serial_ = 0;
    const qint64 question_;
    const int edit_or_del_;
    QList<VariantRow> variants_;
};

}  // namespace zorvik
