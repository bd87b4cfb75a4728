#pragma once

#include "quarrow/diagrams/decorators/DiagramDecorator.h"

#include <algorithm>
#include <set>
#include <utility>

namespace qel {
namespace diagram {
namespace diagrams {

/// Colour swatches with texts right of the diagram, one per distinct (text, colour) of
/// the shown range, in columns as high as the wrapped diagram. Each text names its model
/// ("lower jaw: 0"); the text colour is dark unless chosen otherwise.
class QUARROW_EXPORT DiagramLegend : public DiagramDecorator
{
public:
    struct LegendEntry
    {
        QColor color;
        QString text;
    };

    explicit DiagramLegend(Diagram *wrapped);
    double getMarginRight() override;
    void calculatePaintBaseValues() override;
    void doThePainting(QPainter *painter) override;
    void updateParameters() override;

    /// The font the texts are measured and drawn with: the diagram's (rows grow with
    /// taller texts at the next calculatePaintBaseValues).
    QFont getLegendFont();

    const std::deque<LegendEntry> &getEntries() const { return m_Entries; }
    int getColumns() const { return m_Columns; }
    int getRowsPerColumn() const { return m_RowsPerColumn; }

private:
    void addEntry(const QString &text, const QColor &color, const QFontMetrics &metrics);
    /// A row's height: the swatch's, or the text's where that is taller.
    double rowHeight() const { return std::max(m_SwatchHeight, m_TextHeight); }

    double m_TopInset = 5.0;
    double m_Gap = 5.0;
    double m_SwatchWidth = 40.0;
    double m_SwatchHeight = 20.0;
    double m_TextGap = 2.0;
    double m_RightInset = 10.0;
    double m_Widest = 0;
    double m_TextHeight = 0;
    int m_Columns = 0;
    int m_RowsPerColumn = 0;
    QColor m_TextColor = Qt::black;
    QColor *mp_TextColor = nullptr;
    std::deque<LegendEntry> m_Entries;
    std::set<std::pair<QString, QRgb>> m_Keys;
};

} // namespace diagrams
} // namespace diagram
} // namespace qel
