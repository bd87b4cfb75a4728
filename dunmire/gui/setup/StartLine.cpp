/*
 * Turns the values of the set-up dialog into the script line that starts the search. The element
 * names are quoted one by one and gathered in a bracketed list, the numbers follow as text, and
 * ScriptLine::join() puts the command name in front. The dialog is only read, so the line has to
 * be built while it still exists.
 */
#include "dunmire/gui/setup/StartLine.h"

#include "dunmire/commands/StartIndentation.h"
#include "dunmire/gui/jobs/ResultCells.h"
#include "dunmire/gui/setup/IndentationGUI.h"

#include "kernel/main/script/ScriptLine.h"

#include <QStringList>

namespace qel {
namespace gui {
namespace indentation {

QString startIndentationLine(const IndentationGUI &dialog)
{
    using qel::main::ScriptLine;
    QString names = ScriptLine::quote(dialog.getStaticElementName()) + QLatin1Char(',')
                    + ScriptLine::quote(dialog.getMovingElementName());
    // The plane is optional: without one the list holds two names, not an empty third one.
    if (!dialog.getIndentationPlaneName().isEmpty())
        names += QLatin1Char(',') + ScriptLine::quote(dialog.getIndentationPlaneName());
    const IndentationGUI::Vector4 direction = dialog.getRotationDirection();
    // The arguments are positional, so their order here must match what the command expects;
    // swapping two numbers would still give a well-formed line.
    const QStringList arguments{
        QLatin1Char('[') + names + QLatin1Char(']'),
        shortNumber(dialog.getPointDistance()),
        shortNumber(dialog.getPolarStepping()),
        shortNumber(dialog.getAzimuthalStepping()),
        shortNumber(dialog.getPolarStart()),
        shortNumber(dialog.getPolarEnd()),
        shortNumber(dialog.getAzimuthalStart()),
        shortNumber(dialog.getAzimuthalEnd()),
        QStringLiteral("[%1,%2,%3]").arg(shortNumber(direction[0]), shortNumber(direction[1]), shortNumber(direction[2])),
        QString::number(dialog.getGridType()),
        QString::number(dialog.getSize()),
        shortNumber(dialog.getOffset()),
        QString::number(dialog.getParallel()),
        shortNumber(dialog.getDirectionStepping()),
        shortNumber(dialog.getDirectionStart()),
        shortNumber(dialog.getDirectionEnd())};
    return ScriptLine::join(qel::commands::indentation::StartIndentation::CommandName, arguments);
}

} // namespace indentation
} // namespace gui
} // namespace qel
