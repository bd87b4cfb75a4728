#pragma once

#include "quarrow/diagrams/Diagram.h"

#include "kernel/util/VyrObserver.h"

#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace qel {
namespace main {
class ComboBoxParameterPanelFactory;
}
namespace scene {
class SceneElement;
}
namespace diagram {
namespace model {
class QelDiagramModel;
}
namespace diagrams {

/// The orientation of the contact regions: every collision group of the shown steps (or
/// every visible fitting plane below the models) as a vector from the centre of a polar
/// plot, turned by its dip direction and shortened by its dip against the scene's
/// reference plane; rings at 22.5, 45 and 67.5 degrees of dip, dental side names, and a
/// table of names, dips and dip directions below. Its model is a collision-group model
/// or a multi model of them.
class QUARROW_EXPORT StereoPlotDiagram : public Diagram
{
public:
    /// Makes a model announce changed data when a fitting plane's properties change.
    class FittingElementObserver : public qel::util::VyrObserver
    {
    public:
        explicit FittingElementObserver(qel::diagram::model::QelDiagramModel *model) : mp_Model(model) {}
        void update(qel::util::VyrObservedClass *observed, void *cause) override;

    private:
        qel::diagram::model::QelDiagramModel *mp_Model;
    };

    explicit StereoPlotDiagram(ModelPtr model);
    ~StereoPlotDiagram() override;

    double getPlotWidth() override { return 2 * m_Radius; }
    double getPlotHeight() override { return 2 * m_Radius; }
    double getStepWidth(int) override { return 2 * m_Radius; }
    double getMarginLeft() override { return m_Margin; }
    double getMarginRight() override { return m_Margin; }
    double getMarginTop() override { return m_Margin; }
    double getMarginBottom() override;
    void doThePainting(QPainter *painter) override;
    void calculatePaintBaseValues() override;
    void updateParameters() override;

    std::vector<qel::scene::SceneElement *> getFittingElements();
    std::vector<qel::scene::SceneElement *> getFittingElements(qel::diagram::model::DiagramModel *model);

    double getMargin() const { return m_Margin; }
    double getTableHeight() const { return m_TableHeight; }
    double getTableGap() const { return m_TableGap; }
    double getNameColumnWidth() const { return m_NameColumnWidth; }
    bool isUsingFittingPlanes() const { return m_UseFittingPlanes; }

private:
    std::vector<qel::diagram::model::DiagramModel *> models() const;
    void detachObservers();
    void installFittingColors(qel::diagram::model::DiagramModel *model);
    /// Widens the name column for the name; false once a name reached the maximum.
    bool scanName(const QString &name, const QFontMetrics &metrics);
    void drawVectors(QPainter *painter, qel::diagram::model::DiagramModel *model, double cx, double cy);
    void drawVector(QPainter *painter, double dip, double direction, bool side, const QColor &color,
                    const QString &name);
    void drawTable(QPainter *painter, double cy);

    QStringList m_DirectionNames;
    std::unique_ptr<qel::main::ComboBoxParameterPanelFactory> mp_DirectionFactory;
    QString m_Right, m_Top, m_Left, m_Bottom;
    double m_Margin = 15.0;
    double m_BaseMargin = 15.0;
    double m_Radius = 250.0;
    bool m_AlignTop = false;
    bool m_UseFittingPlanes = false;
    bool m_ShowAngles = true;
    bool m_ShowGroupNames = true;
    double m_LabelDistance = 5.0;
    double m_RowSpacing = 2.0;
    double m_TableHeight = 0.0;
    double m_TableGap = 10.0;
    double m_NameColumnMinimum = 70.0;
    double m_DipColumnWidth = 40.0;
    double m_NameColumnWidth = 70.0;
    double m_NameColumnMaximum = 187.5;
    double m_NameColumnExtra = 5.0;
    bool *mp_AlignTop = nullptr;
    bool *mp_UseFittingPlanes = nullptr;
    bool *mp_ShowAngles = nullptr;
    QString *mp_Right = nullptr;
    QString *mp_Top = nullptr;
    QString *mp_Left = nullptr;
    QString *mp_Bottom = nullptr;
    QColor *mp_InnerRingColor = nullptr;
    QColor *mp_OuterRingColor = nullptr;
    QColor *mp_RingDescriptionColor = nullptr;
    bool *mp_ShowGroupNames = nullptr;
    QColor m_InnerRingColor = Qt::lightGray;
    QColor m_OuterRingColor = Qt::black;
    QColor m_RingDescriptionColor = Qt::lightGray;
    std::map<qel::scene::SceneElement *, FittingElementObserver *> m_Observers;
};

} // namespace diagrams
} // namespace diagram
} // namespace qel
