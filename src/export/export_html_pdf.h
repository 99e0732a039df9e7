#pragma once
#include "core/background_job.h"
#include "export/logic/html_pdf_export.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QWidget>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace zorvik {

class Opener;

// The save dialog of the four export commands: the name typed,
// trimmed; the empty text after the empty-name message, or after the warning
// that refuses the open bank as the target.
QString ask_export_target(Opener* w, ExportType type);

// The export of all questions into one HTML or PDF document: a
// progress bar while a worker builds and writes the document, then "Закрити".
// Its close box never closes it; only "Закрити" does, once the work ended.
class Export_HTML_PDF : public QWidget {
    Q_OBJECT
public:
    // Starts the work before it returns; export_type 1 is HTML, 2 PDF.
    Export_HTML_PDF(Opener* parent, const QString& file_name, int export_type);
    ~Export_HTML_PDF() override;

    const QString dbfile;
    const QList<qint64> quest_nums;
    const QString file_name;
    const int export_type;

    QProgressBar* pb;
    // A line of its own that says what the work is doing now.
    QLabel* lblState;
    QPushButton* btnCancel;

    // Whether the worker has ended (the file written or the failure shown).
    bool finished() const { return finished_; }

public slots:
    void btnCancel_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void makeReport();
    void set_maximum(int n);
    void set_value(int n);
    void set_parts(int done, int total);
    void set_stage(ExportStage stage);
    void check_quiet();
    void done(const ExportOutcome& outcome);

    Opener* parent_;
    std::shared_ptr<BackgroundJob> job_;
    bool finished_ = false;
    bool closing_ = false;
    int maximum_ = 0;
    QTimer* quiet_;
    QElapsedTimer since_report_;
};

}  // namespace zorvik
