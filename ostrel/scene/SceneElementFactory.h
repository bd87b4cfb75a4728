#pragma once

#include "ostrel/OstrelExport.h"

#include <QString>
#include <map>

namespace qel {
namespace scene {

class SceneElement;

/// Process-wide registry that turns an element kind's type name back into a new element
/// (projects store type names). Kinds register while their library is loaded.
class OSTREL_EXPORT SceneElementFactory
{
public:
    using CreateFunction = SceneElement *(*)();

    /// Registers a kind for the lifetime of the registrar (a static member of the kind):
    /// constructed at library load, destroyed at unload. The name must outlive it.
    class Register
    {
    public:
        Register(const QString &typeName, CreateFunction create);
        ~Register();
        Register(const Register &) = default;
        Register &operator=(const Register &) = default;

    private:
        const QString *mp_TypeName;
        /// Only a registrar that registered the name removes it again, so a refused
        /// second registrar cannot take the first kind's entry with it.
        bool m_Registered = false;
    };

    static SceneElementFactory *getInstance();

    /// False (and the first registration stays) when the name is taken.
    bool registerElement(QString typeName, CreateFunction create);
    bool unregisterElement(QString typeName);
    bool isRegistered(const QString &typeName) const;
    /// A new element owned by the caller, or null for a name that is not registered.
    SceneElement *createElement(const QString &typeName) const;

    SceneElementFactory &operator=(const SceneElementFactory &) = default;

private:
    SceneElementFactory() = default;
    SceneElementFactory(const SceneElementFactory &) = default;

    static SceneElementFactory *mp_This;
    std::map<QString, CreateFunction> m_Creators;
};

} // namespace scene
} // namespace qel
