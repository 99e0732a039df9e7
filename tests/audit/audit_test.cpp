/*
 * Tests the question-bank audit: each case starts from one clean SQLite bank, breaks it with a few
 * SQL statements, runs audit_bank and compares the findings it returns with the expected ones.
 * Smaller tests call the helpers directly: rules_coverage for grading rules, check_picture for
 * stored picture tags and number_ranges for lists of numbers. Further tests show that the audit
 * only reads the bank, leaves no files beside it and reports banks it cannot open as BankError.
 * The last two drive the command line through run_cli and check the text report, the HTML page,
 * the exit statuses and the usage errors. Each test makes its own BankDir, so no state is shared
 * between tests.
 */
#include "audit/logic/audit.h"
#include "core/picture_tag.h"
#include "pages/pages.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <SQLiteCpp/Database.h>

using namespace zorvik;
using namespace zorvik::audit;
using namespace zorvik::test;

namespace zorvik::audit {
// GoogleTest finds this printer by argument-dependent lookup, which is why it sits in the
// Finding's own namespace; a failed comparison of Finding lists then shows severity and text
// instead of raw bytes. Any severity other than Blocking or Warning prints as "note".
inline void PrintTo(const Finding& f, std::ostream* os)
{
    *os << (f.severity == Severity::Blocking      ? "blocking"
                : f.severity == Severity::Warning ? "warning"
                                                  : "note")
        << ": " << f.text.toStdString();
}
}  // namespace zorvik::audit

