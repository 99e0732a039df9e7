#include "app/make_question.h"

#include "widgets/keys.h"
#include "widgets/html_view.h"
#include "widgets/images.h"
#include "widgets/modal_window.h"
#include "widgets/painting.h"
#include "widgets/read_watch.h"
#include "widgets/relative_layout.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

static void init_image_resources()
{
    Q_INIT_RESOURCE(images);
}

namespace zorvik {

namespace {

void paint_pane(QWidget* w)
{
    paint_background(w, pane_grey);
}

}  // namespace

Make_Question::Make_Question(QWidget* parent) : QMainWindow(parent)
{
    init_image_resources();
    setWindowTitle(title);
    resize(1000, 800);
    keep_on_screen(this, QSize(1000, 800));

    iOk = builtin_image("img_ok");
    iDotline = builtin_image("img_dotline");
    iPlus = builtin_image("img_plus");
    iMinus = builtin_image("img_minus");
    iDel = builtin_image("img_del");
    iOpen = builtin_image("img_open");
    iSave = builtin_image("img_save");
    iClear = builtin_image("img_clear");
    iRun = builtin_image("img_run");
    iExit = builtin_image("img_exit");
    iPrev2 = builtin_image("img_left");
    iNext2 = builtin_image("img_right");
    iStop2 = builtin_image("img_stop");

    build_panes();
    build_menus();
}

Make_Question::~Make_Question() = default;

void Make_Question::build_panes()
{
    auto* central = new QWidget(this);
    paint_pane(central);
    setCentralWidget(central);
    // Below this the picture buttons' places get smaller than their pictures:
    // the upper ones would cover each other and the lower ones be cut. The
    // widest need is the list button (80 px in 0.3 of 0.3 of the width), the
    // tallest the answer button under the question buttons (450 px of the
    // upper area, which is 0.8 of the height).
    central->setMinimumSize(900, 570);
    auto* layout = new RelativeLayout(central);

    auto* left = new QWidget(central);
    paint_pane(left);
    preview_pane_ = new QWidget(central);
    paint_pane(preview_pane_);
    layout->add(left, 0, 0, 0.3, 1);
    layout->add(preview_pane_, 0.3, 0, 0.7, 1);
    auto* preview_layout = new QVBoxLayout(preview_pane_);
    preview_layout->setContentsMargins(0, 0, 0, 0);
    // Made before the window is first shown: a browser view added to a shown
    // window makes Qt recreate the native window, which then vanishes, jumps
    // and loses the focus. It stays hidden, the pane empty, until a question
    // is drawn.
    preview_ = make_html_view(preview_pane_);
    preview_layout->addWidget(preview_);
    preview_->hide();
    // The title names the question whose page the teacher sees, not the one
    // asked for last: under load a page takes a while to come forward.
    connect(preview_, &HtmlView::page_shown, this, [this](const QString& html) {
        if (asked_ && asked_->second == html)
            setWindowTitle(title + QStringLiteral(" питання № ") + QString::number(asked_->first));
    });
    // A moment after the step: its own frame goes out first, and reading
    // the neighbours (a scan of every variant, each) and loading their pages
    // would hold it up. Steps quicker than that wait for a pause.
    neighbours_ = new QTimer(this);
    neighbours_->setSingleShot(true);
    neighbours_->setInterval(100);
    connect(neighbours_, &QTimer::timeout, this, &Make_Question::prepare_neighbours);
    // Every statement of this window and the ones it opens can be given up
    // on once it runs long; closing this window gives it up and then closes.
    install_read_watch();
    ReadWatch::closes_itself(this);

    auto* left_layout = new RelativeLayout(left);
    auto* upper = new QWidget(left);
    auto* lower = new QWidget(left);
    paint_pane(upper);
    paint_pane(lower);
    left_layout->add(upper, 0, 0, 1, 0.8);
    left_layout->add(lower, 0, 0.8, 1, 0.15);

    auto* up = new RelativeLayout(upper);
    btnMainQ = picture_button(upper, QPixmap::fromImage(halve(builtin_image("img_main_question").toImage())));
    up->add(btnMainQ, 0.05, 0, 0.9, 0.19);
    btnPic = picture_button(upper, QPixmap::fromImage(halve(builtin_image("img_picture").toImage())));
    up->add(btnPic, 0.05, 0.15, 0.9, 0.28);
    btnQuest = picture_button(upper, QPixmap::fromImage(halve(builtin_image("img_questions").toImage())));
    up->add(btnQuest, 0.05, 0.38, 0.9, 0.35);
    btnBingo = picture_button(upper, iOk);
    up->add(btnBingo, 0.33, 0.73, 0.3, 0.2);
    lblDotline = new QLabel(upper);
    lblDotline->setPixmap(iDotline);
    lblDotline->setAlignment(Qt::AlignCenter);
    up->add(lblDotline, 0, 0.92, 1.0, 0.05);

    auto* low = new RelativeLayout(lower);
    btnPrev = picture_button(lower, builtin_image("img_prev"));
    low->add(btnPrev, 0.01, 0.01, 0.3, 1.0);
    btnList = picture_button(lower, builtin_image("img_list"));
    low->add(btnList, 0.33, 0.01, 0.3, 1.0);
    btnNext = picture_button(lower, builtin_image("img_next"));
    low->add(btnNext, 0.66, 0.01, 0.3, 1.0);

    for (QToolButton* b : {btnMainQ, btnPic, btnQuest, btnBingo, btnPrev, btnList, btnNext})
        keyboard_button(b);
    connect(btnMainQ, &QToolButton::clicked, this, &Make_Question::btnMainQ_Click);
    connect(btnPic, &QToolButton::clicked, this, &Make_Question::btnPic_Click);
    connect(btnQuest, &QToolButton::clicked, this, &Make_Question::btnQuest_Click);
    connect(btnBingo, &QToolButton::clicked, this, &Make_Question::menu_bingo_click);
    connect(btnPrev, &QToolButton::clicked, this, &Make_Question::menu_prev_click);
    connect(btnList, &QToolButton::clicked, this, &Make_Question::menu_sel_list_click);
    connect(btnNext, &QToolButton::clicked, this, &Make_Question::menu_next_click);
}
}  // namespace zorvik
