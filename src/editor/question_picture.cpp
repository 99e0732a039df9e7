/*
 * Edits one question's picture as a working copy, main_pic, held as an optional string. Each
 * button replaces or clears it and redraws the preview, and only "Зберегти" writes it to the bank.
 * The editor's bank_serial is recorded when the window opens, and saving is refused once the
 * editor holds another bank.
 */
#include "editor/question_picture.h"

#include "widgets/clipboard_image.h"
#include "widgets/html_view.h"
#include "editor/opener.h"
#include "widgets/modal_window.h"
#include "widgets/picture_file.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"
#include "core/picture_tag.h"
#include "store/bank.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorvik {

QuestionPicture::QuestionPicture(Opener* opener, qint64 num_question)
    : QWidget(opener->opener_window()), num_question(num_question), dbfile(opener->dbfile), opener_(opener)
{
    bank_serial_ = opener_->bank_serial;
    // Read before any widget is made, so a BankError here propagates out of the constructor.
    main_pic = get_main_pic(num_question);

    dress_window(this, QSize(600, 400), QStringLiteral("Roro Zorvik - Редагування головного кмалюнка"));
    auto* layout = new RelativeLayout(this);

    auto* left = new QWidget(this);
    auto* buttons = new QVBoxLayout(left);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    btnClear = new QPushButton(QStringLiteral("Очистити"), left);
    btnLoad = new QPushButton(QStringLiteral("Завантажити"), left);
    btnFromBuf = new QPushButton(QStringLiteral("З буферу обміна"), left);
    btnSave = new QPushButton(QStringLiteral("Зберегти"), left);
    set_main_button(btnSave);
    btnCancel = new QPushButton(QStringLiteral("Відмовитись"), left);
    for (QPushButton* b : {btnClear, btnLoad, btnFromBuf, btnSave, btnCancel}) {
        b->setFont(QFont(QStringLiteral("Courier"), 12));
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    layout->add(left, 0, 0, 0.3, 1);

    preview = make_html_view(this);
    layout->add(preview, 0.3, 0, 0.7, 1);

    connect(btnClear, &QPushButton::clicked, this, &QuestionPicture::btnClear_Click);
    connect(btnLoad, &QPushButton::clicked, this, &QuestionPicture::btnLoad_Click);
    connect(btnFromBuf, &QPushButton::clicked, this, &QuestionPicture::btnFromBuf_Click);
    connect(btnSave, &QPushButton::clicked, this, &QuestionPicture::btnSave_Click);
    connect(btnCancel, &QPushButton::clicked, this, &QuestionPicture::btnCancel_Click);

    drawMainPic();
    show_modal(this);
}

std::optional<QString> QuestionPicture::get_main_pic(qint64 n) const
{
    return Bank(dbfile).get_main_pic(n);
}

void QuestionPicture::drawMainPic()
{
    // With no picture the preview shows an empty page.
    preview->set_page(main_pic.value_or(QString()));
}

void QuestionPicture::btnClear_Click()
{
    // Only the working copy is emptied; the bank keeps its picture until a save.
    main_pic.reset();
    drawMainPic();
}

void QuestionPicture::btnLoad_Click()
{
    const QString path = prompts().open_file(this,
                                             {
                                                 {QStringLiteral("PNG файлы"), QStringLiteral("*.png")},
                                                 {QStringLiteral("JPG файлы"), QStringLiteral("*.jpg;*.jpeg")},
                                                 {QStringLiteral("Любые файлы"), QStringLiteral("*.*")},
                                             });
    // An empty path means the dialog was dismissed; the picture stays as it was and is only
    // redrawn.
    if (!path.isEmpty()) {
        // When offer_smaller_picture yields bytes, they become the picture, and the chosen file
        // itself is neither checked nor read.
        if (const std::optional<QByteArray> smaller = offer_smaller_picture(this, windowTitle(), path)) {
            main_pic = picture_tag(*smaller);
            drawMainPic();
            return;
        }
        // A refused file leaves the working picture as it was, with no redraw.
        if (!accept_picture_file(this, windowTitle(), path))
            return;
        // A file that cannot be read is reported, and the earlier picture is kept.
        try {
            main_pic = pic_to_base64(path);
        } catch (const BankError& e) {
            warn_failure(this, windowTitle(), QStringLiteral("Не вдалося прочитати файл малюнка...\n"), e.text());
            return;
        }
    }
    drawMainPic();
}

void QuestionPicture::btnFromBuf_Click()
{
    const QString box_title = QStringLiteral("Roro Zorvik - малюнок з буферу обміна");
    const QImage image = clipboard_image().image();
    // A clipboard without an image leaves the working picture unchanged.
    if (image.isNull()) {
        prompts().warning(this, box_title, QStringLiteral("У буфері обміна немає малюнка."));
        return;
    }
    // Encoded in memory: no file of the user's is written, replaced or left behind.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // On a failure Qt's own reason is added to the message, and the picture stays unchanged.
    if (!writer.write(image)) {
        prompts().warning(this, box_title,
                          QStringLiteral("Не вдалося перетворити малюнок у PNG...\n") + writer.errorString());
        return;
    }
    // Wrapped by picture_tag, the same way as the smaller copy of a loaded file.
    main_pic = picture_tag(png);
    drawMainPic();
}

void QuestionPicture::btnSave_Click()
{
    // On a failure the window stays open with what the teacher entered.
    if (opener_->same_bank(this, bank_serial_)
        && opener_->write_from(this, [&] { Bank(dbfile).save_main_pic(num_question, main_pic); }))
        close();
}

void QuestionPicture::btnCancel_Click()
{
    // Closing drops the working picture; nothing has been written.
    close();
}

}  // namespace zorvik
