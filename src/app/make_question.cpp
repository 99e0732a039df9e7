#include "app/make_question.h"

#include "console/script_executor.h"
#include "widgets/html_view.h"
#include "widgets/images.h"
#include "widgets/painting.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"
#include "tickets/bilets_auto_creator.h"
#include "tickets/cover_pics.h"
#include "editor/ask_about_variants.h"
#include "editor/ask_new_question.h"
#include "editor/bingo_dialog.h"
#include "editor/check_variants.h"
#include "editor/new_db_form.h"
#include "editor/new_or_edit_variant.h"
#include "editor/question_picture.h"
#include "editor/question_text.h"
#include "editor/quest_check.h"
#include "export/export_html_pdf.h"
#include "editor/select_questions.h"
#include "tickets/bilets_manual.h"
#include "trial/bilet_choice.h"
#include "export/work_export.h"
#include "core/file_replace.h"

#include <QTimer>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <algorithm>
#include <limits>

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
    // A moment after the step: its own frame goes out first, and reading
    // the neighbours (a scan of every variant, each) and loading their pages
    // would hold it up. Steps quicker than that wait for a pause.
    neighbours_ = new QTimer(this);
    neighbours_->setSingleShot(true);
    neighbours_->setInterval(100);
    connect(neighbours_, &QTimer::timeout, this, &Make_Question::prepare_neighbours);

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

    connect(btnMainQ, &QToolButton::clicked, this, &Make_Question::btnMainQ_Click);
    connect(btnPic, &QToolButton::clicked, this, &Make_Question::btnPic_Click);
    connect(btnQuest, &QToolButton::clicked, this, &Make_Question::btnQuest_Click);
    connect(btnBingo, &QToolButton::clicked, this, &Make_Question::menu_bingo_click);
    connect(btnPrev, &QToolButton::clicked, this, &Make_Question::menu_prev_click);
    connect(btnList, &QToolButton::clicked, this, &Make_Question::menu_sel_list_click);
    connect(btnNext, &QToolButton::clicked, this, &Make_Question::menu_next_click);
}

void Make_Question::build_menus()
{
    QMenuBar* bar = menuBar();
    const QFont courier(QStringLiteral("Courier"), 12, QFont::Normal);
    bar->setFont(courier);

    using Handler = void (Make_Question::*)();
    struct Entry {
        const char* text;  // nullptr: a separator
        Handler handler;
    };
    auto add_menu = [&](const char* name, std::initializer_list<Entry> entries) {
        QMenu* m = bar->addMenu(QString::fromUtf8(name));
        m->setTearOffEnabled(false);
        m->setFont(courier);
        m->setStyleSheet(QStringLiteral("QMenu { background-color: lightblue; }"));
        for (const Entry& e : entries) {
            if (!e.text) {
                m->addSeparator();
                continue;
            }
            QAction* a = m->addAction(QString::fromUtf8(e.text));
            connect(a, &QAction::triggered, this, e.handler);
        }
    };

    add_menu("Файл", {
        {"Відкрити", &Make_Question::menu_open_click},
        {"Створити", &Make_Question::menu_create_click},
        {nullptr, nullptr},
        {"Експорт питання в PDF", &Make_Question::menu_export_pdf_1_click},
        {"Експорт питання в HTML", &Make_Question::menu_export_html_1_click},
        {nullptr, nullptr},
        {"Експорт усіх питань в PDF", &Make_Question::menu_export_pdf_all_click},
        {"Експорт усіх питань в HTML", &Make_Question::menu_export_html_all_click},
        {nullptr, nullptr},
        {"Експорт в пусту робочу БД Zorvik", &Make_Question::menu_export_empty_work_click},
        {"Виконати скріпт", &Make_Question::menu_script_click},
        {nullptr, nullptr},
        {"Інформація про поточну БД", &Make_Question::menu_info_click},
        {nullptr, nullptr},
        {"Выхід", &Make_Question::menu_exit_click},
    });
    add_menu("Навігація", {
        {"Наступне питання", &Make_Question::menu_next_click},
        {"Попереднє питання", &Make_Question::menu_prev_click},
        {"Обрати зі списку", &Make_Question::menu_sel_list_click},
        {nullptr, nullptr},
        {"Перше питання", &Make_Question::menu_first_click},
        {"Останнє питання", &Make_Question::menu_last_click},
    });
    add_menu("Керування питанням", {
        {"Задати текст питання", &Make_Question::btnMainQ_Click},
        {"Задати малюнок", &Make_Question::btnPic_Click},
        {"Задати варіанти відповіді", &Make_Question::btnVariants_Click},
        {"перевірити вибір варіантів", &Make_Question::menu_variants_click},
        {"задати вірну відповідь", &Make_Question::menu_bingo_click},
        {nullptr, nullptr},
        {"створити нове питання", &Make_Question::menu_ask_new_question_click},
        {"видалити поточне питання", &Make_Question::menu_delete_question_click},
        {nullptr, nullptr},
        {"видалити усі питання", &Make_Question::menu_delete_all_click},
    });
    add_menu("Керування білетами", {
        {"Ручне формування білетів", &Make_Question::btnManualBilets_Click},
        {"Автоматичне формування білетів", &Make_Question::btnAutoBilets_Click},
        {nullptr, nullptr},
        {"Перевірка цілісності питань", &Make_Question::btnCheckQuestions_Click},
        {nullptr, nullptr},
        {"Тест білетів", &Make_Question::btnViewBilets_Click},
        {nullptr, nullptr},
        {"Редагувати малюнки білетів", &Make_Question::btnPicsBilets_Click},
    });
    add_menu("Про програму", {
        {"Автор", &Make_Question::btnAuthor_Click},
    });
}

