/*
 * Keeps the settings in a map in memory, with one mutex held around each lookup and change.
 */
#include "kestovar/handler/ProjectSettingValues.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>

namespace qel {
namespace collision {
namespace projectsettings {

namespace {
QMutex s_Mutex;
QMap<QString, QVariant> &store()
{
    static QMap<QString, QVariant> values;
    return values;
}
} // namespace

QVariant value(const QString &key, const QVariant &fallback)
{
    QMutexLocker lock(&s_Mutex);
    auto found = store().constFind(key);
    // The result is copied while the lock is still held, so a later setValue cannot alter it.
    return found == store().constEnd() ? fallback : found.value();
}

void setValue(const QString &key, const QVariant &value)
{
    QMutexLocker lock(&s_Mutex);
    // An invalid QVariant counts as null too; a non-null value under an empty key is dropped.
    if (value.isNull())
        store().remove(key);
    else if (!key.isEmpty())
        store().insert(key, value);
}

} // namespace projectsettings
} // namespace collision
} // namespace qel
