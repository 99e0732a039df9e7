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
class QTableWidget;
class QTimer;

namespace zorvik::exam {

class ExamCore;
class HttpServer;

// The teacher's face of the examination runner: which working database and
// results file, where students connect, the code, the class as it answers,
// and the teacher's switches. Every figure it shows comes from the server
// core's snapshot; the window decides nothing about the exam itself.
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
    void btnApprove_Click();  // lets the selected student's new browser resume
    void btnAnalysis_Click(); // "Аналіз питань": the item analysis of the results so far
    void refresh();           // the snapshot into the widgets (a timer calls it)

    // ---- what tests read ----
    QLineEdit* work_edit() const { return work_edit_; }
    QLineEdit* results_edit() const { return results_edit_; }
    QLabel* code_label() const { return code_label_; }
    QLabel* address_label() const { return address_label_; }
    QLabel* qr_label() const { return qr_label_; }
    QLabel* status_label() const { return status_label_; }
    QTableWidget* table() const { return table_; }
    QListWidget* problems_list() const { return problems_; }
    QPushButton* open_button() const { return open_; }
    QPushButton* start_button() const { return start_; }
    QPushButton* finish_button() const { return finish_; }
    QPushButton* approve_button() const { return approve_; }
    QCheckBox* hide_box() const { return hide_; }
    QCheckBox* retake_box() const { return retake_; }
    ExamCore* core() const { return core_.get(); }
    quint16 port() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void close_exam();
    std::optional<qint64> selected_attempt() const;

    QString listen_;
    std::unique_ptr<ExamCore> core_;
    std::unique_ptr<HttpServer> server_;

    QLineEdit* work_edit_;
    QLineEdit* results_edit_;
    QPushButton* work_button_;
    QPushButton* results_button_;
    QPushButton* open_;
    QLabel* address_label_;
    QLabel* qr_label_;
    QLabel* code_label_;
    QLabel* status_label_;
    QTableWidget* table_;
    QPushButton* start_;
    QPushButton* finish_;
    QPushButton* approve_;
    QPushButton* analysis_;
    QCheckBox* hide_;
    QCheckBox* retake_;
    QListWidget* problems_;
    QTimer* timer_;
};

}  // namespace zorvik::exam