QAction* Make_Question::find_action(const QString& text) const
{
    for (QMenu* m : menuBar()->findChildren<QMenu*>())
        for (QAction* a : m->actions())
            if (a->text() == text)
                return a;
    return nullptr;
}

void Make_Question::warn(const QString& text)
{
    prompts().warning(this, title, text);
}

bool Make_Question::guards(std::initializer_list<Guard> list)
{
    for (Guard g : list) {
        switch (g) {
        case Guard::Open:
            if (!opened) {
                warn(QStringLiteral("БД не відкрита..."));
                return false;
            }
            break;
        case Guard::EmptySilent:
            if (quest_nums.isEmpty())
                return false;
            break;
        case Guard::EmptyList:
            if (quest_nums.isEmpty()) {
                warn(QStringLiteral("Список питань порожній..."));
                return false;
            }
            break;
        case Guard::EmptyDelete:
            if (quest_nums.isEmpty()) {
                warn(QStringLiteral("Список питань порожній. Нічого видаляти."));
                return false;
            }
            break;
        }
    }
    return true;
}

// ---- bank operations ----------------------------------------------------

std::pair<std::optional<QString>, QString> Make_Question::open_and_check(const QString& path)
{
    const OpenResult r = Bank::open_and_check(path);
    if (r.failed) {
        warn(QStringLiteral("Не виходить відкрити бд: ") + r.text);
        return {std::nullopt, r.text};
    }
    if (!r.version)
        return {r.version, r.text};
    // Everything the window shows of the new bank is read before anything
    // changes: a bank whose list or first question cannot be read leaves the
    // bank open before in place, whole, instead of half of each.
    QList<qint64> numbers;
    std::optional<QuestionData> first;
    try {
        const Bank bank(path);
        numbers = bank.get_question_numbers(discipline);
        if (!numbers.isEmpty())
            first = read_question(bank, numbers.first());
    } catch (const BankError& e) {
        return {std::nullopt, e.text()};
    }
    db_version = *r.version;
    dbfile = path;
    opened = true;
    quest_nums = numbers;
    if (first) {
        cur_quest = 0;
        present(numbers.first(), *first);
    } else {
        show_no_question();
    }
    return {r.version, r.text};
}

void Make_Question::setBingo(qint64 answer)
{
    if (!guards({Guard::Open}))
        return;
    if (quest_nums.isEmpty()) {
        warn(QStringLiteral("Список питань порожній. Спочатку потрібно створити питання..."));
        return;
    }
    try {
        const qint64 qn = current_number();
        bank().set_bingo(qn, answer);
        draw_question(qn);
    } catch (const BankError& e) {
        warn(QStringLiteral("Щось пішло не так...\n") + e.text());
    }
}

