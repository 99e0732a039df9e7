/*
 * A small modal window asking for the number of a new question, prefilled with a proposed number.
 * Create checks that the text is an integer and that the editor still holds the bank it opened
 * with, then hands the number to the Opener and closes; cancel only closes.
 */
#include "editor/ask_new_question.h"

#include "editor/opener.h"
#include "widgets/modal_window.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"
#include "core/text_rules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorvik {

AskNewQuestion::AskNewQuestion(Opener* opener, qint64 proposed)
    : QWidget(opener->opener_window()), proposed(proposed), opener_(opener)
{
    // Compared by same_bank before creating, so a number typed for one bank never lands in
    // another.
    bank_serial_ = opener_->bank_serial;
    dress_window(this, QSize(450, 150), QStringLiteral("Roro Zorvik - Створення нового питання"));
    const QFont font(QStringLiteral("Courier"), 14);
    auto* layout = new RelativeLayout(this);

    auto* top = new QWidget(this);
    auto* column = new QVBoxLayout(top);
    column->setContentsMargins(4, 8, 4, 4);
    auto* caption = new QLabel(QStringLiteral("ID питання"), top);
    caption->setFont(font);
    caption->setAlignment(Qt::AlignCenter);
    // Prefilled with the proposed number, which is selected after showing, so typing replaces it.
    entId = new QLineEdit(QString::number(proposed), top);
    entId->setFont(font);
    column->addWidget(caption);
    column->addWidget(entId);
    column->addStretch(1);
    // The field takes the top 80% of the window and the buttons the bottom 20%.
    layout->add(top, 0, 0, 1, 0.8);

    btnCreate = new QPushButton(QStringLiteral("Создать"), this);
    set_main_button(btnCreate);
    btnCancel = new QPushButton(QStringLiteral("Отказаться"), this);
    auto* bottom = new QWidget(this);
    auto* buttons = new QHBoxLayout(bottom);
    buttons->setContentsMargins(0, 0, 0, 4);
    for (QPushButton* b : {btnCreate, btnCancel}) {
        b->setFont(font);
        b->setMinimumWidth(160);
        // Stretches on both sides centre each button within its half of the row.
        auto* half = new QHBoxLayout;
        half->addStretch(1);
        half->addWidget(b);
        half->addStretch(1);
        buttons->addLayout(half, 1);
    }
    layout->add(bottom, 0, 0.8, 1, 0.2);

    connect(btnCreate, &QPushButton::clicked, this, &AskNewQuestion::btnCreate_Click);
    connect(btnCancel, &QPushButton::clicked, this, &AskNewQuestion::btnCancel_Click);

    show_modal(this);
    entId->setFocus();
    entId->selectAll();
}

void AskNewQuestion::btnCreate_Click()
{
    // parse_int accepts white space around an optional sign and digits, so zero and negative
    // numbers pass this check.
    const std::optional<qint64> n = parse_int(entId->text());
    if (!n) {
        prompts().warning(this, QStringLiteral("Roro Zorvik - створення нового питання"),
                          QStringLiteral("Щось не так с ID питання. Повинно бути число."));
        return;
    }
    // The main window reports its own failure (a number that exists already).
    if (!opener_->same_bank(this, bank_serial_))
        return;
    opener_->new_question(*n);
    close();
}

void AskNewQuestion::btnCancel_Click()
{
    close();
}

}  // namespace zorvik
