#pragma once
#include "widgets/html_view.h"

#include <QStringList>

class QWebEngineView;

namespace zorvik {

// The real pane: a browser view on a private, off-the-record profile with
// scripts off, pages served from memory and every other request refused.
class WebHtmlView : public HtmlView {
    Q_OBJECT
public:
    explicit WebHtmlView(QWidget* parent = nullptr);
    ~WebHtmlView() override;
    void set_page(const QString& html) override;
    QString page() const override { return html_; }
    QWebEngineView* view() const { return view_; }

    // Every URL the shared profile refused since the program started.
    static QStringList blocked_requests();

signals:
    void page_loaded(bool ok);

private:
    QWebEngineView* view_;
    QString html_;
    QString key_;
    int view_id_ = 0;
    int generation_ = 0;
};

}  // namespace zorvik
