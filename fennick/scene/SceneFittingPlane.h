#pragma once

#include "fennick/FennickExport.h"
#include "fennick/scene/FittingTypes.h"

#include "ostrel/scene/SceneElement.h"

#include <QColor>
#include <QCoreApplication>

#include <memory>

namespace qel {
namespace scene {
namespace fittingtools {

/// A plane fitted to the faces selected on a mesh model: a base point, a unit normal and
/// the faces projected onto the plane, drawn as a grid rectangle that just covers them.
/// A child of its model (the reference), drawn in the model's frame; every coordinate is
/// in the model's own, untransformed coordinates. Geometry is fixed once built or loaded;
/// the colours and the four flags change through the setters (application thread, not
/// locked), each change marking the element changed (cause PROPERTY).
///
/// The plane holds a counted reference to its model. A plane read from a project waits
/// for its model by name (initFunction) and is not drawn until then.
class FENNICK_EXPORT SceneFittingPlane : public SceneElement
{
    Q_DECLARE_TR_FUNCTIONS(SceneFittingPlane)

public:
    static const QString TypeName; ///< "SceneFittingPlane"

    /// Any pointer but the reference may be null (the factory's empty plane). A zero
    /// normal becomes (0, 0, 1); without triangles, orientation, angle and rectangle are
    /// left for loadFrom.
    SceneFittingPlane(SceneElement *reference, const double *normal, const double *base,
                      const TriangleQueue *triangles, QString name);
    ~SceneFittingPlane() override;

    static SceneElement *createElement();
    QString getTypeName() const override { return TypeName; }

    /// The normal, reversed (with components below Epsilon written as 0) when inverted.
    Vector4 getPlaneNormal() const;
    const Vector4 &getPlaneBase() const { return m_PlaneBase; }
    const Vector4 &getPlaneOrientation() const { return m_PlaneOrientation; }
    double getDegree() const { return m_Degree; }
    /// xmin, xmax, ymin, ymax of the rectangle in the rotated frame.
    double getXMin() const { return m_XMin; }
    double getXMax() const { return m_XMax; }
    double getYMin() const { return m_YMin; }
    double getYMax() const { return m_YMax; }
    /// The negated base after the rotation that turns the normal onto +z.
    const double *getPlaneCenter() const { return m_PlaneCenter; }
    const TriangleQueue &getTriangles() const { return m_Triangles; }
    const Handle &getReference() const { return mp_Reference; }

    QColor getPlaneColor() const { return m_PlaneColor; }
    QColor getAreaColor() const { return m_AreaColor; }
    bool isPlaneVisible() const { return m_PlaneVisible; }
    bool isAreaVisible() const { return m_AreaVisible; }
    bool isInverted() const { return m_Inverted; }
    bool isRightAligned() const { return m_RightAligned; }

    void setPlaneColor(const QColor &color);
    void setAreaColor(const QColor &color);
    void setPlaneVisible(bool visible);
    void setAreaVisible(bool visible);
    void setInverted(bool inverted);
    void setRightAligned(bool rightAligned);

    /// Makes the element the reference and, for a loaded plane, rebuilds the normal from
    /// the stored axis and angle.
    void initFunction(SceneElement *element);

    void saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel) override;
    /// Non-finite numbers are refused (qel::Exception); triangles of a refused block are
    /// not kept.
    void loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort) override;

protected:
    void drawGL() override;
    void initializeGL() override {}
    QWidget *createCustomGUI() override;
    QString getCustomTitle() override;

private:
    void computeRectangle();
    void readTriangles(QXmlStreamReader *reader);

    Handle mp_Reference;
    /// Name of the model a loaded plane waits for (kept for saving until it appears).
    QString m_ReferenceName;
    Vector4 m_PlaneNormal;
    Vector4 m_PlaneBase;
    Vector4 m_PlaneOrientation;
    TriangleQueue m_Triangles;
    double m_Degree = 0.0;
    double m_YMax = 0.0;
    double m_YMin = 0.0;
    double m_XMax = 0.0;
    double m_XMin = 0.0;
    double m_PlaneCenter[3] = {0.0, 0.0, 0.0};
    QColor m_PlaneColor;
    QColor m_AreaColor;
    bool m_PlaneVisible = true;
    bool m_AreaVisible = true;
    bool m_Inverted = false;
    bool m_RightAligned = false;
    /// Lets a deferred init function find out whether the plane still exists.
    std::shared_ptr<SceneFittingPlane *> mp_Self;
};

} // namespace fittingtools
} // namespace scene
} // namespace qel
