// The tools menu's windows on the real main window: the audit, the import
// preview and the GIFT export, driven through their handlers.
#include "app/make_question.h"
#include "audit/audit_window.h"
#include "interchange/gift_export_window.h"
#include "interchange/import_window.h"
#include "pages/pages.h"
#include "support/fixtures.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Main window title once a bank is open. With a current question, " питання № N" is appended.
const QString base = QStringLiteral("Roro Zorvik - Редактор питань (Схема 1)");

QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Texts of a list widget's rows in display order.
QStringList items(const QListWidget* l)
{
    QStringList out;
    for (int i = 0; i < l->count(); ++i)
        out << l->item(i)->text();
    return out;
}

// Members are built in declaration order, so the prompts, recording views and bank folder exist
// before the main window w and are destroyed after it.
class ToolsWindows : public ::testing::Test {
protected:
    ScriptedPrompts prompts;
    UseRecordingViews views;
    BankDir dir;
    Make_Question w;
    QString bank;

    // Creates a bank with the given numbers and gives each question the text "питання N", variants
    // a and b and answer 1. It then opens the bank through the open-menu handler with the scripted
    // file answer and drops the recorded prompts.
    void open(const QList<qint64>& numbers)
    {
        bank = dir.bank_with(numbers);
        for (qint64 n : numbers)
            exec_sql(bank,
                     QStringLiteral("insert into main_question values (%1, 'питання %1\n');"
                                    "insert into main_variants values (%1, 'a\n', 1), (%1, 'b\n', 2);"
                                    "insert into main_bingo values (%1, 1);")
                         .arg(n));
        prompts.answer_file(bank);
        w.menu_open_click();
        prompts.take();
    }

    // Fires a menu action by its visible text. The ASSERT only returns from this helper, so the
    // calling test goes on.
    void trigger(const char* entry)
    {
        QAction* a = w.find_action(QString::fromUtf8(entry));
        ASSERT_NE(a, nullptr) << entry;
        a->trigger();
    }
};

}  // namespace

TEST_F(ToolsWindows, ImportShowsThePreviewAndWritesOnlyOnImport)
{
    open({1, 2});
    const QString file = dir.write_file(QStringLiteral("q.gift"), "Q1{=a ~b}\n\nQ2{~c =d}\n\nQ3{T}\n\nQ4{=e ~f ~g}\n");
    const QByteArray before = file_bytes(bank);

    // Cancel after the preview: the bank byte for byte as it was.
    prompts.answer_file(file);
    trigger("Імпорт питань (GIFT, Aiken)…");
    // Import asks for the file through one dialog filtered to .gift and .txt, with no other
    // prompt.
    EXPECT_EQ(prompts.take(), (QList<Box>{{"open_file", "", "GIFT, Aiken|*.gift *.txt\nУсі файли|*"}}));
    QPointer<Import_Window> iw = w.findChild<Import_Window*>();
    ASSERT_TRUE(iw);
    EXPECT_EQ(iw->windowTitle(), QStringLiteral("Roro Zorvik... Імпорт питань"));
    // The preview may not be ready at once, so its fields are read only after the window reports
    // idle.
    ASSERT_TRUE(wait_for([&] { return iw->idle(); }));
    EXPECT_EQ(iw->lblSummary->text(), QStringLiteral("Питань з вибором відповіді у файлі: 3. Пропущених частин: 1."));
    EXPECT_EQ(items(iw->lstSkipped), QStringList{QStringLiteral("рядок 5: питання «так чи ні»")});
    // The numbers the questions will get, not their places in the file.
    EXPECT_TRUE(iw->html.contains(QStringLiteral("<h1> Питання № 3</h1>")));
    EXPECT_TRUE(iw->html.contains(QStringLiteral("<h1> Питання № 5</h1>")));
    // Number 1 is taken in the bank, so its absence shows the preview uses the new numbers 3, 4
    // and 5.
    EXPECT_FALSE(iw->html.contains(QStringLiteral("<h1> Питання № 1</h1>")));
    EXPECT_EQ(iw->web->page(), iw->html);
    EXPECT_TRUE(iw->btnImport->isEnabled());
    // Cancel closes the window and leaves the bank file and the editor's number list as they were.
    iw->btnCancel_Click();
    EXPECT_TRUE(closed(iw));
    EXPECT_EQ(file_bytes(bank), before);
    EXPECT_EQ(w.quest_nums, (QList<qint64>{1, 2}));
    EXPECT_TRUE(prompts.take().isEmpty());

    // Import: the list follows and the first new question is current.
    prompts.answer_file(file);
    trigger("Імпорт питань (GIFT, Aiken)…");
    prompts.take();
    iw = w.findChild<Import_Window*>();
    ASSERT_TRUE(iw);
    ASSERT_TRUE(wait_for([&] { return iw->idle(); }));
    iw->btnImport_Click();
    // Import closes the window, so a null QPointer marks the end of the write.
    ASSERT_TRUE(wait_for([&] { return iw.isNull(); }));
    EXPECT_EQ(prompts.take(),
              (QList<Box>{{"information", "Roro Zorvik... Імпорт питань", "Імпортовано питань: 3 (№ 3, 4, 5)."}}));
    EXPECT_EQ(w.quest_nums, (QList<qint64>{1, 2, 3, 4, 5}));
    // cur_quest is an index into quest_nums: index 2 holds number 3, the first imported question.
    EXPECT_EQ(w.cur_quest, 2);
    EXPECT_EQ(w.windowTitle(), base + QStringLiteral(" питання № 3"));
}

