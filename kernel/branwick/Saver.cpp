#include "kernel/branwick/Saver.h"

namespace qel {
namespace io {
namespace scene {

Saver::Saver() = default;
Saver::~Saver() = default;

void Saver::abortLoading()
{
    m_Abort = true;
}

} // namespace scene
} // namespace io
} // namespace qel
