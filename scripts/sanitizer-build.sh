# Sourced by the sanitizer scripts: configures the AddressSanitizer and
# UndefinedBehaviorSanitizer build in $build_dir (build-sanitize/ unless
# QEL_SANITIZE_BUILD_DIR says otherwise) and sets the sanitizers' run-time options.
# With clang (installed by scripts/install-deps.sh) the build carries libFuzzer's hooks.
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}" CCACHE_NOHASHDIR=true
build_dir="${QEL_SANITIZE_BUILD_DIR:-build-sanitize}"
if [ ! -f "$build_dir/build.ninja" ]; then
  fuzz=OFF
  if command -v clang++ >/dev/null; then
    export CC=clang CXX=clang++
    fuzz=ON
  fi
  # Little optimisation and line tables only: the build is for finding faults, and it has
  # to fit beside the normal one in CI's time.
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
        -DQEL_SANITIZE=ON -DQEL_FUZZ=$fuzz >/dev/null
fi

# Leaks are not checked: Qt, fontconfig and Mesa keep process-lifetime allocations that
# would drown the project's own. Strict string checks are off: the X keyboard library reads
# its unterminated keymap names through strndup, which they report in every GL test. Any
# other finding ends the test with a report.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

# Runs every fuzz target of the build briefly on its seeds when it is a libFuzzer build.
run_fuzz_targets() {
  if grep -q 'QEL_FUZZ:BOOL=ON' "$build_dir/CMakeCache.txt"; then
    QEL_FUZZ_BUILD_DIR="$build_dir" bash scripts/fuzz.sh "$1"
  fi
}
