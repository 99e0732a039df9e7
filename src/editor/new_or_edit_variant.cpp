#include "editor/new_or_edit_variant.h"

#include "widgets/keys.h"
#include "core/markup_check.h"
#include "editor/opener.h"
#include "store/variant_numbers.h"
#include "widgets/modal_window.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"
#include "widgets/text_box.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace zorvik {

namespace {

// A labelled frame with its label sitting on the top border line, so that
// the number entry keeps its full height in the narrow top strip.
class LabelledFrame : public QWidget {
public:
    LabelledFrame(QWidget* parent, const QString& title, QWidget* content)
        : QWidget(parent), border_(new QFrame(this)), label_(new QLabel(title, this)), content_(content)
    {
        border_->setFrameShape(QFrame::StyledPanel);
        border_->setFrameShadow(QFrame::Sunken);
        content_->setParent(this);
        label_->setAutoFillBackground(true);
        label_->setContentsMargins(3, 0, 3, 0);
        label_->raise();
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const QSize label = label_->sizeHint();
        const int top = label.height() / 2;
        border_->setGeometry(0, top, width(), height() - top);
        label_->setGeometry(8, 0, label.width(), label.height());
        // The label's descent is blank: the content may start under it.
        const int content_top = label.height() - label_->fontMetrics().descent();
        content_->setGeometry(3, content_top, width() - 6, height() - content_top - 3);
    }

private:
    QFrame* border_;
    QLabel* label_;
    QWidget* content_;
};

}  // namespace

NewOrEditVariant::NewOrEditVariant(Opener* opener, qint64 question, int new_or_edit, std::optional<qint64> rowid)
    : QWidget(opener->opener_window()), opener_(opener), question_(question), new_or_edit_(new_or_edit), rowid_(rowid)
{
    bank_serial_ = opener_->bank_serial;
    const bool edit = new_or_edit_ == EditMode;
    const QString window_title = edit ? QStringLiteral("Roro Zorvik - редагуємо варіант відповіді ?")
                                      : QStringLiteral("Roro Zorvik - Новий варіант відповіді ?");
    dress_window(this, QSize(500, 500), window_title);
    setFont(QFont(QStringLiteral("Courier"), 14));

    txtNumber = new QLineEdit;
    txtVariant = new QPlainTextEdit;
    txtVariant->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txtVariant->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    btnOk = new QPushButton(edit ? QStringLiteral("Змінити варіант") : QStringLiteral("Створит варіант"), this);
    set_main_button(btnOk);
    btnCancel = new QPushButton(QStringLiteral("Відмовитись"), this);

    auto* layout = new RelativeLayout(this);
    layout->add(new LabelledFrame(this, QStringLiteral("номер варіанту"), txtNumber), 0, 0, 1, 0.1);
    layout->add(new LabelledFrame(this, QStringLiteral("текст варіанту"), txtVariant), 0, 0.1, 1, 0.85);
    layout->add(btnOk, 0, 0.95, 0.5, 0.05);
    layout->add(btnCancel, 0.5, 0.95, 0.5, 0.05);
    connect(btnOk, &QPushButton::clicked, this, &NewOrEditVariant::btnOk_Click);
    connect(btnCancel, &QPushButton::clicked, this, &NewOrEditVariant::btnCancel_Click);

    if (edit && rowid_) {
        try {
            if (const auto v = opener_->bank().get_variant(*rowid_)) {
                txtNumber->setText(page_text(v->number));
                txtVariant->setPlainText(v->text.value_or(QString()));
            }
        } catch (const BankError& e) {
            warn_failure(this, window_title, QStringLiteral("Щось пішло не так...\n"), e.text());
        }
    }

    ctrl_enter_presses(this, btnOk);
    show_modal(this);
    txtNumber->setFocus();
}

QString NewOrEditVariant::variant_text() const
{
    return text_box_content(txtVariant);
}

void NewOrEditVariant::btnOk_Click()
{
    const QString number = txtNumber->text();
    QString text = variant_text();
    if (!opener_->same_bank(this, bank_serial_))
        return;
    // The questions below read the bank: never one that replaced it. The
    // refusal has been told; the window goes, as after any write.
    if (!opener_->bank_unchanged(this)) {
        close();
        return;
    }
    // Two variants of one number cannot both be chosen or be the answer. A
    // variant edited under the number it has keeps it, even one another
    // variant shares already. A read that fails is left to the write, which
    // tells its own failure.
    bool taken = false;
    try {
        const SqlValue typed = SqlValue::text(number);
        const bool keeps = new_or_edit_ == EditMode && rowid_ && variant_numbered(opener_->dbfile, *rowid_, typed);
        taken = !number.trimmed().isEmpty() && !keeps
            && has_variant_number(opener_->dbfile, question_, typed, new_or_edit_ == EditMode ? rowid_ : std::nullopt);
    } catch (const BankError&) {
    }
    if (taken) {
        prompts().warning(this, windowTitle(), QStringLiteral("Варіант № %1 вже є.").arg(number.trimmed()));
        txtNumber->setFocus();
        txtNumber->selectAll();
        return;
    }
    if (const auto piece = swallowed_markup(text);
        piece && prompts().ask_yes_no(this, windowTitle(), swallowed_question(*piece))) {
        txtVariant->setPlainText(as_plain_text(txtVariant->toPlainText()));
        text = variant_text();
    }
    if (new_or_edit_ == EditMode)
        opener_->edit_variant(rowid_.value_or(0), question_, number, text);
    else
        opener_->new_variant(question_, number, text);
    close();
}

void NewOrEditVariant::btnCancel_Click()
{
    close();
}

}  // namespace zorvik
