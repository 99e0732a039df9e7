#pragma once
#include <QLayout>
#include <QList>
#include <QRectF>

namespace zorvik {

// Places each widget by fractions of the container (x, y, width, height), so
// panes and buttons follow the window when it is resized. Later items lie
// above earlier ones where they overlap.
class RelativeLayout : public QLayout {
public:
    explicit RelativeLayout(QWidget* parent = nullptr);
    ~RelativeLayout() override;

    void add(QWidget* w, double x, double y, double width, double height);

    void addItem(QLayoutItem* item) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& r) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;

private:
    struct Entry {
        QLayoutItem* item;
        QRectF place;
    };
    QList<Entry> entries_;
};

}  // namespace zorvik
