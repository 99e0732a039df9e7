/*
 * The chooser that starts a test. It lists the tickets of the opener's discipline through
 * trial::read_bilets, adding one row per element of bilets in order. "Обрати білет" requires a
 * selected row, then checkTestAbility reads the duration and the grading rules and combines them
 * with trial::readiness. Only then is a Test created for the chosen ticket. Both buttons close the
 * chooser and reactivate the opener's window.
 */
#include "trial/bilet_choice.h"

#include "widgets/keys.h"
#include "editor/opener.h"
#include "store/bank.h"
#include "trial/test.h"
#include "widgets/modal_window.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"

#include <QListWidget>
#include <QPushButton>

namespace zorvik {

Bilet_Choice::Bilet_Choice(Opener* parent, QString dbfile)
    : QWidget(parent->opener_window()), parent(parent), dbfile(std::move(dbfile))
{
    dress_window(this, QSize(450, 600), title);

    lstBilets = new QListWidget(this);
    lstBilets->setFont(QFont(QStringLiteral("Courier"), 13));
    lstBilets->setSelectionMode(QAbstractItemView::SingleSelection);
    lstBilets->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette pal = lstBilets->palette();
    pal.setColor(QPalette::Base, Qt::white);
    lstBilets->setPalette(pal);

    btnOk = new QPushButton(QStringLiteral("Обрати білет"), this);
    btnCancel = new QPushButton(QStringLiteral("Відмовитись"), this);
    const QFont button_font(QStringLiteral("Courier"), 14);
    btnOk->setFont(button_font);
    btnCancel->setFont(button_font);

    auto* layout = new RelativeLayout(this);
    layout->add(lstBilets, 0, 0, 1, 0.95);
    layout->add(btnOk, 0, 0.95, 0.5, 0.05);
    layout->add(btnCancel, 0.5, 0.95, 0.5, 0.05);
    connect(btnOk, &QPushButton::clicked, this, &Bilet_Choice::btnOk_Click);
    connect(btnCancel, &QPushButton::clicked, this, &Bilet_Choice::btnCancel_Click);
    picker_keys(lstBilets, {this, btnOk, btnCancel}, [this] { btnOk_Click(); });

    // The list is filled after the window is shown, so a read failure's warning appears over a
    // visible chooser.
    show_modal(this);
    fill_bilets();
}

void Bilet_Choice::fill_bilets()
{
    // Both lists are emptied first, so after a failed read btnOk_Click reports an empty list
    // instead of offering stale rows.
    bilets.clear();
    lstBilets->clear();
    try {
        bilets = trial::read_bilets(dbfile, parent->discipline);
    } catch (const BankError& e) {
        bilets.clear();
        warn_failure(this, title, QString(), e.text());
        return;
    }
    for (const SqlValue& b : bilets)
        lstBilets->addItem(QStringLiteral("білет № ") + page_text(b));
}

std::optional<double> Bilet_Choice::get_duration(qint64 discipline)
{
    try {
        const auto stored = trial::read_duration(dbfile, discipline);
        // A missing duration row gets its own warning, separate from a failed read.
        if (!stored) {
            prompts().warning(this, title, QStringLiteral("Тривалість тесту не прочитана: у БД немає її запису..."));
            return std::nullopt;
        }
        // A stored value that duration_seconds cannot turn into a number also yields no duration,
        // which readiness reports as not set.
        return trial::duration_seconds(*stored);
    } catch (const BankError& e) {
        warn_failure(this, title, QStringLiteral("Тривалість тесту не прочитана...\n"), e.text());
        return std::nullopt;
    }
}

QList<trial::EvalRule> Bilet_Choice::get_evaluations(qint64 discipline)
{
    try {
        return trial::read_evaluations(dbfile, discipline);
    } catch (const BankError& e) {
        warn_failure(this, title, QString(), e.text());
        // After a failed read the rules list is empty, which readiness then also reports as
        // missing rules.
        return {};
    }
}

std::pair<bool, QString> Bilet_Choice::checkTestAbility()
{
    // Both reads run, so every reason is told at once.
    const auto duration = get_duration(parent->discipline);
    const bool has_rules = !get_evaluations(parent->discipline).isEmpty();
    return trial::readiness(duration, has_rules);
}

void Bilet_Choice::btnOk_Click()
{
    if (bilets.isEmpty()) {
        prompts().warning(this, title, QStringLiteral("Список білетів порожній. Ні з чого обирати..."));
        return;
    }
    const int row = lstBilets->currentRow();
    // A row can be current without being selected, so the selection is checked as well.
    if (row < 0 || row >= bilets.size() || !lstBilets->item(row)->isSelected()) {
        prompts().warning(this, title, QStringLiteral("Білет не обраний..."));
        return;
    }
    const auto [ok, text] = checkTestAbility();
    if (!ok) {
        prompts().warning(this, title, text);
        return;
    }
    new Test(dbfile, this, parent->discipline, bilets.at(row));
    // The test keeps nothing of the chooser; the main window takes the
    // grab and the focus back, and the test window stays open beside it.
    Opener* main = parent;
    // The opener pointer is copied before close(), so the window is reached without reading this
    // object afterwards.
    close();
    main->opener_window()->activateWindow();
}

void Bilet_Choice::btnCancel_Click()
{
    Opener* main = parent;
    close();
    main->opener_window()->activateWindow();
}

}  // namespace zorvik
