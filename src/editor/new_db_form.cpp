/*
 * Builds and drives the new-bank window: a top strip with the file button, the four text fields
 * and the code hint, one tab per grading scale filled from rule_rows, and the Create and Cancel
 * buttons. The rule entries are kept per scale in row order, so evaluation_criteria can hand the
 * selected tab's text to read_evaluation_rules. Create runs check_new_bank over the label's path,
 * the fields and those rules. A failed check shows every message and keeps the window open; a
 * passed one gives the values to the opener and closes.
 */
#include "editor/new_db_form.h"

#include "editor/opener.h"
#include "widgets/modal_window.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zorvik {

namespace {

// An entry as wide as `chars` digits of its font, as forms size them.
QLineEdit* entry(QWidget* parent, const QFont& font, int chars, const QString& text = QString())
{
    auto* e = new QLineEdit(text, parent);
    e->setFont(font);
    const QFontMetrics fm(font);
    // The width is the advance of the digit 0 times chars, plus 12; for example, 8 chars in a font
    // whose 0 is 10 pixels wide gives 92.
    e->setFixedWidth(fm.horizontalAdvance(QLatin1Char('0')) * chars + 12);
    return e;
}

QLabel* label(QWidget* parent, const QFont& font, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    return l;
}

// One tab of grading rules: the header row, then a grade label and three
// entries holding the scale's defaults per row.
QWidget* rules_tab(QWidget* parent, RuleScale scale, const QString& status_header,
                   QList<std::array<QLineEdit*, 3>>& entries)
{
    const QFont font(QStringLiteral("Courier"), 13);
    auto* tab = new QWidget(parent);
    auto* grid = new QGridLayout(tab);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    const QStringList headers = {QStringLiteral("Оцінка"), QStringLiteral("Мін. %"), QStringLiteral("Макс. %"),
                                 status_header};
    // The headers take row 0, so the rule rows start at row 1.
    for (int c = 0; c < headers.size(); ++c)
        grid->addWidget(label(tab, font, headers[c]), 0, c);
    int row = 1;
    for (const RuleRowDefault& r : rule_rows(scale)) {
        grid->addWidget(label(tab, font, r.grade), row, 0);
        std::array<QLineEdit*, 3> triple{entry(tab, font, 8, r.min), entry(tab, font, 8, r.max),
                                         entry(tab, font, 8, r.passed)};
        for (int c = 0; c < 3; ++c)
            grid->addWidget(triple[c], row, c + 1);
        // Triples are appended in rule_rows order, which is the order read_evaluation_rules pairs
        // them with the scale's rows.
        entries.append(triple);
        ++row;
    }
    // A stretch row below the last rule and a stretch column after the headers keep the grid
    // packed into the tab's top-left corner.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(headers.size(), 1);
    return tab;
}

QList<RuleEntries> typed(const QList<std::array<QLineEdit*, 3>>& entries)
{
    QList<RuleEntries> out;
    for (const auto& t : entries)
        out.append({t[0]->text(), t[1]->text(), t[2]->text()});
    return out;
}

}  // namespace

