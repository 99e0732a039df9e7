/*
 * Builds the main window's menu bar from tables of label and handler pairs, and holds the guards
 * and the handlers those entries call. Each command first runs guards(), which checks that a bank
 * is open and that the question list is not empty, warning through warn() unless the check is
 * silent. Most commands then create a window of their own with new, passing it the bank path, the
 * discipline or the current question number. The navigation shortcuts are attached after the menus
 * exist, by looking their actions up by label text.
 */
#include "app/make_question.h"

#include "store/system_text.h"
#include "analysis/exam_analysis.h"
#include "console/script_executor.h"
#include "editor/ask_about_variants.h"
#include "editor/ask_new_question.h"
#include "editor/bingo_dialog.h"
#include "editor/check_variants.h"
#include "editor/new_or_edit_variant.h"
#include "editor/quest_check.h"
#include "editor/question_picture.h"
#include "editor/question_text.h"
#include "editor/select_questions.h"
#include "export/export_html_pdf.h"
#include "export/work_export.h"
#include "core/file_replace.h"
#include "tickets/bilets_auto_creator.h"
#include "tickets/bilets_manual.h"
#include "tickets/cover_pics.h"
#include "trial/bilet_choice.h"
#include "widgets/menu_keys.h"
#include "widgets/prompts.h"

#include <QMenuBar>
#include <algorithm>
#include <limits>

// The menus, the guards every command passes first, and the commands that
// open a window of their own.

