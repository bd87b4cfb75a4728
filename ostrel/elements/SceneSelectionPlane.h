#pragma once

#include "ostrel/OstrelExport.h"

#include "kernel/math/Plane.h"
#include "ostrel/elements/MeshFaceSearch.h"
#include "ostrel/scene/SceneElement.h"

#include <QColor>

#include <map>
#include <vector>

namespace qel {
namespace scene {

/// A plane, drawn as a square grid, that selects the mesh faces on or above it. Its base
/// point is the transform's translation, its normal the transform's local z axis.
class OSTREL_EXPORT SceneSelectionPlane : public SceneElement
{
public:
    static const QString TypeName; ///< "SceneSelectionPlane"

    explicit SceneSelectionPlane(const QString &name = QStringLiteral("SelectionPlane"));
    ~SceneSelectionPlane() override;

    static SceneElement *createElement();
    QString getTypeName() const override { return TypeName; }

    Vector4 getPlaneBase() const;
    void setPlaneBase(const Vector4 &base);
    Vector4 getPlaneNormal() const;
    /// Turns the plane so that its local z axis points along normal; the base stays.
    void setPlaneNormal(const Vector4 &normal);
    qel::math::Plane<double> getPlane() const;

    QColor getColor() const { return m_Color; }
    void setColor(const QColor &color);

    /// For every mesh element below the plane's parent, the faces with a corner on or
    /// above the plane.
    FaceMap getFacesAbove() const;

    void saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel) override;
    void loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort) override;

protected:
    void drawGL() override;
    void initializeGL() override {}

private:
    QColor m_Color;
};

} // namespace scene
} // namespace qel
