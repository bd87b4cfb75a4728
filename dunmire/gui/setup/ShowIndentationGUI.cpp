// The menu entry "New grid job" and the job list's "Open": the set-up dialog, and the
// search it was set up for.

#include "dunmire/commands/StartIndentation.h"

#include "dunmire/gui/setup/IndentationGUI.h"
#include "dunmire/gui/setup/StartLine.h"

#include "kernel/main/app/Overseer.h"

namespace qel {
namespace commands {
namespace indentation {

void StartIndentation::showIndentationGUI(qel::indentation::GridJob *job)
{
    using qel::gui::indentation::IndentationGUI;
    IndentationGUI *dialog = job ? new IndentationGUI(job) : new IndentationGUI();
    if (dialog->exec() == QDialog::Accepted && !dialog->getStaticElementName().isEmpty()
        && !dialog->getMovingElementName().isEmpty())
        qel::main::Overseer::getInstance()->executeNativeCommand(qel::gui::indentation::startIndentationLine(*dialog));
    dialog->deleteLater();
}

} // namespace indentation
} // namespace commands
} // namespace qel
