/*
 * Claims the global scene for a change of its structure and, on refusal, logs the reason and shows
 * it on the console instead of throwing. The claim comes back either way, so the caller must test
 * granted() before it changes anything.
 */
#include "ostrel/commands/StructureRefusal.h"

#include "kernel/main/app/ConsoleLogSink.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace scene {

qel::scene::structureholders::ChangeClaim claimStructureChangeOrTell(const char *category, const QString &name,
                                                                     ChangeSource source)
{
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    qel::scene::structureholders::ChangeClaim claim(*scene);
    if (claim.granted())
        return claim;
    const QString reason = refusalText(claim, name);
    // The macro only marks the texts for translation; the lookup happens below under the same
    // context. Name and reason are filled in by one arg call, so a "%2" inside the name stays as
    // it is.
    const char *const line = source == ChangeSource::Command
                                 ? QT_TRANSLATE_NOOP("StructureRefusal", "The command '%1' failed: %2")
                                 : QT_TRANSLATE_NOOP("StructureRefusal", "'%1' failed: %2");
    qel::main::ConsoleLogSink::showRefusal(category, reason,
                                           QCoreApplication::translate("StructureRefusal", line).arg(name, reason));
    return claim;
}

} // namespace scene
} // namespace commands
} // namespace qel
