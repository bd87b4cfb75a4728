#pragma once

#include "menrith/MenrithExport.h"
#include "ostrel/scene/SceneElement.h"

#include <QMetaType>
#include <QVariant>

Q_DECLARE_METATYPE(const qel::scene::SceneElement *)

namespace qel {
namespace gui {
namespace trajectory {

/// An element pointer as a QVariant of the meta type "const qel::scene::SceneElement*"
/// (registered under that name on first use). The variant never keeps the element alive.
MENRITH_EXPORT QVariant elementVariant(const qel::scene::SceneElement *element);
/// The pointer a variant holds, converted to the meta type when it holds another type; null
/// when it holds none.
MENRITH_EXPORT const qel::scene::SceneElement *elementOfVariant(const QVariant &variant);

} // namespace trajectory
} // namespace gui
} // namespace qel
