/*
 * A dialog that creates a ticket from a typed number and a first question picked in a
 * Question_Choice. The chooser calls add_question back, which writes the number into lblQuest.
 * "Создать" checks both texts with check_new_ticket against the parent's ticket list and, if they
 * pass, gives the numbers to the parent's add_bilet. Either button closes the dialog and hands the
 * grab back to the parent.
 */
#include "tickets/new_bilet.h"

#include "tickets/bilets_manual.h"
#include "tickets/logic/ticket_book.h"
#include "widgets/modal_window.h"
#include "widgets/prompts.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace zorvik {

New_Bilet::New_Bilet(BiletsManual* parent, const QString& dbfile_, qint64 discipline_)
    : QWidget(parent), dbfile(dbfile_), discipline(discipline_), parent_(parent)
{
    dress_window(this, QSize(340, 150), title);
    const QFont courier14(QStringLiteral("Courier"), 14);
    setFont(courier14);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(3, 3, 3, 3);
    grid->setSpacing(6);  // 3 pixels around each cell

    txtNumber = new QLineEdit(this);
    // 15 characters at most, less when the face is too wide for the window.
    txtNumber->setMaximumWidth(QFontMetrics(courier14).horizontalAdvance(QString(15, u'0')) + 8);
    txtNumber->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    btnFirstQuest = new QPushButton(QStringLiteral("Перше питання"), this);
    lblQuest = new QLabel(this);
    btnOk = new QPushButton(QStringLiteral("Создать"), this);
    set_main_button(btnOk);
    btnCancel = new QPushButton(QStringLiteral("Відмовитись"), this);

    grid->addWidget(new QLabel(QStringLiteral("Билет №"), this), 0, 0);
    grid->addWidget(txtNumber, 0, 1);
    grid->addWidget(btnFirstQuest, 1, 0);
    grid->addWidget(lblQuest, 1, 1);
    grid->addWidget(new QLabel(this), 2, 0);
    grid->addWidget(new QLabel(this), 2, 1);
    grid->addWidget(btnOk, 3, 0);
    grid->addWidget(btnCancel, 3, 1);

    connect(btnFirstQuest, &QPushButton::clicked, this, &New_Bilet::btnFirstQuest_Click);
    connect(btnOk, &QPushButton::clicked, this, &New_Bilet::btnOk_Click);
    connect(btnCancel, &QPushButton::clicked, this, &New_Bilet::btnCancel_Click);

    show_modal(this);
    txtNumber->setFocus();
}

void New_Bilet::btnFirstQuest_Click()
{
    // This dialog is both the opener and the Qt parent of the chooser. The chooser builds itself,
    // loads its list and shows itself modal inside its constructor.
    new Question_Choice(this, dbfile, discipline);
}

void New_Bilet::add_question(qint64 number)
{
    // The chosen question is kept only as label text; btnOk_Click hands that text to
    // check_new_ticket to be parsed again.
    lblQuest->setText(QString::number(number));
}

void New_Bilet::btnOk_Click()
{
    // The duplicate check runs against the parent's in-memory ticket list, not a fresh read of the
    // database.
    const NewTicketCheck check = check_new_ticket(txtNumber->text(), lblQuest->text(), parent_->bilets);
    if (!check.ok()) {
        prompts().warning(this, title, check.messages);
        return;
    }
    // The ticket is added before closing, so any warning add_bilet raises still has this dialog on
    // screen.
    parent_->add_bilet(check.number, check.question);
    close();
    // The list closes itself when its bank was replaced meanwhile.
    if (parent_->isVisible())
        take_back_grab(parent_);
}

void New_Bilet::btnCancel_Click()
{
    close();
    take_back_grab(parent_);
}

}  // namespace zorvik
