#include "app/make_question.h"

#include "editor/new_db_form.h"
#include "store/question_delete.h"
#include "store/system_text.h"
#include "widgets/read_watch.h"
#include "widgets/prompts.h"

// The commands that open, create and change the bank, each telling its own
// failure and leaving the window on what the bank holds afterwards.

namespace zorvik {

// ---- bank operations ----------------------------------------------------

std::pair<std::optional<QString>, QString> Make_Question::open_and_check(const QString& path)
{
    // A bank whose views never end would freeze the window for good: the
    // teacher can give up on the read, and the bank open before stays.
    ReadWatch watch(this, QStringLiteral("Читається БД питань...\n") + path);
    const OpenResult r = Bank::open_and_check(path);
    if (watch.cancelled())
        return {std::nullopt, QStringLiteral("читання БД скасовано")};
    if (r.failed) {
        // A working database or a results file is named for what it is.
        const QString what = not_a_bank_text(path);
        const QString told = what.isEmpty() ? explained(r.text) : what + QStringLiteral(" (") + r.text + u')';
        warn(QStringLiteral("Не виходить відкрити бд: ") + told);
        open_failure_told_ = true;
        return {std::nullopt, told};
    }
    if (!r.version)
        return {r.version, r.text};
    // Everything the window shows of the new bank is read before anything
    // changes: a bank whose list or first question cannot be read leaves the
    // bank open before in place, whole, instead of half of each.
    QList<qint64> numbers;
    std::optional<QuestionData> first;
    // Taken before the reads: a file swapped in while they run is caught by
    // the first write.
    const std::optional<FileIdentity> identity = file_identity(path);
    try {
        const Bank bank(path);
        numbers = bank.get_question_numbers(discipline);
        if (!numbers.isEmpty())
            first = read_question(bank, numbers.first());
    } catch (const BankError& e) {
        if (watch.cancelled())
            return {std::nullopt, QStringLiteral("читання БД скасовано")};
        return {std::nullopt, e.text()};
    }
    db_version = *r.version;
    dbfile = path;
    ++bank_serial;
    bank_identity_ = identity;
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

bool Make_Question::bank_unchanged(QWidget* asking)
{
    if (dbfile.isEmpty())
        return true;
    const std::optional<FileIdentity> now = file_identity(dbfile);
    if (now && now == bank_identity_)
        return true;
    // Another program replaced the bank (a new bank moved over it) or took it
    // away: a write now would land in a file the teacher never opened.
    const QString path = dbfile;
    // Told over the window whose write was refused, which stays on top.
    QWidget* over = asking ? asking : this;
    prompts().warning(over, title,
                      QStringLiteral("Файл БД замінила або видалила інша програма:\n") + path
                          + QStringLiteral("\nНічого не записано. Файл, що зараз має цю назву, буде прочитано "
                                           "заново."));
    const auto [version, text] = now ? open_and_check(path) : std::pair<std::optional<QString>, QString>{};
    if (!version) {
        // No bank to show at that path: the editor lets go of it rather than
        // keep showing what is no longer there.
        dbfile.clear();
        ++bank_serial;
        opened = false;
        bank_identity_.reset();
        quest_nums.clear();
        cur_quest = 0;
        show_no_question();
        prompts().warning(over, title, QStringLiteral("БД закрито: за цією назвою більше немає БД питань.\n") + text);
    }
    return false;
}

namespace {
// A write the teacher gave up on (it ran on and on) failed by their wish:
// SQLite undid it, and that is what the box says.
QString write_error(const BankError& e)
{
    return ReadWatch::given_up() ? QStringLiteral("запис до БД скасовано") : explained(e.text());
}
}  // namespace

void Make_Question::setBingo(qint64 answer)
{
    if (!guards({Guard::Open}))
        return;
    if (!bank_unchanged())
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
        warn(QStringLiteral("Щось пішло не так...\n") + write_error(e));
    }
}

void Make_Question::new_question(qint64 n)
{
    if (!bank_unchanged())
        return;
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
        warn(QStringLiteral("Щось пішло не так...\n") + write_error(e));
    }
}

