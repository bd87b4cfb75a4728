#pragma once

// VYR_EXPORT marks the classes of the vyr library. The library is static and linked whole
// into each binary that uses it (the support module, the updater), where its symbols stay
// hidden: nothing is shared across libraries, so the macro expands to nothing.
#define VYR_EXPORT
