#pragma once

#include "kernel/KernelExport.h"

#include <QLayout>
#include <QList>
#include <QStyle>

namespace qel {
namespace gui {

/// Lays out items left to right and wraps to a new row when the width runs out, like
/// words in a paragraph. A margin or spacing of -1 takes the style's value.
class KERNEL_EXPORT QFlowLayout : public QLayout
{
public:
    explicit QFlowLayout(QWidget *parent, int margin = -1, int hSpacing = -1, int vSpacing = -1);
    explicit QFlowLayout(int margin = -1, int hSpacing = -1, int vSpacing = -1);
    ~QFlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int horizontalSpacing() const;
    int verticalSpacing() const;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;
    QSize sizeHint() const override;

private:
    /// Places the items in rect (only measures when testOnly); answers the height used.
    int doLayout(const QRect &rect, bool testOnly) const;
    int smartSpacing(QStyle::PixelMetric metric) const;

    QList<QLayoutItem *> m_Items;
    int m_HSpacing;
    int m_VSpacing;
};

} // namespace gui
} // namespace qel