namespace {

// The first bytes of a PNG file: enough for a picture to count as one.
const QByteArray png_head("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// Nothing to find: the new bank's duration (600 s), rules (90–100 passed,
// 0–89 not) and discipline; six questions of text and three variants
// numbered 1 to 3 with answer 2, the first with a picture; three tickets of two.
QString clean_bank(const BankDir& dir, const QString& name)
{
    // The fixture creates the bank with its schema and settings; everything below only adds
    // questions, tickets and one picture to it.
    const QString bank = dir.new_bank(name);
    // All statements go into one script, so the bank is filled by a single exec_sql call.
    QString sql;
    // Each of the six questions gets discipline 1, a text ending in a newline, three variants
    // whose numbers are the texts '1', '2' and '3', and correct answer 2. Cases that pick out one
    // variant by its text must therefore append char(10), as in 'Б'||char(10).
    for (int n = 1; n <= 6; ++n)
        sql += QStringLiteral("insert into questions_numbers values (%1, 1);"
                              "insert into main_question values (%1, 'Питання %1?\n');"
                              "insert into main_variants values (%1, 'А\n', '1'), (%1, 'Б\n', '2'), (%1, 'В\n', '3');"
                              "insert into main_bingo values (%1, 2);")
                   .arg(n);
    // The bilets columns are ticket number, discipline and question, so tickets 1, 2 and 3 hold
    // questions 1–2, 3–4 and 5–6. Every question sits in exactly one ticket and every ticket has
    // two questions, which is the size the "much smaller" and "unequal tickets" cases measure
    // against.
    sql += QStringLiteral("insert into bilets values (1, 1, 1), (1, 1, 2), (2, 1, 3), (2, 1, 4), (3, 1, 5), (3, 1, 6);"
                          "insert into main_picture values (1, '%1');")
               .arg(picture_tag(png_head));
    // Runs the whole script against the new file before its path is returned; callers add their
    // faults afterwards.
    exec_sql(bank, sql);
    return bank;
}

// Shorthand for an expected blocking finding. The literals are UTF-8 Cyrillic, so they are
// converted with fromUtf8 rather than the platform codec.
Finding B(const char* text)
{
    return {Severity::Blocking, QString::fromUtf8(text)};
}
// Shorthand for an expected warning, built the same way.
Finding W(const char* text)
{
    return {Severity::Warning, QString::fromUtf8(text)};
}
// Shorthand for an expected note, built the same way.
Finding N(const char* text)
{
    return {Severity::Note, QString::fromUtf8(text)};
}

// Builds a picture tag from raw bytes so that a case can splice it into its SQL with arg(); the
// bytes need not be an image.
QString tag_of(const QByteArray& bytes)
{
    return picture_tag(bytes);
}

}  // namespace

// One table drives the whole audit: each entry names a fault, gives the SQL that makes it and
// lists every finding the audit must report for it, with nothing extra allowed.
TEST(Audit, EachFaultOfABankGivesItsFinding)
{
    const struct {
        // Streamed into each failure message so that a broken case can be told from the others.
        const char* name;
        // SQL applied on top of the clean bank; an empty string leaves the clean bank as it is.
        QString sql;
        // Expected findings, grouped by severity; within one severity the order is the order the
        // audit reports them.
        QList<Finding> expected;
    } cases[] = {
        {"clean", {}, {}},
        // ---- questions ----
        {"no text, no picture",
         QStringLiteral("delete from main_question where id=2"),
         {B("питання № 2: немає ні тексту питання, ні малюнка, тож студент побачить лише варіанти відповіді. Задайте "
            "текст («Керування питанням» → «Задати текст питання») або малюнок («Керування питанням» → «Задати "
            "малюнок»).")}},
        {"blank text, no picture",
         QStringLiteral("update main_question set question_text=char(10) where id=2"),
         {B("питання № 2: текст питання порожній, а малюнка немає, тож студент побачить лише варіанти відповіді. "
            "Задайте текст («Керування питанням» → «Задати текст питання») або малюнок («Керування питанням» → "
            "«Задати малюнок»).")}},
        {"no variants",
         QStringLiteral("delete from main_variants where id=2"),
         {B("питання № 2: немає жодного варіанта відповіді, тож студентові нема з чого обрати. Додайте варіанти "
            "(«Керування питанням» → «Задати варіанти відповіді»).")}},
        {"no correct answer",
         QStringLiteral("delete from main_bingo where id=2"),
         {B("питання № 2: не задана вірна відповідь, тож жодна відповідь не буде зарахована. Задайте її («Керування "
            "питанням» → «задати вірну відповідь»).")}},
        {"answers that are no position",
         QStringLiteral("update main_bingo set bingo=4 where id=1; update main_bingo set bingo=0 where id=2;"
                        "update main_bingo set bingo=-1 where id=3; update main_bingo set bingo=2.5 where id=4;"
                        "update main_bingo set bingo='b' where id=5; update main_bingo set bingo=-3 where id=6;"),
         {B("питання № 1: вірна відповідь 4, а варіантів лише 3, тож жодна відповідь не буде зарахована. Задайте вірну "
            "відповідь від 1 до 3 («Керування питанням» → «задати вірну відповідь»)."),
          B("питання № 2: вірна відповідь 0 не вказує на жоден варіант (варіанти рахуються з 1), а пробний тест "
            "зарахує її тому, хто повернеться до рядка «Оберіть варіант відповіді». Задайте вірну відповідь від 1 до 3 "
            "(«Керування питанням» → «задати вірну відповідь»)."),
          B("питання № 3: вірна відповідь -1 не вказує на жоден варіант (варіанти рахуються з 1), а пробний тест "
            "зарахує її тому, хто не відповість зовсім. Задайте вірну відповідь від 1 до 3 («Керування питанням» → "
            "«задати вірну відповідь»)."),
          B("питання № 4: вірна відповідь «2.5» не є цілим числом, тож жодна відповідь не буде зарахована. Задайте "
            "вірну відповідь від 1 до 3 («Керування питанням» → «задати вірну відповідь»)."),
          B("питання № 5: вірна відповідь «b» не є цілим числом, тож жодна відповідь не буде зарахована. Задайте вірну "
            "відповідь від 1 до 3 («Керування питанням» → «задати вірну відповідь»)."),
          B("питання № 6: вірна відповідь -3 не вказує на жоден варіант (варіанти рахуються з 1), тож жодна відповідь "
            "не буде зарахована. Задайте вірну відповідь від 1 до 3 («Керування питанням» → «задати вірну "
            "відповідь»).")}},
        {"variant numbers repeated or absent",
         QStringLiteral("update main_variants set number=1 where id=2 and variant='Б'||char(10);"
                        "update main_variants set number=NULL where id=3 and variant='В'||char(10);"
                        "update main_variants set number=NULL where id=4;"
                        "update main_variants set number='' where id=5 and variant<>'А'||char(10);"),
         {W("питання № 2: номер 1 мають кілька варіантів (на місцях 1, 2), тож студент не розрізнить їх за номером. "
            "Дайте варіантам різні номери («Керування питанням» → «Задати варіанти відповіді»)."),
          W("питання № 3: варіант на місці 3 не має номера, хоча інші мають, тож у списку відповідей тесту він стоїть "
            "як «варіант № ». Задайте йому номер («Керування питанням» → «Задати варіанти відповіді»)."),
          W("питання № 4: жоден варіант не має номера, тож у списку відповідей тесту всі пункти виглядають однаково "
            "(«варіант № »). Пронумеруйте варіанти за порядком: 1, 2, 3 («Керування питанням» → «Задати варіанти "
            "відповіді»)."),
          W("питання № 5: варіанти на місцях 2, 3 не мають номера, хоча інші мають, тож у списку відповідей тесту "
            "вони стоять як «варіант № ». Задайте їм номери («Керування питанням» → «Задати варіанти відповіді»).")}},
        // The trial judges by position: answer 1 of variants numbered 2, 1, 3
        // is the variant that shows the number 2.
        {"variant numbers out of order",
         QStringLiteral("update main_variants set number=2 where id=2 and variant='А'||char(10);"
                        "update main_variants set number=1 where id=2 and variant='Б'||char(10);"
                        "update main_bingo set bingo=1 where id=2;"
                        "update main_variants set number=number+1 where id=3;"),
         {W("питання № 2: варіанти пронумеровано 2, 1, 3, а не 1, 2, 3 за порядком, а тест зараховує відповідь за "
            "місцем варіанта, не за номером, тож вірна відповідь 1 означає варіант з номером 2. Перенумеруйте "
            "варіанти за порядком («Керування питанням» → «Задати варіанти відповіді») і перевірте вірну відповідь."),
          W("питання № 3: варіанти пронумеровано 2, 3, 4, а не 1, 2, 3 за порядком, а тест зараховує відповідь за "
            "місцем варіанта, не за номером, тож вірна відповідь 2 означає варіант з номером 3. Перенумеруйте "
            "варіанти за порядком («Керування питанням» → «Задати варіанти відповіді») і перевірте вірну "
            "відповідь.")}},
        {"links to files and addresses",
         QStringLiteral("update main_question set question_text='Див. <img src=\"file:///home/t/a.png\"> і "
                        "<a href=\"https://x.ua\">тут</a>'||char(10) where id=2;"
                        "update main_variants set variant='<A HREF=HTTP://A.UA/b>b</A>' where id=3 and number=2;"),
         {W("питання № 2: текст питання посилається на «file:///home/t/a.png» (і ще 1), а програма іспиту може не "
            "дістатися до нього (інший комп'ютер, немає мережі). Вбудуйте потрібне в саме питання (малюнок — через "
            "«Керування питанням» → «Задати малюнок») замість посилання."),
          W("питання № 3: варіант на місці 2 посилається на «HTTP://A.UA/b», а програма іспиту може не дістатися до "
            "нього (інший комп'ютер, немає мережі). Вбудуйте потрібне в саме питання (малюнок — через «Керування "
            "питанням» → «Задати малюнок») замість посилання.")}},
        {"text the page swallows",
         QStringLiteral("update main_question set question_text='h(Петрос)<h(Говерла). Яка гора вища?' where id=2;"
                        "update main_variants set variant='x<y' where id=3 and number=2;"
                        "update main_variants set variant='<b>так</b>' where id=3 and number=1;"),
         {W("питання № 2: текст питання містить «<h(Говерла). Яка гора вища?», що сторінка читає як розмітку HTML, тож "
            "частини тексту студент не побачить. Напишіть &lt; замість < або закрийте тег («Керування питанням» → "
            "«Задати текст питання»)."),
          W("питання № 3: варіант на місці 2 містить «<y», що сторінка читає як розмітку HTML, тож частини тексту "
            "студент не побачить. Напишіть &lt; замість < або закрийте тег («Керування питанням» → «Задати варіанти "
            "відповіді»).")}},
        {"pictures that show nothing",
         QStringLiteral("insert into main_picture values (2, '%1'), (3, '<img src=\"data:image/jpg;base64,@@@@\"/>'),"
                        "(4, '<img src=\"http://school.ua/a.png\"/>'), (5, ''), (6, 'картинка');")
             .arg(tag_of("hello")),
         {W("питання № 2: малюнок не вдасться показати: дані не схожі на зображення (PNG, JPEG, GIF, BMP, WebP). "
            "Завантажте малюнок заново («Керування питанням» → «Задати малюнок»)."),
          W("питання № 3: малюнок не вдасться показати: дані малюнка пошкоджені (помилка в base64). Завантажте малюнок "
            "заново («Керування питанням» → «Задати малюнок»)."),
          W("питання № 4: малюнок не вдасться показати: малюнок береться за посиланням «http://school.ua/a.png», а не "
            "зберігається в банку. Завантажте малюнок заново («Керування питанням» → «Задати малюнок»)."),
          W("питання № 5: малюнок не вдасться показати: запис малюнка порожній. Завантажте малюнок заново («Керування "
            "питанням» → «Задати малюнок»)."),
          W("питання № 6: малюнок не вдасться показати: запис не містить вбудованого малюнка. Завантажте малюнок "
            "заново («Керування питанням» → «Задати малюнок»).")}},
        // A picture that cannot show does not make up for a missing text.
        {"no text, broken picture",
         QStringLiteral("delete from main_question where id=2; insert into main_picture values (2, '%1');")
             .arg(tag_of("hello")),
         {B("питання № 2: немає тексту питання, а малюнок не показується, тож студент побачить лише варіанти "
            "відповіді. Задайте текст («Керування питанням» → «Задати текст питання») або малюнок («Керування "
            "питанням» → «Задати малюнок»)."),
          W("питання № 2: малюнок не вдасться показати: дані не схожі на зображення (PNG, JPEG, GIF, BMP, WebP). "
            "Завантажте малюнок заново («Керування питанням» → «Задати малюнок»).")}},
        {"large picture",
         QStringLiteral("insert into main_picture values (2, '%1');")
             .arg(tag_of(QByteArray("\xff\xd8\xff\xe0") + QByteArray(1572860, 'x'))),
         {N("питання № 2: малюнок займає 1,5 МБ, а його несуть робоча БД і кожна сторінка з цим питанням. Зменшіть "
            "малюнок, якщо якість дозволяє.")}},
        {"questions of another discipline",
         QStringLiteral("insert into questions_numbers values (20, 7), (21, 7), (22, 7), (30, 2)"),
         {N("питання № 20–22 записані під дисципліною 7, тож редактор, білети й пробний тест їх не бачать. Якщо вони "
            "потрібні, перенесіть їх у консолі SQL («Файл» → «Виконати скріпт»): update questions_numbers set "
            "discipline=1 where discipline=7;"),
          N("питання № 30 записане під дисципліною 2, тож редактор, білети й пробний тест його не бачать. Якщо воно "
            "потрібне, перенесіть його у консолі SQL («Файл» → «Виконати скріпт»): update questions_numbers set "
            "discipline=1 where discipline=2;")}},
        {"no questions",
         QStringLiteral("delete from questions_numbers; delete from bilets;"),
         {B("у банку немає жодного білета, тож пробному тесту та іспиту нема з чого обирати. Сформуйте білети "
            "(«Керування білетами» → «Автоматичне формування білетів» або «Ручне формування білетів»)."),
          B("у банку немає жодного питання дисципліни 1, з якою працюють редактор і тест. Створіть питання "
            "(«Керування питанням» → «створити нове питання»).")}},
        // ---- tickets ----
        {"ticket lists a deleted question",
         QStringLiteral("delete from questions_numbers where uid=4"),
         {B("білет № 2: питання № 4 немає в банку, тож студент отримає видалене або порожнє питання. Приберіть його з "
            "білета («Керування білетами» → «Ручне формування білетів») або створіть питання № 4 знову.")}},
        {"ticket lists questions never in the bank",
         QStringLiteral("insert into bilets values (2, 1, 99), (2, 1, 98)"),
         {B("білет № 2: питання № 98, 99 немає в банку, тож студент отримає видалені або порожні питання. Приберіть їх "
            "з білета («Керування білетами» → «Ручне формування білетів») або створіть ці питання знову."),
          W("білет № 2: 4 питання, а в більшості білетів — по 2, тож студенти отримають нерівні завдання. Вирівняйте "
            "білети («Керування білетами» → «Автоматичне формування білетів» або «Ручне формування білетів»).")}},
        {"ticket lists a question twice",
         QStringLiteral("insert into bilets values (1, 1, 1)"),
         {W("білет № 1: питання № 1 записане в ньому 2 рази, тож студент побачить його кілька разів і воно важитиме "
            "більше за інші. Приберіть його з білета й додайте один раз знову («Керування білетами» → «Ручне "
            "формування білетів»)."),
          W("білет № 1: 3 питання, а в більшості білетів — по 2, тож студенти отримають нерівні завдання. Вирівняйте "
            "білети («Керування білетами» → «Автоматичне формування білетів» або «Ручне формування білетів»).")}},
        {"tickets with nothing of the bank",
         QStringLiteral("insert into bilets values (7, 1, 99), (7, 1, 98);"
                        "update bilets set num_quest=NULL where number=1 and num_quest=2;"),
         {B("білет № 1: має порожній запис замість номера питання, тож на його місці студент отримає порожню "
            "сторінку. Видаліть білет і складіть його заново («Керування білетами» → «Ручне формування білетів»)."),
          B("білет № 7: питання № 98, 99 немає в банку, а інших питань з банку в білеті немає, тож студент отримає "
            "видалені або порожні питання. Видаліть білет або додайте до нього питання («Керування білетами» → «Ручне "
            "формування білетів»)."),
          N("питання № 2 не входить до жодного білета, тож на іспиті його не буде. Додайте його до білета («Керування "
            "білетами» → «Ручне формування білетів»), якщо воно потрібне.")}},
        {"a ticket much smaller",
         QStringLiteral("delete from bilets where num_quest=6; insert into bilets values (4, 1, 6), (4, 1, 1);"),
         {W("білет № 3: 1 питання, а в більшості білетів — по 2, тож студенти отримають нерівні завдання. Вирівняйте "
            "білети («Керування білетами» → «Автоматичне формування білетів» або «Ручне формування білетів»).")}},
        {"question in no ticket",
         QStringLiteral("delete from bilets where number=3"),
         {N("питання № 5, 6 не входять до жодного білета, тож на іспиті їх не буде. Додайте їх до білетів («Керування "
            "білетами» → «Ручне формування білетів»), якщо вони потрібні.")}},
        {"no tickets",
         QStringLiteral("delete from bilets"),
         {B("у банку немає жодного білета, тож пробному тесту та іспиту нема з чого обирати. Сформуйте білети "
            "(«Керування білетами» → «Автоматичне формування білетів» або «Ручне формування білетів»).")}},
        {"tickets under another code",
         QStringLiteral("update bilets set discipline=7"),
         {B("білети записані лише під дисципліною 7, а пробний тест та іспит читають дисципліну 1, тож тест не "
            "запуститься. Перенесіть їх у консолі SQL («Файл» → «Виконати скріпт»): update bilets set discipline=1 "
            "where discipline=7;")}},
        // ---- duration, rules, discipline ----
        // The trial test and the runner take the only discipline's settings.
        {"bank created with code 7",
         QStringLiteral("update duration set discipline=7; update evaluations set "
                        "discipline=7; update disciplines set uid=7;"),
         {}},
        {"code 7, too short",
         QStringLiteral("update duration set discipline=7, duration_in_seconds=45; update "
                        "evaluations set discipline=7; update disciplines set uid=7;"),
         {B("тривалість тесту 45 с — менше 60 с, тож пробний тест не запуститься. Збільшіть її у консолі SQL («Файл» "
            "→ «Виконати скріпт»): update duration set duration_in_seconds=1200 where discipline=7;")}},
        {"settings under 7 in a file of two disciplines",
         QStringLiteral("update duration set discipline=7; update evaluations set discipline=7;"
                        "update disciplines set uid=7; insert into disciplines values (8, 'Хімія', '');"),
         {W("дисципліна записана під кодом 7, 8, а не 1, з яким працюють редактор, пробний тест та іспит, тож вікно "
            "тесту покаже порожню назву дисципліни. Перенесіть її у консолі SQL («Файл» → «Виконати скріпт»): update "
            "disciplines set uid=1 where uid=7;"),
          B("тривалість тесту записана лише під дисципліною 7, а пробний тест та іспит читають дисципліну 1, тож тест "
            "не запуститься. Перенесіть її у консолі SQL («Файл» → «Виконати скріпт»): update duration set "
            "discipline=1 where discipline=7;"),
          B("правила оцінювання записані лише під дисципліною 7, а пробний тест та іспит читають дисципліну 1, тож "
            "тест не запуститься. Перенесіть їх у консолі SQL («Файл» → «Виконати скріпт»): update evaluations set "
            "discipline=1 where discipline=7;")}},
        {"no discipline row",
         QStringLiteral("delete from disciplines"),
         {W("у таблиці дисциплін немає дисципліни 1, тож вікно тесту покаже порожню назву дисципліни. Додайте її у "
            "консолі SQL («Файл» → «Виконати скріпт»): insert into disciplines (uid, name, description) values (1, "
            "'Назва дисципліни', '');")}},
        {"no duration",
         QStringLiteral("delete from duration"),
         {B("тривалість тесту не задана, тож пробний тест не запуститься. Задайте її у консолі SQL («Файл» → "
            "«Виконати скріпт»): insert into duration (discipline, duration_in_seconds) values (1, 1200);")}},
        {"duration under a minute",
         QStringLiteral("update duration set duration_in_seconds=45"),
         {B("тривалість тесту 45 с — менше 60 с, тож пробний тест не запуститься. Збільшіть її у консолі SQL («Файл» "
            "→ «Виконати скріпт»): update duration set duration_in_seconds=1200 where discipline=1;")}},
        {"duration not a number",
         QStringLiteral("update duration set duration_in_seconds='abc'"),
         {B("тривалість тесту «abc» не є числом секунд, тож пробний тест не запуститься. Виправте її у консолі "
            "SQL («Файл» → «Виконати скріпт»): update duration set duration_in_seconds=1200 where discipline=1;")}},
        {"duration empty",
         QStringLiteral("update duration set duration_in_seconds=NULL"),
         {B("тривалість тесту порожня, тож пробний тест не запуститься. Задайте її у консолі SQL («Файл» → «Виконати "
            "скріпт»): update duration set duration_in_seconds=1200 where discipline=1;")}},
        {"duration of 60 s, twice",
         QStringLiteral("update duration set duration_in_seconds=60; insert into duration values (1, 1200);"),
         {W("для дисципліни 1 записано 2 тривалості (60 с, 1200 с); тест бере першу (60 с). Залиште одну у консолі "
            "SQL («Файл» → «Виконати скріпт»).")}},
        {"no rules",
         QStringLiteral("delete from evaluations"),
         {B("правила оцінювання не задані, тож пробний тест не запуститься. Додайте їх у консолі SQL («Файл» → "
            "«Виконати скріпт»): insert into evaluations (discipline, eval_name, min_value, max_value, passed) "
            "values (1, 'Тест здан', 60, 100, 1), (1, 'Тест нездан', 0, 59, 0);")}},
        {"rules leave a gap",
         QStringLiteral("update evaluations set min_value=91 where eval_name='Тест здан'"),
         {B("жодне правило оцінювання не охоплює 90 %, тож студент з таким результатом лишиться без оцінки («немає "
            "критеріїв оцінки. не оцінюється»). Розширте межі правил у консолі SQL («Файл» → «Виконати скріпт»), щоб "
            "вони без пропусків покривали 0–100 %.")}},
        {"rules overlap",
         QStringLiteral("update evaluations set max_value=95 where eval_name='Тест нездан'"),
         {W("правила № 1 «Тест здан» (90–100 %) і № 2 «Тест нездан» (0–95 %) разом охоплюють 90–95 %; діє записане "
            "пізніше — № 2 «Тест нездан». Змініть межі у консолі SQL («Файл» → «Виконати скріпт»), щоб правила не "
            "перетиналися.")}},
        {"rule backwards",
         QStringLiteral("update evaluations set min_value=100, max_value=90 where eval_name='Тест здан'"),
         {B("правило № 1 «Тест здан» (100–90 %): нижня межа більша за верхню, тож правило ніколи не спрацює. Поміняйте "
            "межі місцями у консолі SQL («Файл» → «Виконати скріпт»)."),
          B("жодне правило оцінювання не охоплює 90–100 %, тож студент з таким результатом лишиться без оцінки («немає "
            "критеріїв оцінки. не оцінюється»). Розширте межі правил у консолі SQL («Файл» → «Виконати скріпт»), щоб "
            "вони без пропусків покривали 0–100 %.")}},
        {"rule bound not a number",
         QStringLiteral("update evaluations set min_value='abc' where eval_name='Тест здан'"),
         {B("правило № 1 «Тест здан» (abc–100 %): межа «abc» не є числом відсотків, тож правило ніколи не "
            "спрацює. Виправте межі у консолі SQL («Файл» → «Виконати скріпт»)."),
          B("жодне правило оцінювання не охоплює 90–100 %, тож студент з таким результатом лишиться без оцінки («немає "
            "критеріїв оцінки. не оцінюється»). Розширте межі правил у консолі SQL («Файл» → «Виконати скріпт»), щоб "
            "вони без пропусків покривали 0–100 %.")}},
        {"rule status",
         QStringLiteral("update evaluations set passed=2 where eval_name='Тест здан'"),
         {W("правило № 1 «Тест здан» (90–100 %): статус «2» замість 1 (тест зданий) або 0 (не зданий), тож результат "
            "тесту не скаже, чи склав студент. Виправте статус у консолі SQL («Файл» → «Виконати скріпт»).")}},
        // Words about addresses are no address: only what a page fetches counts.
        {"addresses as plain text",
         QStringLiteral("update main_variants set variant='https://' where id=1 and number=1;"
                        "update main_variants set variant='див. http://a.ua' where id=1 and number=2;"
                        "update main_question set question_text='Що означає file:///etc?' where id=2;"),
         {}},
        {"addresses a page fetches",
         QStringLiteral("update main_variants set variant='<img src=https://a.ua/x.png>' where id=1 and number=1;"
                        "update main_question set question_text='<p style=\"background: url(''http://b.ua/y'')\">"
                        "Що?</p>' where id=2;"),
         {W("питання № 1: варіант на місці 1 посилається на «https://a.ua/x.png», а програма іспиту може не дістатися "
            "до нього (інший комп'ютер, немає мережі). Вбудуйте потрібне в саме питання (малюнок — через «Керування "
            "питанням» → «Задати малюнок») замість посилання."),
          W("питання № 2: текст питання посилається на «http://b.ua/y», а програма іспиту може не дістатися до нього "
            "(інший комп'ютер, немає мережі). Вбудуйте потрібне в саме питання (малюнок — через «Керування питанням» "
            "→ «Задати малюнок») замість посилання.")}},
        {"empty variants",
         QStringLiteral("update main_variants set variant='' where id=1 and number=1;"
                        "update main_variants set variant='   '||char(10) where id=2 and number=2;"
                        "update main_variants set variant=NULL where id=2 and number=3;"),
         {W("питання № 1: порожній варіант на місці 1, тож у списку відповідей тесту студент побачить лише його "
            "номер. Задайте йому текст або видаліть його («Керування питанням» → «Задати варіанти відповіді»)."),
          W("питання № 2: порожній варіант на місцях 2, 3, тож у списку відповідей тесту студент побачить лише їхні "
            "номери. Задайте їм текст або видаліть їх («Керування питанням» → «Задати варіанти відповіді»).")}},
        // ---- a damaged bank ----
        {"missing tables",
         QStringLiteral("drop table duration; drop table main_bingo;"),
         {B("у банку немає таблиці main_bingo, тож редактор, пробний тест і експорт на ній зупиняться. Створіть її у "
            "консолі SQL («Файл» → «Виконати скріпт»): create table main_bingo ( id int not null unique references "
            "question_numbers (uid) on delete cascade on update cascade, bingo int );"),
          B("у банку немає таблиці duration, тож редактор, пробний тест і експорт на ній зупиняться. Створіть її у "
            "консолі SQL («Файл» → «Виконати скріпт»): create table duration ( discipline int references disciplines "
            "(uid) on delete cascade on update cascade, duration_in_seconds int );")}},
        {"a view where a table belongs",
         QStringLiteral("drop table main_bingo; create view main_bingo as with recursive r(id, bingo) as "
                        "(select 1, 2 union all select id + 1, bingo from r) select * from r;"),
         {B("на місці таблиці main_bingo у банку стоїть подання (view), а не таблиця, тож редактор, пробний тест і "
            "експорт не зможуть у нього записати. Замініть його таблицею у консолі SQL («Файл» → «Виконати скріпт»): "
            "drop view main_bingo; create table main_bingo ( id int not null unique references question_numbers (uid) "
            "on delete cascade on update cascade, bingo int );")}},
    };
    // One temporary directory holds every case's bank, each under its own file name.
    BankDir dir;
    int i = 0;
    for (const auto& c : cases) {
        // The counter gives case0.sqlite3, case1.sqlite3 and so on, so every case starts from an
        // untouched clean bank and earlier faults never leak into later ones.
        const QString bank = clean_bank(dir, QStringLiteral("case%1.sqlite3").arg(i++));
        // The clean case has no SQL and is audited as it is.
        if (!c.sql.isEmpty())
            exec_sql(bank, c.sql);
        // The audit runs on the file path alone; its findings and the blocking() verdict are both
        // checked below.
        const Audit a = audit_bank(bank);
        // Grouped by severity as the report shows them, in the order found.
        QList<Finding> sorted = c.expected;
        // stable_sort orders only by severity and keeps the relative order within each severity.
        // Both lists are sorted the same way, so the test accepts any interleaving of severities
        // but still fails if two findings of the same severity swap places. For example, in
        // "settings under 7" the one warning may come before or after the two blocking findings,
        // but the duration finding must stay ahead of the rules finding.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Finding& x, const Finding& y) { return x.severity < y.severity; });
        // Copied because the Audit is const and its findings must be sorted the same way as the
        // expected list.
        QList<Finding> got = a.findings;
        std::stable_sort(got.begin(), got.end(),
                         [](const Finding& x, const Finding& y) { return x.severity < y.severity; });
        // List equality uses Finding's operator==, so severity and the full text must both match,
        // down to punctuation.
        EXPECT_EQ(got, sorted) << c.name;
        // blocking() must be true exactly when at least one expected finding is blocking. For
        // example, "rules overlap" expects only a warning, so it must be false there, while "no
        // tickets" must make it true.
        EXPECT_EQ(a.blocking(),
                  std::any_of(c.expected.begin(), c.expected.end(),
                              [](const Finding& f) { return f.severity == Severity::Blocking; }))
            << c.name;
    }
}

// rules_coverage takes the grading rules in their stored order and returns the percent ranges no
// rule covers, followed by the ranges more than one rule claims, each with the indexes of the
// rules that claim it.
TEST(Audit, RulesCoverageFindsGapsAndOverlaps)
{
    // Every test rule has the name "r", integer bounds lo..hi and passed set to 1, so only the
    // bounds vary between cases.
    auto rule = [](qint64 lo, qint64 hi) {
        return trial::EvalRule{SqlValue::text(QStringLiteral("r")), SqlValue::integer(lo), SqlValue::integer(hi),
                               SqlValue::integer(1)};
    };
    const struct {
        const char* name;
        QList<trial::EvalRule> rules;
        // The first list holds the uncovered ranges and the second holds the overlaps with their
        // claiming rule indexes; an empty Coverage means 0–100 is covered once and only once.
        Coverage expected;
    } cases[] = {
        {"clean", {rule(0, 49), rule(50, 100)}, {}},
        {"gap at 60", {rule(0, 59), rule(61, 100)}, {{{60, 60}}, {}}},
        {"overlap, the later wins", {rule(0, 70), rule(60, 100)}, {{}, {{{60, 70}, {0, 1}}}}},
        {"only the top", {rule(90, 100)}, {{{0, 89}}, {}}},
        {"no rules", {}, {{{0, 100}}, {}}},
        {"backwards covers nothing", {rule(0, 49), rule(100, 50)}, {{{50, 100}}, {}}},
        {"three claim one range",
         {rule(0, 100), rule(40, 60), rule(50, 50)},
         {{}, {{{40, 49}, {0, 1}}, {{50, 50}, {0, 1, 2}}, {{51, 60}, {0, 1}}}}},
    };
    // Each case calls rules_coverage on its rules alone; no bank is involved.
    for (const auto& c : cases) {
        EXPECT_EQ(rules_coverage(c.rules), c.expected) << c.name;
    }
}

// check_picture reads an img tag the way a browser would and returns an optional problem text
// together with the number of decoded bytes. The decoded bytes are judged by their leading
// signature, not by the MIME type the tag declares.
TEST(Audit, PictureTagsAreJudgedAsABrowserReadsThem)
{
    // Every tag built here declares image/jpg, whatever the data is, so the verdict in each case
    // comes only from the base64 payload.
    auto tag = [](const char* base64) { return QByteArray("<img src=\"data:image/jpg;base64,") + base64 + "\"/>"; };
    // An empty optional means the picture can be shown.
    const std::optional<QString> ok;
    const QString broken = QStringLiteral("дані малюнка пошкоджені (помилка в base64)");
    const QString no_image = QStringLiteral("дані не схожі на зображення (PNG, JPEG, GIF, BMP, WebP)");
    const struct {
        const char* name;
        QByteArray tag;
        // Holds the expected problem text, or ok, and the decoded size; the size stays 0 whenever
        // decoding fails.
        PictureCheck expected;
    } cases[] = {
        {"as the editor stores it", picture_tag(png_head).toUtf8(), {ok, 16}},
        {"line breaks inside", tag("iVBORw0K\nGgoAAAAN\r\nSUhEUg=="), {ok, 16}},
        {"without padding", tag("iVBORw0KGgo"), {ok, 8}},
        {"with padding", tag("iVBORw0KGgo="), {ok, 8}},
        {"data after the padding", tag("iVBORw0KGgo=AAAA"), {broken, 0}},
        {"one character too many", tag("iVBORw0KG"), {broken, 0}},
        {"three pads", tag("iVBORw0KGg==="), {broken, 0}},
        {"GIF", picture_tag("GIF89a\1\2").toUtf8(), {ok, 8}},
        {"WebP", picture_tag(QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16)).toUtf8(), {ok, 16}},
        {"BMP", picture_tag(QByteArray("BM\0\0", 4)).toUtf8(), {ok, 4}},
        {"text", picture_tag("<svg/>").toUtf8(), {no_image, 6}},
        {"not base64", "<img src=\"data:image/png,rawbytes\"/>", {QStringLiteral("малюнок записаний не в base64"), 0}},
        {"empty data", tag(""), {QStringLiteral("малюнок порожній"), 0}},
    };
    // Each case checks the problem text and the size together through PictureCheck's equality.
    for (const auto& c : cases)
        EXPECT_EQ(check_picture(c.tag), c.expected) << c.name;
}

