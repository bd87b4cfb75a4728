#pragma once

#include "quarrow/QuarrowExport.h"

#include <QWidget>

#include <memory>

namespace qel {
namespace diagram {
namespace diagrams {
class Diagram;
}
} // namespace diagram
namespace gui {
namespace diagram {

/// Shows one live diagram: it follows its model's data (range, scaling, repaint), goes away
/// with its workspace window (or alone) when the data source is removed, and opens the
/// diagram settings dialog from its context menu.
///
/// Ownership: a diagram given to setDiagram stays the caller's; one chosen in the settings
/// dialog belongs to the widget. Application thread.
class QUARROW_EXPORT DiagramWidget : public QWidget
{
    Q_OBJECT

public:
    explicit DiagramWidget(QWidget *parent = nullptr);
    ~DiagramWidget() override;

    void setDiagram(qel::diagram::diagrams::Diagram *diagram);
    qel::diagram::diagrams::Diagram *getDiagram() const { return mp_Diagram; }
    /// True once the data source went away.
    bool isRemoved() const { return m_Removed; }

public slots:
    void dataAdded();
    void dataSourceRemoved();
    void customContextMenuRequested(const QPoint &point);
    void settingsTriggered();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qel::diagram::diagrams::Diagram *mp_Diagram = nullptr;
    /// The diagram the widget's own settings dialog made, if that is the one shown.
    std::unique_ptr<qel::diagram::diagrams::Diagram> mp_Owned;
    bool m_Removed = false;
    static constexpr int RetryMilliseconds = 20;
};

} // namespace diagram
} // namespace gui
} // namespace qel
