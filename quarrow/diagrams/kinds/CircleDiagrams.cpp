/*
 * Paints one step's values as pie slices, and collision groups as columns of circles joined to
 * their precursors. Both painters work with a y axis that points up, so texts are drawn between a
 * save, a vertical flip and a restore. Painting also leaves a record behind: the pie keeps the
 * rectangles of the labels it drew, the columns keep their circle centres. The click handler
 * answers from those centres and so depends on an earlier paint. For the columns,
 * calculatePaintBaseValues settles the radius that plot size, painting and hit test share.
 */
#include "quarrow/diagrams/kinds/CircleDiagrams.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/parameters/ParameterSet.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/groups/CollisionGroups.h"
#include "quarrow/diagrams/DiagramOptions.h"
#include "quarrow/models/CollisionReading.h"
#include "quarrow/models/QelDiagramModel.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace qel {
namespace diagram {
namespace diagrams {

using qel::collision::CollisionGroup;

CircleDiagram::CircleDiagram(ModelPtr model) : Diagram(model)
{
    mp_TypeInfo = &typeid(CircleDiagram);
    m_ValueOption = 0;
    m_LastStepOnly = true;
    m_SingleStepMode = true;
    addDecimalPlacesOption();
}

// Walks the values of step m_RangeFrom once, with start as the running angle in degrees. For the
// values 1, 1 and 2 the total is 4 and perUnit is 90, so the slices sweep 90, 90 and 180 degrees
// and their middles lie at 45, 135 and 270.
void CircleDiagram::doThePainting(QPainter *painter)
{
    // Emptied before the early returns, so a paint without a pie leaves no old label rectangles
    // behind.
    m_LabelRects.clear();
    if (!m_Model || m_RangeTo <= m_RangeFrom)
        return;
    const int s = int(m_RangeFrom);
    const int n = m_Model->getValueCountForStep(s);
    const double total = m_Model->getBaseSum(s);
    // A step whose values sum to nothing has no angles to share out: no pie.
    if (n == 0 || !(total > 0) || !std::isfinite(total))
        return;
    const QFontMetrics metrics = painter->fontMetrics();
    const double c = m_Margin + m_Radius;
    const double perUnit = 360.0 / total;
    const QRectF pieRect{QRect(int(m_Margin), int(m_Margin), int(2 * m_Radius), int(2 * m_Radius))};
    double start = 0;
    for (int i = 0; i < n; ++i) {
        const double d = m_Model->getBaseValue(s, i);
        const double sweep = perUnit * d;
        QPainterPath path;
        path.moveTo(c, c);
        // QPainterPath::arcTo counts angles counter-clockwise for a y axis pointing down. The
        // label anchor below therefore subtracts the sine term to reach the same point of the rim.
        path.arcTo(pieRect, start, sweep);
        path.closeSubpath();
        painter->drawPath(path);
        painter->fillPath(path, m_Model->getColor(s, i));

        const QString text = QString::number(d, 'g', 6);
        const double w = metrics.horizontalAdvance(text);
        const double h = metrics.height();
        const double m = start + sweep / 2;
        const double a = m * M_PI / 180.0;
        const double px = m_Radius * std::cos(a) + c;
        const double py = -m_Radius * std::sin(a) + c;
        const double tx = m_LabelDistance * std::cos(a) + px;
        const double ty = -m_LabelDistance * std::sin(a) + py;
        // The corner is chosen so that the label extends away from the pie. A middle of 45 puts
        // the box from ty - h to ty, right of tx; a middle of exactly 270 fails the third test and
        // takes the last branch.
        QPointF corner;
        if (m < 90)
            corner = QPointF(tx, ty - h);
        else if (m < 180)
            corner = QPointF(tx - w, ty - h);
        else if (m < 270)
            corner = QPointF(tx - w, ty);
        else
            corner = QPointF(tx, ty);
        const QRectF label(corner, QSizeF(w, h));
        // Compared with drawn labels alone: one that was left out reserves no room for itself.
        // Rectangles that merely touch do not intersect in Qt.
        const bool overlaps = std::any_of(m_LabelRects.begin(), m_LabelRects.end(),
                                          [&label](const QRectF &r) { return r.intersects(label); });
        if (!overlaps) {
            painter->save();
            painter->translate(corner);
            painter->scale(1, -1);
            painter->drawText(0, 0, text);
            painter->restore();
            m_LabelRects.push_back(label);
        }
        // Advances even when the label was skipped, otherwise the next slice would be painted over
        // this one.
        start += sweep;
    }
}

HierarchyDiagram::HierarchyDiagram(ModelPtr model) : Diagram(model)
{
    mp_TypeInfo = &typeid(HierarchyDiagram);
    m_ValueOption = 0;
    m_Clickable = true;
    mp_Options->setParameterSetName(QCoreApplication::translate("Diagram", "Hierarchy options"));
    addColorOption(mp_Options, QCoreApplication::translate("Diagram", "Group text color"),
                   QCoreApplication::translate("Diagram", "The color for the text of any collisiongroup"), Qt::black,
                   &mp_TextColor);
    addLineWidthOption();
}

double HierarchyDiagram::getPlotWidth()
{
    // Zero or less stands for "not computed yet"; calculatePaintBaseValues puts the cache back to
    // that state.
    if (m_PlotWidthCache <= 0)
        m_PlotWidthCache = rangeWidth();
    return m_PlotWidthCache;
}

// With scaling the height is the given norm and the radius is fitted to it. Without scaling the
// height follows from the radius: three groups at radius 50 and gap 4 take 3 * 104 = 312.
double HierarchyDiagram::getPlotHeight()
{
    if (!m_Model)
        return 0;
    if (m_Model->isScalling())
        return m_Model->getNormMax();
    if (m_PlotHeightCache <= 0)
        m_PlotHeightCache = m_Model->getMaxBaseValue() * (2 * m_Radius + m_Gap);
    return m_PlotHeightCache;
}

// Solves the height formula for the radius. A norm of 600 and five groups give (600 - 20) / 5 *
// 0.5 = 58, and 5 * (2 * 58 + 4) is 600 again. A result below 1 is raised to 1, so with very many
// groups the column can outgrow the norm.
void HierarchyDiagram::calculatePaintBaseValues()
{
    Diagram::calculatePaintBaseValues();
    if (m_Model && m_Model->isScalling()) {
        // Without any group the formula has no finite result: the radius stays as it was.
        const double largest = m_Model->getMaxBaseValue();
        if (largest > 0) {
            const double radius = (m_Model->getNormMax() - largest * m_Gap) / largest * 0.5;
            if (std::isfinite(radius))
                m_Radius = std::max(1.0, radius);
        }
    }
    // Cleared after the radius is settled, because a height cached for the former radius would be
    // stale.
    m_PlotWidthCache = 0;
    m_PlotHeightCache = 0;
    if (m_Model) {
        // doThePainting asks for a colour by the position in its name-sorted column, so the colour
        // and text models are put into their sorted mode. Models of another kind fail the cast and
        // stay as they are.
        auto text = m_Model->getModelInfoText();
        if (auto *groupText = dynamic_cast<qel::diagram::model::QelGroupModelInfoText *>(text.get()))
            groupText->setSorted(true);
        auto color = m_Model->getModelColor();
        if (auto *groupColor = dynamic_cast<qel::diagram::model::GroupColorModel *>(color.get()))
            groupColor->setSorted(true);
    }
}

void HierarchyDiagram::updateParameters()
{
    Diagram::updateParameters();
    takeOption(mp_TextColor, m_TextColor);
}

// Places the columns from left to right. At m_PlotX = 0 and the initial sizes the centres lie at x
// = 80 and 240, a stride of 160 that has to equal getStepWidth. Within a column the first circle
// lies at m_PlotY + 54 and the next one 104 further.
void HierarchyDiagram::doThePainting(QPainter *painter)
{
    painter->save();
    painter->setPen(QPen(QBrush(Qt::black, Qt::SolidPattern), m_LineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Filled while circles are drawn, so a precursor from a step before the painted range has no
    // entry and gets no line.
    std::map<const CollisionGroup *, QPointF> rightEdges;
    auto *model = dynamic_cast<qel::diagram::model::QelDiagramModel *>(m_Model.get());
    // The groups and their precursors are read under one reading; refused, nothing is drawn.
    const qel::diagram::model::CollisionReading reading(model);
    if (!model || !model->getCollisionGroups() || !reading.granted()) {
        // The old targets go as well, or a click would still hit circles that are no longer in the
        // picture.
        m_ClickTargets.clear();
        painter->restore();
        return;
    }
    qel::collision::CollisionGroups *groups = model->getCollisionGroups();
    const QFontMetrics metrics = painter->fontMetrics();
    m_ClickTargets.clear();
    double x = m_PlotX + m_StepGap * 0.5;
    for (quint64 step = m_RangeFrom; step < m_RangeTo; ++step) {
        const auto *list = groups->getCollisionGroupTimeT(size_t(step));
        std::vector<CollisionGroup *> sorted;
        if (list)
            sorted.assign(list->begin(), list->end());
        // Sorts a copy, which leaves the step's own list in its order. Groups with equal names
        // keep their list order.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const CollisionGroup *a, const CollisionGroup *b) { return b->getName() < a->getName(); });
        double y = m_PlotY + m_Gap + m_Radius;
        const double cx = x + m_Radius;
        for (size_t j = 0; j < sorted.size(); ++j) {
            CollisionGroup *g = sorted[j];
            for (CollisionGroup *p : g->getPreCursors()) {
                auto found = rightEdges.find(p);
                if (found != rightEdges.end())
                    painter->drawLine(QLine(int(cx - m_Radius), int(y), int(found->second.x() + 1),
                                            int(found->second.y())));
            }
            QPainterPath circle;
            circle.addEllipse(QPointF(cx, y), m_Radius, m_Radius);
            circle.closeSubpath();
            painter->drawPath(circle);
            m_ClickTargets.push_back({float(cx), float(y), g, step});
            painter->fillPath(circle, m_Model->getColor(int(step), int(j)));

            // Shortened from the end until it fits the radius; an empty name always fits.
            QString name = g->getName();
            double w = metrics.horizontalAdvance(name);
            const double h = metrics.height();
            while (w > m_Radius && !name.isEmpty()) {
                name.chop(1);
                w = metrics.horizontalAdvance(name);
            }
            painter->save();
            painter->setPen(
                QPen(QBrush(m_TextColor, Qt::SolidPattern), m_LineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // The baseline ends up h / 2 below the circle's centre: h is subtracted here, and the
            // flip turns the -h / 2 of the text call into +h / 2.
            painter->translate(cx, y - h);
            painter->scale(1, -1);
            painter->drawText(int(-w * 0.5), int(-h * 0.5), name);
            painter->restore();
            rightEdges.emplace(g, QPointF(cx + m_Radius, y));
            y += 2 * m_Radius + m_Gap;
        }
        // Also advances for a step without groups, so later columns keep their place on the step
        // axis.
        x += 2 * m_Radius + m_StepGap;
    }
    painter->restore();
}

// The point must be in the coordinates used for painting, as it is compared with the stored
// centres. The rim counts as inside, and the first circle hit ends the search even if its group is
// gone.
void HierarchyDiagram::clickedAt(int x, int y)
{
    for (const ClickTarget &target : m_ClickTargets) {
        const double dx = double(x) - target.x;
        const double dy = double(y) - target.y;
        const double distance = std::sqrt(dx * dx + dy * dy);
        if (m_Radius >= distance) {
            // The group was drawn at the last paint: shown only while its step still holds it.
            auto *model = dynamic_cast<qel::diagram::model::QelDiagramModel *>(m_Model.get());
            // Taken on a hit and held until the return, so the membership test and the event call
            // fall under the same reading.
            const qel::diagram::model::CollisionReading reading(model);
            const auto *list = model && model->getCollisionGroups() && reading.granted()
                                   ? model->getCollisionGroups()->getCollisionGroupTimeT(size_t(target.step))
                                   : nullptr;
            if (!list || std::find(list->begin(), list->end(), target.group) == list->end())
                return;
            qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::SHOW_COLLISIONGROUP,
                                                             target.group, nullptr);
            return;
        }
    }
}

} // namespace diagrams
} // namespace diagram
} // namespace qel
