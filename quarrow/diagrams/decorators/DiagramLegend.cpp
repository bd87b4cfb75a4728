#include "quarrow/diagrams/decorators/DiagramLegend.h"

#include "quarrow/diagrams/DiagramOptions.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace qel {
namespace diagram {
namespace diagrams {

namespace {
/// An entry's text led by its model's name, so that equal group names of two models can
/// be told apart; a text that is the name already stays as it is.
QString namedText(const QString &model, const QString &text)
{
    if (model.isEmpty() || text == model)
        return text;
    if (text.isEmpty())
        return model;
    return model + QStringLiteral(": ") + text;
}
} // namespace

DiagramLegend::DiagramLegend(Diagram *wrapped) : DiagramDecorator(wrapped)
{
    mp_TypeInfo = &typeid(DiagramLegend);
    mp_Options->setParameterSetName(QStringLiteral("Legend options"));
    auto *color = addColorOption(mp_Options, QCoreApplication::translate("Diagram", "Legend text color"),
                                 QCoreApplication::translate("Diagram", "The text color of the diagram legend"),
                                 Qt::black, &mp_TextColor);
    // Dark on the white page, as the option's own default.
    color->setDefaultParameterForDefaultGUI(QStringLiteral("#000000"));
}

double DiagramLegend::getMarginRight()
{
    return mp_Wrapped->getMarginRight() + m_Columns * (m_Widest + m_Gap + m_SwatchWidth + m_TextGap) + m_RightInset;
}

void DiagramLegend::addEntry(const QString &text, const QColor &color, const QFontMetrics &metrics)
{
    // Text and colour name as one key; the colour's name is its red, green and blue.
    if (!m_Keys.insert(std::make_pair(text, color.rgb())).second)
        return;
    m_Entries.push_back({color, text});
    m_Widest = std::max(m_Widest, double(metrics.horizontalAdvance(text)));
}

QFont DiagramLegend::getLegendFont()
{
    return getFont();
}

void DiagramLegend::calculatePaintBaseValues()
{
    DiagramDecorator::calculatePaintBaseValues();
    const QFontMetrics metrics(getLegendFont());
    m_TextHeight = metrics.height();
    m_Entries.clear();
    m_Keys.clear();
    m_Widest = 0;
    ModelPtr model = getModel();
    if (model) {
        const int option = mp_Wrapped->getValueOption();
        if (option == 0 || option == 2 || option == 3) {
            // Model by model (a multi model's values are its models' one after another),
            // each step's texts and colours asked for at once.
            std::vector<qel::diagram::model::DiagramModel *> parts;
            if (model->isMulti())
                for (const auto &sub : model->getDiagramModels())
                    parts.push_back(sub.get());
            else
                parts.push_back(model.get());
            const quint64 to = mp_Wrapped->getRangeTo();
            for (quint64 s = mp_Wrapped->getRangeFrom(); s < to; ++s) {
                const int step = int(s);
                for (qel::diagram::model::DiagramModel *part : parts) {
                    const QString name = part->getName();
                    const int n = part->getInternalValueCountForStep(step);
                    auto info = part->getModelInfoText();
                    auto colors = part->getModelColor();
                    const std::vector<QString> texts = info ? info->getTexts(step, n) : std::vector<QString>(size_t(n));
                    const std::vector<QBrush> brushes =
                        colors ? colors->getColors(step, n) : std::vector<QBrush>(size_t(n), QBrush(Qt::black));
                    for (int j = 0; j < n; ++j)
                        addEntry(namedText(name, texts[size_t(j)]), brushes[size_t(j)].color(), metrics);
                }
            }
        } else if (option == 1) {
            if (model->isMulti())
                for (const auto &sub : model->getDiagramModels())
                    addEntry(namedText(sub->getName(), sub->getText(0, 0)), sub->getColor(0, 0).color(), metrics);
            else
                addEntry(namedText(model->getName(), model->getText(0, 0)), model->getColor(0, 0).color(), metrics);
        }
    }
    // A wrapped diagram lower than one row still holds one row per column, so the
    // column count stays defined; no entries, no column.
    const double height = mp_Wrapped->getSize().height();
    m_RowsPerColumn = std::max(1, int(std::floor(height / (rowHeight() + m_Gap))));
    m_Columns = int((m_Entries.size() + size_t(m_RowsPerColumn) - 1) / size_t(m_RowsPerColumn));
}

void DiagramLegend::doThePainting(QPainter *painter)
{
    mp_Wrapped->doThePainting(painter);
    painter->save();
    painter->setFont(getLegendFont());
    const QFontMetrics metrics = painter->fontMetrics();
    const QSize size = mp_Wrapped->getSize();
    const double row = rowHeight();
    double x = size.width() + m_Gap;
    size_t next = 0;
    for (int column = 0; column < m_Columns && next < m_Entries.size(); ++column) {
        double y = size.height() - m_TopInset;
        for (int r = 0; r < m_RowsPerColumn && next < m_Entries.size(); ++r, ++next) {
            const LegendEntry &entry = m_Entries[next];
            // The swatch in the middle of its row (a row is taller than it only for tall texts).
            const QRectF swatch(x, y - (row + m_SwatchHeight) * 0.5, m_SwatchWidth, m_SwatchHeight);
            painter->drawRects(&swatch, 1);
            painter->fillRect(swatch, entry.color);
            const double w = metrics.horizontalAdvance(entry.text);
            painter->save();
            painter->setPen(m_TextColor);
            // The text's baseline: its letters centred on the swatch (the frame is y-up).
            const double baseline = y - row * 0.5 - (metrics.ascent() - metrics.descent()) * 0.5;
            painter->translate(x + m_SwatchWidth + m_TextGap + w * 0.5, baseline);
            painter->scale(1, -1);
            painter->drawText(int(-w * 0.5), 0, entry.text);
            painter->restore();
            y -= row + m_TopInset;
        }
        x += m_Gap + m_Widest + m_SwatchWidth + m_TextGap;
    }
    painter->restore();
}

void DiagramLegend::updateParameters()
{
    DiagramDecorator::updateParameters();
    takeOption(mp_TextColor, m_TextColor);
}

} // namespace diagrams
} // namespace diagram
} // namespace qel
