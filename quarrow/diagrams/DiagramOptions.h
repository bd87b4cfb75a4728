#pragma once

#include "kernel/main/panels/QColorParameterPanelFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/parameters/ParameterSet.h"

#include <QColor>
#include <QString>

namespace qel {
namespace diagram {
namespace diagrams {

/// The colour editor every colour option of the diagrams shares (lives as long as the
/// process).
qel::main::ParameterPanelFactory *colorPanelFactory();

/// Appends an option to the set, bound to the owner's value slot (the slot stays null
/// until a value is set), with the GUI default the panel shows before a value exists.
template <class T>
qel::main::Parameter<T> *addOption(qel::main::ParameterSet *set, const QString &name, const QString &description,
                                   const QString &guiDefault, T **slot)
{
    auto *parameter = new qel::main::Parameter<T>(name, description, QString(), true);
    parameter->setDefaultParameterForDefaultGUI(guiDefault);
    parameter->bindNativeValue(slot);
    set->addParameter(parameter);
    return parameter;
}

inline qel::main::Parameter<QColor> *addColorOption(qel::main::ParameterSet *set, const QString &name,
                                                    const QString &description, const QColor &initial,
                                                    QColor **slot)
{
    auto *parameter = addOption<QColor>(set, name, description, initial.name(), slot);
    parameter->setParameterPanelFactory(colorPanelFactory());
    return parameter;
}

/// Copies a bound slot's value into the working field when the slot holds one.
template <class T>
void takeOption(T *const slot, T &field)
{
    if (slot)
        field = *slot;
}

} // namespace diagrams
} // namespace diagram
} // namespace qel
