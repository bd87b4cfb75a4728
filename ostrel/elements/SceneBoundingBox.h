#pragma once

#include "ostrel/OstrelExport.h"

#include "ostrel/elements/SceneDragHandle.h"
#include "ostrel/scene/SceneElement.h"

#include <array>

namespace qel {
namespace scene {

/// An editable wire box with a handle at each corner. Moving the element carries the
/// box along; dragging a handle moves that corner. Not saved with projects.
class OSTREL_EXPORT SceneBoundingBox : public SceneElement
{
public:
    static const QString TypeName; ///< "BoundingBox"
    static constexpr double Edge = 50.0;

    /// A corner handle of the box: a child element whose position is the corner.
    class Dragger : public SceneDragHandle
    {
    public:
        static const QString TypeName; ///< "SceneBoundingBox::Dragger"

        Dragger(SceneBoundingBox *owner, int index);
        ~Dragger() override;
        QString getTypeName() const override { return TypeName; }
        int getIndex() const { return m_Index; }
        SceneBoundingBox *getOwner() const { return mp_Owner; }

    protected:
        void setFutureTransform(const Matrix &delta) override;

    private:
        friend class SceneBoundingBox;
        SceneBoundingBox *mp_Owner;
        int m_Index;
    };

    SceneBoundingBox();
    ~SceneBoundingBox() override;

    static SceneElement *createElement();
    QString getTypeName() const override { return TypeName; }

    const Box &getBox() const { return m_Box; }
    Dragger *getDragger(int index) const { return mp_Draggers[index].get(); }

    /// Moves corner index to point (parent coordinates). Corner 0 carries the corners
    /// that share one of its coordinates along; any other corner moves alone. The centre
    /// and the signed size follow from the corner and its opposite.
    void moveCorner(int index, const Vector4 &point);

protected:
    void drawGL() override;
    void initializeGL() override {}
    void setFutureTransform(const Matrix &delta) override;

private:
    void placeDraggers();

    Box m_Box;
    // Counted like the children list, so the handles stay valid for the box's own use
    // even when its children are cleared.
    std::array<qel::util::VyrPointer<Dragger>, Box::CornerCount> mp_Draggers{};
};

} // namespace scene
} // namespace qel
