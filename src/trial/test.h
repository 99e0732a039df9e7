#pragma once
#include "store/value.h"
#include "trial/logic/countdown.h"
#include "trial/logic/trial_logic.h"

#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QToolButton;

namespace zorvik {

class Bilet_Choice;
class HtmlView;

// The title band's canvas: texts drawn at fixed points, anchored at their
// top left corner.
class TextCanvas : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QPoint at;
        QString text;
    };
    using QWidget::QWidget;
    void add_text(QPoint at, const QString& text)
    {
        items.append({at, text});
        update();
    }
    QList<Item> items;

protected:
    void paintEvent(QPaintEvent*) override;
};

// The test runner. It takes what it needs at construction (the
// main window's icons, the bank path) and keeps nothing of the chooser that
// opened it, which closes right after; it lives beside the main window and
// dies with it.
class Test : public QWidget {
    Q_OBJECT
public:
    Test(QString dbfile, Bilet_Choice* parent, qint64 discipline, SqlValue bilet);
    ~Test() override;

    const QString dbfile;
    const qint64 discipline;
    QString discipline_name;
    const SqlValue bilet;
    QList<std::optional<qint64>> num_questions;
    int total = 0;
    int cur_quest = 0;
    QList<qint64> replies_quest;
    QList<SqlValue> bingos_quest;
    QList<trial::EvalRule> evaluations;
    const QString title = QStringLiteral("Roro Zorvik Test");

    qint64 seconds_for_solving() const { return job_->seconds_for_solving.load(); }
    bool test_active() const { return job_->test_active.load(); }
    bool timer_stopped() const { return job_->timer_stopped.load(); }
    // The grade of the finished test, absent before.
    const std::optional<trial::Grade>& result() const { return result_; }
    // How many times the test was graded (once at most).
    int gradings() const { return gradings_; }

    TextCanvas* canvas;
    QWidget* page_band;
    HtmlView* view;
    QToolButton *btnPrev, *btnNext, *btnStop;
    QComboBox* cmbVariants;
    QLabel *lblTimer, *lblCounter;

    QString get_Discipline_Name(qint64 discipline);
    QList<trial::EvalRule> get_evaluations(qint64 discipline);
    QList<std::optional<qint64>> get_questions(qint64 discipline, const SqlValue& bilet);
    std::optional<double> get_duration(qint64 discipline);

    void draw_quest();
    void finish();
    void test_evaluate();

public slots:
    void next();
    void prev();
    void variantSelect(int index);
    void ask_finish_test();

protected:
    // The close box: on_closing.
    void closeEvent(QCloseEvent* e) override;

private:
    void on_closing(QCloseEvent* e);
    void start_countdown();
    void stop_countdown();
    // The window blocks the rest of the program from here on.
    void take_grab();

    std::shared_ptr<trial::CountdownState> job_ = std::make_shared<trial::CountdownState>();
    std::shared_ptr<trial::GuiMailbox> mailbox_;
    std::optional<trial::Grade> result_;
    int gradings_ = 0;
    bool close_confirmed_ = false;
};

}  // namespace zorvik
