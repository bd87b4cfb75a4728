#pragma once

#include "kernel/KernelExport.h"

#include <QColor>
#include <QFrame>

namespace qel {
namespace gui {

/// A colour swatch: shows a colour and lets the user pick another one with a click (or
/// Enter/Space). It carries a data pointer of its owner's choice, passed along with
/// colorSelected so one slot can serve many swatches.
class KERNEL_EXPORT QColorFrame : public QFrame
{
    Q_OBJECT
public:
    explicit QColorFrame(QWidget *parent = nullptr);
    explicit QColorFrame(const QColor &color, QWidget *parent = nullptr);

    QColor getColor() const { return m_Color; }
    /// Shows the colour; emits nothing.
    void setColor(const QColor &color);
    void setData(void *data) { mp_Data = data; }
    void *getData() const { return mp_Data; }
    /// Whether the colour dialog offers an alpha channel.
    void setAlphaEnabled(bool enabled) { m_Alpha = enabled; }

    QSize sizeHint() const override;

public slots:
    /// Opens the colour dialog; a chosen valid colour is shown and announced.
    void chooseColor();
    /// Shows the colour and announces it as if the user had picked it.
    void selectColor(const QColor &color);

signals:
    void colorSelected(const QColor &color, void *data);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void applyColor();

    QColor m_Color;
    void *mp_Data = nullptr;
    bool m_Alpha = false;
};

} // namespace gui
} // namespace qel
