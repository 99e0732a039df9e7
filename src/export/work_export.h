#pragma once
#include "core/background_job.h"

#include <QString>
#include <QWidget>
#include <memory>

class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace zorvik {

// The log window of the working-database export: the export runs on a worker
// thread and reports here, one line per step. Closing the window stops the
// export at its next report; the old working database then stays as it was.
class Work_Export : public QWidget {
    Q_OBJECT
public:
    Work_Export(QWidget* opener, QString dbfile, QString work_file);
    ~Work_Export() override;

    // Starts the export on a worker thread of its own; its lines, progress
    // and the enabling of "Закрити" reach the window on the GUI thread.
    void start();

    // What the worker's reports do, on the GUI thread.
    void append_log(const QString& text);
    // A maximum of 0 would make Qt animate the bar as busy; with nothing to
    // count the bar stays empty instead.
    void set_progress_maximum(int n);
    void set_progress_value(int n);

    const QString title = QStringLiteral("Roro Zorvik... Експорт в робочу БД");
    QString dbfile;
    QString work_file;
    QPlainTextEdit* log;
    QProgressBar* pb;
    QPushButton* btnOk;

public slots:
    void btnOk_Click();

private:
    // What the worker shares with the window; it outlives the window while
    // the worker still runs.
    std::shared_ptr<BackgroundJob> job_;
};

}  // namespace zorvik
