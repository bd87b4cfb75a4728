#pragma once

namespace tolvern {

/// Registers the updater's images and message catalogue (the library is static, so its
/// resources are not registered by themselves).
void initResources();

} // namespace tolvern
