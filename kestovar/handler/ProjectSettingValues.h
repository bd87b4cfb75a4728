#pragma once

#include "kestovar/KestovarExport.h"

#include <QString>
#include <QVariant>

namespace qel {
namespace collision {

/// The project-scoped settings the collision code reads and writes ("collisiondistance",
/// "settings/collisionhandler"). One place, so that the store behind it can change
/// without touching the handlers.
namespace projectsettings {

/// The stored value, or fallback when the key is absent.
KESTOVAR_EXPORT QVariant value(const QString &key, const QVariant &fallback);
/// Stores the value; a null value removes the key.
KESTOVAR_EXPORT void setValue(const QString &key, const QVariant &value);

} // namespace projectsettings
} // namespace collision
} // namespace qel
