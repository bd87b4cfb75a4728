#include "quarrow/diagrams/DiagramOptions.h"

namespace qel {
namespace diagram {
namespace diagrams {

qel::main::ParameterPanelFactory *colorPanelFactory()
{
    static auto *factory = new qel::main::QColorParameterPanelFactory();
    return factory;
}

} // namespace diagrams
} // namespace diagram
} // namespace qel