namespace {
// The variant writes share their ending: report a failure, then redraw the
// main window's current question whatever happened.
template <class F> void variant_write(Make_Question* w, const QString& lead, F&& write)
{
    if (!w->bank_unchanged())
        return;
    bool written = true;
    try {
        write();
    } catch (const BankError& e) {
        written = false;
        prompts().warning(w, w->title, lead + write_error(e));
    }
    try {
        w->test();
    } catch (const BankError& e) {
        // After a failed write the same cause usually stops the redraw too:
        // the user has been told once.
        if (written)
            prompts().warning(w, w->title, lead + explained(e.text()));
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
            prompts().warning(this, QStringLiteral("Roro Zorvik"),
                              QStringLiteral("БД не вдалося відкрити...\n") + text);
        return;
    }
    warn(QStringLiteral("Все добре. БД створена та підключена!"));
}

bool Make_Question::write_from(QWidget* window, const std::function<void()>& write)
{
    if (!bank_unchanged(window))
        return false;
    try {
        write();
    } catch (const BankError& e) {
        prompts().warning(window, window->windowTitle(), QStringLiteral("Щось пішло не так...\n") + write_error(e));
        return false;
    }
    try {
        test();
    } catch (const BankError& e) {
        warn(QStringLiteral("Щось пішло не так...\n") + explained(e.text()));
    }
    return true;
}

// ---- File menu ---------------------------------------------------------------

void Make_Question::menu_open_click()
{
    const QString path = prompts().open_file(this,
                                             {
                                                 {QStringLiteral("файли SQLite"), QStringLiteral("*.sqlite3")},
                                                 {QStringLiteral("Усі файли"), QStringLiteral("*")},
                                             });
    if (path.isEmpty())
        return;
    open_path(path);
}

void Make_Question::open_path(const QString& path)
{
    open_failure_told_ = false;
    const auto [version, text] = open_and_check(path);
    if (closing_asked_)
        return;
    // One failed open is one box: the reason was told already.
    if (!version && open_failure_told_)
        return;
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
    if (!bank_unchanged())
        return;
    try {
        const qint64 n = current_number();
        const int i = cur_quest;
        // Ticket rows left naming a deleted question would give a student an
        // exam ticket with a hole in it: they go with the question, once the
        // teacher has agreed.
        const QList<SqlValue> tickets = tickets_with_question(bank(), discipline, n);
        if (tickets.isEmpty()) {
            bank().delete_question(discipline, n);
        } else {
            QStringList names;
            for (const SqlValue& t : tickets)
                names << page_text(t);
            if (!prompts().ask_yes_no(this, title,
                                      QStringLiteral("Питання № %1 входить у білети № %2. Видалити його з БД і з цих "
                                                     "білетів?")
                                          .arg(n)
                                          .arg(names.join(QStringLiteral(", "))),
                                      Prompts::Preset::No))
                return;
            delete_question_from_tickets(bank(), discipline, n);
        }
        quest_nums = get_question_numbers(discipline);
        cur_quest = i < quest_nums.size() ? i : static_cast<int>(quest_nums.size()) - 1;
        show_current();
    } catch (const BankError& e) {
        warn(QStringLiteral("Щось пішло не так...\n") + write_error(e));
    }
}

void Make_Question::menu_delete_all_click()
{
    if (!guards({Guard::Open, Guard::EmptyDelete}))
        return;
    qint64 tickets = 0;
    try {
        tickets = ticket_count(bank());
    } catch (const BankError& e) {
        warn(QStringLiteral("Что-то пошло не так...\n") + explained(e.text()));
        return;
    }
    QString question = QStringLiteral("Ви дійсно бажаєте видалити усі питання?");
    if (tickets > 0)
        question +=
            QStringLiteral("\nБілетів, що залишаться без питань і будуть видалені разом з ними: %1.").arg(tickets);
    if (!prompts().ask_yes_no(this, title, question, Prompts::Preset::No))
        return;
    if (!bank_unchanged())
        return;
    try {
        if (tickets > 0)
            delete_all_questions_and_tickets(bank());
        else
            bank().delete_all_questions();
        quest_nums = get_question_numbers(discipline);
        cur_quest = -1;
        show_current();
    } catch (const BankError& e) {
        warn(QStringLiteral("Что-то пошло не так...\n") + write_error(e));
    }
}
}  // namespace zorvik
