/*
 * Lets the teacher pick one question number of the bank and hands it to the window that opened the
 * chooser. The constructor loads the numbers with TicketBook S9 into quests, and fillQuestions
 * adds one list row per element in the same order, so a row index is also an index into quests.
 * Selecting a row copies its number into txtNumber, and a double click also confirms. Confirming
 * checks the text with check_choice against quests, then closes, gives the grab back and calls the
 * opener's add_question.
 */
#include "tickets/question_choice.h"

#include "widgets/keys.h"
#include "store/bank.h"
#include "tickets/logic/ticket_book.h"
#include "widgets/modal_window.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"

#include "widgets/painting.h"
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace zorvik {

namespace {

// Setting the Base role as well as the background colours the text-entry areas of the band the
// same as the band itself.
void paint(QWidget* w, const QColor& colour)
{
    paint_background(w, colour);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, colour);
    w->setPalette(pal);
}

}  // namespace

void take_back_grab(QWidget* w)
{
    // Raising, activating and focusing happen in this order, so the window is on top before it
    // takes the keyboard.
    w->raise();
    w->activateWindow();
    // Back to the field the teacher left, so typing goes on where it stopped.
    QWidget* last = w->focusWidget();
    (last ? last : w)->setFocus();
}

Question_Choice::Question_Choice(QuestionReceiver* opener, const QString& dbfile_, qint64 discipline_)
    : QWidget(opener->receiver_window()), dbfile(dbfile_), discipline(discipline_), opener_(opener)
{
    dress_window(this, QSize(400, 700), title);
    const QFont courier14(QStringLiteral("Courier"), 14);
    auto* layout = new RelativeLayout(this);

    auto* top = new QWidget(this);
    paint(top, QColor(0xf0, 0xf0, 0xf0));
    auto* top_row = new QHBoxLayout(top);
    top_row->setContentsMargins(2, 2, 2, 2);
    txtNumber = new QLineEdit(top);
    txtNumber->setFont(courier14);
    // 36 characters at most; the band is narrower with a wide Courier face.
    txtNumber->setMaximumWidth(QFontMetrics(courier14).horizontalAdvance(QString(36, u'0')) + 8);
    txtNumber->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    top_row->addWidget(txtNumber);
    layout->add(top, 0, 0, 1, 0.05);

    lstQuests = new QListWidget(this);
    lstQuests->setFont(QFont(QStringLiteral("Courier"), 13));
    lstQuests->setSelectionMode(QAbstractItemView::SingleSelection);
    lstQuests->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lstQuests->setStyleSheet(QStringLiteral("QListWidget { background: #f0f0d0; }"));
    layout->add(lstQuests, 0, 0.05, 1, 0.9);

    btnOk = new QPushButton(QStringLiteral("Выбрати питання"), this);
    btnCancel = new QPushButton(QStringLiteral("Відмовитись"), this);
    btnOk->setFont(courier14);
    btnCancel->setFont(courier14);
    layout->add(btnOk, 0, 0.95, 0.5, 0.05);
    layout->add(btnCancel, 0.5, 0.95, 0.5, 0.05);

    connect(lstQuests, &QListWidget::itemSelectionChanged, this, &Question_Choice::quest_select);
    connect(lstQuests, &QListWidget::itemDoubleClicked, this, &Question_Choice::quest_dbl_click);
    connect(btnOk, &QPushButton::clicked, this, &Question_Choice::btnOk_Click);
    connect(btnCancel, &QPushButton::clicked, this, &Question_Choice::btnCancel_Click);
    picker_keys(lstQuests, {this, txtNumber, btnOk, btnCancel}, [this] { btnOk_Click(); });

    // When the read fails, the chooser still opens with an empty list; check_choice then rejects
    // every number typed.
    try {
        quests = getQuestions();
    } catch (const BankError& e) {
        warn_failure(this, title, QString(), e.text());
        quests.clear();
    }
    fillQuestions();
    show_modal(this);
    txtNumber->setFocus();
}

QList<qint64> Question_Choice::getQuestions() const
{
    return TicketBook(dbfile, discipline).bank_questions();
}

void Question_Choice::fillQuestions()
{
    // Signals are blocked while the list is rebuilt, so quest_select does not run on a half-filled
    // list. No row is left current or selected afterwards, so txtNumber stays as the teacher typed
    // it.
    const QSignalBlocker quiet(lstQuests);
    lstQuests->clear();
    for (qint64 n : quests)
        lstQuests->addItem(question_row(n));
    lstQuests->setCurrentRow(-1);
    lstQuests->clearSelection();
}

void Question_Choice::quest_select()
{
    const QList<QListWidgetItem*> selected = lstQuests->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = lstQuests->row(selected.constFirst());
    // The row indexes quests, so a row outside it is ignored rather than read.
    if (row < 0 || row >= quests.size())
        return;
    txtNumber->setText(QString::number(quests.at(row)));
}

void Question_Choice::quest_dbl_click(QListWidgetItem* item)
{
    // A double click chooses the row, as in every other list of the
    // program; a box holding only the number told nothing new.
    const int row = item ? lstQuests->row(item) : -1;
    if (row < 0 || row >= quests.size())
        return;
    txtNumber->setText(QString::number(quests.at(row)));
    btnOk_Click();
}

void Question_Choice::btnOk_Click()
{
    // The typed text is checked, not the selection, so a number typed by hand is accepted whenever
    // it is in quests.
    const ChoiceCheck check = check_choice(txtNumber->text(), quests);
    if (!check.ok()) {
        prompts().warning(this, title, check.messages);
        return;
    }
    // opener_ is copied before close(), so nothing of this object is read after closing.
    QuestionReceiver* opener = opener_;
    close();
    take_back_grab(opener->receiver_window());
    // The grab and focus go back before the number is handed over, so the receiver's update
    // happens in an active window.
    opener->add_question(check.number);
}

void Question_Choice::btnCancel_Click()
{
    close();
    take_back_grab(opener_->receiver_window());
}

}  // namespace zorvik
