/*
 * Offers the names of global scene elements as choices for a command parameter and keeps them
 * current. The factory owns one name list, which its combo boxes read by address; createPanel
 * refills it before building a box. The notifier listens for elements being added, removed or
 * renamed, moves the work to the application thread, has the factory refill the list and then
 * updates the panels.
 */
#include "ostrel/gui/panels/SceneElementParameterPanelFactory.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/panels/ComboBoxParameterPanel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <algorithm>

namespace qel {
namespace main {

namespace sceneevents = qel::events::scene;

// A single type becomes a one-entry list, which switches the filter in updateList on; the default
// empty list leaves it off.
SceneElementParameterPanelFactory::SceneElementParameterPanelFactory(const QString &type) : m_Types(type) {}

SceneElementParameterPanelFactory::SceneElementParameterPanelFactory(const QStringList &types) : m_Types(types) {}

// Copies only the names and types. The base is default constructed, so panels registered with the
// other factory are not taken over.
SceneElementParameterPanelFactory::SceneElementParameterPanelFactory(const SceneElementParameterPanelFactory &other)
    : ParameterPanelFactory(), m_Names(other.m_Names), m_Types(other.m_Types)
{
}

SceneElementParameterPanelFactory::SceneElementParameterPanelFactory(SceneElementParameterPanelFactory &&other) noexcept
    : ParameterPanelFactory(), m_Names(std::move(other.m_Names)), m_Types(std::move(other.m_Types))
{
}

SceneElementParameterPanelFactory &SceneElementParameterPanelFactory::operator=(const SceneElementParameterPanelFactory &other)
{
    // Assigns into the existing list object, so panels built on its address stay attached and read
    // the new names.
    m_Names = other.m_Names;
    m_Types = other.m_Types;
    return *this;
}

SceneElementParameterPanelFactory &SceneElementParameterPanelFactory::operator=(SceneElementParameterPanelFactory &&other) noexcept
{
    m_Names = std::move(other.m_Names);
    m_Types = std::move(other.m_Types);
    return *this;
}

SceneElementParameterPanelFactory::~SceneElementParameterPanelFactory() = default;

ParameterPanel *SceneElementParameterPanelFactory::createPanel(AbstractParameter *parameter)
{
    updateList();
    // Built on the list's address: the notifier's refresh shows the list as it is then.
    auto *panel = new ComboBoxParameterPanel(parameter, &m_Names);
    registerPanel(panel);
    return panel;
}

void SceneElementParameterPanelFactory::updateList()
{
    // Refilled in place, because the panels hold the address of this list.
    m_Names.clear();
    for (const auto &element : qel::scene::GlobalScene::get()->getElementList())
        if (m_Types.isEmpty() || m_Types.contains(element->getTypeName(), Qt::CaseSensitive))
            m_Names.append(element->getName());
    // By character code: capitals before small letters.
    std::sort(m_Names.begin(), m_Names.end());
}

SceneElementParameterPanelNotifier::SceneElementParameterPanelNotifier(SceneElementParameterPanelFactory *factory)
    : Notifier(factory), mp_ElementFactory(factory)
{
    // No sender is given in these registrations, so the handler does not tell scenes apart; it
    // simply reads the global scene again.
    EventManager *events = EventManager::getInstance();
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_ADDED, this, &SceneElementParameterPanelNotifier::elementsChanged);
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_REMOVED, this, &SceneElementParameterPanelNotifier::elementsChanged);
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_RENAMED, this, &SceneElementParameterPanelNotifier::elementsChanged);
}

SceneElementParameterPanelNotifier::~SceneElementParameterPanelNotifier()
{
    // Queued calls capture this as a raw pointer, so they are ended before the object goes away.
    m_Calls.end();
    EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

void SceneElementParameterPanelNotifier::elementsChanged(const Event *)
{
    m_Calls.run([this] { notify(); });
}

void SceneElementParameterPanelNotifier::notify()
{
    // The names must be refilled before update(), or the combo boxes would show the old list
    // again.
    if (mp_ElementFactory)
        mp_ElementFactory->updateList();
    update();
}

} // namespace main
} // namespace qel
