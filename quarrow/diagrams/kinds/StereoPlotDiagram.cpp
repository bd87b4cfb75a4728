/*
 * Draws the orientation of collision groups or of scene fitting planes as lines from the centre of
 * a circle: the angle shows the dip direction, the length shrinks with the dip, and an optional
 * table lists the same angles below. calculatePaintBaseValues takes over the options, binds the
 * models to the chosen source and measures margin and table. Painting and getMarginBottom rely on
 * these measures, so it has to run before them. In fitting plane mode, observers on the planes
 * turn property changes into a data change of the model.
 */
#include "quarrow/diagrams/kinds/StereoPlotDiagram.h"

#include "fennick/scene/SceneFittingPlane.h"
#include "kernel/main/panels/ComboBoxParameterPanel.h"
#include "kernel/main/parameters/ParameterSet.h"
#include "kernel/math/NumericTraits.h"
#include "kernel/util/Logger.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/groups/CollisionGroups.h"
#include "quarrow/diagrams/DiagramOptions.h"
#include "quarrow/models/CollisionReading.h"
#include "quarrow/models/QelDiagramModel.h"
#include "quarrow/scene/CurrentReferencePlane.h"
#include "quarrow/scene/SceneReferencePlane.h"
#include "quarrow/util/Angles.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>
#include <set>

