/*
 * Builds tickets of equal difficulty from earlier exams' results, and draws each ticket's expected
 * percent before and after. The teacher adds results files, and each one is parsed once before it
 * is listed. On "Показати", the bank's generation questions are read and matched to statistics
 * from those files. They are then dealt with the seed fixed at construction, and both percent
 * lists go to Spread_Plot along with a text summary. "Створити" writes nothing unless the opener
 * confirms the bank is unchanged since the window opened; it then passes the same text, files and
 * seed to generate_fair_tickets.
 */
#include "tickets/fair_bilets.h"

#include "analysis/logic/results_file.h"
#include "editor/opener.h"
#include "store/bank.h"
#include "tickets/replace_tickets.h"
#include "widgets/modal_window.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <random>

namespace zorvik {

Spread_Plot::Spread_Plot(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(120);
}

// Only stores the two lists and schedules a repaint; drawing happens later in paintEvent.
void Spread_Plot::set_percents(const QList<double>& b, const QList<double>& a)
{
    before = b;
    after = a;
    update();
}

void Spread_Plot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(0x33, 0x33, 0x33));
    // x_of maps 0..100 linearly onto left..right; for a width of 426, right is 410, so 50% lands
    // at 110 + 300·0.5 = 260.
    const int left = 110, right = width() - 16;
    const auto x_of = [&](double percent) { return left + (right - left) * percent / 100; };
    // The percent scale, every 10 points.
    const int axis = height() - 22;
    p.drawLine(left, axis, right, axis);
    // Eleven ticks, 0 to 100, each labelled in a 40-pixel box centred on its x.
    for (int v = 0; v <= 100; v += 10) {
        const int x = static_cast<int>(x_of(v));
        p.drawLine(x, axis, x, axis + 4);
        p.drawText(QRect(x - 20, axis + 4, 40, 16), Qt::AlignHCenter, QString::number(v));
    }
    // Each row draws its name right-aligned in the left margin. It then draws a line from the
    // lowest to the highest percent, which shows the spread, and one dot per ticket. An empty list
    // leaves only the name.
    const auto row = [&](const QString& name, const QList<double>& percents, int y, const QColor& colour) {
        p.setPen(QColor(0x11, 0x11, 0x11));
        p.drawText(QRect(4, y - 10, left - 8, 20), Qt::AlignRight | Qt::AlignVCenter, name);
        if (percents.isEmpty())
            return;
        const auto [lo, hi] = std::minmax_element(percents.begin(), percents.end());
        p.setPen(QPen(colour, 1));
        p.drawLine(static_cast<int>(x_of(*lo)), y, static_cast<int>(x_of(*hi)), y);
        p.setBrush(colour);
        for (double v : percents)
            p.drawEllipse(QPointF(x_of(v), y), 3.5, 3.5);
    };
    // Rows sit at a third and two thirds of the axis height: for a height of 142, the axis is at
    // 120 and the rows are at y 40 and 80.
    row(QStringLiteral("Зараз"), before, axis / 3, QColor(0xb0, 0x50, 0x30));
    row(QStringLiteral("Рівноцінні"), after, 2 * axis / 3, QColor(0x30, 0x60, 0xa0));
}

// The seed is drawn once here, so every "Показати" and the final "Створити" deal from the same
// engine start.
Fair_Bilets::Fair_Bilets(Opener* parent, const QString& dbfile)
    : QWidget(parent->opener_window()), dbfile(dbfile), seed(std::random_device{}()), parent_(parent)
{
    // Captured at once so that may_write can later tell whether the editor's bank changed while
    // this window was open.
    bank_serial_ = parent_->bank_serial;
    dress_window(this, QSize(760, 460), title);
    setFont(QFont(QStringLiteral("Courier"), 12));
    lblFiles = new QLabel(QStringLiteral("Результати попередніх іспитів:"), this);
    lstFiles = new QListWidget(this);
    btnAdd = new QPushButton(QStringLiteral("Додати…"), this);
    btnRemove = new QPushButton(QStringLiteral("Прибрати"), this);
    lblCount = new QLabel(QStringLiteral("Кількість питань в білеті"), this);
    txtCount = new QLineEdit(this);
    btnShow = new QPushButton(QStringLiteral("Показати"), this);
    plot = new Spread_Plot(this);
    lblSpread = new QLabel(QStringLiteral("Очікуваний відсоток кожного білета: додайте результати й покажіть."), this);
    lblSpread->setTextFormat(Qt::PlainText);
    lblSpread->setWordWrap(true);
    btnOk = new QPushButton(QStringLiteral("Створити"), this);
    btnCancel = new QPushButton(QStringLiteral("Відмовитись"), this);

    auto* layout = new RelativeLayout(this);
    layout->add(lblFiles, 0.02, 0.01, 0.7, 0.06);
    layout->add(lstFiles, 0.02, 0.07, 0.74, 0.25);
    layout->add(btnAdd, 0.78, 0.07, 0.2, 0.08);
    layout->add(btnRemove, 0.78, 0.16, 0.2, 0.08);
    layout->add(lblCount, 0.02, 0.34, 0.45, 0.07);
    layout->add(txtCount, 0.48, 0.34, 0.14, 0.07);
    layout->add(btnShow, 0.78, 0.34, 0.2, 0.08);
    layout->add(plot, 0.02, 0.44, 0.96, 0.32);
    layout->add(lblSpread, 0.02, 0.77, 0.96, 0.1);
    layout->add(btnOk, 0, 0.88, 0.5, 0.12);
    layout->add(btnCancel, 0.5, 0.88, 0.5, 0.12);

    connect(btnAdd, &QPushButton::clicked, this, &Fair_Bilets::btnAdd_Click);
    connect(btnRemove, &QPushButton::clicked, this, &Fair_Bilets::btnRemove_Click);
    connect(btnShow, &QPushButton::clicked, this, &Fair_Bilets::btnShow_Click);
    connect(btnOk, &QPushButton::clicked, this, &Fair_Bilets::btnOk_Click);
    connect(btnCancel, &QPushButton::clicked, this, &Fair_Bilets::btnCancel_Click);
    show_modal(this);
    txtCount->setFocus();
}

