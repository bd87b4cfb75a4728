#!/usr/bin/env bash
# Runs every libFuzzer target of the sanitizer build for a while on its seed corpus.
#   bash scripts/fuzz.sh [SECONDS-PER-TARGET] [TARGET...]
# New inputs that widen coverage go to a scratch corpus under the build folder, never into
# fuzz/corpus/ (copy a finding there by hand to keep it as a seed). A crash leaves its input
# as build-sanitize/fuzz-findings/<target>/crash-* and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${QEL_FUZZ_BUILD_DIR:-build-sanitize}"
seconds="${1:-60}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*.cpp; do
    name=$(basename "$f" .cpp)
    [ "$name" = StandaloneDriver ] || targets+=("$name")
  done
fi
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
failed=0
clean=0
broken=0
for name in "${targets[@]}"; do
  program="$build_dir/fuzz/fuzz_$name"
  [ -x "$program" ] || { echo "fuzz: $name is not built in $build_dir"; failed=1; broken=$((broken + 1)); continue; }
  scratch="$build_dir/fuzz-corpus/$name"
  findings="$build_dir/fuzz-findings/$name"
  mkdir -p "$scratch" "$findings"
  if ! "$program" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 \
        -artifact_prefix="$findings/" -print_final_stats=1 "$scratch" "fuzz/corpus/$name" \
        >"$findings/log.txt" 2>&1; then
    echo "fuzz: $name FAILED, see $findings/log.txt"
    tail -n 30 "$findings/log.txt"
    failed=1
    broken=$((broken + 1))
  else
    clean=$((clean + 1))
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$findings/log.txt" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz: $name clean, $runs executions in ${seconds}s"
  fi
done
echo "fuzz: $clean passed, $broken failed"
exit $failed