void Make_Question::new_question(qint64 n)
{
    try {
        bank().new_question(n, discipline);
        quest_nums = get_question_numbers(discipline);
        cur_quest = static_cast<int>(quest_nums.indexOf(n));
        if (cur_quest < 0) {
            // Another program took the number away between the insert and
            // the reload: show what the bank holds now and say so.
            cur_quest = 0;
            show_current();
            warn(QStringLiteral("Питання № %1 немає в БД: її щойно змінила інша програма.").arg(n));
            return;
        }
        draw_question(current_number());
    } catch (const BankError& e) {
        warn(QStringLiteral("Щось пішло не так...\n") + e.text());
    }
}

namespace {
// The variant writes share their ending: report a failure, then redraw the
// main window's current question whatever happened.
template <class F>
void variant_write(Make_Question* w, const QString& lead, F&& write)
{
    bool written = true;
    try {
        write();
    } catch (const BankError& e) {
        written = false;
        prompts().warning(w, w->title, lead + e.text());
    }
    try {
        w->test();
    } catch (const BankError& e) {
        // After a failed write the same cause usually stops the redraw too:
        // the user has been told once.
        if (written)
            prompts().warning(w, w->title, lead + e.text());
    }
}
}  // namespace

void Make_Question::new_variant(qint64 n, const QString& number, const QString& text)
{
    variant_write(this, QStringLiteral("Щось пішло не так...\n"), [&] { bank().new_variant(n, number, text); });
}

namespace {
// A variant that another program deleted while its window was open.
void require_variant(bool found)
{
    if (!found)
        throw BankError(QStringLiteral("Цього варіанту відповіді вже немає в БД: його видалила інша програма."));
}
}  // namespace

void Make_Question::edit_variant(qint64 rowid, qint64, const QString& number, const QString& text)
{
    variant_write(this, QStringLiteral("Щось пішло не так...\n"),
                  [&] { require_variant(bank().edit_variant(rowid, number, text)); });
}

void Make_Question::del_variant(qint64 rowid)
{
    variant_write(this, QStringLiteral("Щось пішло не так...\n"), [&] { require_variant(bank().del_variant(rowid)); });
}

void Make_Question::del_all_variants(qint64 n)
{
    variant_write(this, QStringLiteral("Что-то пошло не так...\n"), [&] { bank().del_all_variants(n); });
}

// ---- drawing ---------------------------------------------------------------

void Make_Question::draw_question(qint64 n)
{
    setWindowTitle(title + QStringLiteral(" питання № ") + QString::number(n));
    present(n, read_question(bank(), n));
}

void Make_Question::present(qint64 n, const QuestionData& q)
{
    setWindowTitle(title + QStringLiteral(" питання № ") + QString::number(n));
    main_question = q.text;
    main_pic = q.pic;
    main_variants = q.variants;
    main_bingo = q.answer;
    cur_html = preview_page(q);
    if (shown_number_ == n)
        preview_->set_page_keeping_place(cur_html);
    else
        preview_->set_page(cur_html);
    preview_->show();
    shown_number_ = n;
    neighbours_->start();
}

bool Make_Question::event(QEvent* e)
{
    const bool handled = QMainWindow::event(e);
    // The window has just been painted and flushed to the screen: the
    // browser engine starts now, out of the way of the first frame.
    if (e->type() == QEvent::UpdateRequest && !warmed_up_ && isVisible()) {
        warmed_up_ = true;
        QTimer::singleShot(0, preview_, &HtmlView::warm_up);
    }
    return handled;
}

void Make_Question::prepare_neighbours()
{
    QStringList pages;
    if (shown_number_ && !quest_nums.isEmpty()) {
        for (const int i : {cur_quest + 1, cur_quest - 1}) {
            if (i < 0 || i >= quest_nums.size())
                continue;
            try {
                pages << preview_page(read_question(bank(), quest_nums[i]));
            } catch (const BankError&) {
                // Only a head start: the step itself reads again and tells.
            }
        }
    }
    preview_->prepare_pages(pages);
}

