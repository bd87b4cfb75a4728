#!/usr/bin/env bash
# The sanitizer pass CI runs on every submission: builds, with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-sanitize/, every library and plug-in, the fuzz
# targets and the tests of the readers of outside input (target reader_checks), runs
# those tests (CTest label "reader": the fuzz targets replay their seeds among them), then
# each fuzz target for FUZZ_SECONDS (default 3) on its seeds. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
on_screen="$PWD/scripts/on-screen.sh"
source scripts/sanitizer-build.sh
cmake --build "$build_dir" --target reader_checks -- -j"${QEL_JOBS:-$(nproc)}"
(cd "$build_dir" && bash "$on_screen" \
   ctest --output-on-failure -L reader -j"${QEL_JOBS:-$(nproc)}" "$@")
run_fuzz_targets "${FUZZ_SECONDS:-3}"
