#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up, builds and starts the program. With no display it runs on Xvfb and saves a
# screenshot under build/.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup-debian.sh
# A build folder of its own making leaves the tests out, which need what only ./test.sh
# installs; one that ./test.sh configured keeps them.
if [ -f build/CMakeCache.txt ]; then
  cmake -S . -B build >/dev/null
else
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_TESTS=OFF >/dev/null
fi
cmake --build build --target vantrel-demo
exec ./scripts/run-program.sh build
