#pragma once
#include "core/background_job.h"
#include "interchange/logic/interchange.h"

#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace zorvik {

class HtmlView;
class Opener;

// The preview of a GIFT or Aiken file before anything reaches the bank: how
// many questions it holds, the first of them as pages, every part that will
// be skipped with its line and reason. Only "Імпортувати" writes (all the
// questions in one transaction); the editor's list then follows and the
// first new question becomes the current one. Reading, parsing and writing
// run on a worker thread.
class Import_Window : public QWidget {
    Q_OBJECT
public:
    Import_Window(Opener* opener, const QString& file);
    ~Import_Window() override;

    const QString title = QStringLiteral("Roro Zorvik... Імпорт питань");
    const QString dbfile;
    const QString file;
    // The file as read, once the worker has parsed it.
    std::optional<ParsedFile> parsed;
    // The preview's page.
    QString html;

    QLabel* lblSummary;
    HtmlView* web;
    QListWidget* lstSkipped;
    QProgressBar* pb;
    QPushButton *btnImport, *btnCancel;

    // Whether the worker is idle (the preview shown, the import done, or a failure told).
    bool idle() const { return idle_; }

    // How many questions the preview shows as pages.
    static constexpr int preview_count = 5;

public slots:
    void btnImport_Click();
    void btnCancel_Click();

private:
    void read_file();
    void show_preview(const ParsedFile& p, const ImportPreview& preview, const QString& preview_failure);
    void read_failed(const QString& text);
    void imported(const ImportReport& report);
    void import_failed(const QString& text);
    void busy(bool on);

    Opener* opener_;
    // The editor's bank_serial when this window opened.
    qint64 bank_serial_ = 0;
    std::shared_ptr<BackgroundJob> job_;
    bool idle_ = false;
};

// The preview document of a parsed file: its first questions as the export
// shows them, numbered in file order.
// The first `count` questions of the file with the numbers they will get
// and, under each that the bank already holds, "схоже на питання № N".
QString import_preview_page(const ParsedFile& p, int count, const ImportPreview& preview);

}  // namespace zorvik
