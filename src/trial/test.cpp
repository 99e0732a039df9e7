#include "trial/test.h"

#include "editor/opener.h"
#include "pages/pages.h"
#include "store/bank.h"
#include "trial/bilet_choice.h"
#include "widgets/html_view.h"
#include "widgets/modal_window.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"

#include "widgets/painting.h"
#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <thread>

namespace zorvik {

namespace {

const QString box_title = QStringLiteral("Zorvik");

QFont courier(int points, bool bold)
{
    QFont f(QStringLiteral("Courier"), points);
    f.setBold(bold);
    return f;
}

}  // namespace

void TextCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(Qt::black);
    p.setFont(courier(18, true));
    for (const Item& item : items)
        p.drawText(QRect(item.at, QSize(width(), height())), Qt::AlignLeft | Qt::AlignTop, item.text);
}

Test::Test(QString dbfile, Bilet_Choice* parent, qint64 discipline, SqlValue bilet)
    : QWidget(parent->parent->opener_window()), dbfile(std::move(dbfile)), discipline(discipline),
      bilet(std::move(bilet))
{
    // Everything the test needs from its openers is taken now: the chooser
    // closes right after, and the main window may open another bank.
    const Opener* main = parent->parent;
    const QPixmap iPrev2 = main->iPrev2, iNext2 = main->iNext2, iStop2 = main->iStop2;

    dress_window(this, QSize(800, 800), title);
    // While the test runs the main window stays usable beside it (the
    // chooser hands the grab back to it); the test takes the grab again
    // when it finishes.
    setWindowModality(Qt::NonModal);

    auto* layout = new RelativeLayout(this);

    // 1. Title band.
    canvas = new TextCanvas(this);
    paint_background(canvas, QColor(QStringLiteral("lightgreen")));
    layout->add(canvas, 0, 0, 1, 0.1);

    // 2. Page band, its one view created before the window is first shown.
    page_band = new QWidget(this);
    paint_background(page_band, QColor(QStringLiteral("lightblue")));
    layout->add(page_band, 0, 0.1, 1, 0.7);
    view = make_html_view(page_band);
    auto* page_layout = new QVBoxLayout(page_band);
    page_layout->setContentsMargins(0, 0, 0, 0);
    page_layout->addWidget(view);

    // 3. Control band.
    auto* control = new QWidget(this);
    paint_background(control, QColor(0xf0, 0xf0, 0xf0));
    layout->add(control, 0, 0.8, 1, 0.15);
    auto* control_layout = new RelativeLayout(control);
    btnPrev = picture_button(control, iPrev2);
    btnNext = picture_button(control, iNext2);
    auto* middle = new QWidget(control);
    cmbVariants = new QComboBox(middle);
    cmbVariants->setEditable(false);
    cmbVariants->setFont(courier(18, true));
    cmbVariants->view()->setFont(courier(18, true));
    cmbVariants->setMinimumContentsLength(30);
    cmbVariants->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto* middle_layout = new QHBoxLayout(middle);
    middle_layout->setContentsMargins(0, 0, 0, 0);
    middle_layout->addStretch(1);
    middle_layout->addWidget(cmbVariants);
    middle_layout->addStretch(1);
    control_layout->add(btnPrev, 0, 0.1, 0.1, 0.5);
    control_layout->add(middle, 0.1, 0.1, 0.8, 0.5);
    control_layout->add(btnNext, 0.9, 0.1, 0.1, 0.5);

    // 4. Bottom band.
    auto* bottom = new QWidget(this);
    paint_background(bottom, QColor(0xf0, 0xf0, 0xf0));
    layout->add(bottom, 0, 0.95, 1, 0.05);
    auto* bottom_layout = new RelativeLayout(bottom);
    lblTimer = new QLabel(QStringLiteral("таймер "), bottom);
    lblTimer->setFont(courier(14, true));
    lblCounter = new QLabel(QStringLiteral("питання : "), bottom);
    lblCounter->setFont(courier(14, true));
    btnStop = picture_button(bottom, iStop2);
    bottom_layout->add(lblTimer, 0, 0, 0.3, 1);
    bottom_layout->add(lblCounter, 0.3, 0, 0.3, 1);
    bottom_layout->add(btnStop, 0.6, 0, 0.4, 1);

    connect(btnPrev, &QToolButton::clicked, this, &Test::prev);
    connect(btnNext, &QToolButton::clicked, this, &Test::next);
    connect(btnStop, &QToolButton::clicked, this, &Test::ask_finish_test);
    connect(cmbVariants, &QComboBox::activated, this, &Test::variantSelect);

    discipline_name = get_Discipline_Name(discipline);
    canvas->add_text(QPoint(10, 7), QStringLiteral("Дисципліна : ") + discipline_name);
    canvas->add_text(QPoint(10, 47), QStringLiteral("білет № ") + page_text(this->bilet));

    evaluations = get_evaluations(discipline);
    num_questions = get_questions(discipline, this->bilet);
    job_->seconds_for_solving = trial::seconds_for_solving(get_duration(discipline));

    total = static_cast<int>(num_questions.size());
    if (total == 0) {
        // Nothing to ask and nothing to grade: the test does not start.
        prompts().warning(parent, title,
                          QStringLiteral("Білет № ") + page_text(this->bilet)
                              + QStringLiteral(" не містить жодного питання. Тест не може бути запущений..."));
        job_->timer_stopped = true;
        deleteLater();
        return;
    }
    replies_quest = QList<qint64>(total, -1);
    bingos_quest = QList<SqlValue>(total, SqlValue::integer(0));

    cur_quest = 1;
    job_->test_active = true;
    draw_quest();

    show_modal(this);
    start_countdown();
}

