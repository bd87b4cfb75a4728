#include "quarrow/diagrams/Diagram.h"

namespace qel {
namespace diagram {
namespace diagrams {

Diagram::~Diagram() = default;

} // namespace diagrams
} // namespace diagram
} // namespace qel