void Make_Question::show_no_question()
{
    setWindowTitle(title);
    main_question = QString();
    main_pic.reset();
    main_variants.clear();
    main_bingo = SqlValue::integer(0);
    cur_html.clear();
    preview_->hide();
    // Nothing of the last question may flash up when the pane shows again.
    preview_->set_page(QString());
    shown_number_.reset();
    neighbours_->stop();
    preview_->prepare_pages({});
}

void Make_Question::show_current()
{
    if (quest_nums.isEmpty()) {
        show_no_question();
        return;
    }
    cur_quest = std::clamp(cur_quest, 0, static_cast<int>(quest_nums.size()) - 1);
    draw_question(current_number());
}

void Make_Question::test()
{
    if (!quest_nums.isEmpty())
        draw_question(current_number());
}

void Make_Question::db_create(const QString& path, qint64 code, const QString& name, const QString& description,
                              qint64 duration, const QList<EvaluationRule>& rules)
{
    const auto [ok, error] = DB_Creator(path, code, name, description, duration, rules).create();
    if (!ok) {
        warn(QStringLiteral("БД не створена...\n") + error);
        return;
    }
    const auto [version, text] = open_and_check(path);
    if (!version) {
        if (!text.isEmpty())
            prompts().warning(this, QStringLiteral("Roro Zorvik"), QStringLiteral("БД не вдалося відкрити...\n") + text);
        return;
    }
    warn(QStringLiteral("Все добре. БД створена та підключена!"));
}

bool Make_Question::write_from(QWidget* window, const std::function<void()>& write)
{
    try {
        write();
    } catch (const BankError& e) {
        prompts().warning(window, window->windowTitle(), QStringLiteral("Щось пішло не так...\n") + e.text());
        return false;
    }
    try {
        test();
    } catch (const BankError& e) {
        warn(QStringLiteral("Щось пішло не так...\n") + e.text());
    }
    return true;
}

void Make_Question::go_to(int i)
{
    cur_quest = i;
    try {
        draw_question(current_number());
    } catch (const BankError& e) {
        warn(QStringLiteral("Щось пішло не так...\n") + e.text());
    }
}

// ---- File menu ---------------------------------------------------------------

void Make_Question::menu_open_click()
{
    const QString path = prompts().open_file(this, {
        {QStringLiteral("файли SQLite"), QStringLiteral("*.sqlite3")},
        {QStringLiteral("Усі файли"), QStringLiteral("*")},
    });
    if (path.isEmpty())
        return;
    open_path(path);
}

void Make_Question::open_path(const QString& path)
{
    const auto [version, text] = open_and_check(path);
    if (!version) {
        prompts().warning(this, QStringLiteral("Roro Zorvik"), QStringLiteral("БД не вдалося відкрити...\n") + text);
        return;
    }
    prompts().warning(this, QStringLiteral("Roro Zorvik"), QStringLiteral("БД успішно відкрита...\n"));
}

void Make_Question::menu_create_click()
{
    const QString question = opened ? QStringLiteral("Закрити поточну БД та створити нову ?")
                                    : QStringLiteral("Создать новую БД ?");
    if (!prompts().ask_yes_no(this, QStringLiteral("make zorvik"), question))
        return;
    new New_DB_Form(this);
}

void Make_Question::menu_export_pdf_1_click()
{
    if (!guards({Guard::Open, Guard::EmptySilent}))
        return;
    const QString name = ask_export_target(this, ExportType::Pdf);
    if (name.isEmpty())
        return;
    const ExportOutcome outcome = export_page(cur_html, name, ExportType::Pdf);
    if (!outcome.text.isEmpty())
        warn(outcome.text);
}

void Make_Question::menu_export_html_1_click()
{
    if (!guards({Guard::Open, Guard::EmptySilent}))
        return;
    const QString name = ask_export_target(this, ExportType::Html);
    if (name.isEmpty())
        return;
    const ExportOutcome outcome = export_page(cur_html, name, ExportType::Html);
    if (!outcome.text.isEmpty())
        warn(outcome.text);
}

