/*
 * Runs one collision pass on the thread of the pool that executes the command. The start-of-run
 * function may call the pass off; otherwise the scene's structure is locked, a handler is settled,
 * and its calculation fills the caller's maps. Clean-up hangs on local objects, so every return
 * takes the same way out. Progress signals of the chosen handler are passed on to the command's
 * own progress and text.
 */
#include "kestovar/commands/DetectCollision.h"

#include "kernel/util/Logger.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/handler/CollisionHandler.h"
#include "kestovar/handler/CollisionTypes.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <exception>

namespace qel {
namespace commands {
namespace collision {

using qel::collision::CollisionHandler;
using qel::collision::CollisionTypes;

const char *const DetectCollision::CommandName = "detectcollision";

DetectCollision::DetectCollision(const qel::collision::ElementHandle &element, qel::collision::GroupBindingMap &first,
                                 qel::collision::GroupBindingMap &second, qel::collision::CollisionGroupsMap *groups,
                                 const qel::collision::ElementMatrixMap &matrices)
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Detect a collision at one time"),
                                               QString::fromLatin1(CommandName))),
      m_Element(element), mp_First(&first), mp_Second(&second), mp_Groups(groups), m_Matrices(matrices)
{
    m_CommandExecution = InThreadPool;
}

DetectCollision::~DetectCollision()
{
    endOfRun();
}

void DetectCollision::endOfRun()
{
    // The function is moved out of the member before it is called. The destructor calls this again
    // after a normal run, finds the member empty and does nothing, which keeps the call to once
    // per function set.
    std::function<void()> function;
    function.swap(m_EndOfRun);
    if (function)
        function();
}

qel::main::Command *DetectCollision::clone() const
{
    qel::log::Logger::log(log::Misuse, "detectcollision", __LINE__, "qel::commands::collision::DetectCollision::clone",
                          "Collision", QStringLiteral("cloning of this command is not allowed"));
    return nullptr;
}

void DetectCollision::updateProcessedSlot(int percent)
{
    updateProcessed(percent);
}

void DetectCollision::updateTextSlot(QString text)
{
    updateText(text);
}

void DetectCollision::execute()
{
    // Declared before all other locals and so destroyed last: the handler use ends first, then the
    // structure lock is released, then the end-of-run function is called. Moving it below the lock
    // would call that function with the scene still locked.
    struct End
    {
        DetectCollision *command;
        ~End() { command->endOfRun(); }
    } end{this};
    if (m_StartOfRun && !m_StartOfRun())
        return;
    CollisionHandler *chosen = CollisionTypes::getInstance()->getChoosenHandler();
    if (chosen) {
        // A direct connection runs the slot at once in the thread that emits the signal, without
        // needing an event loop there.
        connect(chosen, &CollisionHandler::process, this, &DetectCollision::updateProcessedSlot, Qt::DirectConnection);
        connect(chosen, &CollisionHandler::textUpdate, this, &DetectCollision::updateTextSlot, Qt::DirectConnection);
    }
    qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    scene->structureLock();
    struct Unlock
    {
        qel::util::VyrPointer<qel::scene::Scene> &scene;
        ~Unlock() { scene->structureUnlock(); }
    } unlock{scene};

    // A handler set by the caller wins. Otherwise the chosen one is stored in the member, so
    // getHandler returns it afterwards and a further run would keep it.
    if (!mp_Handler)
        mp_Handler = chosen;
    if (!mp_Handler) {
        QEL_LOG(log::Error, "Collision", "no collision handler to run");
        return;
    }
    // The scene's listeners' changes of the handler's element set wait for the pass's end.
    qel::collision::Handler::HandlerUse use;
    // The controller is asked for only if it already exists, so a pass without one does not create
    // it; the use then stays empty.
    if (qel::collision::Handler::exists())
        use = qel::collision::Handler::getInstance()->useHandlers();
    try {
        mp_Handler->calculateCollision(m_Element, *mp_First, *mp_Second, mp_Groups, m_Matrices);
    } catch (const std::exception &e) {
        QEL_LOG(log::Error, "Collision", "collision detection failed: %s", e.what());
    } catch (...) {
        QEL_LOG(log::Error, "Collision", "collision detection failed with an unknown error");
    }
}

} // namespace collision
} // namespace commands
} // namespace qel
