#include "kernel/main/modules/Module.h"

namespace qel {
namespace main {

Module::Module(InformationObject *information) : mp_InformationObject(information) {}

Module::~Module() = default;

void Module::registerCommand(Command *command)
{
    if (command && !m_Commands.contains(command))
        m_Commands.append(command);
}

const Module::GUIPositions &Module::getGUIDescriptions() const
{
    return m_GUIPositions;
}

void Module::doStartupActions(StatusCallback status)
{
    if (status && mp_InformationObject)
        status(QStringLiteral("Initializing %1").arg(mp_InformationObject->getName()));
}

void Module::doShutdownActions() {}

QString Module::getName() const
{
    return mp_InformationObject ? mp_InformationObject->getName() : QString();
}

void Module::setGUIPosition(int guiFlag, const QString &name, MenuAndToolbarPosition position)
{
    m_GUIPositions[guiFlag].insert(name, position);
}

void Module::setGUIPositions(int guiFlag, const PositionTable &table)
{
    m_GUIPositions[guiFlag] = table;
}

} // namespace main
} // namespace qel
