#pragma once

#include "kernel/util/HugePages.h"

namespace qel {
namespace io {
namespace ply {

// The codec's names for the shared huge-page hints.
using qel::util::adviseHugePages;
using qel::util::LargeBlock;
using qel::util::prepareFreshBlock;
using qel::util::reserveLarge;

} // namespace ply
} // namespace io
} // namespace qel