Test::~Test()
{
    stop_countdown();
}

QString Test::get_Discipline_Name(qint64 disc)
{
    try {
        const auto name = trial::read_discipline_name(dbfile, disc);
        if (name)
            return page_text(*name);
        prompts().warning(this, title, QStringLiteral("Назва дисципліни не прочитана: у БД немає її запису..."));
    } catch (const BankError& e) {
        warn_failure(this, title, QStringLiteral("Назва дисципліни не прочитана...\n"), e.text());
    }
    return {};
}

QList<trial::EvalRule> Test::get_evaluations(qint64 disc)
{
    try {
        return trial::read_evaluations(dbfile, disc);
    } catch (const BankError& e) {
        warn_failure(this, title, QString(), e.text());
        return {};
    }
}

QList<std::optional<qint64>> Test::get_questions(qint64 disc, const SqlValue& b)
{
    try {
        return trial::read_questions(dbfile, disc, b);
    } catch (const BankError& e) {
        warn_failure(this, title, QString(), e.text());
        return {};
    }
}

std::optional<double> Test::get_duration(qint64 disc)
{
    try {
        const auto stored = trial::read_duration(dbfile, disc);
        if (stored)
            return trial::duration_seconds(*stored);
        prompts().warning(this, title, QStringLiteral("Тривалість тесту не прочитана: у БД немає її запису..."));
    } catch (const BankError& e) {
        warn_failure(this, title, QStringLiteral("Тривалість тесту не прочитана...\n"), e.text());
    }
    return std::nullopt;
}

void Test::draw_quest()
{
    if (cur_quest < 1 || cur_quest > total)
        return;
    const int i = cur_quest - 1;
    const std::optional<qint64> n = num_questions.at(i);
    // Read afresh through the path the test started with; a number that
    // names no rows gives an empty page and the placeholder alone.
    QuestionData q;
    bool read = true;
    if (n) {
        try {
            q = read_question(Bank(dbfile), *n);
        } catch (const BankError& e) {
            q = QuestionData();
            read = false;
            warn_failure(this, title, QStringLiteral("Щось пішло не так...\n"), e.text());
        }
    }
    view->set_page(test_page(q));
    lblCounter->setText(QStringLiteral("питання : %1 из %2").arg(cur_quest).arg(total));

    cmbVariants->clear();
    cmbVariants->addItem(QStringLiteral("Оберіть варіант відповіді"));
    for (const Variant& v : q.variants)
        cmbVariants->addItem(trial::variant_label(v.number));
    const qint64 reply = replies_quest.at(i);
    cmbVariants->setCurrentIndex(reply > 0 && reply < cmbVariants->count() ? static_cast<int>(reply) : 0);

    if (read)
        bingos_quest[i] = q.answer;
}