// A question whose text and variants the bank already holds is named in
// the preview, under the number it would get.
TEST_F(ToolsWindows, ImportPreviewNamesQuestionsTheBankHolds)
{
    open({1, 2});
    // Bank question 2 now holds the text "Q2" and variants c, d. The file's second question,
    // numbered 4, matches it even though it marks d correct while the bank's answer is c. The
    // third question lists d, c and is not named, so variant order counts.
    exec_sql(bank,
             QStringLiteral("update main_question set question_text='Q2'||char(10) where id=2;"
                            "delete from main_variants where id=2;"
                            "insert into main_variants values (2, 'c', 1), (2, 'd', 2);"));
    prompts.answer_file(dir.write_file(QStringLiteral("q.gift"), "Q1{=a ~b}\n\nQ2{~c =d}\n\nQ2{~d =c}\n"));
    trigger("Імпорт питань (GIFT, Aiken)…");
    prompts.take();
    QPointer<Import_Window> iw = w.findChild<Import_Window*>();
    ASSERT_TRUE(iw);
    ASSERT_TRUE(wait_for([&] { return iw->idle(); }));
    EXPECT_EQ(iw->lblSummary->text(),
              QStringLiteral("Питань з вибором відповіді у файлі: 3. Пропущених частин: 0. "
                             "Схожих на питання банку: 1."));
    EXPECT_TRUE(iw->html.contains(QStringLiteral("<h1> Питання № 4</h1><h5>схоже на питання № 2</h5>")));
    // Exactly one match is named in the preview.
    EXPECT_EQ(iw->html.count(QStringLiteral("схоже на питання")), 1);
    iw->btnCancel_Click();
    EXPECT_TRUE(closed(iw));
}

TEST_F(ToolsWindows, AFileThatCannotBeReadImportsNothing)
{
    open({1});
    const QByteArray before = file_bytes(bank);
    const struct {
        const char* name;
        QByteArray bytes;
        QString message;
    } cases[] = {
        {"broken.gift", "Q1{=a ~b}\n\nQ2{=c ~d\n",
         "Файл не можна імпортувати: рядок 3: блок відповідей, відкритий тут, "
         "не закрито.\nНічого не імпортовано..."},
        {"plain.txt", "Just text\n",
         "Не вдається визначити, GIFT чи Aiken записано у файлі. Файл GIFT назвіть з "
         "розширенням .gift..."},
    };
    // A parse error and an undetectable format each end in a warning after the preview step, with
    // Import left disabled.
    for (const auto& c : cases) {
        prompts.answer_file(dir.write_file(QString::fromUtf8(c.name), c.bytes));
        trigger("Імпорт питань (GIFT, Aiken)…");
        prompts.take();
        QPointer<Import_Window> iw = w.findChild<Import_Window*>();
        ASSERT_TRUE(iw);
        ASSERT_TRUE(wait_for([&] { return iw->idle(); }));
        EXPECT_EQ(prompts.take(), (QList<Box>{{"warning", "Roro Zorvik... Імпорт питань", c.message}})) << c.name;
        EXPECT_FALSE(iw->btnImport->isEnabled());
        iw->btnCancel_Click();
        EXPECT_TRUE(closed(iw));
    }
    // Neither failed file changed the bank.
    EXPECT_EQ(file_bytes(bank), before);
}

