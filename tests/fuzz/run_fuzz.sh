#!/usr/bin/env bash
# Builds an engine fuzz target (engine_fuzz, zip_fuzz, deflate64_fuzz or bzip2_fuzz) with
# clang in its own build folder and runs it for a bounded time over its seeds (the seed
# archives, or for deflate64_fuzz and bzip2_fuzz their streams) and the committed
# regression inputs.
# Fails on any crash, leak, sanitizer report or timeout, on a run that executed no
# input at all, and on any file the run left in its working folder or its temporary
# folder (the target extracts only into a scratch folder below $TMPDIR and removes it).
#
# Every run starts from an empty corpus (the seeds and the regression inputs only), so
# that the test command's verdict does not hang on earlier runs; BINDLESTOW_FUZZ_KEEP_CORPUS=1
# goes on from the corpus of the last run instead.
#
# usage: tests/fuzz/run_fuzz.sh [SECONDS] [BUILD_FOLDER] [TARGET]   (60, build/fuzz, engine_fuzz)
# The run's random seed is BINDLESTOW_FUZZ_SEED (1 by default, so that the test command
# gives the same verdict on every run of the same code; another seed, or 0 for a fresh
# one each time, explores further).
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$PWD
seconds=${1:-60}
build=${2:-build/fuzz}
target=${3:-engine_fuzz}

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DBINDLESTOW_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target "$target" -j2
build=$(cd "$build" && pwd)

run=$build/fuzz-run
[ "$target" = engine_fuzz ] || run=$build/$target-run
rm -rf "$run/seeds" "$run/artifacts" "$run/tmp" "$run/cwd" "$run/fuzz.log"
if [ "${BINDLESTOW_FUZZ_KEEP_CORPUS:-0}" != 1 ]; then
  rm -rf "$run/corpus"
fi
mkdir -p "$run/corpus" "$run/seeds" "$run/artifacts" "$run/tmp" "$run/cwd"
if [ "$target" = deflate64_fuzz ]; then
  python3 "$source_dir/tests/fuzz/make_deflate64_seeds.py" "$run/seeds"
elif [ "$target" = bzip2_fuzz ]; then
  python3 "$source_dir/tests/fuzz/make_bzip2_seeds.py" "$run/seeds"
else
  python3 "$source_dir/tests/fuzz/make_seeds.py" "$run/seeds"
fi

status=0
(
  cd "$run/cwd"
  TMPDIR="$run/tmp" \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/bin/$target" -max_total_time="$seconds" -seed="${BINDLESTOW_FUZZ_SEED:-1}" -timeout=30 -rss_limit_mb=2048 \
      -artifact_prefix="$run/artifacts/" -print_final_stats=1 \
      "$run/corpus" "$run/seeds" "$source_dir/tests/fuzz/regressions"
) >"$run/fuzz.log" 2>&1 || status=$?

grep -E '^(stat::|Done|#[0-9]+ +DONE)' "$run/fuzz.log" | tail -8 || true
problems=()
[ "$status" -eq 0 ] || problems+=("the fuzzer exited with status $status")
executed=$(sed -n 's/^stat::number_of_executed_units: *\([0-9][0-9]*\).*/\1/p' "$run/fuzz.log" | tail -1)
if [ "${executed:-0}" -eq 0 ]; then
  problems+=("the fuzzer executed no input (stat::number_of_executed_units: ${executed:-missing})")
fi
if grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|(engine|zip|deflate64) fuzz:' "$run/fuzz.log"; then
  problems+=("a sanitizer or the target reported a fault")
fi
if [ -n "$(ls -A "$run/artifacts")" ]; then
  problems+=("inputs saved in $run/artifacts")
fi
if [ -n "$(ls -A "$run/cwd")" ]; then
  problems+=("files written in the working folder: $(ls -A "$run/cwd" | head -5 | tr '\n' ' ')")
fi
if [ -n "$(ls -A "$run/tmp")" ]; then
  problems+=("files left in the temporary folder: $(ls -A "$run/tmp" | head -5 | tr '\n' ' ')")
fi
extra=$(ls -A "$run" | grep -vxE 'corpus|seeds|artifacts|tmp|cwd|fuzz.log' || true)
if [ -n "$extra" ]; then
  problems+=("files written beside the run's folders: $(echo "$extra" | tr '\n' ' ')")
fi

if [ ${#problems[@]} -gt 0 ]; then
  echo "fuzz: FAILED" >&2
  printf '  %s\n' "${problems[@]}" >&2
  grep -E -A30 'ERROR: |runtime error:|(engine|zip|deflate64) fuzz:' "$run/fuzz.log" | head -60 >&2 || true
  echo "  log: $run/fuzz.log" >&2
  echo "  Add each input of $run/artifacts to tests/fuzz/regressions/ under a name that says" >&2
  echo "  what it caught; the engine_fuzz_replay test then replays it in every test run." >&2
  exit 1
fi
echo "fuzz: ${seconds}s, $executed inputs, without a fault"