void Make_Question::menu_export_pdf_all_click()
{
    if (!guards({Guard::Open, Guard::EmptySilent}))
        return;
    const QString name = ask_export_target(this, ExportType::Pdf);
    if (name.isEmpty())
        return;
    new Export_HTML_PDF(this, name, 2);
}

void Make_Question::menu_export_html_all_click()
{
    if (!guards({Guard::Open, Guard::EmptySilent}))
        return;
    const QString name = ask_export_target(this, ExportType::Html);
    if (name.isEmpty())
        return;
    new Export_HTML_PDF(this, name, 1);
}

void Make_Question::menu_export_empty_work_click()
{
    // No bank needs to be open: the export then fails at its first read and
    // says so in its log.
    const QString path = trimmed_file_name(
        prompts().save_file(this, {{QStringLiteral("SQLite"), QStringLiteral(".sqlite3")}}, QStringLiteral(".sqlite3")));
    if (path.isEmpty())
        return;
    // The working database replaces the file at its path: never the bank
    // being exported, under whatever name or link it is reached.
    if (is_same_file(path, dbfile)) {
        warn(QStringLiteral("Обраний файл - це відкрита БД питань, її не можна замінити робочою БД.\n"
                            "Оберіть інший файл..."));
        return;
    }
    auto* w = new Work_Export(this, dbfile, path);
    w->start();
}

void Make_Question::menu_script_click()
{
    if (!guards({Guard::Open}))
        return;
    auto* console = new Script_Executor(this, dbfile);
    // A script may have changed anything: the list and the page are read
    // afresh once the console has gone, staying on the same question while
    // it is still listed.
    connect(console, &Script_Executor::closed, this, [this] {
        try {
            const std::optional<qint64> was =
                quest_nums.isEmpty() || cur_quest < 0 || cur_quest >= quest_nums.size()
                    ? std::nullopt : std::optional<qint64>(current_number());
            quest_nums = get_question_numbers(discipline);
            if (was && quest_nums.contains(*was))
                cur_quest = static_cast<int>(quest_nums.indexOf(*was));
            show_current();
        } catch (const BankError& e) {
            warn(QStringLiteral("Щось пішло не так...\n") + e.text());
        }
    }, Qt::QueuedConnection);
}

void Make_Question::menu_info_click()
{
    if (!guards({Guard::Open}))
        return;
    const InfoResult info = bank().info();
    if (info.error)
        warn(QStringLiteral("Помилка при отриманні інформації:\n") + *info.error);
    prompts().warning(this, QStringLiteral("Roro Zorvik - поточна БД"), info.text);
}

void Make_Question::menu_exit_click()
{
    close();
}

// ---- Navigation ----------------------------------------------------------------

void Make_Question::menu_next_click()
{
    if (!guards({Guard::Open, Guard::EmptyList}))
        return;
    int i = cur_quest + 1;
    if (i >= quest_nums.size()) {
        warn(QStringLiteral("Ви вже на самому останньому питанні..."));
        i = static_cast<int>(quest_nums.size()) - 1;
    }
    go_to(i);
}

void Make_Question::menu_prev_click()
{
    if (!guards({Guard::Open, Guard::EmptyList}))
        return;
    int i = cur_quest - 1;
    if (i < 0) {
        warn(QStringLiteral("Ви вже на самому першому питанні..."));
        i = 0;
    }
    go_to(i);
}

void Make_Question::menu_sel_list_click()
{
    if (!guards({Guard::Open}))
        return;
    try {
        new SelectQuestions(this, discipline);
    } catch (const BankError& e) {
        warn(QStringLiteral("Щось пішло не так...\n") + e.text());
    }
}

void Make_Question::menu_first_click()
{
    if (!guards({Guard::Open, Guard::EmptyList}))
        return;
    go_to(0);
}

void Make_Question::menu_last_click()
{
    if (!guards({Guard::Open, Guard::EmptyList}))
        return;
    go_to(static_cast<int>(quest_nums.size()) - 1);
}

// ---- Question menu ----------------------------------------------------------------