TEST_F(ToolsWindows, AuditShowsTheReportAndMovesTheEditorToAQuestion)
{
    open({1, 2, 3});
    // Question 3 loses its answer, and the tickets use questions 1, 2 and 3, 1, so the audit has a
    // blocking finding for 3.
    exec_sql(bank,
             QStringLiteral("delete from main_bingo where id=3; insert into bilets values (1, 1, 1), (1, 1, 2), "
                            "(2, 1, 3), (2, 1, 1);"));
    trigger("Аудит банку…");
    QPointer<Audit_Window> aw = w.findChild<Audit_Window*>();
    ASSERT_TRUE(aw);
    EXPECT_EQ(aw->windowTitle(), QStringLiteral("Roro Zorvik... Аудит банку"));
    // The audit may finish later, so result and the report are read only after finished() holds.
    ASSERT_TRUE(wait_for([&] { return aw->finished(); }));
    ASSERT_TRUE(aw->result);
    EXPECT_EQ(aw->web->page(), aw->html);
    EXPECT_TRUE(aw->html.startsWith(standard_head()));
    const QStringList found = items(aw->lstFindings);
    const qsizetype at = found.indexOf(QStringLiteral(
        "[блокує] питання № 3: не задана вірна відповідь, тож жодна відповідь не буде зарахована. Задайте її "
        "(«Керування питанням» → «задати вірну відповідь»)."));
    ASSERT_GE(at, 0) << found.join(u'\n').toStdString();
    EXPECT_EQ(w.cur_quest, 0);
    // Double-clicking a finding moves the editor to its question: cur_quest goes from 0 to 2, the
    // index of number 3.
    emit aw->lstFindings->itemDoubleClicked(aw->lstFindings->item(int(at)));
    EXPECT_EQ(w.cur_quest, 2);
    EXPECT_EQ(w.windowTitle(), base + QStringLiteral(" питання № 3"));
    EXPECT_TRUE(prompts.take().isEmpty());

    // Saved as HTML through the atomic writer; the bank itself is refused.
    const QString report = dir.write_file(QStringLiteral("audit.html"), "old");
    prompts.answer_file(report);
    aw->btnSave_Click();
    // One save dialog with an HTML filter, after which the file's "old" content is replaced by the
    // report HTML.
    EXPECT_EQ(prompts.take(), (QList<Box>{{"save_file", "", "HTML|.html\n.html"}}));
    EXPECT_EQ(QString::fromUtf8(file_bytes(report)), aw->html);
    prompts.answer_file(bank);
    aw->btnSave_Click();
    const QList<Box> refused = prompts.take();
    // Choosing the open bank gives two prompts, and the second one is the refusal.
    ASSERT_EQ(refused.size(), 2);
    EXPECT_EQ(refused[1].text,
              QStringLiteral("Обраний файл - це відкрита БД питань, її не можна замінити експортом.\n"
                             "Оберіть інший файл..."));
    aw->btnClose_Click();
    EXPECT_TRUE(closed(aw));
}

TEST_F(ToolsWindows, GiftExportNamesWhatItCannotCarry)
{
    open({1, 2});
    // Question 2 is left with one variant, which GIFT would read as a short answer, so it is left
    // out.
    exec_sql(bank, QStringLiteral("delete from main_variants where id=2 and number=2"));
    const QString out = dir.write_file(QStringLiteral("out.gift"), "old");
    prompts.answer_file(out);
    trigger("Експорт у GIFT…");
    EXPECT_EQ(prompts.take(), (QList<Box>{{"save_file", "", "GIFT|.gift\n.gift"}}));
    QPointer<Gift_Export_Window> gw = w.findChild<Gift_Export_Window*>();
    ASSERT_TRUE(gw);
    ASSERT_TRUE(wait_for([&] { return gw->finished(); }));
    // The log shows the progress line, then the export report, then a closing line saying the file
    // was written anyway.
    EXPECT_EQ(gw->log->toPlainText(),
              QStringLiteral("Експорт у GIFT триває...\n"
                             "експортовано питань з вибором відповіді: 1\n"
                             "питання № 2 не експортовано: у ньому лише один варіант, а GIFT читає таке питання як "
                             "питання з короткою відповіддю\n"
                             "Файл записано, але не всі питання вдалося експортувати..."));
    // Question 1 is written with its number as title and the [html] format, replacing the file's
    // old content.
    EXPECT_TRUE(file_bytes(out).startsWith("::1::[html]питання 1{\n=a\n~b\n}\n"));
    EXPECT_TRUE(gw->btnClose->isEnabled());
    gw->btnClose_Click();
    EXPECT_TRUE(closed(gw));

    // The open bank is never the target.
    prompts.answer_file(bank);
    trigger("Експорт у GIFT…");
    const QList<Box> boxes = prompts.take();
    ASSERT_EQ(boxes.size(), 2);
    // The refusal is a warning under the main window's title, and no export window is created.
    EXPECT_EQ(boxes[1],
              (Box{"warning", base,
                   "Обраний файл - це відкрита БД питань, її не можна замінити експортом.\n"
                   "Оберіть інший файл..."}));
    EXPECT_EQ(w.findChild<Gift_Export_Window*>(), nullptr);
}
