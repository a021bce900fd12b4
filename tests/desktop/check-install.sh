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

# ico_image <size> <out.png>: the icon file's image of that size, with its transparency.
ico_image() {
  local frame
  frame=$(convert "$ico" -format '%w\n' info: | grep -nx "$1" | head -1 | cut -d: -f1)
  [ -n "$frame" ] && convert "$ico[$((frame - 1))]" "PNG32:$2"
}
# same_pixels <expected> <actual> <name>
same_pixels() {
  local diff_px
  diff_px=$(compare -metric AE "$1" "$2" null: 2>&1) || true
  [ "$diff_px" = 0 ] || bad "$3 differs from the program's icon in $diff_px pixels"
}
# svg_pixels <file.svg> <out.pam>: the SVG drawn at its own size, for SVGs made of
# axis-aligned unit-grid rectangles of solid colour only (as the icon maker writes them);
# anything else fails, so a hand-edited icon with paths or transforms cannot pass unseen.
svg_pixels() {
  python3 - "$1" "$2" <<'PY'
import sys, xml.etree.ElementTree as ET
ns = "{http://www.w3.org/2000/svg}"
root = ET.parse(sys.argv[1]).getroot()
if root.tag != ns + "svg":
    sys.exit("not an SVG document")
w, h = int(root.get("width")), int(root.get("height"))
if root.get("viewBox") != f"0 0 {w} {h}":
    sys.exit("viewBox is not one unit per pixel")
px = [[(0, 0, 0, 0)] * w for _ in range(h)]
for el in root:
    if el.tag == ns + "title":
        continue
    if el.tag != ns + "rect" or set(el.keys()) != {"x", "y", "width", "height", "fill"}:
        sys.exit(f"unexpected element {el.tag} {el.attrib}")
    x, y, rw, rh = (int(el.get(k)) for k in ("x", "y", "width", "height"))
    fill = el.get("fill")
    rgb = tuple(int(fill[i:i + 2], 16) for i in (1, 3, 5))
    for yy in range(y, y + rh):
        for xx in range(x, x + rw):
            px[yy][xx] = rgb + (255,)
with open(sys.argv[2], "wb") as out:
    out.write(f"P7\nWIDTH {w}\nHEIGHT {h}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n".encode())
    out.write(bytes(v for row in px for p in row for v in p))
PY
}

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
      # The very picture of the program's own icon of that size, pixel for pixel, with its
      # transparency; the sizes the icon file lacks are its 32x32 picture, each pixel a
      # square block, so that they can never drift from it.
      if ico_image "$size" "$tmp/ico.png"; then
        same_pixels "$tmp/ico.png" "$path" "$f"
      elif ico_image 32 "$tmp/ico32.png"; then
        convert "$tmp/ico32.png" -scale "${size}x$size" "PNG32:$tmp/ico.png"
        same_pixels "$tmp/ico.png" "$path" "$f"
      else
        bad "$ico has no ${size}x$size or 32x32 image"
      fi
      rm -f "$tmp"/ico*.png
      ;;
    share/icons/hicolor/scalable/apps/*.svg)
      # Drawn at its own size, one pixel a unit, the SVG is the 32x32 picture of the icon.
      if svg_pixels "$path" "$tmp/svg.pam" && ico_image 32 "$tmp/ico.png"; then
        same_pixels "$tmp/ico.png" "$tmp/svg.pam" "$f"
      else
        bad "$f is not the icon's 32x32 picture as unit squares"
      fi
      rm -f "$tmp"/ico.png "$tmp"/svg.pam
      ;;
    share/man/man1/*)
      # Formatted as man and lintian format it, every warning groff gives counts; lexgrog
      # must find the NAME line that whatis and apropos show.
      warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$path" 2>&1 >/dev/null)
      [ -z "$warnings" ] || bad "$f: $warnings"
      lexgrog "$path" >/dev/null 2>&1 || bad "$f: no NAME line whatis can read"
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

# Every program has its manual page.
for prog in $(grep '^bin/' <<<"$expected"); do
  grep -Eq "^share/man/man1/${prog#bin/}\.1(\.gz)?\$" <<<"$expected" || bad "${prog#bin/} has no manual page"
done

# Software centres find the program: AppStream's own composer, run on the installed tree as
# a distribution's catalogue builder runs it, lists the component with icons of the sizes
# they show and no issue of any kind.
if grep -q '^share/metainfo/' <<<"$expected"; then
  report=$(appstreamcli compose --no-net --no-color --print-report=full --origin=vantrel \
             --prefix=/usr --result-root="$tmp/catalogue" "$(dirname "$top")" 2>&1) ||
    bad "appstreamcli compose failed: $report"
  hints=$(sed 's/\x1b\[[0-9;]*m//g' <<<"$report" | grep -vE '^(Processing directory|Composing metadata|Success!)' || true)
  # AppStream before 1.0 (0.16 on Debian 12) predates <developer>, which 1.0 wants in place
  # of <developer_name>: when that unknown tag is its one hint, at level info, it stands.
  version=$(appstreamcli --version | grep -o '[0-9][0-9.]*' | head -n1)
  if [ "${version%%.*}" -lt 1 ] && [ "$(grep -cE '^ +[EWIP]: ' <<<"$hints")" = 1 ] &&
     grep -qE '^ +I: asv-unknown-tag$' <<<"$hints" && grep -qE '^ +`:[0-9]+` - developer$' <<<"$hints"; then
    hints=
  fi
  [ -z "$hints" ] || bad "appstreamcli compose reports: $hints"
  catalogue=$(zcat "$tmp"/catalogue/usr/share/swcatalog/xml/vantrel.xml.gz 2>/dev/null || true)
  grep -q '<id>org.vantrel.Vantrel</id>' <<<"$catalogue" || bad "the catalogue does not list org.vantrel.Vantrel"
  for size in 64 128; do
    grep -q "<icon type=\"cached\" width=\"$size\" height=\"$size\">" <<<"$catalogue" ||
      bad "the catalogue has no ${size}x$size icon"
  done
  grep -q '<modalias>usb:v2702p1980\*</modalias>' <<<"$catalogue" || bad "the catalogue does not tie the device to the program"
fi

for must in bin/vantrel bin/vantrel-demo lib/udev/rules.d/70-vantrel.rules; do
  grep -qx "$must" <<<"$expected" || echo "note: $must not built in this tree" >&2
done
exit $fail
