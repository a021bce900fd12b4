#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up, builds and starts the program. With no display it runs on Xvfb and saves a
# screenshot under build/.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target vantrel-demo
exec ./scripts/run-program.sh build
