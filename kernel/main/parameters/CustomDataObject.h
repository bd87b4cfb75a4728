#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/parameters/AbstractParameter.h"
#include "kernel/main/parameters/ParameterSet.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace qel {
namespace util {

/// Holder of named parameter sets for objects that are edited through parameter panels
/// (report elements): each parameter belongs to one set, the sets keep the order in which
/// they were first named, and a parameter can be hidden (taken out of its set, still owned
/// and found by getHiddenParameter), so a subclass can drop a base property from the
/// panels without losing the value the base binds to it.
///
/// The holder owns its parameters. A copy starts empty: the parameters are usually bound
/// to the owner's storage and a copy would bind to the wrong object, so the owner builds
/// its own and copies values by name (getParameter / getHiddenParameter). Assignment keeps
/// the target's own parameters for the same reason.
class KERNEL_EXPORT CustomDataObject
{
public:
    CustomDataObject();
    CustomDataObject(const CustomDataObject &);
    CustomDataObject &operator=(const CustomDataObject &);
    virtual ~CustomDataObject();

    /// Appends the parameter to the named set (made on first use) and takes it over.
    /// A null parameter is ignored; a name already in that set is refused (the parameter
    /// is deleted, false) so lookups by name stay unambiguous.
    bool addParameter(const QString &setName, qel::main::AbstractParameter *parameter);
    /// The parameter of that name in that set; null when there is none.
    qel::main::AbstractParameter *getParameter(const QString &name, const QString &setName) const;
    /// A hidden parameter of that name; null when there is none.
    qel::main::AbstractParameter *getHiddenParameter(const QString &name) const;
    /// Moves the parameter out of its set into the hidden ones; false when it is not there.
    bool hideParameter(const QString &name, const QString &setName);

    /// The set of that name; null when none was made.
    qel::main::ParameterSet *getParameterSet(const QString &setName) const;
    /// The sets in the order in which they were first named.
    const std::vector<std::unique_ptr<qel::main::ParameterSet>> &getParameterSets() const { return m_Sets; }
    QStringList getParameterSetNames() const;
    const std::vector<std::unique_ptr<qel::main::AbstractParameter>> &getHiddenParameters() const
    {
        return m_Hidden;
    }

private:
    std::vector<std::unique_ptr<qel::main::ParameterSet>> m_Sets;
    std::vector<std::unique_ptr<qel::main::AbstractParameter>> m_Hidden;
};

} // namespace util
} // namespace qel
