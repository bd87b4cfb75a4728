/*
 * Builds the user-visible sentences about a search and passes text to the output console. The text
 * functions only return strings, so the caller decides where they appear.
 */
#include "dunmire/run/SearchNotices.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"

#include <QCoreApplication>

namespace qel {
namespace indentation {

QString clearedStepsText(std::size_t cleared, const QString &savepoint, bool savepointKept)
{
    // Only exactly 1 takes the singular; 0 gives "0 collision time steps".
    const QString steps = cleared == 1 ? QStringLiteral("1 collision time step")
                                       : QStringLiteral("%1 collision time steps").arg(cleared);
    if (!savepointKept)
        return QStringLiteral("The indentation search cleared %1; no savepoint keeps them.").arg(steps);
    // The two-argument arg() replaces both markers in one pass, so a savepoint name that itself
    // contains "%1" stays as it is.
    return QStringLiteral("The indentation search cleared %1; restoring the savepoint '%2' brings them back.")
        .arg(steps, savepoint);
}

QString noPlacementText()
{
    // Context and source text together are the key for the translation: changing either loses
    // existing translations, and the English text is shown instead.
    return QCoreApplication::translate("qel::indentation::GridJob",
                                       "No placement met the search's conditions: in none of them did the moving "
                                       "model touch the static one without cutting into it.");
}

void tellConsole(const QString &text)
{
    // Without a console the text is dropped silently.
    if (qel::main::OutputConsole *console = qel::main::Overseer::getInstance()->getOutputConsole())
        console->appendPlainText(text);
}

} // namespace indentation
} // namespace qel
