// The menu entry "New grid job" and the job list's "Open": the set-up dialog, and the
// search it was set up for.

#include "dunmire/commands/StartIndentation.h"

#include "dunmire/gui/setup/IndentationGUI.h"
#include "dunmire/gui/setup/StartLine.h"

#include "kernel/main/app/Overseer.h"
#include "ostrel/commands/StructureRefusal.h"

namespace qel {
namespace commands {
namespace indentation {

void StartIndentation::showIndentationGUI(qel::indentation::GridJob *job)
{
    using qel::gui::indentation::IndentationGUI;
    // The dialog moves, hides and adds elements while it is open: not under a running
    // computation or a report that reads the scene (refused on the console then).
    auto claim = qel::commands::scene::claimStructureChangeOrTell("Indentation", CommandName);
    if (!claim.granted())
        return;
    IndentationGUI *dialog = job ? new IndentationGUI(job) : new IndentationGUI();
    dialog->keepSceneClaim(std::move(claim));
    const bool accepted = dialog->exec() == QDialog::Accepted && !dialog->getStaticElementName().isEmpty()
                          && !dialog->getMovingElementName().isEmpty();
    const QString line = accepted ? qel::gui::indentation::startIndentationLine(*dialog) : QString();
    // The dialog gives the poses, the visibility, the collision state and the scene back as
    // it goes: gone before the line runs, so the search starts from the poses it names and
    // never from a preview position the moving model still stood at.
    delete dialog;
    if (accepted)
        qel::main::Overseer::getInstance()->executeNativeCommand(line);
}

} // namespace indentation
} // namespace commands
} // namespace qel
