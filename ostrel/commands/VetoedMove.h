#pragma once

#include "ostrel/scene/SceneElement.h"

#include <QString>

namespace qel {
namespace commands {
namespace scene {

/// Whether listeners vetoed the element's last one-step move (SceneElement::operator+=,
/// which translate and rotate use): the real-time collision check refuses a move into
/// contact, and the element then keeps its placement while its future transform still
/// holds the refused one. Ask right after the move, before transformFinish; after a move
/// that went through both are the same matrix.
inline bool moveWasVetoed(const qel::scene::SceneElement &element)
{
    return element.isFutureApart();
}

/// The reason a vetoed move fails its script line.
inline QString vetoedMoveText(const QString &elementName)
{
    return QStringLiteral("The move of '%1' was refused: it would run into another model "
                          "(the real-time collision check; \"setrealtimecollision\" or the menu "
                          "Settings \u2192 Collision \u2192 Realtime collision settings switches it off)")
        .arg(elementName);
}

} // namespace scene
} // namespace commands
} // namespace qel
