#pragma once
#include "editor/logic/db_creator.h"
#include "pages/pages.h"
#include "store/bank.h"

#include <QAction>
#include <QMainWindow>
#include <QPixmap>
#include <QToolButton>
#include <functional>
#include <optional>
#include <utility>

class QLabel;

class QTimer;

namespace zorvik {

class HtmlView;

// The editor's main window: owns the open bank's path, the question list and
// the current question, shows that question's preview page, and opens every
// other window of the program.
class Make_Question : public QMainWindow {
    Q_OBJECT
public:
    explicit Make_Question(QWidget* parent = nullptr);
    ~Make_Question() override;

    // Editor state.
    QString dbfile;
    bool opened = false;
    QString db_version;
    const QString title = QStringLiteral("Roro Zorvik - Редактор питань (Схема 1)");
    QList<qint64> quest_nums;
    int cur_quest = 0;
    const qint64 discipline = 1;
    std::optional<QString> main_question = QString();
    std::optional<QString> main_pic;
    QList<Variant> main_variants;
    SqlValue main_bingo = SqlValue::integer(0);
    QString cur_html;

    // Pictures decoded once and kept for the window's whole life; the icons
    // are lent to other windows.
    QPixmap iOk, iDotline;
    QPixmap iPlus, iMinus, iDel, iOpen, iSave, iClear, iRun, iExit, iPrev2, iNext2, iStop2;

    Bank bank() const { return Bank(dbfile); }

    // Bank operations (each on a connection of its own).
    // Opens the bank at path: on success it is the editor's bank with its list
    // read and its first question shown (or the pane empty); on any failure
    // (absent version, with the error text) the bank open before stays whole.
    std::pair<std::optional<QString>, QString> open_and_check(const QString& path);
    // "Відкрити" after its file dialog: opens the bank and tells the outcome
    // in the same boxes; the editor's command line comes here too.
    void open_path(const QString& path);
    QList<qint64> get_question_numbers(qint64 disc) const { return bank().get_question_numbers(disc); }
    std::optional<QString> get_main_question(qint64 n) const { return bank().get_main_question(n); }
    std::optional<QString> get_main_pic(qint64 n) const { return bank().get_main_pic(n); }
    QList<Variant> get_main_variants(qint64 n) const { return bank().get_main_variants(n); }
    SqlValue get_main_bingo(qint64 n) const { return bank().get_main_bingo(n); }
    void setBingo(qint64 answer);
    void new_question(qint64 n);
    void new_variant(qint64 n, const QString& number, const QString& text);
    void edit_variant(qint64 rowid, qint64 n, const QString& number, const QString& text);
    void del_variant(qint64 rowid);
    void del_all_variants(qint64 n);

    // Shows question n and names it in the title; throws BankError when a
    // read fails (the title already names n, the pane keeps its page).
    void draw_question(qint64 n);
    // Redraws the current question, if there is one.
    void test();
    // Shows the current question, or the base title and an empty pane when
    // the list is empty (the index is brought back into the list first).
    void show_current();
    // Creates the bank with the new bank form's values and opens it; on a
    // failure the bank open before stays open.
    void db_create(const QString& path, qint64 code, const QString& name, const QString& description,
                   qint64 duration, const QList<EvaluationRule>& rules);
    // Runs a dialog's own write; a failure is told under the dialog's title
    // and the dialog keeps what the teacher entered (false). After a write
    // the current question is redrawn (true).
    bool write_from(QWidget* window, const std::function<void()>& write);
    // The number of the current question; only valid with a non-empty list.
    qint64 current_number() const { return quest_nums.at(cur_quest); }

    // The preview pane's view: made at start, hidden while no question is shown.
    HtmlView* preview() const { return preview_; }

    QToolButton *btnMainQ, *btnPic, *btnQuest, *btnBingo, *btnPrev, *btnList, *btnNext;
    QLabel* lblDotline;
    QAction* find_action(const QString& text) const;

public slots:
    void menu_open_click();
    void menu_create_click();
    void menu_export_pdf_1_click();
    void menu_export_html_1_click();
    void menu_export_pdf_all_click();
    void menu_export_html_all_click();
    void menu_export_empty_work_click();
    void menu_script_click();
    void menu_info_click();
    void menu_exit_click();

    void menu_next_click();
    void menu_prev_click();
    void menu_sel_list_click();
    void menu_first_click();
    void menu_last_click();

    void btnMainQ_Click();
    void btnPic_Click();
    void btnVariants_Click();
    void btnQuest_Click();
    void menu_variants_click();
    void menu_bingo_click();
    void menu_ask_new_question_click();
    void menu_delete_question_click();
    void menu_delete_all_click();

    void btnManualBilets_Click();
    void btnAutoBilets_Click();
    void btnCheckQuestions_Click();
    void btnViewBilets_Click();
    void btnPicsBilets_Click();

    void btnAuthor_Click();

protected:
    bool event(QEvent* e) override;

private:
    enum class Guard { Open, EmptySilent, EmptyList, EmptyDelete };
    // Tests the guards in order; false when one of them stopped the command.
    bool guards(std::initializer_list<Guard> list);
    void warn(const QString& text);
    // Moves to index i and draws, telling the user when the bank cannot be read.
    void go_to(int i);
    void build_panes();
    void build_menus();
    void present(qint64 n, const QuestionData& q);
    void show_no_question();
    // Gives the pane the pages of the questions either side of the current
    // one, to draw ahead of the next step.
    void prepare_neighbours();

    QWidget* preview_pane_ = nullptr;
    HtmlView* preview_ = nullptr;
    // The question the pane shows, to keep the reader's place on a redraw.
    std::optional<qint64> shown_number_;
    QTimer* neighbours_ = nullptr;
    bool warmed_up_ = false;
};

}  // namespace zorvik
