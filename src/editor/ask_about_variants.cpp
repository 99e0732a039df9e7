/*
 * A modal window of five stacked buttons for the answer variants of one question. New, edit and
 * delete each open their follow-up window and then close this one. Delete-all first asks, then
 * checks that the editor still holds the same bank, and has the Opener delete them.
 */
#include "editor/ask_about_variants.h"

#include "editor/opener.h"
#include "widgets/modal_window.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"
#include "editor/new_or_edit_variant.h"
#include "editor/select_variant.h"

#include <QPushButton>

namespace zorvik {

AskAboutVariants::AskAboutVariants(Opener* opener, qint64 question)
    : QWidget(opener->opener_window()), opener_(opener), question_(question)
{
    // Kept so that delete-all can check, before writing, that the editor has not switched banks
    // since this window opened.
    bank_serial_ = opener_->bank_serial;
    dress_window(this, QSize(500, 300), QStringLiteral("Roro Zorvik - Що робимо з варіантами відповідей ?"));
    setFont(QFont(QStringLiteral("Courier"), 14));

    auto* layout = new RelativeLayout(this);
    const struct {
        QPushButton** button;
        const char* text;
        void (AskAboutVariants::*handler)();
    } buttons[] = {
        {&btnNew, "Створити новий варіант відповіді", &AskAboutVariants::btnNew_Click},
        {&btnEdit, "Редагувати варіант відповіді", &AskAboutVariants::btnEdit_Click},
        {&btnDel, "Видалити варіант відповіді", &AskAboutVariants::btnDel_Click},
        {&btnDelAll, "Видалити усі варіанти відповідей", &AskAboutVariants::btnDelAll_Click},
        {&btnCancel, "Відмовитись", &AskAboutVariants::btnCancel_Click},
    };
    // Five buttons give each a fifth (0.2) of the height, stacked from the top in table order.
    const double step = 1.0 / std::size(buttons);
    double y = 0;
    for (const auto& b : buttons) {
        *b.button = new QPushButton(QString::fromUtf8(b.text), this);
        layout->add(*b.button, 0, y, 1, step);
        // Each button is wired to the member function named in its row of the table.
        connect(*b.button, &QPushButton::clicked, this, b.handler);
        y += step;
    }
    set_main_button(btnNew);

    show_modal(this);
}

// Each follow-up window is up and holding the grab before this one goes, so
// the user never lands back on the main window in between.
void AskAboutVariants::btnNew_Click()
{
    new NewOrEditVariant(opener_, question_, NewOrEditVariant::NewMode);
    close();
}

void AskAboutVariants::btnEdit_Click()
{
    new SelectVariant(opener_, question_, SelectVariant::EditMode);
    close();
}

void AskAboutVariants::btnDel_Click()
{
    new SelectVariant(opener_, question_, SelectVariant::DeleteMode);
    close();
}

void AskAboutVariants::btnDelAll_Click()
{
    if (!prompts().ask_yes_no(this, QStringLiteral("make zorvik"),
                              QStringLiteral("Вы дійсно бажаєте видалити усі варіанти відплвідей?"),
                              Prompts::Preset::No))
        return;
    // If this check fails, the window returns without closing.
    if (!opener_->same_bank(this, bank_serial_))
        return;
    opener_->del_all_variants(question_);
    close();
}

void AskAboutVariants::btnCancel_Click()
{
    close();
}

}  // namespace zorvik
