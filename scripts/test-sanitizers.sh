#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-sanitize/ and runs every test there (GL tests under Xvfb); afterwards every fuzz
# target runs for a short time on its seeds (scripts/fuzz.sh; FUZZ_SECONDS, default 15).
# Extra arguments go to ctest. scripts/test-readers-sanitized.sh runs the readers' part.
set -euo pipefail
cd "$(dirname "$0")/.."
on_screen="$PWD/scripts/on-screen.sh"
source scripts/sanitizer-build.sh
cmake --build "$build_dir" -- -j"${QEL_JOBS:-$(nproc)}"
(cd "$build_dir" && bash "$on_screen" \
   ctest --output-on-failure -j"${QEL_JOBS:-$(nproc)}" "$@")
run_fuzz_targets "${FUZZ_SECONDS:-15}"
