#pragma once
#include "widgets/html_view.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QUrl>

class QWebEngineView;

namespace zorvik {

// The real pane: a browser view on a private, off-the-record profile with
// scripts off, pages served from memory and every other request refused.
//
// Views lie on top of each other: a new page loads in one behind and comes
// to the front only once it has been drawn, so the old page stays in view
// meanwhile and the teacher never sees a blank frame between two pages. A
// pane that asks for pages ahead (prepare_pages) gets a third view, which
// draws them, so that stepping to the next or previous question only brings
// a finished view forward.
class WebHtmlView : public HtmlView {
    Q_OBJECT
public:
    explicit WebHtmlView(QWidget* parent = nullptr);
    ~WebHtmlView() override;
    void set_page(const QString& html) override;
    void set_page_keeping_place(const QString& html) override;
    QString page() const override { return html_; }
    void prepare_pages(const QStringList& pages) override;
    // Starts the browser engine and makes the views, if no page did yet.
    void warm_up() override { make_views(2); }
    // Whether a page asked for ahead is drawn, ready to come forward at once.
    bool drawn_ahead(const QString& html) const;
    // The view in front: the one showing the last page that finished loading.
    QWebEngineView* view() const { return slots_[front_].view; }

    // Every URL the shared profile refused since the program started.
    static QStringList blocked_requests();

signals:
    void page_loaded(bool ok);

private:
    static constexpr int most_views = 3;
    struct Slot {
        QWebEngineView* view = nullptr;
        QString key;   // where the page store serves its newest page
        QString html;  // that page
        bool loaded = false;
        bool watched = false;  // its surface is being watched for the page
        bool ready = false;    // loaded and drawn
        bool ok = true;        // how its load ended
        size_t stale = 0;      // what its surface showed before that page
    };

    void make_views(int count);
    void show_page(const QString& html, bool keep_place);
    void load_into(int index, const QString& html);
    int prepared_view(const QString& html) const;
    int view_to_load() const;
    void fill_spares();
    void loaded(int index, const QUrl& url, bool ok);
    void ready_when_painted(int index, bool ok);
    void bring_forward(int index);

    QWidget* keeper_ = nullptr;
    Slot slots_[most_views];
    int made_ = 0;
    int front_ = 0;
    int pending_ = -1;  // the view of the page asked for, until it is in front
    QElapsedTimer asked_;
    QString html_;
    QStringList wanted_;
    int view_id_ = 0;
    int generation_ = 0;
    bool keep_place_ = false;
};

}  // namespace zorvik