void Test::next()
{
    cur_quest = std::clamp(cur_quest + 1, 1, total);
    draw_quest();
}

void Test::prev()
{
    cur_quest = std::clamp(cur_quest - 1, 1, total);
    draw_quest();
}

void Test::variantSelect(int index)
{
    if (!test_active() || cur_quest < 1 || cur_quest > total || index < 0)
        return;
    replies_quest[cur_quest - 1] = index;
}

void Test::start_countdown()
{
    mailbox_ = std::make_shared<trial::GuiMailbox>(this);
    auto job = job_;
    auto mailbox = mailbox_;
    auto clock = trial::current_clock();
    const QPointer<Test> self(this);
    // Detached: it holds only the shared state, so it never keeps the
    // program alive, and it ends within one tick of timer_stopped.
    std::thread([job, mailbox, clock, self] {
        trial::CountdownReports reports;
        reports.show = [&](const QString& text) {
            if (job->timer_stopped.load())
                return;
            mailbox->post([self, text] {
                if (self && self->test_active())
                    self->lblTimer->setText(text);
            });
        };
        reports.finish = [&] {
            mailbox->post([self] {
                // Carried out only while the test is still active: a finish
                // chosen meanwhile, or a closed window, makes this nothing.
                if (self && self->test_active())
                    self->finish();
            });
        };
        trial::run_countdown(*job, *clock, reports);
    }).detach();
}

void Test::stop_countdown()
{
    job_->test_active = false;
    job_->timer_stopped = true;
    if (mailbox_)
        mailbox_->close();
}

void Test::take_grab()
{
    if (windowModality() != Qt::ApplicationModal) {
        // Qt takes a new modality only when the window is shown again. The
        // window comes back where its client area was: a frame position would
        // be taken before the window manager has framed it again, and put the
        // title bar above the screen.
        const QRect at = geometry();
        const bool shown = isVisible();
        if (shown)
            hide();
        setWindowModality(Qt::ApplicationModal);
        if (shown) {
            show();
            setGeometry(at);
        }
    }
    raise();
    activateWindow();
    setFocus();
}

void Test::finish()
{
    if (!test_active())
        return;
    btnPrev->hide();
    cmbVariants->hide();
    btnNext->hide();
    lblTimer->hide();
    lblCounter->hide();
    job_->test_active = false;
    job_->timer_stopped = true;
    test_evaluate();
    take_grab();
}

void Test::test_evaluate()
{
    result_ = trial::grade(replies_quest, bingos_quest, evaluations);
    ++gradings_;
    view->set_page(trial::result_page(page_text(bilet), discipline_name, *result_, replies_quest, bingos_quest));
    activateWindow();
}

void Test::ask_finish_test()
{
    if (!test_active()) {
        close_confirmed_ = true;
        close();
        return;
    }
    const QPointer<Test> self(this);
    const bool yes = prompts().ask_yes_no(this, box_title, QStringLiteral("Вы дійсно вирішили завершити тест ?"));
    if (!self)
        return;
    // No keeps the test going, the countdown still running. Time may have
    // run out while the box was open: then the test is graded already.
    if (yes && test_active())
        finish();
}

void Test::closeEvent(QCloseEvent* e)
{
    on_closing(e);
}

void Test::on_closing(QCloseEvent* e)
{
    if (!close_confirmed_) {
        const bool ok = prompts().ask_ok_cancel(this, box_title, QStringLiteral("Ви дійсно бажаєте завершити тест?"));
        if (!ok) {
            e->ignore();
            return;
        }
    }
    stop_countdown();
    e->accept();
}

}  // namespace zorvik
