#include "widgets/relative_layout.h"

#include <QWidget>
#include <cmath>

namespace zorvik {

RelativeLayout::RelativeLayout(QWidget* parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

RelativeLayout::~RelativeLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void RelativeLayout::add(QWidget* w, double x, double y, double width, double height)
{
    addChildWidget(w);
    entries_.append({new QWidgetItem(w), QRectF(x, y, width, height)});
    w->raise();
    invalidate();
}

void RelativeLayout::addItem(QLayoutItem* item)
{
    entries_.append({item, QRectF(0, 0, 1, 1)});
}

QSize RelativeLayout::sizeHint() const
{
    return {100, 100};
}
QSize RelativeLayout::minimumSize() const
{
    return {0, 0};
}

void RelativeLayout::setGeometry(const QRect& whole)
{
    QLayout::setGeometry(whole);
    // Fractions are of the area inside the margins, so a strip with a margin
    // keeps it on every side.
    const QRect r = whole.marginsRemoved(contentsMargins());
    for (const Entry& e : entries_) {
        const int x = r.x() + static_cast<int>(std::lround(e.place.x() * r.width()));
        const int y = r.y() + static_cast<int>(std::lround(e.place.y() * r.height()));
        const int w = static_cast<int>(std::lround(e.place.width() * r.width()));
        const int h = static_cast<int>(std::lround(e.place.height() * r.height()));
        // Placed exactly, not bounded by the widget's own size hint: a picture
        // button owns the whole place the layout gives it.
        if (QWidget* widget = e.item->widget())
            widget->setGeometry(x, y, w, h);
        else
            e.item->setGeometry(QRect(x, y, w, h));
    }
}

QLayoutItem* RelativeLayout::itemAt(int index) const
{
    return index >= 0 && index < entries_.size() ? entries_[index].item : nullptr;
}

QLayoutItem* RelativeLayout::takeAt(int index)
{
    if (index < 0 || index >= entries_.size())
        return nullptr;
    return entries_.takeAt(index).item;
}

int RelativeLayout::count() const
{
    return static_cast<int>(entries_.size());
}

}  // namespace zorvik
