#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up (Debian packages), builds and runs the whole test suite.
#   ./test.sh                  the normal build in build/
#   VANTREL_SANITIZE=thread ./test.sh   the same suite under a sanitizer, in build-thread/
#                                       (address,undefined in build-address-undefined/)
#   VANTREL_WINDOWS=OFF ./test.sh       without the Windows programs and their Wine tests
#   VANTREL_VM_WINE=OFF ./test.sh       without the Windows programs on Wine's HID stack in a VM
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
# Under a sanitizer the suite leaves out the labels whose tests run the programs among
# components outside the project, uninstrumented, whose own faults the sanitizer reports
# and which no narrow suppression covers: under ThreadSanitizer desktop and wayland (races
# and lock-order reports inside the D-Bus, accessibility and xcb threads of Qt, GLib and
# libdbus) and vm (a SEGV inside Qt's raster painting of a push button); under
# AddressSanitizer wayland (LeakSanitizer: allocations of libwayland-client, and of a library
# no longer loaded when it reports, left at exit). wine and vm-wine need the Windows
# programs, which a sanitizer build leaves out, and package builds the Debian package with
# dpkg-buildpackage and Debian's own flags, the same package as the plain run's. Every other
# test runs under the sanitizer.
case $sanitize in
'') skip=() ;;
*thread*) skip=(-LE 'desktop|wayland|vm|wine') ;;
*) skip=(-LE 'wayland|wine|package') ;;
esac
[ ${#skip[@]} -eq 0 ] || echo "test.sh: under $sanitize, leaving out the labels ${skip[1]//|/, }"
if [ -z "$sanitize" ] && [ "${VANTREL_VM_WINE:-ON}" = OFF ]; then
  skip=(-LE '^vm-wine$')
  echo "test.sh: leaving out the label vm-wine (VANTREL_VM_WINE=OFF)"
fi
ctest --no-tests=error --output-on-failure -j"$(nproc)" "${skip[@]}" ${VANTREL_CTEST_ARGS:-}
