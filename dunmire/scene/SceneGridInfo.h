#pragma once

#include "dunmire/DunmireExport.h"

#include "ostrel/scene/SceneElement.h"

namespace qel {
namespace scene {
namespace indentation {

/// The set-up preview's marker pair: yellow at the centre of the held element, magenta at
/// the stored point. Internal, never saved; draws nothing while no element is held.
class DUNMIRE_EXPORT SceneGridInfo : public SceneElement
{
public:
    static const QString TypeName; ///< "SceneGridInfo"

    explicit SceneGridInfo(const QString &name);
    ~SceneGridInfo() override;

    static SceneElement *createElement();
    QString getTypeName() const override { return TypeName; }

    /// Holds the element (null: none); a change is announced.
    void setElement(SceneElement *element);
    const Handle &getElement() const { return m_Element; }
    /// Stores the point; a change of any component is announced.
    void setCenter(const Vector4 &point);
    const Vector4 &getCenterPoint() const { return m_Point; }

protected:
    void drawGL() override;
    void initializeGL() override;

private:
    Handle m_Element;
    Vector4 m_Point;
};

} // namespace indentation
} // namespace scene
} // namespace qel
