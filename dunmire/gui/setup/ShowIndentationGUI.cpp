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
    if (dialog->exec() == QDialog::Accepted && !dialog->getStaticElementName().isEmpty()
        && !dialog->getMovingElementName().isEmpty())
        qel::main::Overseer::getInstance()->executeNativeCommand(qel::gui::indentation::startIndentationLine(*dialog));
    dialog->deleteLater();
}

} // namespace indentation
} // namespace commands
} // namespace qel
