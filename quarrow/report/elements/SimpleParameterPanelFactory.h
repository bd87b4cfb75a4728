#pragma once

#include "kernel/main/panels/ParameterPanelFactory.h"

namespace qel {
namespace diagram {

/// A panel factory for one panel class P, built on the parameter: new P(parameter).
template <class P>
class SimpleParameterPanelFactory : public qel::main::ParameterPanelFactory
{
public:
    ~SimpleParameterPanelFactory() override = default;
    qel::main::ParameterPanel *createPanel(qel::main::AbstractParameter *parameter) override
    {
        return new P(parameter);
    }
};

} // namespace diagram
} // namespace qel
