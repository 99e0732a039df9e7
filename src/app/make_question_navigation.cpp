#include "app/make_question.h"
#include "store/system_text.h"
#include "widgets/read_watch.h"

#include "widgets/html_view.h"
#include "widgets/prompts.h"

#include <QEvent>
#include <QTimer>
#include <algorithm>

// Moving through the question list and drawing the current question in the
// preview pane.

namespace zorvik {

// ---- drawing ---------------------------------------------------------------

void Make_Question::draw_question(qint64 n)
{
    present(n, read_question(bank(), n));
}

void Make_Question::present(qint64 n, const QuestionData& q)
{
    main_question = q.text;
    main_pic = q.pic;
    main_variants = q.variants;
    main_bingo = q.answer;
    cur_html = preview_page(q);
    asked_ = std::pair(n, cur_html);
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
    // Closed while a read of the bank runs inside one of its own commands:
    // the window cannot go from under that command, so the read is given up
    // and the close comes again once the command has returned.
    if (e->type() == QEvent::Close && ReadWatch::give_up_waiting()) {
        closing_asked_ = true;
        e->ignore();
        QTimer::singleShot(0, this, &QWidget::close);
        return true;
    }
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
    // Came up while a statement waits for the teacher: reading ahead there
    // could only wait on the same bank, with nobody able to give it up.
    if (ReadWatch::waiting()) {
        neighbours_->start();
        return;
    }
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
    asked_.reset();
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

void Make_Question::go_to(int i)
{
    cur_quest = i;
    try {
        draw_question(current_number());
    } catch (const BankError& e) {
        warn(QStringLiteral("Щось пішло не так...\n")
             + (ReadWatch::given_up() ? QStringLiteral("читання БД скасовано") : explained(e.text())));
    }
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
}  // namespace zorvik
