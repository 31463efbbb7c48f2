#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings as errors) and runs every test in that build.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --preset asan >/dev/null
cmake --build --preset asan
# The engine fuzz target: its own clang build (build/fuzz), about a minute of fuzzing.
tests/fuzz/run_fuzz.sh 60
# Every test of the sanitizer build; its summary closes the run.
ctest --preset asan -j2
