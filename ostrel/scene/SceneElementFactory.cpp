/*
 * Maps type names to create functions in one process-wide registry that is built on first use. A
 * Register object enters its name on construction and takes it out on destruction, and
 * createElement looks the name up and calls the stored function.
 */
#include "ostrel/scene/SceneElementFactory.h"

#include "kernel/util/Logger.h"

namespace qel {
namespace scene {

// Null before any constructor of a static object runs, so registrars can call getInstance in
// whatever order they are built.
SceneElementFactory *SceneElementFactory::mp_This = nullptr;

SceneElementFactory *SceneElementFactory::getInstance()
{
    // Never destroyed: kinds of other libraries unregister from it while the process ends.
    if (!mp_This)
        mp_This = new SceneElementFactory();
    return mp_This;
}

bool SceneElementFactory::registerElement(QString typeName, CreateFunction create)
{
    if (m_Creators.count(typeName)) {
        QEL_LOG(qel::log::Misuse, "Scene", "'%s' is already registered as an SceneElementName", qPrintable(typeName));
        return false;
    }
    m_Creators.emplace(std::move(typeName), create);
    return true;
}

bool SceneElementFactory::unregisterElement(QString typeName)
{
    return m_Creators.erase(typeName) > 0;
}

bool SceneElementFactory::isRegistered(const QString &typeName) const
{
    return m_Creators.count(typeName) > 0;
}

SceneElement *SceneElementFactory::createElement(const QString &typeName) const
{
    const auto it = m_Creators.find(typeName);
    // A name registered with a null function counts as registered but still yields null here.
    if (it == m_Creators.end() || !it->second)
        return nullptr;
    return it->second();
}

SceneElementFactory::Register::Register(const QString &typeName, CreateFunction create) : mp_TypeName(&typeName)
{
    m_Registered = SceneElementFactory::getInstance()->registerElement(typeName, create);
}

SceneElementFactory::Register::~Register()
{
    if (m_Registered)
        SceneElementFactory::getInstance()->unregisterElement(*mp_TypeName);
}

} // namespace scene
} // namespace qel
