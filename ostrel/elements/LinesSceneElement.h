#pragma once

#include "ostrel/OstrelExport.h"

#include "kernel/util/VyrObserver.h"
#include "kernel/util/VyrPointer.h"
#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SceneSlotElement.h"
#include "ostrel/scene/SelectedPoint.h"

#include <QColor>

#include <list>

namespace qel {
namespace scene {

/// A polyline through picked points. It follows the points' elements and keeps its length
/// (in scene units) up to date; the line itself cannot be moved.
class OSTREL_EXPORT LinesSceneElement : public SceneElement, public MeasuringDependentElement
{
public:
    static const QString TypeName; ///< "Lines"
    using PointHandle = qel::util::VyrPointer<SelectedPoint>;
    using PointList = std::list<PointHandle>;

    /// Recomputes the line when one of its points moved.
    class PointObserver : public qel::util::VyrObserver
    {
    public:
        explicit PointObserver(LinesSceneElement *line) : mp_Line(line) {}
        void update(qel::util::VyrObservedClass *observed, void *data) override;

    private:
        LinesSceneElement *mp_Line;
    };

    LinesSceneElement();
    ~LinesSceneElement() override;

    static SceneElement *createElement();
    QString getTypeName() const override { return TypeName; }

    PointList &getPoints() { return m_Points; }
    const PointList &getPoints() const { return m_Points; }
    void setPoints(const PointList &points);

    QColor getColor() const { return m_Color; }
    void setColor(const QColor &color);
    double getWidth() const { return m_Width; }
    void setWidth(double width);
    /// The length last computed, in scene units.
    double getLength() const { return m_Length; }
    void updateData() override;

    /// Lines follow their points; requests to move the line itself are ignored.
    void setTransformMatrix(const Matrix &transform) override;
    SceneElement &operator+=(const Matrix &delta) override;

    void saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel) override;
    void loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort) override;

protected:
    void drawGL() override;
    void initializeGL() override {}
    QWidget *createCustomGUI() override;
    QString getCustomTitle() override;

private:
    void detachFromPoints();
    void attachToPoints();

    PointList m_Points;
    QColor m_Color;
    double m_Width = 1.0;
    PointObserver *mp_PointObserver;
    double m_Length = 0.0;
};

} // namespace scene
} // namespace qel
