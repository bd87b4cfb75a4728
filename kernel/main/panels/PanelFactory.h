#pragma once

#include "kernel/KernelExport.h"

class QWidget;

namespace qel {
namespace main {

class ParameterSet;

/// Makes the editing panel of a whole parameter set, for sets whose parameters are
/// edited together in one widget (sliders that write several parameters, for example).
/// A set with such a factory shows its panel in place of one panel per parameter.
/// The factory is not owned by the set: its owner (usually the command) keeps it alive
/// as long as the set and its copies.
class KERNEL_EXPORT PanelFactory
{
public:
    virtual ~PanelFactory();

    /// A new panel over the set, which outlives the panel; the caller owns the panel.
    /// The panel writes its values into the set's parameters itself. Application thread.
    virtual QWidget *createPanel(ParameterSet *set) = 0;
};

} // namespace main
} // namespace qel