namespace zorvik {

// Creates every menu in one pass. find_action can only find labels that have already been added,
// so the shortcut loop must run after the navigation menu is built, and the labels in
// navigation_keys must match those entries exactly.
void Make_Question::build_menus()
{
    QMenuBar* bar = menuBar();
    // The same font is set on the bar and again on each menu inside add_menu, so the drop-down
    // items match the bar.
    const QFont courier(QStringLiteral("Courier"), 12, QFont::Normal);
    bar->setFont(courier);

    using Handler = void (Make_Question::*)();
    // One row of a menu table: a null text makes a separator row and its handler is never read,
    // which is why separators are written as {nullptr, nullptr}.
    struct Entry {
        const char* text;  // nullptr: a separator
        Handler handler;
    };
    // Captures bar and courier by reference; this is valid because the lambda is only called
    // inside this function.
    auto add_menu = [&](const char* name, std::initializer_list<Entry> entries) {
        QMenu* m = bar->addMenu(QString::fromUtf8(name));
        m->setTearOffEnabled(false);
        m->setFont(courier);
        // The chosen entry takes the platform's selection colours: white on
        // the light blue of the menu could hardly be read.
        m->setStyleSheet(QStringLiteral("QMenu { background-color: lightblue; } QMenu::item:selected { "
                                        "background-color: palette(highlight); color: palette(highlighted-text); }"));
        for (const Entry& e : entries) {
            if (!e.text) {
                m->addSeparator();
                continue;
            }
            QAction* a = m->addAction(QString::fromUtf8(e.text));
            // triggered carries a bool that the handler does not take; Qt drops the extra
            // argument, so any no-argument member of Make_Question can sit in a table.
            connect(a, &QAction::triggered, this, e.handler);
        }
    };

    add_menu("Файл",
             {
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
                 {"Аналіз результатів іспиту…", &Make_Question::menu_exam_analysis_click},
                 {nullptr, nullptr},
                 {"Выхід", &Make_Question::menu_exit_click},
             });
    add_menu("Навігація",
             {
                 {"Наступне питання", &Make_Question::menu_next_click},
                 {"Попереднє питання", &Make_Question::menu_prev_click},
                 {"Обрати зі списку", &Make_Question::menu_sel_list_click},
                 {nullptr, nullptr},
                 {"Перше питання", &Make_Question::menu_first_click},
                 {"Останнє питання", &Make_Question::menu_last_click},
             });
    // The keys of every document viewer for the same steps.
    const struct {
        const char* text;
        QKeySequence keys;
    } navigation_keys[] = {
        {"Наступне питання", QKeySequence(Qt::Key_PageDown)},
        {"Попереднє питання", QKeySequence(Qt::Key_PageUp)},
        {"Перше питання", QKeySequence(Qt::CTRL | Qt::Key_Home)},
        {"Останнє питання", QKeySequence(Qt::CTRL | Qt::Key_End)},
    };
    // An entry whose label is not found is skipped with no error, so renaming a navigation entry
    // without updating this table quietly drops its shortcut.
    for (const auto& k : navigation_keys)
        if (QAction* a = find_action(QString::fromUtf8(k.text)))
            a->setShortcut(k.keys);
    add_menu("Керування питанням",
             {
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
    add_menu("Керування білетами",
             {
                 {"Ручне формування білетів", &Make_Question::btnManualBilets_Click},
                 {"Автоматичне формування білетів", &Make_Question::btnAutoBilets_Click},
                 {nullptr, nullptr},
                 {"Перевірка цілісності питань", &Make_Question::btnCheckQuestions_Click},
                 {nullptr, nullptr},
                 {"Тест білетів", &Make_Question::btnViewBilets_Click},
                 {nullptr, nullptr},
                 {"Редагувати малюнки білетів", &Make_Question::btnPicsBilets_Click},
             });
    add_menu("Про програму",
             {
                 {"Автор", &Make_Question::btnAuthor_Click},
             });
    add_menu("Інструменти",
             {
                 {"Аудит банку…", &Make_Question::menu_audit_click},
                 {"Рівноцінні білети…", &Make_Question::menu_fair_tickets_click},
                 {"Імпорт питань (GIFT, Aiken)…", &Make_Question::menu_import_click},
                 {"Експорт у GIFT…", &Make_Question::menu_export_gift_click},
             });
    open_menus_by_keyboard(bar);
}

// Walks every QMenu below the menu bar and returns the first action whose text equals the label
// exactly, or nullptr if there is none; if two entries share a label, the first one found wins.
QAction* Make_Question::find_action(const QString& text) const
{
    for (QMenu* m : menuBar()->findChildren<QMenu*>())
        for (QAction* a : m->actions())
            if (a->text() == text)
                return a;
    return nullptr;
}

// Every warning from the commands goes through here, under the window's title.
void Make_Question::warn(const QString& text)
{
    // Closed during a read: the window goes once its command returns, and
    // the teacher who closed it needs no word about the read given up.
    if (closing_asked_)
        return;
    prompts().warning(this, title, text);
}

// Checks the guards left to right and stops at the first that fails, so at most one warning is
// shown, and with {Open, EmptySilent} the list of a closed bank is never tested. Returns true only
// when all of them passed; an empty list passes.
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
        // Fails without a message: commands that act on the current question simply do nothing
        // when there is no question.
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

// ---- File menu ---------------------------------------------------------------

void Make_Question::menu_export_pdf_1_click()
{
    // Exports the page already drawn for the current question (cur_html), so nothing is read from
    // the bank here.
    if (!guards({Guard::Open, Guard::EmptySilent}))
        return;
    const QString name = ask_export_target(this, ExportType::Pdf);
    // An empty name means the file dialog was cancelled.
    if (name.isEmpty())
        return;
    const ExportOutcome outcome = export_page(cur_html, name, ExportType::Pdf);
    // Any text in the outcome is passed on to the teacher as it is.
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
    // The all-questions export takes 2 alongside the PDF target, and 1 alongside the HTML target
    // below; its pointer is not kept here.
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
    const QString path = trimmed_file_name(prompts().save_file(
        this, {{QStringLiteral("SQLite"), QStringLiteral(".sqlite3")}}, QStringLiteral(".sqlite3")));
    // An empty path means the save dialog was cancelled, or left only blanks after trimming.
    if (path.isEmpty())
        return;
    // The working database replaces the file at its path: never the bank
    // being exported, under whatever name or link it is reached.
    if (is_same_file(path, dbfile)) {
        warn(QStringLiteral("Обраний файл - це відкрита БД питань, її не можна замінити робочою БД.\n"
                            "Оберіть інший файл..."));
        return;
    }
    // The export begins only with start(), and its object is not kept here.
    auto* w = new Work_Export(this, dbfile, path);
    w->start();
}

// The analysis needs no open bank; a question the teacher double-clicks
// there becomes the current one when the open bank lists its number (the
// working database keeps the bank's numbers).
void Make_Question::menu_exam_analysis_click()
{
    const QString path = open_results_file(this);
    if (path.isEmpty())
        return;
    // A null result ends the command with no further message from this handler.
    Exam_Analysis* analysis = Exam_Analysis::open(path, this);
    if (!analysis)
        return;
    // Runs each time the analysis reports a double-clicked question, and checks the bank at that
    // moment, so a bank opened after the analysis window appeared still counts. Its warnings are
    // shown over the analysis window.
    connect(analysis, &Exam_Analysis::question_chosen, this, [this, analysis](qint64 n) {
        const QString heading = QStringLiteral("Аналіз результатів іспиту");
        if (!opened) {
            prompts().warning(analysis, heading,
                              QStringLiteral("Спершу відкрийте банк питань, з якого зроблено іспит."));
            return;
        }
        if (!show_question_number(n)) {
            prompts().warning(analysis, heading, QStringLiteral("У відкритому банку немає питання № %1.").arg(n));
            return;
        }
        // Brings the editor in front of the analysis window once it has jumped to the question.
        raise();
        activateWindow();
    });
}

// Looks the number up by value, not by position: with the list [3, 7, 12], n = 7 gives index 1 and
// go_to(1), while n = 5 returns false and leaves the current question as it was. True only means
// go_to was called, since go_to catches and reports its own read failure.
bool Make_Question::show_question_number(qint64 n)
{
    const qsizetype i = quest_nums.indexOf(n);
    if (i < 0)
        return false;
    go_to(static_cast<int>(i));
    return true;
}

void Make_Question::menu_script_click()
{
    if (!guards({Guard::Open}))
        return;
    auto* console = new Script_Executor(this, dbfile);
    // A script may have changed anything: the list and the page are read
    // afresh once the console has gone, staying on the same question while
    // it is still listed.
    connect(
        console, &Script_Executor::closed, this,
        [this] {
            try {
                // was stays empty when the list is empty or cur_quest is out of range, so
                // current_number() is only asked for a valid index.
                const std::optional<qint64> was = quest_nums.isEmpty() || cur_quest < 0
                        || cur_quest >= quest_nums.size()
                    ? std::nullopt
                    : std::optional<qint64>(current_number());
                quest_nums = get_question_numbers(discipline);
                // Example: the list was [3, 7, 12] with cur_quest 1, so was is 7; after the script
                // the list is [3, 5, 7, 12], and cur_quest becomes 2. If 7 has gone, cur_quest
                // keeps its old index and show_current clamps it to the new list.
                if (was && quest_nums.contains(*was))
                    cur_quest = static_cast<int>(quest_nums.indexOf(*was));
                show_current();
            } catch (const BankError& e) {
                warn(QStringLiteral("Щось пішло не так...\n") + explained(e.text()));
            }
        },
        Qt::QueuedConnection);
}

void Make_Question::menu_info_click()
{
    if (!guards({Guard::Open}))
        return;
    const InfoResult info = bank().info();
    // An error is told first, and the info text is still shown after it in either case.
    if (info.error)
        warn(QStringLiteral("Помилка при отриманні інформації:\n") + *info.error);
    prompts().warning(this, QStringLiteral("Roro Zorvik - поточна БД"), info.text);
}

void Make_Question::menu_exit_click()
{
    close();
}

void Make_Question::menu_sel_list_click()
{
    if (!guards({Guard::Open}))
        return;
    try {
        // The list window reads the bank while it is built, so a BankError can come from this
        // constructor.
        new SelectQuestions(this, discipline);
    } catch (const BankError& e) {
        warn(QStringLiteral("Щось пішло не так...\n") + explained(e.text()));
    }
}

// ---- Question menu ----------------------------------------------------------------

void Make_Question::btnMainQ_Click()
{
    if (!guards({Guard::Open, Guard::EmptySilent}))
        return;
    try {
        // The text editor reads the question while it is built, so its BankError is caught here.
        new QuestionText(this, current_number());
    } catch (const BankError& e) {
        warn(QStringLiteral("Щось пішло не так...\n") + explained(e.text()));
    }
}

void Make_Question::btnPic_Click()
{
    if (!guards({Guard::Open, Guard::EmptySilent}))
        return;
    try {
        new QuestionPicture(this, current_number());
    } catch (const BankError& e) {
        warn(QStringLiteral("Щось пішло не так...\n") + explained(e.text()));
    }
}

void Make_Question::btnVariants_Click()
{
    if (!guards({Guard::Open, Guard::EmptySilent}))
        return;
    new AskAboutVariants(this, current_number());
}

// Opens the variant editor in its new-variant mode for the current question.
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
    // Checks the whole bank from its path, yet still requires a non-empty list.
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
        // Example: numbers [1, 2, 5] give 6, not 4, so the proposal never collides with an
        // existing number. At the largest qint64 the addition would overflow, so that number
        // itself is proposed instead.
        const qint64 largest = *std::max_element(quest_nums.cbegin(), quest_nums.cend());
        proposed = largest < std::numeric_limits<qint64>::max() ? largest + 1 : largest;
    }
    new AskNewQuestion(this, proposed);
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
    new CoverPics(dbfile, this);
}

// ---- About ----------------------------------------------------------------

void Make_Question::btnAuthor_Click()
{
    // ZORVIK_VERSION must expand to a string literal, because QStringLiteral accepts only
    // literals.
    prompts().information(this, QStringLiteral("Roro Zorvik - Автор"),
                          QStringLiteral("Roro Zorvik, версія %1\n"
                                         "Редактор банку питань для комп'ютерного тестування: питання, білети, "
                                         "правила оцінки та експорт робочої БД.")
                              .arg(QStringLiteral(ZORVIK_VERSION)));
}
}  // namespace zorvik
