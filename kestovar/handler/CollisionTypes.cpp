/*
 * Maps names to factories and turns the configured name into a handler, either the shared chosen
 * one or a fresh copy. A choice looks the name up, falls back if it is unknown, reuses or builds
 * the instance, then shuts the old handler down before starting the new one. Registration takes no
 * lock, so it has to be over before other threads choose.
 */
#include "kestovar/handler/CollisionTypes.h"

#include "kernel/util/Logger.h"
#include "kestovar/handler/CollisionHandler.h"
#include "harrowby/ProjectSettings.h"

namespace qel {
namespace collision {

namespace {
const QString SettingKey = QStringLiteral("settings/collisionhandler");
}

const QString CollisionTypes::DefaultHandlerName = QStringLiteral("octree kdtree threaded pool list global");
CollisionTypes *CollisionTypes::mp_This = nullptr;

CollisionTypes *CollisionTypes::getInstance()
{
    // Made once, whichever thread asks first.
    static CollisionTypes *const instance = mp_This = new CollisionTypes();
    return instance;
}

bool CollisionTypes::registerCollisionHandler(const QString &name, Factory factory)
{
    // An empty factory is refused as well, so a stored one can be called without a further check.
    if (m_Factories.contains(name) || !factory)
        return false;
    m_Factories.insert(name, factory);
    return true;
}

bool CollisionTypes::chooseHandler(QString name)
{
    const std::lock_guard<std::recursive_mutex> choice(m_ChoiceMutex);
    if (!m_Factories.contains(name)) {
        QEL_LOG(log::Warning, "Collision", "Unknown collision handler, falling back to default: %s",
                qPrintable(DefaultHandlerName));
        if (m_Factories.contains(DefaultHandlerName)) {
            name = DefaultHandlerName;
        } else {
            QEL_LOG(log::Warning, "Collision", "Unknown collision handler, falling back to first available!");
            if (m_Factories.isEmpty())
                return false;
            // QMap keeps its keys sorted, so this is the smallest name, not the one registered
            // first.
            name = m_Factories.firstKey();
        }
        // Only a fallback is written back here; a name that was found leaves the setting as it is.
        qel::project::ProjectSettings::getInstance()->setValue(SettingKey, name);
    }
    CollisionHandler *previous = mp_Chosen.load();
    // Gives null for a name not chosen before; its instance is then built once and kept for later
    // choices.
    CollisionHandler *next = m_Instances.value(name);
    if (!next) {
        next = m_Factories.value(name)();
        m_Instances.insert(name, next);
    }
    if (next == previous)
        return true;
    if (previous)
        previous->deInit();
    bool ok = false;
    next->init(&ok);
    // Published only after init succeeded, because getChoosenHandler reads this pointer without
    // the lock.
    if (ok)
        mp_Chosen = next;
    if (!ok) {
        QEL_LOG(log::Warning, "Collision", "Initialisation of new collision handler failed - Switching back!");
        next->deInit();
        // On a failed first choice previous is null, so no handler is chosen and a later
        // getChoosenHandler tries again.
        mp_Chosen = previous;
        if (previous) {
            bool again = false;
            previous->init(&again);
            if (!again)
                QEL_LOG(log::Misuse, "Collision", "Could not reinitialise old handler!");
        }
        return false;
    }
    return true;
}

CollisionHandler *CollisionTypes::getChoosenHandler()
{
    if (CollisionHandler *chosen = mp_Chosen.load())
        return chosen;
    const std::lock_guard<std::recursive_mutex> choice(m_ChoiceMutex);
    // Another thread may have chosen while this one waited for the lock.
    if (!mp_Chosen.load())
        chooseHandler(qel::project::ProjectSettings::getInstance()->getValue(SettingKey, DefaultHandlerName).toString());
    CollisionHandler *chosen = mp_Chosen.load();
    if (!chosen)
        QEL_LOG(log::Misuse, "Collision", "No valid collision handler found!");
    return chosen;
}

CollisionHandler *CollisionTypes::copyChoosenHandler(bool takeOver)
{
    const QString name = qel::project::ProjectSettings::getInstance()->getValue(SettingKey, DefaultHandlerName).toString();
    // An unknown name yields an empty function, which the test below catches.
    Factory factory = m_Factories.value(name);
    if (!factory) {
        QEL_LOG(log::Warning, "Collision", "unknown collision handler, falling back to default: %s",
                qPrintable(DefaultHandlerName));
        factory = m_Factories.value(DefaultHandlerName);
        if (!factory) {
            QEL_LOG(log::Warning, "Collision", "unknown collision handler, falling back to first available");
            if (m_Factories.isEmpty())
                return nullptr;
            factory = m_Factories.first();
        }
    }
    // The copy is not entered in m_Instances, so later choices neither reuse it nor deinitialise
    // it.
    CollisionHandler *copy = factory();
    // Taking over may trigger the first choice, and passes null on when none could be made.
    if (takeOver && copy)
        copy->takeOver(getChoosenHandler());
    return copy;
}

bool CollisionTypes::registerAdditionalTypesForCollision(const QString &typeName)
{
    // Adding a name twice leaves the set unchanged and still returns true.
    m_AdditionalTypes.insert(typeName);
    return true;
}

} // namespace collision
} // namespace qel
