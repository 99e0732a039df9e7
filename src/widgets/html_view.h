#pragma once
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace zorvik {

// The one way a page reaches the screen. A pane keeps its view and gives it
// each new page whole; pictures come inside the page as data: URLs and
// nothing else is ever fetched.
class HtmlView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void set_page(const QString& html) = 0;
    // The same page again after an edit: stays where the reader had scrolled.
    virtual void set_page_keeping_place(const QString& html) { set_page(html); }
    virtual QString page() const = 0;
    // Pages likely to be asked for next (the questions either side of the
    // one shown). A view may draw them ahead, out of sight, so that asking
    // for one of them shows it at once; only a page equal to the one asked
    // for is ever shown.
    virtual void prepare_pages(const QStringList& pages) { Q_UNUSED(pages); }
    // Makes ready what the first page needs, ahead of it; a window calls it
    // once it is on the screen.
    virtual void warm_up() { }

signals:
    // A page given to set_page is now what the reader sees.
    void page_shown(const QString& html);
};

using HtmlViewFactory = std::function<HtmlView*(QWidget* parent)>;

HtmlView* make_html_view(QWidget* parent);
// Tests install a recording stand-in; an empty factory restores the real view.
void set_html_view_factory(HtmlViewFactory f);

// Must run before the QApplication exists: registers the page scheme with the
// browser engine and, when running as root, turns its sandbox off.
void prepare_web_engine();

}  // namespace zorvik
