#!/usr/bin/env bash
# One command for the engine benchmarks: makes (or reuses) the corpus, builds
# bindlestow-cli optimised, and runs it against the peers in interleaved rounds.
#
#   bench/run.sh [--rounds N] [--jobs a,b,...] [--also LABEL=OTHER-CLI ...]
#
# Environment: BINDLESTOW_CORPUS (default /tmp/bindlestow-corpus), BINDLESTOW_BENCH_BUILD
# (default build/bench), BINDLESTOW_BENCH_OUT (scratch folder, default /tmp/bindlestow-bench-out).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CORPUS=${BINDLESTOW_CORPUS:-/tmp/bindlestow-corpus}
BUILD=${BINDLESTOW_BENCH_BUILD:-$ROOT/build/bench}

if [ ! -f "$CORPUS/MANIFEST" ]; then
  "$ROOT/bench/make-corpus.sh" "$CORPUS"
fi
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake --preset bench -S "$ROOT" -B "$BUILD" >/dev/null
fi
cmake --build "$BUILD" --target bindlestow-cli dunzip dzip -j2 >/dev/null
exec python3 "$ROOT/bench/bench.py" --cli "$BUILD/bin/bindlestow-cli" --corpus "$CORPUS" "$@"
