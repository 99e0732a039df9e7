/*
 * Lets the teacher pick one question of a discipline from a list and makes it the editor's current
 * question. The numbers are read from the bank when the window opens and listed in that order. The
 * chosen row's index is applied to the editor's own quest_nums, and the editor then redraws that
 * question. Nothing is written to the bank, so no bank check is made.
 */
#include "editor/select_questions.h"

#include "widgets/keys.h"
#include "editor/opener.h"
#include "widgets/modal_window.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"
#include "store/bank.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>

namespace zorvik {

SelectQuestions::SelectQuestions(Opener* opener, qint64 discipline)
    : QWidget(opener->opener_window()), dbfile(opener->dbfile), opener_(opener)
{
    // A BankError propagates out before any widget exists.
    numbers = get_question_numbers(discipline);

    dress_window(this, QSize(600, 400), QStringLiteral("Roro Zorvik - Выбір питання для редагування"));
    auto* layout = new RelativeLayout(this);
    lstQuestions = new QListWidget(this);
    lstQuestions->setFont(QFont(QStringLiteral("Courier"), 12));
    lstQuestions->setSelectionMode(QAbstractItemView::SingleSelection);
    lstQuestions->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lstQuestions->setStyleSheet(QStringLiteral("QListWidget { background: #f0f0f0; }"));
    layout->add(lstQuestions, 0, 0, 1, 0.9);

    auto* bottom = new QWidget(this);
    auto* buttons = new QHBoxLayout(bottom);
    buttons->setContentsMargins(4, 4, 4, 4);
    btnSelect = new QPushButton(QStringLiteral("Вибрати"), bottom);
    set_main_button(btnSelect);
    btnCancel = new QPushButton(QStringLiteral("Відмовитись"), bottom);
    for (QPushButton* b : {btnSelect, btnCancel}) {
        b->setFont(QFont(QStringLiteral("Courier"), 12));
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    layout->add(bottom, 0, 0.9, 1, 0.1);

    connect(btnSelect, &QPushButton::clicked, this, &SelectQuestions::btnSelect_Click);
    connect(btnCancel, &QPushButton::clicked, this, &SelectQuestions::btnCancel_Click);
    // A double click is the quick way to choose a question from a list.
    connect(lstQuestions, &QListWidget::itemDoubleClicked, this, &SelectQuestions::btnSelect_Click);
    picker_keys(lstQuestions, {this, btnSelect, btnCancel}, [this] { btnSelect_Click(); });

    fillList();
    show_modal(this);
    // Focus on the list would make its first row current and look chosen
    // while nothing is selected yet.
    btnSelect->setFocus();
}

QList<qint64> SelectQuestions::get_question_numbers(qint64 discipline) const
{
    return Bank(dbfile).get_question_numbers(discipline);
}

void SelectQuestions::fillList()
{
    lstQuestions->clear();
    for (qint64 n : numbers)
        lstQuestions->addItem(QStringLiteral("питання № ") + QString::number(n));
    // With row -1 and no selection, a choice made before the teacher picks warns instead of taking
    // the first question.
    lstQuestions->setCurrentRow(-1);
    lstQuestions->clearSelection();
}

void SelectQuestions::btnSelect_Click()
{
    const QString box_title = QStringLiteral("Roro Zorvik - Вибір питання для редагування");
    // An empty list and an empty selection each warn and keep the window open.
    if (numbers.isEmpty()) {
        prompts().warning(this, box_title, QStringLiteral("Список питаннь порожній..."));
        return;
    }
    const QList<QListWidgetItem*> selected = lstQuestions->selectedItems();
    if (selected.isEmpty()) {
        prompts().warning(this, box_title, QStringLiteral("Потрібно обрати питання..."));
        return;
    }
    // The row in this list is taken as the position in the editor's list: row 2 makes cur_quest 2
    // and draws quest_nums[2].
    const int index = lstQuestions->row(selected.constFirst());
    // Both lists come from the same query; the bound only guards against a
    // bank changed behind the editor's back.
    if (index < opener_->quest_nums.size()) {
        opener_->cur_quest = index;
        try {
            opener_->draw_question(opener_->quest_nums.at(index));
        } catch (const BankError& e) {
            // The failed redraw is on the editor's page, so the warning goes under the editor's
            // window and title; this window still closes.
            warn_failure(opener_->opener_window(), opener_->title, QStringLiteral("Щось пішло не так...\n"), e.text());
        }
    }
    // Also reached when the row lies past the end of the editor's list, which closes the window
    // with nothing chosen.
    close();
}

void SelectQuestions::btnCancel_Click()
{
    close();
}

}  // namespace zorvik
