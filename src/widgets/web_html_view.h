#pragma once
#include "widgets/html_view.h"

#include <QStringList>
#include <QUrl>

class QWebEngineView;

namespace zorvik {

// The real pane: a browser view on a private, off-the-record profile with
// scripts off, pages served from memory and every other request refused.
//
// Two views lie on top of each other: a new page loads in the one behind and
// comes to the front only once it has loaded, so the old page stays in view
// meanwhile and the teacher never sees a blank frame between two pages.
class WebHtmlView : public HtmlView {
    Q_OBJECT
public:
    explicit WebHtmlView(QWidget* parent = nullptr);
    ~WebHtmlView() override;
    void set_page(const QString& html) override;
    void set_page_keeping_place(const QString& html) override;
    QString page() const override { return html_; }
    // The view in front: the one showing the last page that finished loading.
    QWebEngineView* view() const { return views_[front_]; }

    // Every URL the shared profile refused since the program started.
    static QStringList blocked_requests();

signals:
    void page_loaded(bool ok);

private:
    void load(const QString& html);
    void loaded(int index, const QUrl& url, bool ok);
    void forward_when_painted(int index, bool ok, int generation);
    void bring_forward(int index, bool ok);

    QWebEngineView* views_[2];
    int front_ = 0;
    QString html_;
    QString keys_[2];
    // What each view's surface showed before its newest page was given to it.
    size_t stale_[2] = {0, 0};
    int view_id_ = 0;
    int generation_ = 0;
    bool keep_place_ = false;
};

}  // namespace zorvik
