#!/usr/bin/env bash
# The listing benchmark: the time to open a folder of 100,000 files in the real window;
# the time from a click on a selection of archives to the rows shown and the total
# written, under offscreen Qt, for 200,000 and 1,000,000 members in all, with peak
# memory; `bindlestow-cli list` against `zipinfo -l` on 200,000 members; and an Unzip through the window against
# `bindlestow-cli unzip` on the engine corpus's small.zip and big.zip, in the same run;
# and the processor time the progress window adds to 20,000 progress reports.
#
#   bench/listing/run.sh [--rounds N]
#
# Environment: BINDLESTOW_BENCH_BUILD (default build/bench), BINDLESTOW_LISTING_DIR
# (the archives and the folder, default /tmp/bindlestow-listing; about 120 MB),
# BINDLESTOW_CORPUS and BINDLESTOW_BENCH_OUT as for bench/run.sh (the corpus is made
# by bench/make-corpus.sh; without it the Unzip comparison is skipped).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BINDLESTOW_BENCH_BUILD:-$ROOT/build/bench}
WORK=${BINDLESTOW_LISTING_DIR:-/tmp/bindlestow-listing}

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake --preset bench -S "$ROOT" -B "$BUILD" >/dev/null
fi
cmake --build "$BUILD" --target bindlestow-cli bindlestow-listing-bench dunzip dzip -j2 >/dev/null
python3 "$ROOT/bench/listing/make_archives.py" "$WORK"
exec python3 "$ROOT/bench/listing/listing.py" --cli "$BUILD/bin/bindlestow-cli" \
  --window "$BUILD/bin/bindlestow-listing-bench" --archives "$WORK" "$@"
