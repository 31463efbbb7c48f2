#!/usr/bin/env bash
# Builds the Debian package build/package/bindlestow_<version>_amd64.deb: installs what
# is needed, builds the optimised program with Debian's own compiler and linker flags
# (those of dpkg-buildflags, hardening included), and packs it with cpack. Install it
# with: sudo apt install ./build/package/bindlestow_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
cmake --preset package \
  -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" \
  -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build --preset package
cpack --preset package
