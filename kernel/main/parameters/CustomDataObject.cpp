/*
 * Groups parameters into named sets and keeps a separate list of hidden ones. addParameter makes a
 * set when its name is first used, getParameter looks in one set, and hideParameter moves a
 * parameter to the hidden list, where getHiddenParameter finds it.
 */
#include "kernel/main/parameters/CustomDataObject.h"

#include <algorithm>

namespace qel {
namespace util {

CustomDataObject::CustomDataObject() = default;

CustomDataObject::CustomDataObject(const CustomDataObject &)
{
}

CustomDataObject &CustomDataObject::operator=(const CustomDataObject &)
{
    return *this;
}

CustomDataObject::~CustomDataObject() = default;

// After a refused duplicate the caller's pointer is dangling and must not be used. Only the named
// set is checked, so the same name may stand in another set or among the hidden parameters.
bool CustomDataObject::addParameter(const QString &setName, qel::main::AbstractParameter *parameter)
{
    if (!parameter)
        return false;
    qel::main::ParameterSet *set = getParameterSet(setName);
    if (!set) {
        // The number of sets so far becomes the new set's number, so the first three get 0, 1 and
        // 2.
        m_Sets.push_back(std::make_unique<qel::main::ParameterSet>(static_cast<int>(m_Sets.size()), setName));
        set = m_Sets.back().get();
    } else if (set->findParameter(parameter->getParameterName())) {
        delete parameter;
        return false;
    }
    set->addParameter(parameter);
    return true;
}

qel::main::AbstractParameter *CustomDataObject::getParameter(const QString &name, const QString &setName) const
{
    const qel::main::ParameterSet *set = getParameterSet(setName);
    return set ? set->findParameter(name) : nullptr;
}

qel::main::AbstractParameter *CustomDataObject::getHiddenParameter(const QString &name) const
{
    // If parameters of the same name were hidden from two sets, the one hidden first is returned.
    for (const auto &parameter : m_Hidden) {
        if (parameter->getParameterName() == name)
            return parameter.get();
    }
    return nullptr;
}

bool CustomDataObject::hideParameter(const QString &name, const QString &setName)
{
    qel::main::ParameterSet *set = getParameterSet(setName);
    if (!set)
        return false;
    auto &list = set->getParameterList();
    auto found = std::find_if(list.begin(), list.end(), [&name](const qel::main::AbstractParameter *parameter) {
        return parameter->getParameterName() == name;
    });
    if (found == list.end())
        return false;
    // The set owns its parameters; taking one out of its list hands it over.
    m_Hidden.emplace_back(*found);
    // The set itself stays, even when this empties it.
    list.erase(found);
    return true;
}

qel::main::ParameterSet *CustomDataObject::getParameterSet(const QString &setName) const
{
    for (const auto &set : m_Sets) {
        if (set->getParameterSetName() == setName)
            return set.get();
    }
    return nullptr;
}

QStringList CustomDataObject::getParameterSetNames() const
{
    QStringList names;
    for (const auto &set : m_Sets)
        names << set->getParameterSetName();
    return names;
}

} // namespace util
} // namespace qel
