#include "tickets/cover_pics.h"

#include "core/picture_tag.h"
#include "editor/opener.h"
#include "store/bank.h"
#include "tickets/logic/cover.h"
#include "widgets/html_view.h"
#include "widgets/modal_window.h"
#include "widgets/picture_file.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace zorvik {

CoverPics::CoverPics(const QString& dbfile, Opener* opener) : QWidget(nullptr), dbfile(dbfile), opener_(opener)
{
    if (opener_)
        bank_serial_ = opener_->bank_serial;
    dress_window(this, QSize(600, 400), title);
    auto* layout = new RelativeLayout(this);

    auto* left = new QWidget(this);
    auto* buttons = new QVBoxLayout(left);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    btnLoadN = new QPushButton(QStringLiteral("Завантажити норму"), left);
    btnLoadA = new QPushButton(QStringLiteral("Завантажити активну"), left);
    btnSave = new QPushButton(QStringLiteral("Зберегти та вийти"), left);
    btnCancel = new QPushButton(QStringLiteral("Відмовитись"), left);
    btnStandard = new QPushButton(QStringLiteral("Встановити стандарні"), left);
    // Courier 12 cuts "Завантажити активну" in a pane of 180 pixels; the
    // largest size that shows every label whole is used instead.
    const QList<QPushButton*> all = {btnLoadN, btnLoadA, btnSave, btnCancel, btnStandard};
    const int pane_width = 600 * 3 / 10;
    QFont font(QStringLiteral("Courier"), 12);
    for (; font.pointSize() > 8; font.setPointSize(font.pointSize() - 1)) {
        const QFontMetrics fm(font);
        int widest = 0;
        for (QPushButton* b : all)
            widest = std::max(widest, fm.horizontalAdvance(b->text()));
        if (widest + 12 <= pane_width)
            break;
    }
    for (QPushButton* b : all) {
        b->setFont(font);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    layout->add(left, 0, 0, 0.3, 1);

    // Made before the window is first shown: a web view added to a shown
    // window would make Qt recreate the native window.
    preview = make_html_view(this);
    layout->add(preview, 0.3, 0, 0.7, 1);

    connect(btnLoadN, &QPushButton::clicked, this, &CoverPics::btnLoadN_Click);
    connect(btnLoadA, &QPushButton::clicked, this, &CoverPics::btnLoadA_Click);
    connect(btnSave, &QPushButton::clicked, this, &CoverPics::btnSave_Click);
    connect(btnCancel, &QPushButton::clicked, this, &CoverPics::btnCancel_Click);
    connect(btnStandard, &QPushButton::clicked, this, &CoverPics::btnStandard_Click);

    // An unreadable cover still opens the window, so the teacher sees what is
    // wrong: both cells empty, the reason in a box, nothing written.
    std::optional<QString> failure;
    try {
        get_Pics();
    } catch (const BankError& e) {
        failure = e.text();
    }
    drawPics();
    // No opener to stand over: the middle of the window the teacher is working in.
    if (const QWidget* active = QApplication::activeWindow())
        move(active->geometry().center() - QPoint(width() / 2, height() / 2));
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    show_modal(this);
    if (failure)
        warn_failure(this, title, QStringLiteral("Не вдалося прочитати малюнки білетів...\n"), *failure);
}

bool CoverPics::get_Pics()
{
    picActive.reset();
    picNorma.reset();
    const CoverPictures c = read_cover(dbfile);
    picActive = c.active;
    picNorma = c.normal;
    return c.row_exists;
}

QString CoverPics::pic_to_base64(const QString& path)
{
    return zorvik::pic_to_base64(path);
}

void CoverPics::drawPics()
{
    preview->set_page(cover_page(picNorma, picActive));
}

std::optional<QString> CoverPics::load_picture()
{
    const QString path = prompts().open_file(this,
                                             {
                                                 {QStringLiteral("PNG файли"), QStringLiteral("*.png")},
                                                 {QStringLiteral("JPG файли"), QStringLiteral("*.jpg;*.jpeg")},
                                                 {QStringLiteral("будь які файли"), QStringLiteral("*.*")},
                                             });
    if (path.isEmpty() || !accept_picture_file(this, title, path))
        return std::nullopt;
    try {
        return pic_to_base64(path);
    } catch (const BankError& e) {
        warn_failure(this, title, QStringLiteral("Не вдалося прочитати файл малюнка...\n"), e.text());
        return std::nullopt;
    }
}

void CoverPics::btnLoadN_Click()
{
    if (auto tag = load_picture())
        picNorma = std::move(*tag);
    drawPics();
}

void CoverPics::btnLoadA_Click()
{
    if (auto tag = load_picture())
        picActive = std::move(*tag);
    drawPics();
}

void CoverPics::btnSave_Click()
{
    if (picActive && picNorma) {
        // The window keeps both pictures for another try.
        if (opener_ && !opener_->may_write(this, dbfile, bank_serial_))
            return;
        try {
            write_cover(dbfile, *picActive, *picNorma);
        } catch (const BankError& e) {
            // The window stays open with both pictures, so the teacher can try again.
            warn_failure(this, title, QStringLiteral("Щось пішло не так...\n"), e.text());
            return;
        }
    }
    close();
}

void CoverPics::btnCancel_Click()
{
    close();
}

void CoverPics::btnStandard_Click()
{
    const QString active = img_cover_a();
    const QString normal = img_cover();
    if (opener_ && !opener_->may_write(this, dbfile, bank_serial_))
        return;
    try {
        write_cover(dbfile, active, normal);
    } catch (const BankError& e) {
        // Nothing changed: the pictures stay as they were.
        warn_failure(this, title, QStringLiteral("Щось пішло не так...\n"), e.text());
        return;
    }
    picActive = active;
    picNorma = normal;
    drawPics();
}

}  // namespace zorvik
