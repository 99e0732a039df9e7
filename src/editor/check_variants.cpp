/*
 * A modal window listing the variants of the current question, read from the bank file. Choosing
 * one shows the message variant_check_message makes for it. If no question is current, or the read
 * fails after a warning, the list holds only its placeholder.
 */
#include "editor/check_variants.h"

#include "editor/opener.h"
#include "widgets/modal_window.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"
#include "editor/logic/variant_texts.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPushButton>
#include <algorithm>

namespace zorvik {

Check_Variants::Check_Variants(Opener* opener, const QString& dbfile)
    : QWidget(opener->opener_window()), opener_(opener), dbfile_(dbfile)
{
    const QString window_title = QStringLiteral("Roro Zorvik. Перевірка выбору варіантів.");
    dress_window(this, QSize(500, 150), window_title);
    setFont(QFont(QStringLiteral("Courier"), 14));

    auto* top = new QWidget(this);
    cmbVariants = new QComboBox(top);
    cmbVariants->setEditable(false);
    QFont combo_font(QStringLiteral("Courier"), 17, QFont::Bold);
    cmbVariants->setFont(combo_font);
    cmbVariants->view()->setFont(combo_font);
    // A fifth of the pane, unless the large face needs more to show whole.
    const double pane_height = 150 * 0.7;
    // The pane is 150 · 0.7 = 105 px tall, so a size hint of 30 px gives 30 / 105 ≈ 0.29 instead
    // of 0.2.
    const double combo_height = std::max(0.2, cmbVariants->sizeHint().height() / pane_height);
    auto* top_layout = new RelativeLayout(top);
    top_layout->add(cmbVariants, 0.05, 0.05, 0.9, combo_height);

    btnOk = new QPushButton(QStringLiteral("Зрозуміло"), this);
    set_main_button(btnOk);
    auto* layout = new RelativeLayout(this);
    layout->add(top, 0, 0, 1, 0.7);
    layout->add(btnOk, 0, 0.7, 1, 0.3);
    connect(btnOk, &QPushButton::clicked, this, &Check_Variants::btnOk_Click);

    try {
        // With no questions, question_ and variants_ keep their starting values and nothing is
        // read.
        if (!opener_->quest_nums.isEmpty()) {
            question_ = opener_->current_number();
            variants_ = Bank(dbfile_).get_variants(question_, true);
        }
    } catch (const BankError& e) {
        warn_failure(this, window_title, QStringLiteral("Щось пішло не так...\n"), e.text());
    }
    // The placeholder takes index 0, so item i stands for variants_[i - 1].
    cmbVariants->addItem(QStringLiteral("Виберіть варіант..."));
    for (const VariantRow& v : variants_)
        cmbVariants->addItem(variant_combo_text(v));
    cmbVariants->setCurrentIndex(0);
    // activated fires only on the user's choice, including a repeat of the same item, and not on
    // setCurrentIndex.
    connect(cmbVariants, &QComboBox::activated, this, &Check_Variants::select_variant);

    show_modal(this);
}

void Check_Variants::select_variant(int index)
{
    // Index 0, the placeholder, or any index outside the list gives the "not chosen" message.
    const QString message = index >= 1 && index <= variants_.size() ? variant_check_message(variants_.at(index - 1))
                                                                    : QStringLiteral("Варіант не вибраний...");
    prompts().warning(this, QStringLiteral("Roro zorvik. Выбір варіанту"), message);
}

void Check_Variants::btnOk_Click()
{
    close();
}

}  // namespace zorvik
