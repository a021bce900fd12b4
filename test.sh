#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up (Debian packages), builds and runs the whole test suite.
#   ./test.sh                  the normal build in build/
#   VANTREL_SANITIZE=thread ./test.sh   the same suite under a sanitizer, in build-thread/
#   VANTREL_WINDOWS=OFF ./test.sh       without the Windows programs and their Wine tests
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup-debian.sh --test

sanitize=${VANTREL_SANITIZE:-}
dir=build${sanitize:+-${sanitize//,/-}}
# The plain run builds and tests the Windows programs too (under Wine); a sanitizer run does not.
windows=${VANTREL_WINDOWS:-$([ -z "$sanitize" ] && echo ON || echo OFF)}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_TESTS=ON \
  -DVANTREL_WERROR="${VANTREL_WERROR:-OFF}" -DVANTREL_SANITIZE="$sanitize" -DVANTREL_WINDOWS="$windows" >/dev/null
cmake --build "$dir"
cd "$dir"
ctest --output-on-failure -j"$(nproc)" ${VANTREL_CTEST_ARGS:-}
