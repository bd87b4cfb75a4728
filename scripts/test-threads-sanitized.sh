#!/usr/bin/env bash
# Builds, with ThreadSanitizer into build-tsan/ (QEL_TSAN_BUILD_DIR), every library and
# plug-in and the collision and trajectory tests (target thread_checks), then runs those
# tests (CTest label "thread"; GL tests under Xvfb), each with qt_lock_annotations
# preloaded (what Qt's locks order and what Qt hands between threads, told to the
# sanitizer; docs/sanitizers-and-fuzzing.md). A race report ends its test;
# reports made inside Qt, Mesa or X, which are not instrumented, are suppressed
# (scripts/tsan-suppressions.txt). Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
on_screen="$PWD/scripts/on-screen.sh"
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}" CCACHE_NOHASHDIR=true
build_dir="${QEL_TSAN_BUILD_DIR:-build-tsan}"
if [ ! -f "$build_dir/build.ninja" ]; then
  if command -v clang++ >/dev/null; then
    export CC=clang CXX=clang++
  fi
  # Little optimisation and line tables only, as for the other sanitizer build.
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
        -DQEL_SANITIZE_THREAD=ON >/dev/null
fi
cmake --build "$build_dir" --target thread_checks -- -j"${QEL_JOBS:-$(nproc)}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/scripts/tsan-suppressions.txt:${TSAN_OPTIONS:-}"
(cd "$build_dir" && bash "$on_screen" \
   ctest --output-on-failure -L thread -j"${QEL_JOBS:-$(nproc)}" "$@")
