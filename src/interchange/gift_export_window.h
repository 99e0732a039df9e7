#pragma once
#include "core/background_job.h"

#include <QWidget>
#include <memory>

class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace zorvik {

class Opener;

// The bank written as GIFT for a learning platform: a progress bar while a
// worker writes the file beside the target (moved over it only when
// complete), then what was written and every question GIFT could not carry,
// with its reason. "Закрити" once the work has ended.
class Gift_Export_Window : public QWidget {
    Q_OBJECT
public:
    Gift_Export_Window(Opener* opener, const QString& target);
    ~Gift_Export_Window() override;

    const QString title = QStringLiteral("Roro Zorvik... Експорт у GIFT");
    const QString dbfile;
    const QString target;

    QPlainTextEdit* log;
    QProgressBar* pb;
    QPushButton* btnClose;

    bool finished() const { return finished_; }

public slots:
    void btnClose_Click();

private:
    void start();
    void done(const QString& report, bool all_written);
    void failed(const QString& text);

    Opener* opener_;
    std::shared_ptr<BackgroundJob> job_;
    bool finished_ = false;
};

}  // namespace zorvik
