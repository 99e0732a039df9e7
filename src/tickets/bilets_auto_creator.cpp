#include "tickets/bilets_auto_creator.h"

#include "editor/opener.h"
#include "store/system_text.h"
#include "tickets/logic/generation.h"
#include "widgets/modal_window.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace zorvik {

Bilets_Auto_Creator::Bilets_Auto_Creator(Opener* parent, const QString& dbfile)
    : QWidget(parent->opener_window()), dbfile(dbfile), parent_(parent)
{
    bank_serial_ = parent_->bank_serial;
    dress_window(this, QSize(600, 200), title);
    const QFont courier(QStringLiteral("Courier"), 14);
    setFont(courier);

    auto* top = new QWidget(this);
    auto* grid = new QGridLayout(top);
    // Three pixels around each cell: 3 at the edges, 6 between neighbours.
    grid->setContentsMargins(3, 3, 3, 3);
    grid->setSpacing(6);
    lblCount = new QLabel(QStringLiteral("Кількість питань в білеті"), top);
    txtCount = new QLineEdit(top);
    // As wide as 15 characters of the entry's monospaced face.
    const QFontMetrics fm(txtCount->font());
    txtCount->setFixedWidth(fm.horizontalAdvance(QString(15, u'0')) + 8);
    lblRandom = new QLabel(QStringLiteral("Випадковий выбір питань"), top);
    chkRandom = new QCheckBox(top);
    chkRandom->setChecked(false);
    const struct {
        QWidget* w;
        int row;
        int column;
    } cells[] = {{lblCount, 0, 0}, {txtCount, 0, 1}, {lblRandom, 1, 0}, {chkRandom, 1, 1}};
    for (const auto& c : cells)
        grid->addWidget(c.w, c.row, c.column, Qt::AlignLeft | Qt::AlignVCenter);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(2, 1);

    btnOk = new QPushButton(QStringLiteral("Створити білети"), this);
    btnCancel = new QPushButton(QStringLiteral("Відмовитись"), this);

    auto* layout = new RelativeLayout(this);
    layout->add(top, 0, 0, 1, 0.85);
    layout->add(btnOk, 0, 0.85, 0.5, 0.15);
    layout->add(btnCancel, 0.5, 0.85, 0.5, 0.15);

    connect(chkRandom, &QCheckBox::toggled, this, [this](bool on) { random_choice = on; });
    connect(btnOk, &QPushButton::clicked, this, &Bilets_Auto_Creator::btnOk_Click);
    connect(btnCancel, &QPushButton::clicked, this, &Bilets_Auto_Creator::btnCancel_Click);

    show_modal(this);
    txtCount->setFocus();
}

void Bilets_Auto_Creator::btnOk_Click()
{
    // Generation throws every ticket away: never in a file the teacher did
    // not open. The window stays with what was typed for another try.
    if (!parent_->may_write(this, dbfile, bank_serial_))
        return;
    // Tickets composed by hand go too: asked first, No preset. A count that
    // cannot be read is no answer; the generation then tells its own failure.
    if (parse_group_size(txtCount->text()).size) {
        std::optional<TicketCount> before;
        try {
            before = count_tickets(dbfile);
        } catch (const BankError&) {
        }
        if (before && before->tickets > 0
            && !prompts().ask_yes_no(this, title,
                                     QStringLiteral("У БД уже є %1 білетів. Замінити їх?").arg(before->tickets),
                                     Prompts::Preset::No))
            return;
    }
    const std::optional<QString> failure = generate_tickets(dbfile, parent_->discipline, txtCount->text(),
                                                            random_choice ? &shuffler() : nullptr, explained);
    if (failure) {
        // The window stays open with what the teacher typed.
        prompts().warning(this, title, *failure);
        return;
    }
    QString made;
    try {
        made = generated_message(count_tickets(dbfile));
    } catch (const BankError& e) {
        made = QStringLiteral("Білети сформовано, але їх не вдалося перелічити:\n") + explained(e.text());
    }
    prompts().information(this, title, made);
    close_to_parent();
}

void Bilets_Auto_Creator::btnCancel_Click()
{
    close_to_parent();
}

void Bilets_Auto_Creator::close_to_parent()
{
    close();
    parent_->opener_window()->activateWindow();
    parent_->opener_window()->setFocus();
}

}  // namespace zorvik
