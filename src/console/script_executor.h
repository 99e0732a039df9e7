#pragma once
#include <QIcon>
#include <QString>
#include <QWidget>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zorvik {

class BackgroundJob;
class RunControl;
struct StatementsOutcome;

class HtmlView;
class Opener;

// The SQL console: the teacher writes, loads and saves scripts and runs them
// against the open bank; a SELECT shows as a table, other runs as a line.
class Script_Executor : public QWidget {
    Q_OBJECT
public:
    Script_Executor(Opener* parent, const QString& dbfile);
    ~Script_Executor() override;

    const QString dbfile;
    const QString title = QStringLiteral("Roro Zorvik... Редактор скриптів");
    // The last result page; empty until the first run.
    QString html;

    QPlainTextEdit* editor;
    // Made with the window and hidden until the first run gives it a page.
    HtmlView* web;
    QPushButton *btnOpen, *btnSave, *btnClear, *btnRun, *btnClose;
    // Says that a script runs, while it does.
    QLabel* lblRunning;

    // Whether a run is under way (its statements run off the GUI thread).
    bool running() const { return running_; }

public slots:
    void btnOpen_Click();
    void btnSave_Click();
    void btnClear_Click();
    void btnRun_Click();
    void btnClose_Click();

signals:
    // The console is closing, by "Закрити" or the close box: a script may
    // have changed anything in the bank.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Replaces the editor's whole text as one step the teacher can undo.
    void replace_text(const QString& text);
    void show_result(const QString& page);
    void set_running(bool on);
    void finished(const StatementsOutcome& out);
    void stop();

    Opener* opener_;
    // The editor's bank_serial when this window opened.
    qint64 bank_serial_ = 0;
    std::shared_ptr<BackgroundJob> job_;
    std::shared_ptr<RunControl> control_;
    bool running_ = false;
    QIcon run_icon_;
};

}  // namespace zorvik
