/*
 * Supplies the fallback server name, whose ".invalid" ending makes HttpTransport::connect fail
 * without a lookup.
 */
#include "vyr/update/UpdateServer.h"

#ifndef QEL_UPDATE_SERVER
#define QEL_UPDATE_SERVER "updates.mavroscope.invalid"
#endif

namespace vyr {
namespace update {

QString defaultUpdateServer()
{
    return QStringLiteral(QEL_UPDATE_SERVER);
}

} // namespace update
} // namespace vyr
