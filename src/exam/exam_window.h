#pragma once
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTimer;

namespace zorvik::exam {

class EventInbox;
class ExamCore;
struct ActionResult;
struct Snapshot;
class HttpServer;
class StudentsModel;

// The teacher's face of the examination runner: which working database and
// results file, where students connect, the code, the class as it answers,
// and the teacher's switches. Every figure it shows comes from the server
// core; the window decides nothing about the exam itself.
//
// The server never waits for the window: the core's events land in an inbox
// that the window empties a few times a second, each changing its own row
// of the table, and a snapshot every two seconds brings what comes without
// an event (the count of answers). Nothing the window does (a box left open,
// the analysis failing) stops or slows the server.
class ExamWindow : public QWidget {
    Q_OBJECT
public:
    // listen: where the server listens ("0.0.0.0:8080" for a classroom).
    explicit ExamWindow(const QString& listen = QStringLiteral("0.0.0.0:8080"), QWidget* parent = nullptr);
    ~ExamWindow() override;

    static QString title() { return QStringLiteral("Roro Zorvik — іспит"); }
    // The results file a working database gets unless the teacher picks
    // another: beside it, named after it.
    static QString default_results(const QString& work_db);

    // Chooses the working database (and the results file beside it) without a
    // dialog, then opens the exam; the command line's WORKDB comes here.
    void open_exam(const QString& work_db, const QString& results = {});

    // ---- handlers (public so tests drive the window as a teacher does) ----
    void btnWork_Click();     // asks for the working database
    void btnResults_Click();  // asks where the results go
    void btnOpen_Click();     // opens the exam: checks, serves, shows the code
    void btnStart_Click();    // "Почати іспит": students may draw tickets
    void btnFinish_Click();   // "Завершити іспит": every running attempt is graded
    void chkHide_Toggled(bool hide);
    void chkRetake_Toggled(bool allow);
    void btnApprove_Click();  // lets the chosen request's device continue (or the selected student's only one)
    void btnVoid_Click();     // "Анулювати спробу": the selected attempt is kept, never graded
    void btnReopen_Click();   // "Відновити іспит" after the end
    void btnRoster_Click();   // "Список класу…": only its students may join
    void chkAfterEnd_Toggled(bool after_end);
    void btnAnalysis_Click();  // "Аналіз питань": the item analysis of the results so far
    void refresh();            // events and the core's snapshot into the widgets (a timer calls it)
    void take_events();        // the events that arrived, each into its row

    // ---- what tests read ----
    QLineEdit* work_edit() const { return work_edit_; }
    QLineEdit* results_edit() const { return results_edit_; }
    QLabel* code_label() const { return code_label_; }
    QLabel* address_label() const { return address_label_; }
    QLabel* qr_label() const { return qr_label_; }
    QLabel* status_label() const { return status_label_; }
    QLabel* rules_label() const { return rules_label_; }
    // The line above the table: requests waiting for the teacher, the exam continued.
    QLabel* notice_label() const { return notice_label_; }
    QTableView* table() const { return table_; }
    StudentsModel* students() const { return model_; }
    QListWidget* problems_list() const { return problems_; }
    QPushButton* open_button() const { return open_; }
    QPushButton* start_button() const { return start_; }
    QPushButton* finish_button() const { return finish_; }
    QPushButton* approve_button() const { return approve_; }
    QPushButton* analysis_button() const { return analysis_; }
    QPushButton* void_button() const { return void_; }
    QPushButton* reopen_button() const { return reopen_; }
    QPushButton* roster_button() const { return roster_; }
    QCheckBox* after_end_box() const { return after_end_; }
    // The requests for approval, one row each (its number in Qt::UserRole).
    QListWidget* requests_list() const { return requests_; }
    QListWidget* not_joined_list() const { return not_joined_; }
    QCheckBox* hide_box() const { return hide_; }
    QCheckBox* retake_box() const { return retake_; }
    ExamCore* core() const { return core_.get(); }
    quint16 port() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void close_exam();
    std::optional<qint64> selected_attempt() const;
    void show_status();
    void show_controls();
    void show_requests(const Snapshot& s);
    void show_not_joined(const Snapshot& s);
    // A teacher's action that did not happen: its reason in a box.
    void tell(const ActionResult& r);
    void tick();
    // Runs a teacher's action; a failure is told in a box and the window
    // and the server go on (Qt cannot carry an exception out of a slot).
    template <class F> void guarded(const QString& box_title, F&& action);

    QString listen_;
    std::unique_ptr<ExamCore> core_;
    std::unique_ptr<HttpServer> server_;
    std::shared_ptr<EventInbox> inbox_;
    QString continued_;   // "Іспит продовжено: …" when the results file held the exam
    QStringList alarms_;  // what the server told the teacher (a name refused, an address held back)

    QLineEdit* work_edit_;
    QLineEdit* results_edit_;
    QPushButton* work_button_;
    QPushButton* results_button_;
    QPushButton* open_;
    QLabel* address_label_;
    QLabel* qr_label_;
    QLabel* code_label_;
    QLabel* status_label_;
    QLabel* rules_label_;
    QLabel* notice_label_;
    QLabel* problems_title_;
    StudentsModel* model_;
    QSortFilterProxyModel* sorted_;
    QTableView* table_;
    QPushButton* start_;
    QPushButton* finish_;
    QPushButton* approve_;
    QPushButton* analysis_;
    QCheckBox* hide_;
    QCheckBox* retake_;
    QCheckBox* after_end_;
    QPushButton* void_;
    QPushButton* reopen_;
    QPushButton* roster_;
    QListWidget* requests_;
    QLabel* not_joined_title_;
    QListWidget* not_joined_;
    QListWidget* problems_;
    QTimer* events_timer_;  // empties the inbox
    QTimer* snapshot_timer_;
    QTimer* tick_timer_;  // repaints the countdown of the rows in view
};

}  // namespace zorvik::exam
