#pragma once

#include "kestovar/KestovarExport.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

namespace qel {
namespace collision {

class CollisionHandler;

/// The process-wide registry of collision handler types: each registered under a display
/// name with a factory. It makes at most one instance per name, keeps one of them as the
/// chosen handler ordinary passes use (remembered in the project setting
/// "settings/collisionhandler"), makes independent copies for modules that need a private
/// handler, and lists extra element types that take part in collision besides mesh models.
/// Registration happens while libraries load. Choosing (chooseHandler, and getChoosenHandler's
/// first choice from the setting) runs under one lock, whatever thread asks: a load and a
/// move asking at once get the same single instance.
class KESTOVAR_EXPORT CollisionTypes
{
public:
    using Factory = std::function<CollisionHandler *()>;

    static const QString DefaultHandlerName; ///< "octree kdtree threaded pool list global"
    static constexpr double DefaultCollisionDistance = 0.2;

    static CollisionTypes *getInstance();

    /// False (the first registration stays) when the name exists.
    bool registerCollisionHandler(const QString &name, Factory factory);
    QList<QString> getRegisteredHandlers() const { return m_Factories.keys(); }
    /// Makes name the chosen handler (with fallbacks for unknown names); false when the
    /// new handler's init failed and the previous one stays.
    bool chooseHandler(QString name);
    /// The chosen handler, choosing from the setting on first use; null when none can be.
    CollisionHandler *getChoosenHandler();
    /// A new handler of the type named in the setting; the caller owns it.
    CollisionHandler *copyChoosenHandler(bool takeOver);
    bool registerAdditionalTypesForCollision(const QString &typeName);
    const QSet<QString> &getAdditionalCollisionTypes() const { return m_AdditionalTypes; }

protected:
    CollisionTypes() = default;

private:
    /// Guards the instances and the choice; recursive, since getChoosenHandler's first
    /// choice calls chooseHandler under it.
    std::recursive_mutex m_ChoiceMutex;
    QMap<QString, CollisionHandler *> m_Instances;
    QMap<QString, Factory> m_Factories;
    /// Written under m_ChoiceMutex once the handler is ready, read without it.
    std::atomic<CollisionHandler *> mp_Chosen{nullptr};
    QSet<QString> m_AdditionalTypes;
    static CollisionTypes *mp_This;
};

} // namespace collision
} // namespace qel
