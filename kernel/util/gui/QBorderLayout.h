#pragma once

#include "kernel/KernelExport.h"

#include <QLayout>
#include <QList>

namespace qel {
namespace gui {

/// Lays out widgets around a centre: North and South span the width at the top and the
/// bottom, West and East sit between them at the sides, Center takes what is left.
/// Several items of one position are stacked (North and South top to bottom, West and
/// East left to right).
class KERNEL_EXPORT QBorderLayout : public QLayout
{
public:
    enum Position { West = 0, North = 1, South = 2, East = 3, Center = 4 };

    explicit QBorderLayout(QWidget *parent, int margin = 0, int spacing = -1);
    explicit QBorderLayout(int spacing = -1);
    ~QBorderLayout() override;

    /// Adds an item in the centre.
    void addItem(QLayoutItem *item) override;
    void addWidget(QWidget *widget, Position position);
    void add(QLayoutItem *item, Position position);

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

    /// The position of the item at index, or -1.
    int positionAt(int index) const;

private:
    struct Entry
    {
        QLayoutItem *item;
        Position position;
    };
    enum SizeType { MinimumSize, SizeHint };
    QSize calculateSize(SizeType type) const;

    QList<Entry> m_Entries;
};

} // namespace gui
} // namespace qel
