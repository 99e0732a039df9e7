// A bank whose question list is a view that never ends: the editor's window
// stays up and answering, and the teacher can give up on the open, by the
// progress window's "Скасувати" or by closing the editor; the bank open
// before stays open.
#include "app/make_question.h"
#include "support/fixtures.h"

#include <QProgressDialog>
#include <QTimer>

using namespace zorvik;
using namespace zorvik::test;

TEST(HostileBank, AnEndlessViewCanBeGivenUpOn)
{
    ScriptedPrompts prompts;
    UseRecordingViews views;
    BankDir dir;
    const QString good = dir.bank_with({1});
    const QString hostile = dir.bank_with({1, 2}, QStringLiteral("hostile.sqlite3"));
    exec_sql(hostile, QStringLiteral("drop table questions_numbers;"
                                     "create view questions_numbers as with recursive c(x) as "
                                     "(select 1 union all select x + 1 from c) select 1 as discipline, x as uid from c;"));
    for (const bool by_closing : {false, true}) {
        SCOPED_TRACE(by_closing ? "closing the editor" : "Скасувати");
        Make_Question w;
        w.show();
        prompts.answer_file(good);
        w.menu_open_click();
        prompts.take();
        ASSERT_EQ(w.dbfile, good);

        // Once the progress window is up (the read runs meanwhile), the
        // teacher gives up.
        bool seen = false;
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<QProgressDialog*>(top);
                if (!d || !d->isVisible() || seen)
                    continue;
                seen = true;
                EXPECT_EQ(d->labelText(), QStringLiteral("Читається БД питань...\n") + hostile);
                EXPECT_EQ(d->windowTitle(), QStringLiteral("Roro Zorvik"));
                if (by_closing)
                    w.close();
                else
                    d->cancel();
            }
        });
        poll.start();
        prompts.answer_file(hostile);
        w.menu_open_click();
        poll.stop();
        EXPECT_TRUE(seen);
        QList<Box> boxes = prompts.take();
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_EQ(boxes.takeFirst().kind, QStringLiteral("open_file"));
        if (by_closing) {
            EXPECT_TRUE(boxes.isEmpty());
            EXPECT_TRUE(wait_for([&] { return !w.isVisible(); }, 5000));
        } else {
            EXPECT_EQ(boxes, (QList<Box>{{QStringLiteral("warning"), QStringLiteral("Roro Zorvik"),
                                          QStringLiteral("БД не вдалося відкрити...\nчитання БД скасовано")}}));
            EXPECT_TRUE(w.isVisible());
        }
        EXPECT_EQ(w.dbfile, good);
        EXPECT_EQ(w.quest_nums, QList<qint64>{1});
    }
}
