/*
 * Maps a value type to a function that makes a new converter for it. The single instance fills the
 * map when it is first asked for, and later registrations add or replace entries. Lookups and
 * registrations share one mutex. Parameter<T> asks here in its constructor, unless T is QString.
 */
#include "kernel/main/parameters/CastClassManager.h"

#include <QColor>
#include <QStringList>

#include <vector>

namespace qel {
namespace main {

CastClassManager *CastClassManager::getInstance()
{
    // Never destroyed: parameters of static objects may still ask for converters while
    // the program ends.
    static CastClassManager *instance = new CastClassManager();
    return instance;
}

// No lock is needed: this runs while the static in getInstance is initialised, which the language
// lets one thread do while others wait.
CastClassManager::CastClassManager()
{
    m_Creators[std::type_index(typeid(double))] = [] { return new DoubleCastClass(); };
    m_Creators[std::type_index(typeid(float))] = [] { return new FloatCastClass(); };
    m_Creators[std::type_index(typeid(int))] = [] { return new IntegerCastClass(); };
    m_Creators[std::type_index(typeid(unsigned int))] = [] { return new UnsignedIntegerCastClass(); };
    m_Creators[std::type_index(typeid(bool))] = [] { return new BoolCastClass(); };
    m_Creators[std::type_index(typeid(QColor))] = [] { return new QColorCastClass(); };
    m_Creators[std::type_index(typeid(QStringList))] = [] { return new QStringListCastClass(); };
    m_Creators[std::type_index(typeid(std::vector<QString>))] = [] { return new QStringVectorCastClass(); };
    m_Creators[std::type_index(typeid(std::vector<double>))] = [] { return new VectorCastClass<double>(); };
    m_Creators[std::type_index(typeid(std::vector<float>))] = [] { return new VectorCastClass<float>(); };
    m_Creators[std::type_index(typeid(std::vector<int>))] = [] { return new VectorCastClass<int>(); };
    m_Creators[std::type_index(typeid(std::vector<unsigned int>))] = [] {
        return new VectorCastClass<unsigned int>();
    };
}

CastClass *CastClassManager::createCastClassForType(const std::type_info &type) const
{
    Creator creator;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto it = m_Creators.find(std::type_index(type));
        if (it == m_Creators.end())
            return nullptr;
        // The creator is copied out and called after the lock is gone, so it may itself use the
        // manager; the mutex is not recursive.
        creator = it->second;
    }
    return creator ? creator() : nullptr;
}

bool CastClassManager::hasCastClassForType(const std::type_info &type) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // An entry counts even when its creator is an empty function, for which createCastClassForType
    // returns null.
    return m_Creators.count(std::type_index(type)) != 0;
}

void CastClassManager::registerCastClass(const std::type_info &type, Creator creator)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A replaced creator affects later requests; converters already made stay as they are.
    m_Creators[std::type_index(type)] = std::move(creator);
}

} // namespace main
} // namespace qel
