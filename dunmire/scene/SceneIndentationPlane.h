#pragma once

#include "dunmire/DunmireExport.h"

#include "kernel/math/Plane.h"
#include "ostrel/scene/SceneElement.h"

#include <QColor>

namespace qel {
namespace scene {
namespace indentation {

/// A plane the user places for the half-sphere and the plane-based grids: the element's
/// local x-y plane, drawn as a line grid with its normal. Saved with the scene tree
/// (its colour as "planeColor"); moved with the usual transform commands.
class DUNMIRE_EXPORT SceneIndentationPlane : public SceneElement
{
public:
    static const QString TypeName; ///< "SceneIndentationPlane"

    explicit SceneIndentationPlane(const QString &name);
    ~SceneIndentationPlane() override;

    static SceneElement *createElement();
    QString getTypeName() const override { return TypeName; }

    /// Normal n: the transform's local z axis made unit; d = n . translation (cleaned,
    /// single precision as every dot product of the vector template).
    qel::math::Plane<double> getPlane() const;

    QColor getPlaneColor() const { return m_PlaneColor; }
    void setPlaneColor(const QColor &color);

    void saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel) override;
    void loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort) override;

protected:
    void drawGL() override;
    void initializeGL() override {}

private:
    QColor m_PlaneColor;
};

} // namespace indentation
} // namespace scene
} // namespace qel
