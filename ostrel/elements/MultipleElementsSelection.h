#pragma once

#include "ostrel/OstrelExport.h"

#include "ostrel/scene/SceneElement.h"

namespace qel {
namespace scene {

/// The scene's selection node: stands for a selection of two or more elements, which it
/// collects as children without taking them from their parents. Moving it turns and
/// shifts all of them about the centre of their common box.
class OSTREL_EXPORT MultipleElementsSelection : public SceneElement
{
public:
    static const QString TypeName;
    static const bool m_Registered;

    MultipleElementsSelection();
    ~MultipleElementsSelection() override;

    static SceneElement *createElement();

    QString getTypeName() const override { return TypeName; }
    SceneElement &operator+=(const Matrix &delta) override;
    void transformStart(bool createMemento) override;
    void transformFinish(SceneElement *initiator) override;
    void addChild(SceneElement *child, bool setParent = true) override;
    using SceneElement::addChild;
    void removeChild(SceneElement *child) override;
    using SceneElement::removeChild;

    const Box &getSelectionBox() const { return m_SelectionBox; }
    double getSphereRadius() const { return m_SphereRadius; }

protected:
    void drawGL() override;
    void initializeGL() override {}

private:
    void update();

    Box m_SelectionBox;
    double m_SphereRadius = 0.0;
};

} // namespace scene
} // namespace qel
