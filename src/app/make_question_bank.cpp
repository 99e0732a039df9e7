#include "app/make_question.h"

#include "editor/new_db_form.h"
#include "widgets/prompts.h"

// The commands that open, create and change the bank, each telling its own
// failure and leaving the window on what the bank holds afterwards.

namespace zorvik {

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

// ---- Deleting questions ----------------------------------------------------------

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
}  // namespace zorvik