void Make_Question::btnMainQ_Click()
{
    if (!guards({Guard::Open, Guard::EmptySilent}))
        return;
    try {
        new QuestionText(this, current_number());
    } catch (const BankError& e) {
        warn(QStringLiteral("Щось пішло не так...\n") + e.text());
    }
}

void Make_Question::btnPic_Click()
{
    if (!guards({Guard::Open, Guard::EmptySilent}))
        return;
    try {
        new QuestionPicture(this, current_number());
    } catch (const BankError& e) {
        warn(QStringLiteral("Щось пішло не так...\n") + e.text());
    }
}

void Make_Question::btnVariants_Click()
{
    if (!guards({Guard::Open, Guard::EmptySilent}))
        return;
    new AskAboutVariants(this, current_number());
}

void Make_Question::btnQuest_Click()
{
    if (!guards({Guard::Open, Guard::EmptySilent}))
        return;
    new NewOrEditVariant(this, current_number(), NewOrEditVariant::NewMode);
}

void Make_Question::menu_variants_click()
{
    if (!guards({Guard::Open, Guard::EmptySilent}))
        return;
    new Check_Variants(this, dbfile);
}

void Make_Question::menu_bingo_click()
{
    if (!guards({Guard::Open}))
        return;
    new Bingo_Dialog(this);
}

void Make_Question::menu_ask_new_question_click()
{
    if (!guards({Guard::Open}))
        return;
    // One more than the largest number, not the count: numbers may have gaps.
    qint64 proposed = 1;
    if (!quest_nums.isEmpty()) {
        const qint64 largest = *std::max_element(quest_nums.cbegin(), quest_nums.cend());
        proposed = largest < std::numeric_limits<qint64>::max() ? largest + 1 : largest;
    }
    new AskNewQuestion(this, proposed);
}

void Make_Question::menu_delete_question_click()
{
    if (!guards({Guard::Open, Guard::EmptyDelete}))
        return;
    try {
        const qint64 n = current_number();
        const int i = cur_quest;
        bank().delete_question(discipline, n);
        quest_nums = get_question_numbers(discipline);
        cur_quest = i < quest_nums.size() ? i : static_cast<int>(quest_nums.size()) - 1;
        show_current();
    } catch (const BankError& e) {
        warn(QStringLiteral("Щось пішло не так...\n") + e.text());
    }
}

void Make_Question::menu_delete_all_click()
{
    if (!guards({Guard::Open, Guard::EmptyDelete}))
        return;
    if (!prompts().ask_yes_no(this, title, QStringLiteral("Ви дійсно бажаєте видалити усі питання?"),
                              Prompts::Preset::No))
        return;
    try {
        bank().delete_all_questions();
        quest_nums = get_question_numbers(discipline);
        cur_quest = -1;
        show_current();
    } catch (const BankError& e) {
        warn(QStringLiteral("Что-то пошло не так...\n") + e.text());
    }
}

// ---- Tickets menu ----------------------------------------------------------------

void Make_Question::btnManualBilets_Click()
{
    if (!guards({Guard::Open}))
        return;
    new BiletsManual(this, discipline);
}

void Make_Question::btnAutoBilets_Click()
{
    if (!guards({Guard::Open}))
        return;
    new Bilets_Auto_Creator(this, dbfile);
}

void Make_Question::btnCheckQuestions_Click()
{
    if (!guards({Guard::Open}))
        return;
    new Quest_Check(this, dbfile);
}

void Make_Question::btnViewBilets_Click()
{
    if (!guards({Guard::Open}))
        return;
    new Bilet_Choice(this, dbfile);
}

void Make_Question::btnPicsBilets_Click()
{
    if (!guards({Guard::Open}))
        return;
    new CoverPics(dbfile);
}

// ---- About ----------------------------------------------------------------

void Make_Question::btnAuthor_Click()
{
    prompts().information(this, QStringLiteral("Roro Zorvik - Автор"),
        QStringLiteral("Roro Zorvik, версія %1\n"
                       "Редактор банку питань для комп'ютерного тестування: питання, білети, "
                       "правила оцінки та експорт робочої БД.")
            .arg(QStringLiteral(ZORVIK_VERSION)));
}

}  // namespace zorvik
