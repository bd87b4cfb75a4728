/*
 * Adds change notification to the kernel parameter by comparing the value before and after the
 * base class has parsed a text. Code that writes through a pointer to the value, as
 * ElementText::setText does, bypasses this and has to update its dependents itself.
 */
#pragma once

#include "kernel/main/parameters/Parameter.h"

#include <functional>
#include <memory>
#include <vector>

namespace qel {
namespace diagram {

/// A parameter that calls its registered functions, in registration order, whenever a
/// text sets it to a different value (castString). The parameter owns the functions.
template <class T>
class FunctionParameter : public qel::main::Parameter<T>
{
public:
    using Function = std::function<void(qel::main::AbstractParameter *)>;

    explicit FunctionParameter(const QString &name, const QString &description = QString(),
                               const QString &question = QString(), bool flag = true,
                               qel::main::ParameterPanelFactory *panelFactory = nullptr)
        : qel::main::Parameter<T>(name, description, question, flag, panelFactory)
    {
    }
    ~FunctionParameter() override = default;

    // Takes ownership, so the function must come from new and be registered only once; null is
    // ignored.
    void registerFunction(Function *function)
    {
        if (function)
            m_Functions.emplace_back(function);
    }

    bool castString(const QString &text) override
    {
        const T *old = this->getValue();
        const bool hadValue = old != nullptr;
        // A copy, because the base class may overwrite the value in place.
        const T before = hadValue ? *old : T();
        if (!qel::main::Parameter<T>::castString(text))
            return false;
        const T *now = this->getValue();
        // Gaining or losing a value counts as a change too; setting 5 over 5 calls nothing.
        if ((now != nullptr) != hadValue || (now && !(*now == before)))
            callFunctions();
        return true;
    }

    void callFunctions()
    {
        // A function must not register another one here, as growing the vector would invalidate
        // the loop.
        for (const auto &function : m_Functions)
            (*function)(this);
    }

private:
    std::vector<std::unique_ptr<Function>> m_Functions;
};

} // namespace diagram
} // namespace qel
