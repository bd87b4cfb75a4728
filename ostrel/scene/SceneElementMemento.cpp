#include "ostrel/scene/SceneElement.h"

namespace qel {
namespace scene {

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
    if (mp_Element && mp_Element->isTransformable()) {
        mp_Element->m_Origin = m_Origin;
        mp_Element->setTransformMatrix(m_Transform);
    }
    for (SceneElementMemento *child : m_Childs)
        child->restore();
}

qel::main::Memento *SceneElement::SceneElementMemento::createCounterpart()
{
    auto *counterpart = new SceneElementMemento(mp_Element, *mp_Element->getTransformMatrix(), *mp_Element->getOrigin());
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
    auto *own = new SceneElementMemento(this, m_Transform, m_Origin);
    SceneElementMemento *result = own;
    if (parent) {
        parent->appendChild(own);
        result = parent;
    }
    for (const Handle &child : m_Childs)
        child->retrieveMemento(result);
    return result;
}

} // namespace scene
} // namespace qel
