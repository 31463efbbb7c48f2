#!/usr/bin/env bash
# Installs what is needed, builds the optimised program and starts it in the folder that
# holds its sound cue.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
cd build/release/bin
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
run: no display (DISPLAY and WAYLAND_DISPLAY are unset).
     Run this on a desktop session, or over "ssh -X", to see the window.
     Starting it now under a virtual X server (Xvfb), where it runs but cannot be seen;
     screenshots: "xwd -root -display :N | convert xwd:- shot.png".
MSG
  exec xvfb-run -a -s "-screen 0 1024x768x24" ./bindlestow
fi
exec ./bindlestow
