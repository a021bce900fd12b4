#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up (Debian packages), builds and runs the whole test suite.
#   ./test.sh                  the normal build in build/
#   VANTREL_SANITIZE=thread ./test.sh   the same suite under a sanitizer, in build-thread/
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup-debian.sh

sanitize=${VANTREL_SANITIZE:-}
dir=build${sanitize:+-${sanitize//,/-}}
# The plain run builds and tests the Windows programs too (under Wine); a sanitizer run does not.
windows=$([ -z "$sanitize" ] && echo ON || echo OFF)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTREL_WERROR="${VANTREL_WERROR:-OFF}" -DVANTREL_SANITIZE="$sanitize" -DVANTREL_WINDOWS="$windows" >/dev/null
cmake --build "$dir"
cd "$dir"
ctest --output-on-failure -j"$(nproc)" ${VANTREL_CTEST_ARGS:-}
