#include "editor/bingo_dialog.h"

#include "editor/opener.h"
#include "store/variant_numbers.h"
#include "widgets/modal_window.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"
#include "core/text_rules.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorvik {

Bingo_Dialog::Bingo_Dialog(Opener* opener) : QWidget(opener->opener_window()), opener_(opener)
{
    bank_serial_ = opener_->bank_serial;
    dress_window(this, QSize(500, 150), QStringLiteral("Roro Zorvik...  Вірна відповідь."));
    setFont(QFont(QStringLiteral("Courier"), 14));

    const QString current = page_text(opener_->main_bingo);

    auto* top = new QWidget(this);
    lblBingo = new QLabel(QStringLiteral("Вірна відповідь ") + current, top);
    lblBingo->setAlignment(Qt::AlignCenter);
    txtBingo = new QLineEdit(current, top);
    // As wide as 43 characters of the entry's monospaced face.
    const QFontMetrics fm(txtBingo->font());
    txtBingo->setFixedWidth(fm.horizontalAdvance(QString(43, u'0')) + 8);
    auto* column = new QVBoxLayout(top);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(2);
    column->addWidget(lblBingo, 0, Qt::AlignHCenter);
    column->addWidget(txtBingo, 0, Qt::AlignHCenter);
    column->addStretch(1);

    btnOk = new QPushButton(QStringLiteral("Задати"), this);
    set_main_button(btnOk);
    btnCancel = new QPushButton(QStringLiteral("Відмовитись"), this);

    auto* layout = new RelativeLayout(this);
    layout->add(top, 0, 0, 1, 0.8);
    layout->add(btnOk, 0, 0.8, 0.5, 0.2);
    layout->add(btnCancel, 0.5, 0.8, 0.5, 0.2);
    connect(btnOk, &QPushButton::clicked, this, &Bingo_Dialog::btnOk_Click);
    connect(btnCancel, &QPushButton::clicked, this, &Bingo_Dialog::btnCancel_Click);

    show_modal(this);
    txtBingo->setFocus();
}

void Bingo_Dialog::btnOk_Click()
{
    const auto answer = parse_int(txtBingo->text());
    if (!answer) {
        prompts().information(this, QStringLiteral("Roro zorvik"),
                              QStringLiteral("вірна відповідь повинна бути числом...\n"));
        return;
    }
    if (!opener_->same_bank(this, bank_serial_))
        return;
    // The questions below read the bank: never one that replaced it. The
    // refusal has been told; the window goes, as after any write.
    if (!opener_->bank_unchanged(this)) {
        close();
        return;
    }
    // A number that names no variant leaves the question without a right
    // answer, and no page shows the key until the exam: asked first. A read
    // that fails is left to the write, which tells its own failure.
    bool names_variant = true;
    try {
        if (!opener_->quest_nums.isEmpty())
            names_variant = has_variant_number(opener_->dbfile, opener_->current_number(), SqlValue::integer(*answer));
    } catch (const BankError&) {
    }
    if (!names_variant
        && !prompts().ask_yes_no(this, windowTitle(),
                                 QStringLiteral("Варіанту № %1 немає. Все одно записати?").arg(*answer),
                                 Prompts::Preset::No))
        return;
    opener_->setBingo(*answer);
    close();
}

void Bingo_Dialog::btnCancel_Click()
{
    close();
}

}  // namespace zorvik