// Paths come from UserRole rather than the displayed text, so changing the display does not change
// what is analysed.
QStringList Fair_Bilets::files() const
{
    QStringList out;
    for (int i = 0; i < lstFiles->count(); ++i)
        out << lstFiles->item(i)->data(Qt::UserRole).toString();
    return out;
}

void Fair_Bilets::btnAdd_Click()
{
    const QString path = open_results_file(this);
    // An empty path means the file dialog was cancelled.
    if (path.isEmpty())
        return;
    try {
        // The result is discarded; reading here only keeps unreadable files out of the list, with
        // the reason shown.
        analysis::read_results(path);
    } catch (const analysis::ResultsError& e) {
        prompts().warning(this, title, e.text());
        return;
    }
    auto* item = new QListWidgetItem(path, lstFiles);
    item->setData(Qt::UserRole, path);
}

void Fair_Bilets::btnRemove_Click()
{
    // With no current item, currentItem() is null and deleting null does nothing.
    delete lstFiles->currentItem();
}

void Fair_Bilets::btnShow_Click()
{
    if (files().isEmpty()) {
        prompts().warning(this, title, QStringLiteral("Додайте хоча б один файл результатів іспиту."));
        return;
    }
    // An absent size carries the message explaining why the text was rejected.
    const GroupSize size = parse_group_size(txtCount->text());
    if (!size.size) {
        prompts().warning(this, title, size.message);
        return;
    }
    try {
        // Everything here only reads; the bank is not changed by showing a deal.
        const QList<SqlValue> stored = read_generation_questions(dbfile, parent_->discipline);
        const QList<QuestionRecord> records = question_records(dbfile, stored, files());
        const FairDeal deal = deal_fair_tickets(records, *size.size, seed);
        // The present tickets' expected percents, on the same facilities.
        QList<double> before;
        for (const TicketExpectation& t : present_expectations(dbfile, parent_->discipline, stored, records))
            before << t.percent;
        plot->set_percents(before, deal.expected);
        // One decimal with a comma separator, e.g. 12.34 becomes "12,3".
        const auto one_place = [](double d) { return QString::number(d, 'f', 1).replace(u'.', u','); };
        QString text = QStringLiteral("Рівноцінних білетів: %1, розкид очікуваних відсотків %2 (перемішані: %3).")
                           .arg(deal.expected.size())
                           .arg(one_place(deal.spread), one_place(deal.shuffled_spread));
        // The present tickets' count and spread are added only when the bank has tickets with
        // questions.
        if (!before.isEmpty()) {
            const auto [lo, hi] = std::minmax_element(before.begin(), before.end());
            text += QStringLiteral(" Зараз: %1, розкид %2.").arg(tickets_counted(before.size()), one_place(*hi - *lo));
        }
        text += QStringLiteral(" Питань без статистики: %1.").arg(deal.without_statistics);
        lblSpread->setText(text);
    } catch (const BankError& e) {
        prompts().warning(this, title, read_failure_message(e.text()));
    } catch (const analysis::ResultsError& e) {
        prompts().warning(this, title, e.text());
    }
}

void Fair_Bilets::btnOk_Click()
{
    if (files().isEmpty()) {
        prompts().warning(this, title, QStringLiteral("Додайте хоча б один файл результатів іспиту."));
        return;
    }
    // The tickets are thrown away: never in a file the teacher did not open.
    if (!parent_->may_write(this, dbfile, bank_serial_))
        return;
    // A size that cannot be read asks nothing; the generation then tells its
    // own failure.
    if (parse_group_size(txtCount->text()).size && !may_replace_tickets(this, title, dbfile))
        return;
    // The size text is parsed again, and the bank and files are reread inside generation, so
    // failures there come back as made.message.
    const FairOutcome made = generate_fair_tickets(dbfile, parent_->discipline, txtCount->text(), files(), seed);
    if (!made.deal) {
        prompts().warning(this, title, made.message);
        return;
    }
    // Reaching here means the deal was written, so the window closes back to the editor.
    tell_generated_tickets(this, title, dbfile);
    close_to_parent();
}

void Fair_Bilets::btnCancel_Click()
{
    close_to_parent();
}

// The opener's window is reactivated and focused after closing, so the editor regains input.
void Fair_Bilets::close_to_parent()
{
    close();
    parent_->opener_window()->activateWindow();
    parent_->opener_window()->setFocus();
}

}  // namespace zorvik
