/*
 * Checks the script parameters of the export command and passes them on to the controller, which
 * writes the table. Parameter set 0 takes a file name and a mode, and set 1 takes an element name
 * before them. Bad parameters end the command before the export begins, and a failed export ends
 * it with an exception carrying the controller's error text. Scene events switch the command off
 * and on while it exists.
 */
#include "kestovar/commands/ExportCollisionData.h"

#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kestovar/commands/Refusal.h"
#include "kestovar/controller/Handler.h"
#include "ostrel/scene/SceneEvents.h"

namespace qel {
namespace commands {
namespace collision {

using qel::main::Parameter;
using qel::main::ParameterSet;

namespace {

const bool s_Registered =
    qel::main::ModuleFactory::registerPrimaryCommand([]() -> qel::main::Command * { return new ExportCollisionData(); });

const QString ModeHelp = QStringLiteral("0=Export current timestep; 1=Export all timesteps; 2=Export current timestep "
                                        "(Excel); 3=Export all timesteps (Excel)");

} // namespace

ExportCollisionData::ExportCollisionData()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Exports collision data"),
                                               QStringLiteral("exportcollisiondata")))
{
    m_CommandExecution = InCommandThread;
    // The number given to each set is what setId returns in execute, so the two places must be
    // changed together, as must the parameter names.
    ParameterSet all(0, QStringLiteral("Export all collision data"));
    all.addParameter(new Parameter<QString>(QStringLiteral("filename"), QStringLiteral("Name of the file to export the data")));
    all.addParameter(new Parameter<unsigned int>(QStringLiteral("mode"), ModeHelp));
    addParameterSet(all);
    ParameterSet element(1, QStringLiteral("Export all collision data of element"));
    element.addParameter(new Parameter<QString>(QStringLiteral("elementname"), QStringLiteral("Name of the scenelement")));
    element.addParameter(
        new Parameter<QString>(QStringLiteral("filename"), QStringLiteral("Name of the file to export the data")));
    element.addParameter(new Parameter<unsigned int>(QStringLiteral("mode"), ModeHelp));
    addParameterSet(element);
    auto *events = qel::main::EventManager::getInstance();
    // Both functions capture this object, and it is also registered as their owner, which lets the
    // destructor remove them together. Left registered, they would be called on a destroyed
    // command.
    events->registerEventFunction(qel::events::scene::SCENE_STRUCTURE_LOCKED,
                                  [this](qel::main::Event *) { disableCommand(true); }, this);
    events->registerEventFunction(qel::events::scene::SCENE_STRUCTURE_UNLOCKED,
                                  [this](qel::main::Event *) { disableCommand(false); }, this);
}

ExportCollisionData::~ExportCollisionData()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

void ExportCollisionData::execute()
{
    const qel::main::CommandParameters parameters(*this);
    QString elementName, fileName;
    unsigned int mode = 0;
    const int set = parameters.setId();
    // The element name is read for set 1 alone; a set number other than 0 or 1 makes the whole
    // condition false and is refused like a missing parameter.
    const bool read = (set == 0 || (set == 1 && parameters.read(QStringLiteral("elementname"), elementName))) &&
                      parameters.read(QStringLiteral("filename"), fileName) &&
                      parameters.read(QStringLiteral("mode"), mode);
    if (!read)
        refuse(QStringLiteral("Parameter failure"));
    // The mode is unsigned, so the upper bound is the only one to test.
    if (mode > 3)
        refuse(QStringLiteral("Invalid mode selected."));
    // Only a warning: the export goes on under the name as given. The comparison is
    // case-sensitive, so a name ending in .CSV is warned about too.
    if (!fileName.endsWith(QStringLiteral(".csv")))
        QEL_LOG(log::Warning, "Collision", "Filename does not end with .csv");
    updateProcessed(-1);
    // The mode is split into two independent choices. Mode 0 gives -2 and standard, 1 gives -1 and
    // standard, 2 gives -2 and not standard, 3 gives -1 and not standard; -2 stands for the
    // current step and -1 for all steps.
    const int which = (mode == 0 || mode == 2) ? -2 : -1;
    const bool standard = mode < 2;
    QString error;
    if (qel::collision::Handler::getInstance()->exportTimesteps(which, standard, fileName, elementName, &error))
        QEL_LOG(log::Information, "Collision", "Timesteps exported to: %s", fileName.toLocal8Bit().constData());
    else
        QEL_THROW(QStringLiteral("Timesteps could not be exported to: %1: %2").arg(fileName, error));
}

} // namespace collision
} // namespace commands
} // namespace qel
