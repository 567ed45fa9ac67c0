#pragma once

#include <QLayout>
#include <QList>

namespace Tabulon {

// Lays its items out in a row and wraps them onto further rows when the width runs out, so a bar of
// controls stays whole (never clipped out of reach) in a narrow window. Items keep their size hints;
// a stretch item (addStretch) pushes the items after it to the right end of their row.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int horizontalSpacing = 10, int verticalSpacing = 8);
    ~FlowLayout() override;

    // Everything after this point sits at the right end of the row it lands on.
    void addStretch();

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_stretchAt = -1;
    int m_horizontalSpacing;
    int m_verticalSpacing;
};

} // namespace Tabulon
