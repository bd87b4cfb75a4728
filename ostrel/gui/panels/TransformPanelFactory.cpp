// The GUI half of "settransformspeed": its set's panel is a TransformWidget.
#include "ostrel/commands/SetTransformSpeed.h"
#include "ostrel/gui/panels/TransformWidget.h"

namespace qel {
namespace commands {
namespace scene {

QWidget *SetTransformSpeed::TransformPanelFactory::createPanel(qel::main::ParameterSet *set)
{
    return new qel::gui::TransformWidget(set);
}

} // namespace scene
} // namespace commands
} // namespace qel
