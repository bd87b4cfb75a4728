#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/parameters/CastClass.h"

#include <functional>
#include <map>
#include <mutex>
#include <typeindex>
#include <typeinfo>

namespace qel {
namespace main {

/// Makes the converter for a value type. Knows double, float, int, unsigned int, bool,
/// QColor, QStringList, std::vector<QString>, std::vector<double>, std::vector<int>,
/// std::vector<unsigned int> and std::vector<float>; libraries may register further types.
/// Thread-safe.
class KERNEL_EXPORT CastClassManager
{
public:
    using Creator = std::function<CastClass *()>;

    static CastClassManager *getInstance();

    /// A new converter for the type (the caller owns it), or null for a type without one
    /// (QString needs none; types such as images are set natively only).
    CastClass *createCastClassForType(const std::type_info &type) const;
    bool hasCastClassForType(const std::type_info &type) const;

    /// Registers (or replaces) the converter creator of a type.
    void registerCastClass(const std::type_info &type, Creator creator);

    CastClassManager(const CastClassManager &) = delete;
    CastClassManager &operator=(const CastClassManager &) = delete;

private:
    CastClassManager();

    mutable std::mutex m_Mutex;
    std::map<std::type_index, Creator> m_Creators;
};

} // namespace main
} // namespace qel
