/*
 * Lists the answer variants of one question and either opens the chosen one for editing or deletes
 * it, with the action fixed by the mode given at construction. The list rows follow the order of
 * variants_, so a selected row's index gives the variant's rowid. The editor's bank_serial is kept
 * from the opening, and a delete is refused once it differs.
 */
#include "editor/select_variant.h"

#include "widgets/keys.h"
#include "editor/opener.h"
#include "widgets/modal_window.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"
#include "editor/logic/variant_texts.h"
#include "editor/new_or_edit_variant.h"

#include <QListWidget>
#include <QPushButton>
#include <QStyledItemDelegate>

namespace zorvik {

namespace {

// A variant text keeps its line breaks in the item; on screen each item
// stays one line, so a break shows as a space instead of pushing the rest
// of the item onto a line of its own.
class OneLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        // Only the shown text changes; the item keeps its breaks. "A\nB" is drawn as "A B", and
        // "A\r\nB" as "A  B" with two spaces.
        QString text = QStyledItemDelegate::displayText(value, locale);
        for (QChar& c : text)
            if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                c = u' ';
        return text;
    }
};

}  // namespace

SelectVariant::SelectVariant(Opener* opener, qint64 question, int edit_or_del)
    : QWidget(opener->opener_window()), opener_(opener), question_(question), edit_or_del_(edit_or_del)
{
    bank_serial_ = opener_->bank_serial;
    const bool edit = edit_or_del_ == EditMode;
    dress_window(this, QSize(800, 500), QStringLiteral("Roro Zorvik...Вибір варіанту відповіді"));
    setFont(QFont(QStringLiteral("Courier"), 14));

    lstVariants = new QListWidget(this);
    lstVariants->setFont(QFont(QStringLiteral("Courier"), 12));
    lstVariants->setSelectionMode(QAbstractItemView::SingleSelection);
    lstVariants->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lstVariants->setItemDelegate(new OneLineDelegate(lstVariants));
    btnAction = new QPushButton(edit ? QStringLiteral("Змінити варіант") : QStringLiteral("Видалити варіант"), this);
    set_main_button(btnAction);
    btnCancel = new QPushButton(QStringLiteral("Відмовитись"), this);

    auto* layout = new RelativeLayout(this);
    layout->add(lstVariants, 0, 0, 1, 0.95);
    layout->add(btnAction, 0, 0.95, 0.5, 0.05);
    layout->add(btnCancel, 0.5, 0.95, 0.5, 0.05);
    // The action button is wired once, to the slot of the mode. The callback given to picker_keys
    // clicks that button, so keys reach the same slot.
    connect(btnAction, &QPushButton::clicked, this,
            edit ? &SelectVariant::btnEdit_Click : &SelectVariant::btnDel_Click);
    connect(btnCancel, &QPushButton::clicked, this, &SelectVariant::btnCancel_Click);
    picker_keys(lstVariants, {this, btnAction, btnCancel}, [this] { btnAction->click(); });

    // A failed read is reported, and the window still opens with an empty list, on which either
    // action only warns.
    try {
        variants_ = opener_->bank().get_variants(question_, false);
    } catch (const BankError& e) {
        warn_failure(this, box_title(), QStringLiteral("Щось пішло не так...\n"), e.text());
    }
    for (const VariantRow& v : variants_)
        lstVariants->addItem(variant_list_text(v));
    // No row is preselected, so the action warns until the teacher picks one.
    lstVariants->setCurrentRow(-1);
    lstVariants->clearSelection();

    show_modal(this);
}

QString SelectVariant::box_title() const
{
    return edit_or_del_ == EditMode ? QStringLiteral("Roro Zorvik - Вибір варіанту для редагування")
                                    : QStringLiteral("Roro Zorvik - Вибір варіанту для видалення");
}

std::optional<qint64> SelectVariant::chosen_rowid()
{
    if (variants_.isEmpty()) {
        prompts().warning(this, box_title(), QStringLiteral("Список вариантів порожній..."));
        return std::nullopt;
    }
    const QList<QListWidgetItem*> selected = lstVariants->selectedItems();
    if (selected.isEmpty()) {
        prompts().warning(this, box_title(), QStringLiteral("Потрібно обрати варіант..."));
        return std::nullopt;
    }
    // The row is an index into variants_, which filled the list in the same order.
    return variants_.at(lstVariants->row(selected.first())).rowid;
}

void SelectVariant::btnEdit_Click()
{
    const auto rowid = chosen_rowid();
    if (!rowid)
        return;
    // The edit window opens on its own and this one closes; any write is left to the new window.
    new NewOrEditVariant(opener_, question_, NewOrEditVariant::EditMode, *rowid);
    close();
}

void SelectVariant::btnDel_Click()
{
    const auto rowid = chosen_rowid();
    if (!rowid)
        return;
    // The bank check comes after the choice, so an empty list or missing choice warns first.
    // del_variant then reports its own failure and redraws the current question, and this window
    // closes either way.
    if (!opener_->same_bank(this, bank_serial_))
        return;
    opener_->del_variant(*rowid);
    close();
}

void SelectVariant::btnCancel_Click()
{
    close();
}

}  // namespace zorvik
