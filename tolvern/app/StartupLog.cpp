/*
 * Prints text in the local encoding and flushes at once, since execv discards buffered output.
 */
#include "tolvern/app/StartupLog.h"

#include <cstdio>

namespace tolvern {

void startupLog(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

} // namespace tolvern
