#pragma once
#include "core/file_identity.h"
#include "editor/opener.h"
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
// other window of the program, handing each the opener it needs.
//
// Its members live in files by concern: make_question.cpp (the window and
// its panes), make_question_menus.cpp (menus, guards and the commands that
// open windows), make_question_navigation.cpp (moving through the list and
// drawing), make_question_bank.cpp (the commands that change the bank) and
// make_question_tools.cpp (the tools menu).
class Make_Question : public QMainWindow, public Opener {
    Q_OBJECT
public:
    explicit Make_Question(QWidget* parent = nullptr);
    ~Make_Question() override;

    QWidget* opener_window() override { return this; }

    // Editor state beyond what the opener shares.
    bool opened = false;
    QString db_version;
    std::optional<QString> main_question = QString();
    std::optional<QString> main_pic;
    QList<Variant> main_variants;
    QString cur_html;

    // Pictures decoded once and kept for the window's whole life (the lent
    // icons are the opener's).
    QPixmap iOk, iDotline;

    // Bank operations (each on a connection of its own).
    // Opens the bank at path: on success it is the editor's bank with its list
    // read and its first question shown (or the pane empty); on any failure
    // (absent version, with the error text) the bank open before stays whole.
    std::pair<std::optional<QString>, QString> open_and_check(const QString& path);
    // Whether the bank file is still the one that was opened. When another
    // program has replaced or removed it, says so, reads the file now at the
    // path (or closes the bank when it is no bank) and answers false: the
    // write that asked must not happen.
    bool bank_unchanged(QWidget* asking = nullptr) override;
    // "Відкрити" after its file dialog: opens the bank and tells the outcome
    // in the same boxes; the editor's command line comes here too.
    void open_path(const QString& path);
    // Makes question n the current one and draws it; false when the open
    // bank does not list n.
    bool show_question_number(qint64 n);
    QList<qint64> get_question_numbers(qint64 disc) const { return bank().get_question_numbers(disc); }
    std::optional<QString> get_main_question(qint64 n) const { return bank().get_main_question(n); }
    std::optional<QString> get_main_pic(qint64 n) const { return bank().get_main_pic(n); }
    QList<Variant> get_main_variants(qint64 n) const { return bank().get_main_variants(n); }
    SqlValue get_main_bingo(qint64 n) const { return bank().get_main_bingo(n); }
    void setBingo(qint64 answer) override;
    void new_question(qint64 n) override;
    void new_variant(qint64 n, const QString& number, const QString& text) override;
    void edit_variant(qint64 rowid, qint64 n, const QString& number, const QString& text) override;
    void del_variant(qint64 rowid) override;
    void del_all_variants(qint64 n) override;

    // Shows question n and names it in the title; throws BankError when a
    // read fails (the title already names n, the pane keeps its page).
    void draw_question(qint64 n) override;
    // Redraws the current question, if there is one.
    void test();
    // Shows the current question, or the base title and an empty pane when
    // the list is empty (the index is brought back into the list first).
    void show_current();
    // Creates the bank with the new bank form's values and opens it; on a
    // failure the bank open before stays open.
    void db_create(const QString& path, qint64 code, const QString& name, const QString& description, qint64 duration,
                   const QList<EvaluationRule>& rules) override;
    // Runs a dialog's own write; a failure is told under the dialog's title
    // and the dialog keeps what the teacher entered (false). After a write
    // the current question is redrawn (true).
    bool write_from(QWidget* window, const std::function<void()>& write) override;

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
    void menu_exam_analysis_click();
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

    void menu_audit_click();
    void menu_fair_tickets_click();
    void menu_import_click();
    void menu_export_gift_click();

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
    // The file the open bank was read from.
    std::optional<FileIdentity> bank_identity_;
    // The window was closed while a read ran: it closes once the read has
    // been given up, without a word about the read.
    bool closing_asked_ = false;
    // Set when open_and_check told its failure in a box of its own.
    bool open_failure_told_ = false;
    // Gives the pane the pages of the questions either side of the current
    // one, to draw ahead of the next step.
    void prepare_neighbours();

    QWidget* preview_pane_ = nullptr;
    HtmlView* preview_ = nullptr;
    // The question the pane shows, to keep the reader's place on a redraw.
    std::optional<qint64> shown_number_;
    // The question last asked of the pane and its page, until another is asked.
    std::optional<std::pair<qint64, QString>> asked_;
    QTimer* neighbours_ = nullptr;
    bool warmed_up_ = false;
};

}  // namespace zorvik