// number_ranges sorts the numbers, drops duplicates and joins them with ", ", writing runs of
// three or more consecutive numbers as first–last with an en dash. For example, {9, 3, 4, 5, 12,
// 4, 8} becomes 3, 4, 5, 8, 9, 12 and so "3–5, 8, 9, 12": the pair 8, 9 is too short to join. An
// empty list gives an empty string.
TEST(Audit, NumberRangesJoinRunsOfThree)
{
    const struct {
        QList<qint64> numbers;
        QString text;
    } cases[] = {
        {{}, QString()},
        {{5}, QStringLiteral("5")},
        {{2, 1}, QStringLiteral("1, 2")},
        {{9, 3, 4, 5, 12, 4, 8}, QStringLiteral("3–5, 8, 9, 12")},
        {{1, 2, 3, 4, 6, 7, 8, 20}, QStringLiteral("1–4, 6–8, 20")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(number_ranges(c.numbers), c.text);
}

// The audit must leave the bank byte for byte as it was, even when it reports something, and must
// turn every file it cannot read into a BankError carrying a readable message.
TEST(Audit, ReadsOnlyAndReportsWhatItCannotRead)
{
    BankDir dir;
    const QString bank = clean_bank(dir, QStringLiteral("bank.sqlite3"));
    // Removing question 3's correct answer gives the audit a blocking finding, so the reporting
    // path runs before the bytes are compared.
    exec_sql(bank, QStringLiteral("delete from main_bingo where id=3"));
    // Snapshot of the whole file before the audit; an empty array if it cannot be opened, which
    // the later comparison would then catch.
    const QByteArray before = [&] {
        QFile f(bank);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_TRUE(audit_bank(bank).blocking());
    QFile after(bank);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    // dir.path of an empty string is the directory itself. Hidden is included so that any journal,
    // WAL or shared-memory file left by opening the bank would show up beside it.
    EXPECT_EQ(QDir(dir.path(QString())).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("bank.sqlite3")});

    // 2048 bytes of 'x' form a file that is not an SQLite database at all.
    const QString not_bank = dir.write_file(QStringLiteral("x.txt"), QByteArray(2048, 'x'));
    const QString no_identify = dir.path(QStringLiteral("plain.sqlite3"));
    // A valid SQLite file with no identify table.
    exec_sql(no_identify, QStringLiteral("create table t (x)"));
    const QString empty_identify = dir.path(QStringLiteral("empty.sqlite3"));
    // An identify table with no rows; this has its own message, different from a missing table.
    exec_sql(empty_identify, QStringLiteral("create table identify (version)"));
    const struct {
        QString path;
        QString error;
    } cases[] = {
        {not_bank, QStringLiteral("Не виходить відкрити бд: file is not a database")},
        {no_identify, QStringLiteral("Не виходить відкрити бд: no such table: identify")},
        {empty_identify, QStringLiteral("БД не вдалося відкрити...")},
        {dir.path(QStringLiteral("missing.sqlite3")), QStringLiteral("unable to open database file")},
    };
    // Every path must throw BankError; a normal return is itself a failure, reported with the
    // path.
    for (const auto& c : cases) {
        try {
            audit_bank(c.path);
            ADD_FAILURE() << c.path.toStdString();
        } catch (const BankError& e) {
            // Only the message text is compared, so the wording is part of what is tested.
            EXPECT_EQ(e.text(), c.error);
        }
    }
    // Auditing a missing path must report it and must not create an empty database file there.
    EXPECT_FALSE(QFile::exists(dir.path(QStringLiteral("missing.sqlite3"))));
}

// Runs the command-line audit on a clean bank and then on a broken one, checking stdout, stderr,
// the exit status and the HTML page written with --html.
TEST(AuditCli, ReportExitStatusAndPage)
{
    BankDir dir;
    const QString clean = clean_bank(dir, QStringLiteral("clean.sqlite3"));
    // The clean bank gives status 0, only the counts and the no-findings line on stdout, and
    // nothing on stderr.
    const CliRun ok = run_cli({QStringLiteral("audit"), clean});
    EXPECT_EQ(ok.status, 0) << ok.err.toStdString();
    EXPECT_EQ(ok.out, QByteArray("Питань: 6. Білетів: 3.\n\nЗауважень немає.\n"));
    EXPECT_TRUE(ok.err.isEmpty());

    const QString bank = clean_bank(dir, QStringLiteral("bank.sqlite3"));
    // Four faults at once: question 2's answer 4 against three variants (blocking); ticket 1's
    // second entry repointed to question 1, so question 1 is listed twice and question 2 is in no
    // ticket; ticket 3 losing question 6, so it has 1 question and question 6 is in no ticket; and
    // a fourth variant for question 5 linking to an address that contains & to test escaping.
    exec_sql(
        bank,
        QStringLiteral("update main_bingo set bingo=4 where id=2;"
                       "update bilets set num_quest=1 where number=1 and num_quest=2;"
                       "delete from bilets where number=3 and num_quest=6;"
                       "insert into main_variants values (5, 'див. <a href=\"http://a.ua/x?y=1&z=2\">тут</a>', 4);"));
    // Layout of the report: the counts, a blank line, then each severity group with a header line
    // ending in its count and every finding indented by two spaces. The two unticketed questions
    // share one note, "питання № 2, 6", built with number_ranges.
    const QByteArray expected_text =
        "Питань: 6. Білетів: 3.\n"
        "\n"
        "Блокує іспит — іспит не відбудеться або оцінить неправильно (1):\n"
        "  питання № 2: вірна відповідь 4, а варіантів лише 3, тож жодна відповідь не буде зарахована. Задайте вірну "
        "відповідь від 1 до 3 («Керування питанням» → «задати вірну відповідь»).\n"
        "\n"
        "Попередження — іспит пройде, але студент може помітити (3):\n"
        "  білет № 1: питання № 1 записане в ньому 2 рази, тож студент побачить його кілька разів і воно важитиме "
        "більше за інші. Приберіть його з білета й додайте один раз знову («Керування білетами» → «Ручне формування "
        "білетів»).\n"
        "  білет № 3: 1 питання, а в більшості білетів — по 2, тож студенти отримають нерівні завдання. Вирівняйте "
        "білети («Керування білетами» → «Автоматичне формування білетів» або «Ручне формування білетів»).\n"
        "  питання № 5: варіант на місці 4 посилається на «http://a.ua/x?y=1&z=2», а програма іспиту може не "
        "дістатися до нього (інший комп'ютер, немає мережі). Вбудуйте потрібне в саме питання (малюнок — через "
        "«Керування питанням» → «Задати малюнок») замість посилання.\n"
        "\n"
        "Примітки (1):\n"
        "  питання № 2, 6 не входять до жодного білета, тож на іспиті їх не буде. Додайте їх до білетів («Керування "
        "білетами» → «Ручне формування білетів»), якщо вони потрібні.\n";

    // The page says the same, escaped, after the pages' standard head; an
    // older page at the target is replaced whole.
    const QString page = dir.write_file(QStringLiteral("report.html"), "old report");
    // The page target already exists with other content; the run must replace it whole.
    const CliRun r = run_cli({QStringLiteral("audit"), bank, QStringLiteral("--html"), page});
    // Status 1 because a blocking finding is present, against 0 for the clean bank; stdout still
    // carries the full text report.
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_EQ(r.out, expected_text);
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray html = f.readAll();
    // The page repeats the text report as HTML after standard_head(): the h1 shows only the bank's
    // file name, not its full path, & in the link becomes &amp;, and every line ends with a space
    // before the newline.
    const QByteArray expected_page = standard_head().toUtf8()
        + "    <h1>Перевірка банку питань bank.sqlite3</h1> \n"
          "    <p>Питань: 6. Білетів: 3.</p> \n"
          "    <h2>Блокує іспит — іспит не відбудеться або оцінить неправильно (1)</h2> \n"
          "    <ul> \n"
          "      <li>питання № 2: вірна відповідь 4, а варіантів лише 3, тож жодна відповідь не буде зарахована. "
          "Задайте "
          "вірну відповідь від 1 до 3 («Керування питанням» → «задати вірну відповідь»).</li> \n"
          "    </ul> \n"
          "    <h2>Попередження — іспит пройде, але студент може помітити (3)</h2> \n"
          "    <ul> \n"
          "      <li>білет № 1: питання № 1 записане в ньому 2 рази, тож студент побачить його кілька разів і воно "
          "важитиме більше за інші. Приберіть його з білета й додайте один раз знову («Керування білетами» → «Ручне "
          "формування білетів»).</li> \n"
          "      <li>білет № 3: 1 питання, а в більшості білетів — по 2, тож студенти отримають нерівні завдання. "
          "Вирівняйте білети («Керування білетами» → «Автоматичне формування білетів» або «Ручне формування "
          "білетів»).</li> \n"
          "      <li>питання № 5: варіант на місці 4 посилається на «http://a.ua/x?y=1&amp;z=2», а програма іспиту "
          "може "
          "не дістатися до нього (інший комп'ютер, немає мережі). Вбудуйте потрібне в саме питання (малюнок — "
          "через «Керування питанням» → «Задати малюнок») замість посилання.</li> \n"
          "    </ul> \n"
          "    <h2>Примітки (1)</h2> \n"
          "    <ul> \n"
          "      <li>питання № 2, 6 не входять до жодного білета, тож на іспиті їх не буде. Додайте їх до білетів "
          "(«Керування білетами» → «Ручне формування білетів»), якщо вони потрібні.</li> \n"
          "    </ul> \n"
          "  </body> \n"
          "</html> \n";
    // Compared byte for byte, so any leftover of the old content or a change in whitespace fails.
    EXPECT_EQ(html, expected_page);
    // Nothing left beside it.
    EXPECT_EQ(
        QDir(dir.path(QString())).entryList(QDir::Files | QDir::Hidden),
        (QStringList{QStringLiteral("bank.sqlite3"), QStringLiteral("clean.sqlite3"), QStringLiteral("report.html")}));
}

// Usage errors must exit with 2 and print the usage; failures while reading the bank or writing
// the page exit with 1 and do not. None of these runs may change the bank or leave files behind.
TEST(AuditCli, UsageAndFailures)
{
    BankDir dir;
    const QString bank = clean_bank(dir, QStringLiteral("bank.sqlite3"));
    const QString link = dir.path(QStringLiteral("link.sqlite3"));
    // A symbolic link to the bank, so that --html aimed at it must be recognised as the bank
    // itself, not as a new file.
    ASSERT_TRUE(QFile::link(bank, link));
    const QString not_bank = dir.write_file(QStringLiteral("x.txt"), QByteArray(2048, 'x'));
    // A directory as the --html target must fail with the operating system's "Is a directory"
    // message.
    QDir(dir.path(QString())).mkdir(QStringLiteral("folder"));
    // Snapshot of the bank, compared after all the failing runs, including the one aimed at the
    // link.
    const QByteArray bank_bytes = [&] {
        QFile f(bank);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const struct {
        QStringList args;
        // 2 for a usage error, 1 for a bank that cannot be read or a page that cannot be written.
        int status;
        // Expected first line of stderr, program name prefix included.
        QByteArray err;
    } cases[] = {
        {{QStringLiteral("audit")}, 2, "zorvik: audit потребує один шлях до банку\n"},
        {{QStringLiteral("audit"), bank, bank}, 2, "zorvik: audit потребує один шлях до банку\n"},
        {{QStringLiteral("audit"), bank, QStringLiteral("--html")}, 2, "zorvik: --html needs a value\n"},
        {{QStringLiteral("audit"), bank, QStringLiteral("--pdf"), QStringLiteral("x")},
         2,
         "zorvik: unknown option: --pdf\n"},
        {{QStringLiteral("audit"), bank, QStringLiteral("--html"), link},
         2,
         ("zorvik: --html " + link + " — це сам банк питань\n").toUtf8()},
        {{QStringLiteral("audit"), not_bank}, 1, "zorvik: Не виходить відкрити бд: file is not a database\n"},
        {{QStringLiteral("audit"), bank, QStringLiteral("--html"), dir.path(QStringLiteral("no/such/r.html"))},
         1,
         ("zorvik: не вдалося записати " + dir.path(QStringLiteral("no/such/r.html")) + ": No such file or directory\n")
             .toUtf8()},
        {{QStringLiteral("audit"), bank, QStringLiteral("--html"), dir.path(QStringLiteral("folder"))},
         1,
         ("zorvik: не вдалося записати " + dir.path(QStringLiteral("folder")) + ": Is a directory\n").toUtf8()},
    };
    // Only the start of stderr is compared, because usage errors add the usage text after their
    // line.
    for (const auto& c : cases) {
        const CliRun r = run_cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(u' ').toStdString();
        // A usage error shows the usage after its line.
        EXPECT_TRUE(r.err.startsWith(c.err)) << r.err.toStdString();
        // The usage text must appear exactly when the status is 2; a failure with status 1 must
        // not print it.
        EXPECT_EQ(r.err.contains("usage:"), c.status == 2) << r.err.toStdString();
    }
    QFile f(bank);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bank_bytes);
    // QDir::System also lists special files, so anything a failed run left in the directory,
    // besides the three expected entries, would show up here.
    EXPECT_EQ(QDir(dir.path(QString())).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{QStringLiteral("bank.sqlite3"), QStringLiteral("link.sqlite3"), QStringLiteral("x.txt")}));

    // Another program holding the bank locked: waited for, then reported.
    {
        // A second connection holding an exclusive transaction stops the audit from reading the
        // bank. The CLI must wait, then give up with status 1 and the "database is locked" text.
        // The lock ends when holder leaves this scope.
        SQLite::Database holder(bank.toStdString(), SQLite::OPEN_READWRITE);
        holder.exec("begin exclusive");
        const CliRun r = run_cli({QStringLiteral("audit"), bank});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, QByteArray("zorvik: Не виходить відкрити бд: database is locked\n"));
    }

    // Help text goes to stdout and must contain the audit usage line with its options.
    const CliRun help = run_cli({QStringLiteral("--help")});
    EXPECT_TRUE(help.out.contains("zorvik audit BANK [--html OUT] [--results RESULTS [RESULTS...]]\n"));
}