namespace qel {
namespace diagram {
namespace diagrams {

using qel::diagram::model::DiagramModel;
using qel::diagram::model::QelDiagramModel;
using qel::scene::fittingtools::SceneFittingPlane;

namespace {
const char *const NotOurModel = "StereoPlotDiagram::doThePainting - model is not a ravirediza model";

// Uses the context "Diagram", the same one the circle diagrams pass to translate, so texts of both
// are looked up in one place.
QString tr(const char *text)
{
    return QCoreApplication::translate("Diagram", text);
}

QPen solidPen(const QColor &color, double width)
{
    return QPen(QBrush(color, Qt::SolidPattern), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

/// Draws a text upright at its base-line start (x, y) in diagram coordinates.
void uprightText(QPainter *painter, double x, double y, const QString &text)
{
    painter->save();
    painter->translate(x, y);
    painter->scale(1, -1);
    painter->drawText(0, 0, text);
    painter->restore();
}
} // namespace

// The cause is not an address here but a number carried in a pointer, so it is compared as an
// integer and must not be dereferenced. Causes other than PROPERTY are ignored.
void StereoPlotDiagram::FittingElementObserver::update(qel::util::VyrObservedClass *, void *cause)
{
    if (reinterpret_cast<quintptr>(cause) == qel::scene::SceneElement::PROPERTY)
        emit mp_Model->dataChanged();
}

// The combo box factory is built from m_DirectionNames, and C++ initialises members in the order
// of their declaration, so the names must stay declared before the factory. The four side options
// share this one factory.
StereoPlotDiagram::StereoPlotDiagram(ModelPtr model)
    : Diagram(model),
      m_DirectionNames({QStringLiteral("mesial"), QStringLiteral("distal"), QStringLiteral("buccal"),
                        QStringLiteral("lingual")}),
      mp_DirectionFactory(new qel::main::ComboBoxParameterPanelFactory(m_DirectionNames))
{
    mp_TypeInfo = &typeid(StereoPlotDiagram);
    m_ValueOption = 0;
    m_LastStepOnly = true;
    m_SingleStepMode = true;
    mp_Options->setParameterSetName(QStringLiteral("Stereoplot options"));
    addOption<bool>(mp_Options, tr("Align Top"), tr("Align reference vector to PI/2"), QStringLiteral("0"),
                    &mp_AlignTop);
    addOption<bool>(mp_Options, tr("Use Scene fitting planes"), tr("use scene fitting planes instead of timesteps"),
                    QStringLiteral("0"), &mp_UseFittingPlanes);
    addOption<bool>(mp_Options, tr("Show angles"), tr("Show angles"), QStringLiteral("1"), &mp_ShowAngles);
    struct Side
    {
        const char *name;
        const char *help;
        const char *initial;
        QString **slot;
    };
    const Side sides[] = {{"Right", "Right (2 PI) inscription", "buccal", &mp_Right},
                          {"Top", "Top (PI/2) inscription", "mesial", &mp_Top},
                          {"Left", "Left (PI) inscription", "lingual", &mp_Left},
                          {"Bottom", "Bottom (1 1/2 PI) inscription", "distal", &mp_Bottom}};
    for (const Side &side : sides)
        addOption<QString>(mp_Options, tr(side.name), tr(side.help), QLatin1String(side.initial), side.slot)
            ->setParameterPanelFactory(mp_DirectionFactory.get());
    addColorOption(mp_Options, tr("Inner ring color"), tr("The color for the inner stereoplot rings"), Qt::lightGray,
                   &mp_InnerRingColor);
    addColorOption(mp_Options, tr("Outer ring color"), tr("The color for the outer stereoplot ring"), Qt::black,
                   &mp_OuterRingColor);
    addColorOption(mp_Options, tr("Ring description color"), tr("The color for the ring description"), Qt::lightGray,
                   &mp_RingDescriptionColor);
    addOption<bool>(mp_Options, tr("Show collision group names"), tr("Show collision group names"), QStringLiteral("1"),
                    &mp_ShowGroupNames);
    addLineWidthOption();
}

StereoPlotDiagram::~StereoPlotDiagram()
{
    detachObservers();
    // The option set goes with the base: unbind the side options from the factory first.
    for (qel::main::AbstractParameter *parameter : mp_Options->getParameterList())
        if (parameter->getParameterPanelFactory() == mp_DirectionFactory.get())
            parameter->setParameterPanelFactory(nullptr);
}

// The table lies below the circle, so its height and gap add to the margin there. A margin of 60,
// a table of 51 and a gap of 10 give 121, which is also the height at which doThePainting puts the
// circle's lowest point.
double StereoPlotDiagram::getMarginBottom()
{
    return m_ShowAngles ? m_TableHeight + m_Margin + m_TableGap : m_Margin;
}

// Flattens a multi model into its direct sub-models, so that callers need one loop for both cases.
// The pointers are borrowed from m_Model and must not outlive it; without a model the list is
// empty.
std::vector<DiagramModel *> StereoPlotDiagram::models() const
{
    std::vector<DiagramModel *> out;
    if (!m_Model)
        return out;
    if (m_Model->isMulti())
        for (const auto &sub : m_Model->getDiagramModels())
            out.push_back(sub.get());
    else
        out.push_back(m_Model.get());
    return out;
}

// Searches below the scene element that belongs to the model's collision groups. A foreign model,
// or one without groups or scene element, yields an empty list. The returned pointers do not own
// the elements.
std::vector<qel::scene::SceneElement *> StereoPlotDiagram::getFittingElements(DiagramModel *model)
{
    std::vector<qel::scene::SceneElement *> out;
    auto *qel = dynamic_cast<QelDiagramModel *>(model);
    if (!qel) {
        QEL_LOG(2000, "Diagram", NotOurModel);
        return out;
    }
    if (!qel->getCollisionGroups() || !qel->getCollisionGroups()->getSceneElement())
        return out;
    for (const auto &element : qel->getCollisionGroups()->getSceneElement()->findAllChildsOfType(
             SceneFittingPlane::TypeName, true))
        out.push_back(element.get());
    return out;
}

std::vector<qel::scene::SceneElement *> StereoPlotDiagram::getFittingElements()
{
    std::vector<qel::scene::SceneElement *> out;
    for (DiagramModel *model : models()) {
        const auto found = getFittingElements(model);
        out.insert(out.end(), found.begin(), found.end());
    }
    return out;
}

// One observer serves the planes of a model and so stands in several map entries: three planes
// mean three detaches but one delete, which is what the set is for. Detaching comes first, since a
// plane must not notify an observer that is already deleted.
void StereoPlotDiagram::detachObservers()
{
    std::set<FittingElementObserver *> distinct;
    for (const auto &entry : m_Observers) {
        entry.first->detachObserver(entry.second);
        distinct.insert(entry.second);
    }
    m_Observers.clear();
    for (FittingElementObserver *observer : distinct)
        delete observer;
}

// Binds one model to the fitting planes below its scene element and builds its texts and colours
// anew, both under step 0. The earlier observers must be detached before the call, as
// updateParameters does, because entries in m_Observers are overwritten here.
void StereoPlotDiagram::installFittingColors(DiagramModel *model)
{
    auto *qel = dynamic_cast<QelDiagramModel *>(model);
    if (!qel) {
        QEL_LOG(2000, "Diagram", NotOurModel);
        return;
    }
    qel->setOption(QelDiagramModel::StereoplotFittingPlanes);
    // The handle the scene's element events keep, alive while held: drawing (application
    // thread) and a report's pages (under the collision controller's locks) wait for no
    // scene lock.
    const auto plane = qel::scene::diagram::currentreferenceplane::get();
    if (!plane) {
        QEL_LOG(2000, "Diagram", "no reference plane found");
        return;
    }
    qel->watchElementRemoval(plane.get());
    auto *texts = new qel::diagram::model::DequeModelInfoText();
    auto *colors = new qel::diagram::model::DequeModelColor();
    auto *observer = new FittingElementObserver(qel);
    bool used = false;
    for (qel::scene::SceneElement *element : getFittingElements(model)) {
        qel->watchElementChanges(element);
        element->attachObserver(observer);
        m_Observers[element] = observer;
        used = true;
        // Hidden planes are observed as well, but they contribute neither a text nor a colour.
        if (element->isVisible()) {
            texts->addText(0, element->getName());
            if (auto *fitting = dynamic_cast<SceneFittingPlane *>(element))
                colors->addColor(0, QBrush(fitting->getAreaColor(), Qt::SolidPattern));
        }
    }
    // Without an attached plane there is no map entry through which detachObservers could free the
    // observer, so it is deleted here.
    if (!used)
        delete observer;
    qel->setModelInfoText(texts);
    qel->setModelColor(colors);
}

// Also runs from calculatePaintBaseValues, so each measuring pass binds the models again. The
// order counts: old observers go before the models get new ones, and the scale is reapplied after
// the last model has its option.
void StereoPlotDiagram::updateParameters()
{
    Diagram::updateParameters();
    takeOption(mp_AlignTop, m_AlignTop);
    detachObservers();
    if (mp_UseFittingPlanes) {
        m_UseFittingPlanes = *mp_UseFittingPlanes;
        bool ok = true;
        for (DiagramModel *model : models()) {
            if (m_UseFittingPlanes) {
                installFittingColors(model);
                continue;
            }
            auto *qel = dynamic_cast<QelDiagramModel *>(model);
            if (!qel) {
                QEL_LOG(2000, "Diagram", NotOurModel);
                // In group mode a foreign model ends the update: the scale is not reapplied, and
                // the inscriptions, flags and colours below keep their previous values. In fitting
                // plane mode installFittingColors logs such a model and the loop goes on.
                ok = false;
                break;
            }
            qel->setOption(QelDiagramModel::Stereoplot);
            qel->setModelInfoText(new qel::diagram::model::QelGroupModelInfoText(qel->getCollisionGroups()));
            qel->setModelColor(new qel::diagram::model::GroupColorModel(qel->getCollisionGroups()));
        }
        if (!ok)
            return;
        // A new option changes the values: the scale follows them again.
        if (m_Model)
            m_Model->reapplyScalling();
    }
    takeOption(mp_Right, m_Right);
    takeOption(mp_Top, m_Top);
    takeOption(mp_Left, m_Left);
    takeOption(mp_Bottom, m_Bottom);
    takeOption(mp_ShowAngles, m_ShowAngles);
    takeOption(mp_InnerRingColor, m_InnerRingColor);
    takeOption(mp_OuterRingColor, m_OuterRingColor);
    takeOption(mp_RingDescriptionColor, m_RingDescriptionColor);
    takeOption(mp_ShowGroupNames, m_ShowGroupNames);
}

// Widens the name column to fit the name. A name beyond the maximum pins the column there, and
// false tells the caller that further names cannot widen it. With a column of 50 and a maximum of
// 120, a name of 70 gives 70 and true, one of 130 gives 120 and false.
bool StereoPlotDiagram::scanName(const QString &name, const QFontMetrics &metrics)
{
    const double w = metrics.horizontalAdvance(name);
    if (w > m_NameColumnMaximum) {
        m_NameColumnWidth = m_NameColumnMaximum;
        return false;
    }
    m_NameColumnWidth = std::max(m_NameColumnWidth, w);
    return true;
}

void StereoPlotDiagram::calculatePaintBaseValues()
{
    Diagram::calculatePaintBaseValues();
    // Comes before the measuring, because the inscriptions, the source of the angles and the table
    // flag decide what is measured below.
    updateParameters();
    const QFontMetrics metrics(getFont());
    const double h = metrics.height();
    // The inscriptions at the sides count with their width, those above and below with the font
    // height; the largest one is added to the base margin. Widths of 40 and 45 at a height of 15
    // add 45.
    double extent = 0;
    if (!m_Right.isEmpty())
        extent = std::max(extent, double(metrics.horizontalAdvance(m_Right)));
    if (!m_Top.isEmpty())
        extent = std::max(extent, h);
    if (!m_Left.isEmpty())
        extent = std::max(extent, double(metrics.horizontalAdvance(m_Left)));
    if (!m_Bottom.isEmpty())
        extent = std::max(extent, h);
    m_Margin = m_BaseMargin + extent;
    m_TableHeight = 0;
    if (!m_ShowAngles) {
        m_TableGap = 0.0;
        return;
    }
    // Starts from the minimum again in each run, otherwise the extra width added at the end would
    // pile up from run to run.
    m_NameColumnWidth = m_NameColumnMinimum;
    if (m_UseFittingPlanes) {
        std::vector<qel::scene::SceneElement *> visible;
        for (qel::scene::SceneElement *element : getFittingElements())
            if (element->isVisible())
                visible.push_back(element);
        // Counted from the number of visible planes and not inside the loop, since the loop stops
        // at the first name that is too wide.
        m_TableHeight = double(visible.size()) * (m_RowSpacing + h);
        for (qel::scene::SceneElement *element : visible)
            if (!scanName(element->getName(), metrics))
                break;
    } else {
        // Refused a reading of the groups, the table is left empty.
        const qel::diagram::model::CollisionReading reading(m_Model.get());
        for (DiagramModel *model : reading.granted() ? models() : std::vector<DiagramModel *>()) {
            auto *qel = dynamic_cast<QelDiagramModel *>(model);
            if (!qel) {
                QEL_LOG(2000, "Diagram", NotOurModel);
                return;
            }
            for (quint64 s = m_RangeFrom; s < m_RangeTo; ++s) {
                const auto *list = qel->getCollisionGroups() ? qel->getCollisionGroups()->getCollisionGroupTimeT(size_t(s))
                                                              : nullptr;
                if (!list) {
                    QEL_LOG(2000, "Diagram", "There are no groups for time %u", unsigned(s));
                    continue;
                }
                // Sums the rows over models and steps. The break below ends just the name scan of
                // this step, so rows with unmeasured names are counted too.
                m_TableHeight += double(list->size()) * (m_RowSpacing + h);
                for (const qel::collision::CollisionGroup *group : *list)
                    if (!scanName(group->getName(), metrics))
                        break;
            }
        }
    }
    m_TableGap = 10.0;
    // Added after the scan, so the final column can be wider than the maximum in scanName.
    // drawTable shortens the names to this final width.
    m_NameColumnWidth += m_NameColumnExtra;
}

// Draws from the origin, so the painter must already be moved to the circle's centre, as
// drawVectors does. The direction is counted in degrees from the x axis towards the y axis, and an
// angle that is not a number draws nothing.
void StereoPlotDiagram::drawVector(QPainter *painter, double dip, double direction, bool side, const QColor &color,
                                   const QString &name)
{
    if (std::isnan(dip) || std::isnan(direction))
        return;
    // Dip 0 reaches the rim and dip 90 shrinks to the centre. At a radius of 100, dip 45 gives 50
    // and dip 67.5 gives 25, which is the innermost ring.
    const double r = m_Radius - dip / 90.0 * m_Radius;
    const double theta = direction / 180.0 * M_PI;
    const QPointF end(std::cos(theta) * r, std::sin(theta) * r);
    painter->setPen(solidPen(color, m_LineWidth));
    painter->drawLine(QLine(0, 0, int(end.x()), int(end.y())));
    // A vector of no length (dip 90) has no direction: no end mark and no label.
    if (!(r > 0))
        return;
    painter->save();
    painter->translate(end);
    // atan2 answers between -180 and 180 degrees; a vector straight down gives -90, which becomes
    // 270. The rotation lays the x axis along the vector, so the end marks can use fixed
    // coordinates.
    double heading = std::atan2(end.y(), end.x()) * 180.0 / M_PI;
    if (heading < 0)
        heading += 360.0;
    painter->rotate(heading);
    // The mark is a small arrow head. With side set its tip lies at x = -1 and points back to the
    // centre, otherwise at x = 1 and points outwards.
    if (side) {
        painter->drawLine(QLineF(2, 2, -1, 0));
        painter->drawLine(QLineF(2, -2, -1, 0));
    } else {
        painter->drawLine(QLineF(-2, 2, 1, 0));
        painter->drawLine(QLineF(-2, -2, 1, 0));
    }
    painter->restore();
    if (name.isEmpty() || !m_ShowGroupNames)
        return;
    const QFontMetrics metrics = painter->fontMetrics();
    const double w = metrics.horizontalAdvance(name);
    const double h = metrics.height();
    const double length = std::hypot(end.x(), end.y());
    // u is the half of the x axis on the vector's side, so phi becomes the acute angle between
    // vector and axis, from 0 to 90 degrees. For a vertical vector the product is 0 and phi is 90.
    const QPointF u(end.x() > 0 ? 1.0 : -1.0, 0.0);
    const float cosine = qel::math::NumericTraits<float>::Zero + float((u.x() * end.x()) / length);
    // Rounding can lift the cosine of a vector along the axis just above 1, where acos yields no
    // number; hence the clamp.
    const double phi = std::acos(std::max(-1.0f, std::min(1.0f, cosine))) * 180.0 / M_PI;
    // Stretches the end point so that the label's centre lies half a label width plus
    // m_LabelDistance beyond the tip. Length 80, distance 4 and width 41 give (80 + 4 + 20) / 80 =
    // 1.3, a centre at 104.
    const double scale = (length + m_LabelDistance + std::floor(w / 2)) / length;
    const QPointF centre(end.x() * scale, end.y() * scale);
    // In these two quadrants the vector's line falls from left to right, so the text turns the
    // other way. Direction 150 has phi 30 and turns by -30, direction 210 turns by +30; both texts
    // lie along their vector without standing on their heads in this frame.
    const bool mirrored = (end.y() > 0 && end.x() < 0) || (end.y() < 0 && end.x() > 0);
    painter->save();
    painter->translate(centre);
    painter->rotate(mirrored ? -phi : phi);
    painter->scale(1, -1);
    painter->drawText(int(-w / 2), int(h / 2), name);
    painter->restore();
}

// Called once per model for groups, but a single time with a null model for fitting planes,
// because getFittingElements() already gathers the planes of the models. Without a reference plane
// the vectors are missing while the rings are still drawn.
void StereoPlotDiagram::drawVectors(QPainter *painter, DiagramModel *model, double cx, double cy)
{
    const auto plane = qel::scene::diagram::currentreferenceplane::get();
    if (!plane)
        return;
    qel::util::diagram::Angles angles(plane.get());
    painter->save();
    painter->translate(cx, cy);
    // Turns the frame of the vectors so that direction 0 points up instead of right, in line with
    // the reference line in doThePainting.
    if (m_AlignTop)
        painter->rotate(90);
    if (m_UseFittingPlanes) {
        for (qel::scene::SceneElement *element : getFittingElements()) {
            auto *fitting = dynamic_cast<SceneFittingPlane *>(element);
            if (!fitting || !fitting->isVisible())
                continue;
            double dip = 0, direction = 0;
            bool side = false;
            angles.getAnglesFor(&dip, &direction, fitting, &side);
            // The empty name makes drawVector stop after the end mark, so planes get no label at
            // their vector.
            drawVector(painter, dip, direction, side, fitting->getAreaColor(), QString());
        }
    } else if (auto *qel = dynamic_cast<QelDiagramModel *>(model)) {
        const qel::diagram::model::CollisionReading reading(qel);
        // A refused reading keeps the loop from starting: this model's vectors are left out and
        // the rest of the diagram is still painted.
        for (quint64 s = m_RangeFrom; reading.granted() && s < m_RangeTo; ++s) {
            const auto *list =
                qel->getCollisionGroups() ? qel->getCollisionGroups()->getCollisionGroupTimeT(size_t(s)) : nullptr;
            if (!list) {
                QEL_LOG(2000, "Diagram", "There are no groups for time %u", unsigned(s));
                continue;
            }
            for (qel::collision::CollisionGroup *group : *list) {
                double dip = 0, direction = 0;
                bool side = false;
                angles.getAnglesFor(&dip, &direction, group, &side);
                drawVector(painter, dip, direction, side, group->getColor(), group->getName());
            }
        }
    }
    painter->restore();
}

// Writes downwards from below the circle, using the column width and gap from
// calculatePaintBaseValues. With a font height of 15 the header's baseline lies the gap plus 20
// below the rim, and the first row about 17 lower.
void StereoPlotDiagram::drawTable(QPainter *painter, double cy)
{
    const QFontMetrics metrics = painter->fontMetrics();
    const double h = metrics.height();
    qel::util::diagram::Angles angles;
    const double header = cy - m_Radius - m_TableGap - 5 - h;
    painter->setPen(Qt::black);
    uprightText(painter, m_Margin, header, tr("Name"));
    uprightText(painter, m_Margin + m_NameColumnWidth, header, tr("Dip"));
    uprightText(painter, m_Margin + m_NameColumnWidth + m_DipColumnWidth, header, tr("Dip-Direction"));
    // The rows always start one row below the header line.
    double y = int(cy - m_Radius - m_TableGap - 5 - 2 - 2 * h);
    // Holds y by reference and lowers it after writing, so the rows follow in the order of the
    // calls. Names are cut from the end to the column width, or they would run into the dip
    // column.
    auto row = [&](const QString &fullName, const QColor &color, const QString &dip, const QString &direction) {
        QString name = fullName;
        while (!name.isEmpty() && metrics.horizontalAdvance(name) > m_NameColumnWidth)
            name.chop(1);
        painter->setPen(solidPen(color, m_LineWidth));
        uprightText(painter, m_Margin, y, name);
        painter->setPen(Qt::black);
        uprightText(painter, m_Margin + m_NameColumnWidth, y, dip);
        uprightText(painter, m_Margin + m_NameColumnWidth + m_DipColumnWidth, y, direction);
        y = int(y - (h + 2));
    };
    if (m_UseFittingPlanes) {
        for (qel::scene::SceneElement *element : getFittingElements()) {
            auto *fitting = dynamic_cast<SceneFittingPlane *>(element);
            if (!fitting || !fitting->isVisible())
                continue;
            QString dip, direction;
            angles.getAnglesFor(&dip, &direction, fitting);
            row(fitting->getName(), fitting->getAreaColor(), dip, direction);
        }
        return;
    }
    const qel::diagram::model::CollisionReading reading(m_Model.get());
    // A foreign model or one without groups adds no rows; if the reading is refused, the header
    // stands alone.
    for (DiagramModel *model : reading.granted() ? models() : std::vector<DiagramModel *>()) {
        auto *qel = dynamic_cast<QelDiagramModel *>(model);
        if (!qel || !qel->getCollisionGroups())
            continue;
        for (quint64 s = m_RangeFrom; s < m_RangeTo; ++s) {
            const auto *list = qel->getCollisionGroups()->getCollisionGroupTimeT(size_t(s));
            if (!list) {
                QEL_LOG(2000, "Diagram", "There are no groups for time %u", unsigned(s));
                continue;
            }
            for (qel::collision::CollisionGroup *group : *list) {
                QString dip, direction;
                angles.getAnglesFor(&dip, &direction, group);
                row(group->getName(), group->getColor(), dip, direction);
            }
        }
    }
}

// Paints from back to front: vectors, rings, reference line, inscriptions, ring texts and last the
// table. Later parts lie over earlier ones, so changing the order changes what is covered.
void StereoPlotDiagram::doThePainting(QPainter *painter)
{
    painter->save();
    painter->setPen(Qt::black);
    const double cx = m_Margin + m_Radius;
    // As y grows upwards, room for the table is made by raising the centre. This sum must agree
    // with getMarginBottom, or circle and table would leave the reserved area.
    const double cy = m_ShowAngles ? cx + m_TableHeight + m_TableGap : cx;
    if (m_UseFittingPlanes) {
        drawVectors(painter, nullptr, cx, cy);
    } else {
        for (DiagramModel *model : models()) {
            if (!dynamic_cast<QelDiagramModel *>(model)) {
                QEL_LOG(2000, "Diagram", NotOurModel);
                // Balances the save above before leaving early; rings, inscriptions and table are
                // then not painted.
                painter->restore();
                return;
            }
            drawVectors(painter, model, cx, cy);
        }
    }
    // The rings are drawn over the vectors, so a brush still set on the painter would fill the
    // ellipses and hide them.
    painter->setBrush(Qt::NoBrush);
    painter->setPen(solidPen(m_InnerRingColor, m_LineWidth));
    for (double k : {0.25, 0.5, 0.75})
        painter->drawEllipse(QPointF(cx, cy), k * m_Radius, k * m_Radius);
    painter->setPen(solidPen(m_OuterRingColor, m_LineWidth));
    painter->drawEllipse(QPointF(cx, cy), m_Radius, m_Radius);
    painter->setPen(solidPen(Qt::black, m_LineWidth));
    if (m_AlignTop)
        painter->drawLine(QLineF(cx, cy, cx, cy + m_Radius));
    else
        painter->drawLine(QLineF(cx, cy, cx + m_Radius, cy));

    const QFontMetrics metrics = painter->fontMetrics();
    const double h = metrics.height();
    // The inscriptions are placed after drawVectors has restored the painter, so they keep their
    // sides even when m_AlignTop turns the vectors.
    painter->setPen(Qt::black);
    if (!m_Right.isEmpty())
        uprightText(painter, cx + m_Radius + 5, cy - h / 2, m_Right);
    if (!m_Top.isEmpty())
        uprightText(painter, cx - metrics.horizontalAdvance(m_Top) / 2.0, cy + m_Radius + h / 2, m_Top);
    if (!m_Left.isEmpty())
        uprightText(painter, cx - m_Radius - metrics.horizontalAdvance(m_Left) - 5, cy - h / 2, m_Left);
    if (!m_Bottom.isEmpty())
        uprightText(painter, cx - metrics.horizontalAdvance(m_Bottom) / 2.0, cy - m_Radius - h / 2 - 5, m_Bottom);

    painter->setPen(solidPen(m_RingDescriptionColor, m_LineWidth));
    // Texts and factors belong together by index: a ring at k times the radius marks the dip 90 *
    // (1 - k), so 0.25 stands for 67.5 and 0.75 for 22.5. The factors of the ellipses above have
    // to match as well.
    const QString rings[] = {QStringLiteral("67.5°"), QStringLiteral("45°"), QStringLiteral("22.5°")};
    const double ks[] = {0.25, 0.5, 0.75};
    for (int i = 0; i < 3; ++i) {
        const double w = metrics.horizontalAdvance(rings[i]);
        // The texts follow the reference line. When it points up they stand beside it, just above
        // their ring; when it points right they sit on it and end about at their ring.
        if (m_AlignTop)
            uprightText(painter, cx + m_LineWidth + 1, cy + int(ks[i] * m_Radius + m_LineWidth + 1), rings[i]);
        else
            uprightText(painter, cx + int(ks[i] * m_Radius - w), cy + m_LineWidth + 1, rings[i]);
    }
    if (m_ShowAngles)
        drawTable(painter, cy);
    painter->restore();
}

} // namespace diagrams
} // namespace diagram
} // namespace qel
