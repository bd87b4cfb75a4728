#pragma once

#include "kernel/KernelExport.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/parameters/ParameterSet.h"
#include "kernel/main/parameters/TypeSolver.h"

#include <QString>

#include <typeinfo>

namespace qel {
namespace main {

class Command;

/// Reads the values of a command's selected parameter set by parameter name and type. It is
/// the one way commands take their arguments in execute():
///
///     qel::main::CommandParameters parameters(*this);
///     QString file;
///     bool inPlace = false;
///     if (!parameters.read(tr("Filename"), file) || !parameters.readOptional(tr("In-Place"), inPlace)) {
///         QEL_LOG(qel::log::Warning, "Scene", "Parameter failure");
///         return;
///     }
///     switch (parameters.setId()) { ... }   // where the sets differ in meaning
///
/// Names are those given to the parameters when the set was built (compared exactly).
/// A parameter of the asked type is copied as it is; one of another type is converted
/// through its text form by the asked type's converter (TypeSolver), so a QString
/// parameter can be read as a bool or a number. The reader only reads: the command keeps
/// its values, and a failed read leaves the output untouched.
///
/// Thread: the thread the command runs in; the command must outlive the reader.
class KERNEL_EXPORT CommandParameters
{
public:
    /// The command's selected set (none when the command has not chosen one).
    explicit CommandParameters(const Command &command);
    /// A set of one's own; null reads as a command without a selected set.
    explicit CommandParameters(const ParameterSet *set);

    /// The set read from, null when there is none.
    const ParameterSet *parameterSet() const { return mp_Set; }
    /// The id of the set read from, -1 when there is none.
    int setId() const { return mp_Set ? mp_Set->getParameterSetId() : -1; }

    /// The parameter of that name, null when there is no set or no such parameter.
    const AbstractParameter *find(const QString &name) const;
    /// Whether the parameter exists and holds a value.
    bool has(const QString &name) const;

    /// The value of the named parameter as a T. False (value untouched) when there is no
    /// set, no such parameter, no value, or a value that does not convert into a T.
    template <class T>
    bool read(const QString &name, T &value) const
    {
        const AbstractParameter *parameter = find(name);
        if (!parameter)
            return false;
        if (parameter->getTypeInfo() == typeid(T)) {
            const T *stored = parameter->getNativeValue<T>();
            if (!stored)
                return false;
            value = *stored;
            return true;
        }
        Parameter<T> converted(name);
        if (!TypeSolver::solve(converted, *parameter))
            return false;
        value = *converted.getValue();
        return true;
    }

    /// Like read, but a parameter that is missing or holds no value is not a failure: the
    /// value stays as it is and the result is true. False only for a value that is there
    /// and does not convert.
    template <class T>
    bool readOptional(const QString &name, T &value) const
    {
        return !has(name) || read(name, value);
    }

private:
    const ParameterSet *mp_Set;
};

} // namespace main
} // namespace qel
