/*
 * Chooses and creates the panel for a parameter and refreshes panels already on screen. Creation
 * asks the parameter's own factory first and falls back to the shared default one; a refresh runs
 * from a Notifier to its factory and on to the registered panels that still live.
 */
#include "kernel/main/panels/ParameterPanelFactory.h"

#include "kernel/main/parameters/AbstractParameter.h"

namespace qel {
namespace main {

ParameterPanelFactory::ParameterPanelFactory() = default;

ParameterPanelFactory::~ParameterPanelFactory() = default;

void ParameterPanelFactory::registerPanel(ParameterPanel *panel)
{
    // Runs from the back because removeAt shifts the later entries: in [A, gone, B] removing index
    // 1 moves only B, which was already looked at.
    for (int i = m_Panels.size() - 1; i >= 0; --i) {
        if (!m_Panels[i])
            m_Panels.removeAt(i);
    }
    if (panel && !getPanels().contains(panel))
        m_Panels.append(panel);
}

QList<ParameterPanel *> ParameterPanelFactory::getPanels() const
{
    QList<ParameterPanel *> panels;
    for (const QPointer<ParameterPanel> &panel : m_Panels) {
        if (panel)
            panels.append(panel.data());
    }
    return panels;
}

void ParameterPanelFactory::updatePanels()
{
    for (ParameterPanel *panel : getPanels())
        panel->updateWidget();
}

DefaultParameterPanelFactory *DefaultParameterPanelFactory::getInstance()
{
    // Created on first use and not deleted, so it stays usable until the process ends.
    static DefaultParameterPanelFactory *instance = new DefaultParameterPanelFactory();
    return instance;
}

ParameterPanel *DefaultParameterPanelFactory::createPanel(AbstractParameter *parameter)
{
    // Panels made here are not registered, so updatePanels does not reach them unless the caller
    // registers them.
    if (parameter && parameter->getTypeInfo() == typeid(bool))
        return new CheckBoxParameterPanel(parameter);
    return new LineEditParameterPanel(parameter);
}

ParameterPanel *DefaultParameterPanelFactory::panelFor(AbstractParameter *parameter)
{
    ParameterPanelFactory *factory = parameter ? parameter->getParameterPanelFactory() : nullptr;
    ParameterPanel *panel = factory ? factory->createPanel(parameter) : nullptr;
    // Also covers a factory that answers null, and a null parameter, which gets a line edit panel.
    return panel ? panel : getInstance()->createPanel(parameter);
}

Notifier::Notifier(ParameterPanelFactory *factory, QObject *parent) : QObject(parent), mp_Factory(factory) {}

Notifier::~Notifier() = default;

void Notifier::notify()
{
    update();
}

void Notifier::update()
{
    // The factory is a bare pointer: clear it with setFactory(nullptr) before deleting a factory
    // this object may outlive.
    if (mp_Factory)
        mp_Factory->updatePanels();
}

} // namespace main
} // namespace qel
