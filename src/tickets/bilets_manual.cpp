/*
 * Implements the manual ticket editor window: ticket numbers of one discipline above, the
 * questions of the current ticket below, each list with a row of add, remove and remove-all
 * buttons. Every read and write goes through a new TicketBook on dbfile. After a change, fill
 * rereads the tickets and selects the first, and fillQuest rereads the questions of cur_bilet,
 * which is -1 while there are no tickets. Before each write, bank_still_open asks the opener
 * whether the file is still the bank this window opened on, and closes the window if it is not.
 */
#include "tickets/bilets_manual.h"

#include "editor/opener.h"
#include "store/bank.h"
#include "tickets/logic/ticket_book.h"
#include "tickets/new_bilet.h"
#include "widgets/modal_window.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"

#include "widgets/painting.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <cstdio>

namespace zorvik {

namespace {

// A plain child widget filled with one colour, used as the background of a list or a control row.
QWidget* band(QWidget* parent, const QColor& colour)
{
    auto* w = new QWidget(parent);
    paint_background(w, colour);
    return w;
}

// Monospaced list in which at most one row can be selected, so highlighted below sees one item or
// none; the scroll bar stays visible even when the list is short.
QListWidget* number_list(QWidget* parent, const QString& colour)
{
    auto* l = new QListWidget(parent);
    l->setFont(QFont(QStringLiteral("Courier"), 13));
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    l->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    l->setStyleSheet(QStringLiteral("QListWidget { background: %1; }").arg(colour));
    return l;
}

// A flat 30 by 30 picture button without border or focus ring; `pad` adds
// inner space on each side.
QToolButton* icon_button(QWidget* parent, const QPixmap& image, int pad = 0)
{
    QToolButton* b = picture_button(parent, image, QSize(30, 30));
    // Only the width grows with pad: pad 20 gives a 70 by 30 button, which sets the remove-all
    // buttons apart from add and remove.
    b->setFixedSize(30 + 2 * pad, 30);
    return b;
}

// A control row: the label, add and remove at the left, remove-all at the right.
QLabel* control_row(QWidget* row, const QString& text, QToolButton* add, QToolButton* remove, QToolButton* all)
{
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(2, 0, 2, 0);
    box->setSpacing(0);
    auto* label = new QLabel(text, row);
    label->setFont(QFont(QStringLiteral("Courier"), 14));
    box->addWidget(label);
    // "питання" has no trailing space of its own; keep it off the button.
    box->addSpacing(4);
    box->addWidget(add);
    box->addWidget(remove);
    // The stretch pushes the remove-all button to the right edge, whatever the width of the
    // window.
    box->addStretch(1);
    box->addWidget(all);
    return label;
}

// Question removal reports its failures on standard output only.
void print_delete_error(const QString& text)
{
    // Written straight to stdout and flushed, so the line appears at once even when output is
    // buffered.
    std::fputs(("error while deleting " + text + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// The refusal while there is no ticket to add a question to.
QString no_ticket_text()
{
    return QStringLiteral("Немає поточного білету. Спочатку потрібно створити білет...");
}

}  // namespace

// The layout splits the 700-pixel height into fractions: tickets from 0 to 45 percent, their
// control row to 50, questions to 95, their row to the bottom. Each row therefore gets 35 pixels,
// enough for the 30-pixel buttons.
BiletsManual::BiletsManual(Opener* parent, qint64 discipline_)
    : QWidget(parent->opener_window()), dbfile(parent->dbfile), discipline(discipline_), parent_(parent)
{
    // Taken before any write, so that a bank opened later in the editor is noticed by
    // bank_still_open.
    bank_serial_ = parent_->bank_serial;
    dress_window(this, QSize(600, 700), title, /*resizable=*/true);
    auto* layout = new RelativeLayout(this);

    lstBilets = number_list(this, QStringLiteral("#ffffff"));
    layout->add(lstBilets, 0, 0, 1, 0.45);

    QWidget* bilet_row = band(this, QColor(0xf0, 0xf0, 0xf0));
    btnAddBilet = icon_button(bilet_row, parent->iPlus);
    btnDelBilet = icon_button(bilet_row, parent->iMinus);
    btnDelAllBilets = icon_button(bilet_row, parent->iDel, 20);
    lblBilet = control_row(bilet_row, QStringLiteral("билет "), btnAddBilet, btnDelBilet, btnDelAllBilets);
    layout->add(bilet_row, 0, 0.45, 1, 0.05);

    QWidget* quest_band = band(this, QColor(0xf0, 0xf0, 0xd0));
    auto* quest_box = new QHBoxLayout(quest_band);
    quest_box->setContentsMargins(0, 0, 0, 0);
    lstQuests = number_list(quest_band, QStringLiteral("#f0f0d0"));
    quest_box->addWidget(lstQuests);
    layout->add(quest_band, 0, 0.5, 1, 0.45);

    QWidget* quest_row = band(this, QColor(0xf0, 0xf0, 0xf0));
    btnAddQuest = icon_button(quest_row, parent->iPlus);
    btnDelQuest = icon_button(quest_row, parent->iMinus);
    btnDelAllQuests = icon_button(quest_row, parent->iDel, 20);
    lblQuest = control_row(quest_row, QStringLiteral("питання"), btnAddQuest, btnDelQuest, btnDelAllQuests);
    layout->add(quest_row, 0, 0.95, 1, 0.05);

    connect(lstBilets, &QListWidget::itemSelectionChanged, this, &BiletsManual::bilet_select);
    connect(lstQuests, &QListWidget::itemDoubleClicked, this, &BiletsManual::quest_dbl_click);
    connect(btnAddBilet, &QToolButton::clicked, this, &BiletsManual::btnAddBilet_Click);
    connect(btnDelBilet, &QToolButton::clicked, this, &BiletsManual::btnDelBilet_Click);
    connect(btnDelAllBilets, &QToolButton::clicked, this, &BiletsManual::btnDelAllBilets_Click);
    connect(btnAddQuest, &QToolButton::clicked, this, &BiletsManual::btnAddQuest_Click);
    connect(btnDelQuest, &QToolButton::clicked, this, &BiletsManual::btnDelQuest_Click);
    connect(btnDelAllQuests, &QToolButton::clicked, this, &BiletsManual::btnDelAllQuests_Click);

    // Filled after show_modal, so a failed read can open its warning over a window that is already
    // shown.
    show_modal(this);
    fill();
}

QList<SqlValue> BiletsManual::getBilets() const
{
    // Each call opens a new TicketBook, so the lists always come from the file as it is now; both
    // calls throw BankError on failure.
    return TicketBook(dbfile, discipline).tickets();
}

QList<SqlValue> BiletsManual::getQuestions(const SqlValue& bilet) const
{
    return TicketBook(dbfile, discipline).questions(bilet);
}

std::optional<int> BiletsManual::highlighted(const QListWidget* list, const QList<SqlValue>& numbers)
{
    const QList<QListWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    // With single selection there is at most one selected item; its row indexes the numbers list
    // the list was filled from.
    const int row = list->row(selected.constFirst());
    // Guards against a list and its numbers being out of step, so at() below never reads past the
    // end.
    if (row < 0 || row >= numbers.size())
        return std::nullopt;
    return row;
}

// On a read failure the teacher is warned and the list is shown empty rather than stale.
void BiletsManual::fill()
{
    try {
        bilets = getBilets();
    } catch (const BankError& e) {
        warn_failure(this, title, QString(), e.text());
        bilets.clear();
    }
    {
        // Changes made here are not the user's selections; the first row is
        // handled as one explicitly below.
        const QSignalBlocker quiet(lstBilets);
        // Without the blocker, clear and setCurrentRow would each fire bilet_select and reread the
        // questions more than once.
        lstBilets->clear();
        for (const SqlValue& n : bilets)
            lstBilets->addItem(ticket_row(n));
        if (!bilets.isEmpty())
            lstBilets->setCurrentRow(0);
    }
    // -1 marks that there is no current ticket; no_current_ticket checks for it before a question
    // is added. Otherwise the first row, selected above, is loaded explicitly.
    if (bilets.isEmpty())
        cur_bilet = SqlValue::integer(-1);
    else
        bilet_select();
}

void BiletsManual::bilet_select()
{
    if (bilets.isEmpty())
        return;
    // Reached from the selection signal too, which also fires when the selection is cleared; then
    // nothing changes.
    const std::optional<int> row = highlighted(lstBilets, bilets);
    if (!row)
        return;
    cur_bilet = bilets.at(*row);
    fillQuest();
}

void BiletsManual::fillQuest()
{
    // Cleared before reading, so a failed read leaves the list empty rather than showing the
    // previous ticket's questions.
    lstQuests->clear();
    try {
        quests = getQuestions(cur_bilet);
    } catch (const BankError& e) {
        warn_failure(this, title, QString(), e.text());
        quests.clear();
    }
    for (const SqlValue& n : quests)
        lstQuests->addItem(question_row(n));
}

void BiletsManual::quest_dbl_click(QListWidgetItem* item)
{
    // A null item gives -1, which the range check below rejects.
    const int row = item ? lstQuests->row(item) : -1;
    if (row < 0 || row >= quests.size())
        return;
    // Double-clicking only shows the question's number as stored; nothing is written.
    prompts().warning(this, title, page_text(quests.at(row)));
}

std::optional<int> BiletsManual::getBiletIndex(const SqlValue& bilet) const
{
    return ticket_index(bilets, bilet);
}

// The opener compares the file and the serial captured at opening with the bank it holds now; it
// returns false when writing is refused.
bool BiletsManual::bank_still_open()
{
    if (parent_->may_write(this, dbfile, bank_serial_))
        return true;
    // The lists are of a file that is no longer the bank, and the window
    // holds nothing typed: it goes, and opened again it shows the bank the
    // editor has now. Left open, the next click would act on lists of one
    // file inside another.
    close();
    return false;
}

void BiletsManual::btnAddBilet_Click()
{
    new New_Bilet(this, dbfile, discipline);
}

// Writes one row pairing the new ticket number with a question, then rereads both lists with that
// ticket as the current one.
void BiletsManual::add_bilet(qint64 bilet, qint64 question)
{
    if (!bank_still_open())
        return;
    try {
        TicketBook(dbfile, discipline).add_row(SqlValue::integer(bilet), question);
        // fill selects the first ticket; cur_bilet is then overwritten so that fillQuest shows the
        // new ticket's questions.
        fill();
        cur_bilet = SqlValue::integer(bilet);
        fillQuest();
    } catch (const BankError& e) {
        warn_failure(this, title, QString(), e.text());
        return;
    }
    const std::optional<int> index = getBiletIndex(SqlValue::integer(bilet));
    // Signals stay blocked while the new ticket is selected, so bilet_select does not reread
    // questions that are already shown.
    const QSignalBlocker quiet(lstBilets);
    lstBilets->clearSelection();
    if (!index) {
        // Only when the ticket list could not be read back.
        prompts().warning(this, title, QStringLiteral("Білет № %1 відсутній у списку білетів...").arg(bilet));
        return;
    }
    lstBilets->setCurrentRow(*index);
}

// The order is: the checks that need no file, the teacher's confirmation, and only then the bank
// check and the delete.
void BiletsManual::btnDelBilet_Click()
{
    if (bilets.isEmpty()) {
        prompts().warning(this, title, QStringLiteral("Нічого видаляти. Список білетів порожній..."));
        return;
    }
    const std::optional<int> row = highlighted(lstBilets, bilets);
    if (!row) {
        prompts().warning(this, title, QStringLiteral("Для видалення білету -  спочатку його треба обрати..."));
        return;
    }
    const SqlValue bilet = bilets.at(*row);
    if (!prompts().ask_yes_no(this, title, QStringLiteral("Видалити білет № %1").arg(page_text(bilet))))
        return;
    if (!bank_still_open())
        return;
    try {
        TicketBook(dbfile, discipline).delete_ticket(bilet);
        // When the last ticket goes, fill sets cur_bilet to -1 and does not call bilet_select, so
        // the explicit fillQuest is what empties the question list.
        fill();
        fillQuest();
    } catch (const BankError& e) {
        warn_failure(this, title, QStringLiteral("Помилка при видаленні...\n"), e.text());
    }
}

void BiletsManual::btnDelAllBilets_Click()
{
    if (bilets.isEmpty()) {
        prompts().warning(this, title, QStringLiteral("Нічого видаляти. Список білетів порожній..."));
        return;
    }
    if (!prompts().ask_yes_no(this, title, QStringLiteral("Видалити усі білети ?")))
        return;
    if (!bank_still_open())
        return;
    try {
        TicketBook(dbfile, discipline).delete_all_tickets();
        fill();
        fillQuest();
    } catch (const BankError& e) {
        warn_failure(this, title, QStringLiteral("Помилка при видаленні...\n"), e.text());
    }
}

void BiletsManual::btnAddQuest_Click()
{
    // With no current ticket the chosen question would be filed under
    // ticket -1, a ticket nobody made; refuse instead.
    if (no_current_ticket(cur_bilet, bilets)) {
        prompts().warning(this, title, no_ticket_text());
        return;
    }
    new Question_Choice(this, dbfile, discipline);
}

// A question already in the current ticket is refused with a warning, so the same pair is never
// written twice.
void BiletsManual::add_question(qint64 number)
{
    if (no_current_ticket(cur_bilet, bilets)) {
        prompts().warning(this, title, no_ticket_text());
        return;
    }
    if (!bank_still_open())
        return;
    try {
        const TicketBook book(dbfile, discipline);
        // The count is read with the same TicketBook that then writes the row.
        if (book.count_question(cur_bilet, number) > 0) {
            prompts().warning(this, title, QStringLiteral("В білеті вже є питання № %1").arg(number));
            return;
        }
        book.add_row(cur_bilet, number);
        fillQuest();
    } catch (const BankError& e) {
        warn_failure(this, title, QString(), e.text());
    }
}

// Only the highlighted question is removed. remove_question_or_ticket's true result is taken to
// mean the ticket list changed, so the tickets are reread as well.
void BiletsManual::btnDelQuest_Click()
{
    const std::optional<int> row = highlighted(lstQuests, quests);
    if (!row) {
        prompts().warning(this, title, QStringLiteral("Не обрано питання для видалення..."));
        return;
    }
    const SqlValue question = quests.at(*row);
    if (!prompts().ask_yes_no(this, QStringLiteral("Roro Zorvik видалення питання"),
                              QStringLiteral("Видалити питання № %1").arg(page_text(question))))
        return;
    if (!bank_still_open())
        return;
    try {
        if (TicketBook(dbfile, discipline).remove_question_or_ticket(cur_bilet, question))
            fill();
        fillQuest();
    } catch (const BankError& e) {
        // Unlike the other actions, these failures reach stdout only and the teacher sees no box.
        print_delete_error(e.text());
    }
}

// Removing every question of the current ticket is done by deleting that whole ticket, as the
// confirmation says.
void BiletsManual::btnDelAllQuests_Click()
{
    if (bilets.isEmpty()) {
        prompts().warning(this, title, QStringLiteral("Нічого видаляти. Все пусто..."));
        return;
    }
    if (!prompts().ask_yes_no(this, QStringLiteral("Roro Zorvik видалення питань"),
                              QStringLiteral("Видалення усіх питань в білеті - приведе до видалення білета № %1")
                                  .arg(page_text(cur_bilet))))
        return;
    if (!bank_still_open())
        return;
    try {
        // cur_bilet is the last ticket selected or added; when there are tickets, fill has always
        // set it to one of them.
        TicketBook(dbfile, discipline).delete_ticket(cur_bilet);
        fill();
        fillQuest();
    } catch (const BankError& e) {
        print_delete_error(e.text());
    }
}

}  // namespace zorvik
