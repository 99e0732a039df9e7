// A bank whose views or triggers never end: the editor's window stays up and
// answering, and the teacher can give up on the open, on a step to another
// question or on a write, by the progress window's "Скасувати" or by the
// editor's own close box (under X with a window manager, the real one); the
// bank stays as it was.
#include "app/make_question.h"
#include "support/fixtures.h"

#include <QLabel>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace zorvik;
using namespace zorvik::test;

namespace {

void close_editor(QWidget& w)
{
    if (can_press_close_box())
        close_box(&w);
    else
        w.close();
}

// Gives up on the first progress window that shows while `work` runs, by
// its "Скасувати" or by closing the editor; the progress window's text.
QString give_up_during(QWidget& w, bool by_closing, const std::function<void()>& work)
{
    QString seen;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QProgressDialog*>(top);
            if (!d || !d->isVisible() || !seen.isNull())
                continue;
            seen = d->labelText();
            // The text names a file: shown as it is, never as markup.
            const auto* label = d->findChild<QLabel*>();
            EXPECT_TRUE(label && label->textFormat() == Qt::PlainText);
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Roro Zorvik"));
            if (by_closing)
                close_editor(w);
            else
                d->cancel();
        }
    });
    poll.start();
    work();
    poll.stop();
    return seen;
}

bool progress_shown()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QProgressDialog*>(top) && top->isVisible())
            return true;
    return false;
}

const QString endless = QStringLiteral(
    "(with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c)");

}  // namespace

TEST(HostileBank, AnEndlessViewCanBeGivenUpOn)
{
    ScriptedPrompts prompts;
    UseRecordingViews views;
    BankDir dir;
    const QString good = dir.bank_with({1});
    const QString hostile = dir.bank_with({1, 2}, QStringLiteral("hostile.sqlite3"));
    exec_sql(hostile,
             QStringLiteral("drop table questions_numbers;"
                            "create view questions_numbers as with recursive c(x) as "
                            "(select 1 union all select x + 1 from c) select 1 as discipline, x as uid from c;"));
    for (const bool by_closing : {false, true}) {
        SCOPED_TRACE(by_closing ? "closing the editor" : "Скасувати");
        Make_Question w;
        w.show();
        open_in(w, prompts, good);
        ASSERT_EQ(w.dbfile, good);

        // Once the progress window is up (the read runs meanwhile), the
        // teacher gives up.
        prompts.answer_file(hostile);
        EXPECT_EQ(give_up_during(w, by_closing, [&] { w.menu_open_click(); }),
                  QStringLiteral("Читається БД питань...\n") + hostile);
        QList<Box> boxes = prompts.take();
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_EQ(boxes.takeFirst().kind, QStringLiteral("open_file"));
        if (by_closing) {
            EXPECT_TRUE(boxes.isEmpty());
            EXPECT_TRUE(wait_for([&] { return !w.isVisible(); }, 5000));
        } else {
            EXPECT_EQ(boxes,
                      (QList<Box>{{QStringLiteral("warning"), QStringLiteral("Roro Zorvik"),
                                   QStringLiteral("БД не вдалося відкрити...\nчитання БД скасовано")}}));
            EXPECT_TRUE(w.isVisible());
        }
        EXPECT_EQ(w.dbfile, good);
        EXPECT_EQ(w.quest_nums, QList<qint64>{1});
    }
}

TEST(HostileBank, AStepOntoAnEndlessQuestionCanBeGivenUpOn)
{
    ScriptedPrompts prompts;
    UseRecordingViews views;
    BankDir dir;
    // Questions 1 and 2 read as ever; the text of question 3 never ends.
    const QString hostile = dir.bank_with({1, 2, 3}, QStringLiteral("<i>hostile.sqlite3"));
    exec_sql(hostile,
             QStringLiteral("insert into main_question values (3, 'третє');"
                            "alter table main_question rename to texts;"
                            "create view main_question as select id, case when id = 3 then ")
                 + endless + QStringLiteral(" else question_text end as question_text from texts;"));
    for (const bool by_closing : {false, true}) {
        SCOPED_TRACE(by_closing ? "closing the editor" : "Скасувати");
        Make_Question w;
        w.show();
        open_in(w, prompts, hostile);
        ASSERT_EQ(w.dbfile, hostile);
        // Reading ahead from question 1 reaches question 2 only.
        auto* view = dynamic_cast<RecordingHtmlView*>(w.preview());
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(wait_for([&] { return view->prepared.size() == 1; })) << "question 2 was never read ahead";

        EXPECT_EQ(give_up_during(w, by_closing, [&] { w.menu_last_click(); }),
                  QStringLiteral("Триває робота з БД питань...\n") + hostile);
        if (by_closing) {
            EXPECT_EQ(prompts.take(), QList<Box>{});
            EXPECT_TRUE(wait_for([&] { return !w.isVisible(); }, 5000));
        } else {
            EXPECT_EQ(prompts.take(),
                      (QList<Box>{{QStringLiteral("warning"), w.title,
                                   QStringLiteral("Щось пішло не так...\nчитання БД скасовано")}}));
            EXPECT_TRUE(w.isVisible());
            // The window answers again: back to a question that reads.
            w.menu_first_click();
            EXPECT_EQ(prompts.take(), QList<Box>{});
            EXPECT_EQ(w.windowTitle(), w.title + QStringLiteral(" питання № 1"));
        }
    }
}

TEST(HostileBank, AnEndlessTriggerCanBeGivenUpOnAndWritesNothing)
{
    ScriptedPrompts prompts;
    UseRecordingViews views;
    BankDir dir;
    const QString hostile = dir.bank_with({1}, QStringLiteral("hostile.sqlite3"));
    exec_sql(hostile,
             QStringLiteral("create trigger stuck before insert on main_variants begin select ") + endless
                 + QStringLiteral("; end;"));
    Make_Question w;
    w.show();
    open_in(w, prompts, hostile);
    ASSERT_EQ(w.dbfile, hostile);

    EXPECT_EQ(give_up_during(w, false, [&] { w.new_variant(1, QStringLiteral("1"), QStringLiteral("так")); }),
              QStringLiteral("Триває робота з БД питань...\n") + hostile);
    EXPECT_EQ(prompts.take(),
              (QList<Box>{{QStringLiteral("warning"), w.title,
                           QStringLiteral("Щось пішло не так...\nзапис до БД скасовано")}}));
    EXPECT_EQ(query_column(hostile, QStringLiteral("select count(*) from main_variants")), QVariantList{0});
    // Nothing holds the bank afterwards: another program writes at once.
    exec_sql(hostile, QStringLiteral("drop trigger stuck;"));
    // The given-up write's progress window is gone before the next write.
    EXPECT_TRUE(wait_for([] { return !progress_shown(); }));
    w.new_variant(1, QStringLiteral("1"), QStringLiteral("так"));
    EXPECT_EQ(prompts.take(), QList<Box>{});
    EXPECT_EQ(query_column(hostile, QStringLiteral("select variant from main_variants")),
              QVariantList{QStringLiteral("так")});
}
