#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks an installed Vantrel tree against what the build says it installs.
#   check-install.sh <top> <manifest> <programs> <icon.ico>
# <top> is the installed prefix (a --prefix install, or usr/ of a scratch dpkg root); the
# manifest lists the files relative to the prefix; <programs> has "name built-path" lines;
# <icon.ico> is the icon file the programs carry.
set -euo pipefail
top=$1 manifest=$2 programs=$3 ico=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

# Exactly the manifest's files, nothing more: a library's stray install rule or a test
# helper leaking into the install would show here.
expected=$(grep -v '^$' "$manifest" | sort)
actual=$(cd "$top" && find . -type f -o -type l | sed 's|^\./||' | sort)
if [ "$expected" != "$actual" ]; then
  bad "installed files differ from the manifest"
  diff <(echo "$expected") <(echo "$actual") >&2 || true
fi

for f in $expected; do
  path=$top/$f
  [ -e "$path" ] || { bad "$f missing"; continue; }
  case $f in
    bin/*)
      [ -x "$path" ] || bad "$f not executable"
      file -b "$path" | grep -q '^ELF' || bad "$f is not an ELF program"
      # The program finds its dialog and icon in its own .rsrc section: stripping for the
      # package must leave it exactly as the build embedded it.
      built=$(awk -v n="${f#bin/}" '$1 == n { print $2 }' "$programs")
      if [ -n "$built" ] && readelf -S "$built" | grep -q '\.rsrc'; then
        objcopy --dump-section .rsrc="$tmp/built" "$built" "$tmp/built.elf"
        objcopy --dump-section .rsrc="$tmp/installed" "$path" "$tmp/installed.elf" 2>/dev/null || true
        if [ ! -s "$tmp/installed" ] || ! cmp -s "$tmp/built" "$tmp/installed"; then
          bad "$f: its .rsrc section is not the one the build embedded"
        fi
        rm -f "$tmp"/*
      fi
      ;;
    share/applications/*.desktop)
      desktop-file-validate "$path" || bad "$f does not validate"
      exe=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$path")
      grep -qx "bin/$exe" <<<"$expected" || bad "$f starts $exe, which is not installed"
      icon=$(sed -n 's/^Icon=//p' "$path")
      grep -q "/apps/$icon.png\$" <<<"$expected" || bad "$f names icon $icon, which is not installed"
      ;;
    share/icons/hicolor/*/apps/*.png)
      size=$(sed 's|share/icons/hicolor/\([0-9]*\)x[0-9]*/.*|\1|' <<<"$f")
      file -b "$path" | grep -q "^PNG image data, $size x $size," || bad "$f is not a ${size}x$size PNG: $(file -b "$path")"
      # The very picture of the program's own icon of that size, pixel for pixel, with
      # its transparency.
      frame=$(convert "$ico" -format '%w\n' info: | grep -nx "$size" | head -1 | cut -d: -f1)
      if [ -z "$frame" ]; then
        bad "$ico has no ${size}x$size image"
      else
        convert "$ico[$((frame - 1))]" "PNG32:$tmp/ico.png"
        diff_px=$(compare -metric AE "$tmp/ico.png" "$path" null: 2>&1) || true
        [ "$diff_px" = 0 ] || bad "$f differs from the ${size}x$size image of $ico in $diff_px pixels"
        rm -f "$tmp/ico.png"
      fi
      ;;
    lib/udev/rules.d/*.rules)
      # One rule, for the hidraw node of 2702:1980 only, by seat ACL, never by mode.
      rules=$(grep -v '^[[:space:]]*#' "$path" | grep -v '^[[:space:]]*$')
      [ "$(wc -l <<<"$rules")" -eq 1 ] || bad "$f should hold one rule"
      grep -q 'SUBSYSTEM=="hidraw"' <<<"$rules" || bad "$f not limited to hidraw"
      grep -q 'KERNELS=="????:2702:1980\.\*"' <<<"$rules" || bad "$f not limited to 2702:1980"
      grep -q 'SUBSYSTEMS=="hid"' <<<"$rules" || bad "$f does not name the hid parent"
      grep -q 'TAG+="uaccess"' <<<"$rules" || bad "$f does not tag uaccess"
      if grep -Eq 'MODE|GROUP|OWNER|RUN|PROGRAM|IMPORT' <<<"$rules"; then bad "$f sets more than the uaccess tag"; fi
      ;;
  esac
done

for must in bin/vantrel bin/vantrel-demo lib/udev/rules.d/70-vantrel.rules; do
  grep -qx "$must" <<<"$expected" || echo "note: $must not built in this tree" >&2
done
exit $fail
