/*
 * Registers two compiled-in resource collections with Qt.
 */
#include "tolvern/gui/Resources.h"

#include <QtGlobal>

// Stays at global scope, since Q_INIT_RESOURCE does not work inside a namespace.
static void initTolvernResources()
{
    Q_INIT_RESOURCE(tolvern);
    Q_INIT_RESOURCE(tolvern_lang);
}

namespace tolvern {

void initResources()
{
    initTolvernResources();
}

} // namespace tolvern
