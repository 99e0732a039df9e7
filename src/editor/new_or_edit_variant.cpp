#include "editor/new_or_edit_variant.h"

#include "editor/opener.h"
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

NewOrEditVariant::NewOrEditVariant(Opener* opener, qint64 question, int new_or_edit,
                                   std::optional<qint64> rowid)
    : QWidget(opener->opener_window()), opener_(opener), question_(question), new_or_edit_(new_or_edit), rowid_(rowid)
{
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
            prompts().warning(this, window_title, QStringLiteral("Щось пішло не так...\n") + e.text());
        }
    }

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
    const QString text = variant_text();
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
