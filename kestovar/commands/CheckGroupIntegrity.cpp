/*
 * Answers, for each model and time step held by the controller, whether the first highlighted
 * collision group falls into pieces that do not touch. The command first waits for requested
 * passes, then holds the controller's delete lock for reading while it walks the results. The
 * pieces are built in countPieces from temporary groups, so the checked group is only read.
 * Answers go to the log and, if there is one, to the output console.
 */
#include "kestovar/commands/CheckGroupIntegrity.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/util/Logger.h"
#include "kestovar/commands/Refusal.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroups.h"

#include <QReadLocker>

#include <list>
#include <memory>

namespace qel {
namespace commands {
namespace collision {

using qel::collision::CollisionGroup;
using qel::collision::CollisionGroups;

// Handing over the creating function is a side effect of initialising this constant, so the
// command is known without any explicit set-up call.
const bool CheckGroupIntegrity::s_Registered =
    qel::main::ModuleFactory::registerPrimaryCommand([]() -> qel::main::Command * { return new CheckGroupIntegrity(); });

CheckGroupIntegrity::CheckGroupIntegrity()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Check the integrity of a collision group"),
                                               QStringLiteral("checkgroupintegrity")))
{
    m_CommandExecution = InCommandThread;
}

CheckGroupIntegrity::~CheckGroupIntegrity() = default;

// Each face goes to the first piece it is adjacent to, or opens a new one, so the order of the
// faces decides how many pieces the merge below starts with.
int CheckGroupIntegrity::countPieces(const CollisionGroup &group)
{
    std::list<std::unique_ptr<CollisionGroup>> pieces;
    for (const qel::scene::CFaceO *f : group.getFaces()) {
        CollisionGroup *home = nullptr;
        for (auto &piece : pieces)
            if (piece->isAdjacent(f)) {
                home = piece.get();
                break;
            }
        if (!home) {
            // The new piece takes over the group's adjacency rule; with another rule the count
            // would not describe the group being checked.
            pieces.emplace_back(new CollisionGroup(1, group.isFaceAdjacency()));
            home = pieces.back().get();
        }
        home->addFace(f);
    }
    // Merge into the first piece until a round merges nothing; pieces that touch only
    // each other stay apart.
    bool merged = pieces.size() > 1;
    // Repeated rounds are needed because the first piece grows. If P1 touches only P3, and P3
    // touches P2, round one skips P2 and merges P3, and round two then merges P2, leaving 1.
    while (merged) {
        merged = false;
        CollisionGroup *first = pieces.front().get();
        for (auto it = std::next(pieces.begin()); it != pieces.end();) {
            if (first->isAdjacent(it->get())) {
                first->merge(it->get());
                // The merge has to come first, as erasing destroys the piece. Erase already yields
                // the next position, so only the other branch steps on.
                it = pieces.erase(it);
                merged = true;
            } else {
                ++it;
            }
        }
    }
    // A group without faces gives 0, which execute reports as stable just like 1.
    return int(pieces.size());
}

void CheckGroupIntegrity::execute()
{
    qel::collision::Handler::awaitRequestedPasses();
    qel::collision::Handler *controller = qel::collision::Handler::getInstance();
    // The viewer and the time-step commands may delete groups and steps meanwhile.
    QReadLocker deleting(controller->getGuiDeleteLock());
    qel::collision::CollisionGroupsMap *results = controller->getCollisionGroups();
    if (results->empty())
        refuse(QStringLiteral("no scene elements"));
    // The user asked for an answer: none found is one too.
    const auto tell = [](const QString &answer) {
        qel::log::Logger::log(log::Information, __FILE__, __LINE__,
                              "qel::commands::collision::CheckGroupIntegrity::execute", "Collision", answer);
        // The log level keeps the answer off the console; it is written there here.
        if (qel::main::OutputConsole *console = qel::main::Overseer::getInstance()->getOutputConsole())
            console->appendPlainText(answer);
    };
    bool checked = false;
    for (auto &entry : *results) {
        CollisionGroups *groups = entry.second;
        if (!groups)
            continue;
        for (size_t t = 0; t < groups->getCollisionTimes(); ++t) {
            const CollisionGroups::GroupList *step = groups->getCollisionGroupTimeT(t);
            const CollisionGroup *highlighted = nullptr;
            for (const CollisionGroup *g : *step)
                if (g->isHighLighted()) {
                    highlighted = g;
                    break;
                }
            if (!highlighted)
                continue;
            checked = true;
            const int pieces = countPieces(*highlighted);
            tell(pieces > 1 ? QStringLiteral("%1 not adjacent groups found").arg(pieces)
                            : QStringLiteral("simple integrity is stable"));
        }
    }
    // Steps without a highlighted group are passed over silently, so this is the one answer when
    // no step had any.
    if (!checked)
        tell(QStringLiteral("no collision group is highlighted: there is nothing to check"));
}

} // namespace collision
} // namespace commands
} // namespace qel
