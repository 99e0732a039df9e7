/*
 * Edits the text of one question. The stored text fills a plain-text box, and "Зберегти" writes
 * the box back through the editor once the bank check passes. The editor's bank_serial is kept
 * from the moment the window opens, so a later save can be refused for a replaced bank.
 */
#include "editor/question_text.h"

#include "widgets/keys.h"
#include "core/markup_check.h"
#include "editor/opener.h"
#include "widgets/modal_window.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"
#include "widgets/text_box.h"
#include "store/bank.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace zorvik {

QuestionText::QuestionText(Opener* opener, qint64 num_question)
    : QWidget(opener->opener_window()), num_question(num_question), dbfile(opener->dbfile), opener_(opener)
{
    bank_serial_ = opener_->bank_serial;
    // A BankError here leaves the constructor before any widget is made; a question with no text
    // opens an empty box.
    const std::optional<QString> text = get_main_question(num_question);

    dress_window(this, QSize(500, 300), QStringLiteral("Roro Zorvik - Редагування головного питання"));
    auto* layout = new RelativeLayout(this);
    txtQuestion = new QPlainTextEdit(this);
    txtQuestion->setFont(QFont(QStringLiteral("Courier"), 14));
    txtQuestion->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txtQuestion->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    if (text)
        txtQuestion->setPlainText(*text);
    layout->add(txtQuestion, 0, 0, 1, 0.9);

    btnClear = new QPushButton(QStringLiteral("Очистити"), this);
    btnSave = new QPushButton(QStringLiteral("Зберегти"), this);
    set_main_button(btnSave);
    btnCancel = new QPushButton(QStringLiteral("Відмовитись"), this);
    double x = 0;
    for (QPushButton* b : {btnClear, btnSave, btnCancel}) {
        // Three buttons, each a fifth of the width, sit at x = 0, 0.2 and 0.4 along the bottom
        // tenth of the window.
        layout->add(b, x, 0.9, 0.2, 0.1);
        x += 0.2;
    }
    connect(btnClear, &QPushButton::clicked, this, &QuestionText::btnClear_Click);
    connect(btnSave, &QPushButton::clicked, this, &QuestionText::btnSave_Click);
    connect(btnCancel, &QPushButton::clicked, this, &QuestionText::btnCancel_Click);

    ctrl_enter_presses(this, btnSave);
    show_modal(this);
    txtQuestion->setFocus();
}

std::optional<QString> QuestionText::get_main_question(qint64 n) const
{
    return Bank(dbfile).get_main_question(n);
}

QString QuestionText::box_text() const
{
    return text_box_content(txtQuestion);
}

void QuestionText::save_main_question()
{
    Bank(dbfile).save_main_question(num_question, box_text());
}

void QuestionText::btnClear_Click()
{
    // Only the box is emptied; the stored text stays until a save.
    txtQuestion->clear();
}

void QuestionText::btnSave_Click()
{
    // The bank check comes before the markup question, so a window for a replaced bank never asks
    // it. On a yes the box is rewritten as plain text before write_from, so save_main_question
    // reads the converted text; on a no the markup is saved as typed.
    if (!opener_->same_bank(this, bank_serial_))
        return;
    // A "<" that the page reads as a tag hides what follows it: the teacher
    // chooses between plain text and markup meant as such.
    if (const auto piece = swallowed_markup(box_text());
        piece && prompts().ask_yes_no(this, windowTitle(), swallowed_question(*piece)))
        txtQuestion->setPlainText(as_plain_text(txtQuestion->toPlainText()));
    // On a failure the window stays open with what the teacher entered.
    if (opener_->write_from(this, [&] { save_main_question(); }))
        close();
}

void QuestionText::btnCancel_Click()
{
    close();
}

}  // namespace zorvik
