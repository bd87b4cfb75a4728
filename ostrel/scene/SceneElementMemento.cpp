#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SceneEvents.h"

namespace qel {
namespace scene {

namespace sceneevents = qel::events::scene;

SceneElement::SceneElementMemento::SceneElementMemento(SceneElement *element, const Matrix &transform,
                                                       const Matrix &origin)
    : mp_Element(element), m_Transform(transform), m_Origin(origin)
{
}

SceneElement::SceneElementMemento::~SceneElementMemento()
{
    for (SceneElementMemento *child : m_Childs)
        delete child;
}

void SceneElement::SceneElementMemento::restore()
{
    restorePlacements();
    // Told once, after the whole subtree stands where it stood: listeners that follow
    // placements (the collision controller) look at it again.
    if (mp_Element)
        fire(sceneevents::SCENE_ELEMENT_PLACEMENT_RESTORED, nullptr, mp_Element);
}

void SceneElement::SceneElementMemento::restorePlacements()
{
    if (mp_Element && mp_Element->isTransformable()) {
        {
            std::lock_guard<std::mutex> matrices(mp_Element->m_TransformMatricesMutex);
            mp_Element->m_Origin = m_Origin;
        }
        mp_Element->setTransformMatrix(m_Transform);
    }
    for (SceneElementMemento *child : m_Childs)
        child->restorePlacements();
}

qel::main::Memento *SceneElement::SceneElementMemento::createCounterpart()
{
    Matrix transform;
    Matrix origin;
    {
        std::lock_guard<std::mutex> matrices(mp_Element->m_TransformMatricesMutex);
        transform = mp_Element->m_Transform;
        origin = mp_Element->m_Origin;
    }
    auto *counterpart = new SceneElementMemento(mp_Element, transform, origin);
    for (SceneElementMemento *child : m_Childs)
        if (auto *opposite = static_cast<SceneElementMemento *>(child->createCounterpart()))
            counterpart->appendChild(opposite);
    return counterpart;
}

qel::main::Memento *SceneElement::getMemento()
{
    return retrieveMemento(nullptr);
}

// One memento for this element whose child list holds the mementos of every descendant,
// flat and depth first.
qel::main::Memento *SceneElement::retrieveMemento(SceneElementMemento *parent)
{
    Matrix transform;
    Matrix origin;
    {
        std::lock_guard<std::mutex> matrices(m_TransformMatricesMutex);
        transform = m_Transform;
        origin = m_Origin;
    }
    auto *own = new SceneElementMemento(this, transform, origin);
    SceneElementMemento *result = own;
    if (parent) {
        parent->appendChild(own);
        result = parent;
    }
    // A copy taken under the child list's lock: a collision module hangs parts on the
    // element from its own thread.
    for (const Handle &child : getChilds())
        child->retrieveMemento(result);
    return result;
}

} // namespace scene
} // namespace qel
