#pragma once

#include "menrith/MenrithExport.h"
#include "ostrel/scene/SceneElement.h"

namespace qel {
namespace scene {
namespace trajectory {

/// The path the user lays out for a simple trajectory: a polyline through its children,
/// which are ScenePathPoint elements in child order. Draws in scene coordinates (not
/// transformable). Saved with its visibility only; the points save themselves.
class MENRITH_EXPORT ScenePath : public SceneElement
{
public:
    static const QString TypeName; ///< "ScenePath"

    explicit ScenePath(const QString &name = QString());
    ~ScenePath() override;

    static SceneElement *createElement();
    QString getTypeName() const override { return TypeName; }

    /// Shows or hides the path and every child with it.
    void setVisible(bool visible) override;

    void saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel) override;
    /// Reads "visible" (an integer); other elements are ignored. Throws qel::Exception when
    /// "visible" holds no integer.
    void loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort) override;

protected:
    void drawGL() override;
    void initializeGL() override {}
};

} // namespace trajectory
} // namespace scene
} // namespace qel
