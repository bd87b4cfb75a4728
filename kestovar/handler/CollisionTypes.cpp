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
    if (!mp_This)
        mp_This = new CollisionTypes();
    return mp_This;
}

bool CollisionTypes::registerCollisionHandler(const QString &name, Factory factory)
{
    if (m_Factories.contains(name) || !factory)
        return false;
    m_Factories.insert(name, factory);
    return true;
}

bool CollisionTypes::chooseHandler(QString name)
{
    if (!m_Factories.contains(name)) {
        QEL_LOG(log::Warning, "Collision", "Unknown collision handler, falling back to default: %s",
                qPrintable(DefaultHandlerName));
        if (m_Factories.contains(DefaultHandlerName)) {
            name = DefaultHandlerName;
        } else {
            QEL_LOG(log::Warning, "Collision", "Unknown collision handler, falling back to first available!");
            if (m_Factories.isEmpty())
                return false;
            name = m_Factories.firstKey();
        }
        qel::project::ProjectSettings::getInstance()->setValue(SettingKey, name);
    }
    CollisionHandler *previous = mp_Chosen;
    if (m_Instances.contains(name)) {
        mp_Chosen = m_Instances.value(name);
    } else {
        mp_Chosen = m_Factories.value(name)();
        m_Instances.insert(name, mp_Chosen);
    }
    if (mp_Chosen == previous)
        return true;
    if (previous)
        previous->deInit();
    bool ok = false;
    mp_Chosen->init(&ok);
    if (!ok) {
        QEL_LOG(log::Warning, "Collision", "Initialisation of new collision handler failed - Switching back!");
        mp_Chosen->deInit();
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
    if (mp_Chosen)
        return mp_Chosen;
    chooseHandler(qel::project::ProjectSettings::getInstance()->getValue(SettingKey, DefaultHandlerName).toString());
    if (!mp_Chosen)
        QEL_LOG(log::Misuse, "Collision", "No valid collision handler found!");
    return mp_Chosen;
}

CollisionHandler *CollisionTypes::copyChoosenHandler(bool takeOver)
{
    const QString name = qel::project::ProjectSettings::getInstance()->getValue(SettingKey, DefaultHandlerName).toString();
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
    CollisionHandler *copy = factory();
    if (takeOver && copy)
        copy->takeOver(getChoosenHandler());
    return copy;
}

bool CollisionTypes::registerAdditionalTypesForCollision(const QString &typeName)
{
    m_AdditionalTypes.insert(typeName);
    return true;
}

} // namespace collision
} // namespace qel
