/*
 * Wraps element pointers in QVariants and reads them back; both ways go through elementMetaType,
 * so the type is registered before a variant is made or converted.
 */
#include "menrith/gui/ElementVariant.h"

namespace qel {
namespace gui {
namespace trajectory {

namespace {
int elementMetaType()
{
    static const int id = qRegisterMetaType<const qel::scene::SceneElement *>("const qel::scene::SceneElement*");
    return id;
}
} // namespace

QVariant elementVariant(const qel::scene::SceneElement *element)
{
    elementMetaType();
    return QVariant::fromValue(element);
}

const qel::scene::SceneElement *elementOfVariant(const QVariant &variant)
{
    const int type = elementMetaType();
    if (!variant.isValid())
        return nullptr;
    if (variant.userType() == type)
        return variant.value<const qel::scene::SceneElement *>();
    // convert changes the variant in place, so it works on a copy; a failed conversion gives null.
    QVariant converted = variant;
    return converted.convert(type) ? converted.value<const qel::scene::SceneElement *>() : nullptr;
}

} // namespace trajectory
} // namespace gui
} // namespace qel