New_DB_Form::New_DB_Form(Opener* opener) : QWidget(opener->opener_window()), opener_(opener)
{
    dress_window(this, QSize(1000, 750), QStringLiteral("Roro Zorvik...  Створення новоЇ БД."));
    const QFont font(QStringLiteral("Courier"), 14);
    auto* layout = new RelativeLayout(this);

    auto* top = new QWidget(this);
    auto* grid = new QGridLayout(top);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(12);
    btnFile = new QPushButton(QStringLiteral("Файл БД"), top);
    btnFile->setFont(font);
    lblFile = label(top, font, QString());
    lblFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(btnFile, 0, 0, Qt::AlignLeft);
    grid->addWidget(lblFile, 0, 1);
    const QStringList captions = {QStringLiteral("код дисципліни"), QStringLiteral("Назва дисципліни"),
                                  QStringLiteral("Краткий опис"), QStringLiteral("Протяжність теста (секунди)")};
    // These are pointers to the members, so the loop creates each entry straight into its field.
    QLineEdit** entries[] = {&entCode, &entName, &entDescription, &entDuration};
    for (int i = 0; i < captions.size(); ++i) {
        // The code's own row leaves one below it for what the code is for.
        const int row = i == 0 ? 1 : i + 2;
        grid->addWidget(label(top, font, captions[i]), row, 0);
        // Sixty characters where the window has room for them, less where
        // the font is wider than the window allows.
        *entries[i] = entry(top, font, 60);
        (*entries[i])->setMinimumWidth(0);
        (*entries[i])->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        grid->addWidget(*entries[i], row, 1);
    }
    lblCodeHint = label(top, QFont(QStringLiteral("Courier"), 10), code_hint);
    lblCodeHint->setWordWrap(true);
    // Row 2 is the one the loop skipped, directly under the code entry.
    grid->addWidget(lblCodeHint, 2, 1);
    grid->setColumnStretch(1, 1);
    layout->add(top, 0, 0, 1, 0.35);

    auto* frame = new QGroupBox(QStringLiteral("Правила оцінки"), this);
    frame->setFont(font);
    auto* frame_layout = new QVBoxLayout(frame);
    nbRules = new QTabWidget(frame);
    nbRules->setFont(font);
    // The PassFail tab must be added first, because selected_scale maps index 1 to the five-point
    // scale and any other index to pass/fail.
    nbRules->addTab(rules_tab(nbRules, RuleScale::PassFail, QStringLiteral("Статус 1-здав, 0-нездав"), passFailEntries),
                    QStringLiteral("Система сдав/несдав"));
    nbRules->addTab(
        rules_tab(nbRules, RuleScale::FivePoint, QStringLiteral("Статус 1-здал, 0-несдав"), fivePointEntries),
        QStringLiteral("П'ятибальна система"));
    // The form opens on the pass/fail scale.
    nbRules->setCurrentIndex(0);
    frame_layout->addWidget(nbRules);
    layout->add(frame, 0.01, 0.35, 0.98, 0.55);

    btnOk = new QPushButton(QStringLiteral("Створити"), this);
    set_main_button(btnOk);
    btnCancel = new QPushButton(QStringLiteral("Відмовитись"), this);
    for (QPushButton* b : {btnOk, btnCancel}) {
        b->setFont(font);
        b->setMinimumWidth(200);
    }
    auto* bottom = new QWidget(this);
    auto* buttons = new QHBoxLayout(bottom);
    // Each button sits between equal stretches in a half of equal weight, so each is centered in
    // its half of the strip.
    for (QPushButton* b : {btnOk, btnCancel}) {
        auto* half = new QHBoxLayout;
        half->addStretch(1);
        half->addWidget(b);
        half->addStretch(1);
        buttons->addLayout(half, 1);
    }
    layout->add(bottom, 0, 0.9, 1, 0.1);

    connect(btnFile, &QPushButton::clicked, this, &New_DB_Form::btnFile_Click);
    connect(btnOk, &QPushButton::clicked, this, &New_DB_Form::btnOk_Click);
    connect(btnCancel, &QPushButton::clicked, this, &New_DB_Form::btnCancel_Click);

    show_modal(this);
    // The file comes from its button's dialog; the code is the first thing
    // typed.
    entCode->setFocus(Qt::OtherFocusReason);
}

RuleScale New_DB_Form::selected_scale() const
{
    return nbRules->currentIndex() == 1 ? RuleScale::FivePoint : RuleScale::PassFail;
}

CriteriaResult New_DB_Form::evaluation_criteria() const
{
    const RuleScale scale = selected_scale();
    // Only the selected tab's entries are read, so a bad number on the other tab never blocks
    // creation.
    return read_evaluation_rules(scale, typed(scale == RuleScale::PassFail ? passFailEntries : fivePointEntries));
}

// The label takes whatever the dialog returns; check_new_bank strips it and reports a missing file
// name when nothing is left.
void New_DB_Form::btnFile_Click()
{
    // The dialog itself asks before an existing file is chosen, since that
    // file is replaced by the new bank.
    lblFile->setText(prompts().save_file(this, {{QStringLiteral("SQLite"), QStringLiteral(".sqlite3")}},
                                         QStringLiteral(".sqlite3")));
}

void New_DB_Form::btnOk_Click()
{
    // The rules are read even when other fields fail, so their message joins the others in one
    // report.
    const NewBankCheck check = check_new_bank(
        {lblFile->text(), entCode->text(), entName->text(), entDescription->text(), entDuration->text()},
        evaluation_criteria());
    // On any failed check, one message box lists every problem and the window stays open with
    // everything typed.
    if (!check.bank) {
        prompts().information(this, QStringLiteral("Roro zorvik"), check.messages);
        return;
    }
    const NewBank& b = *check.bank;
    // Creating and opening the bank is left to the opener, and the form closes right after the
    // call.
    opener_->db_create(b.path, b.code, b.name, b.description, b.duration, b.rules);
    close();
}

void New_DB_Form::btnCancel_Click()
{
    // Closes without creating a bank.
    close();
}

}  // namespace zorvik
