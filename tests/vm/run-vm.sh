#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Boots the Debian kernel in QEMU (software emulation, no network) with an initramfs made
# here, runs the test programs listed in MANIFEST inside it and checks the closing line the
# VM prints on its serial console.
#
#   run-vm.sh MANIFEST WORKDIR
#
# MANIFEST lines: "gtest PATH" (a GoogleTest program; each of its tests counts), "tool PATH"
# (copied next to the tests with its libraries), "data PATH" (a file the tests read, copied
# next to them), "init PATH" (the VM's init script).
set -euo pipefail

manifest=$1
work=$2
boot_limit=${VANTREL_VM_TIMEOUT:-240}
# For a closer look by hand, e.g. VANTREL_VM_KERNEL_ARGS=GTEST_FILTER=HidrawRead.*: the
# kernel hands such words to init as environment.
extra_args=${VANTREL_VM_KERNEL_ARGS:-}

vm_name=vm
# shellcheck source=vm-lib.sh
. "$(dirname "$0")/vm-lib.sh"
vm_find_host_tools

rm -rf "$work"
root=$work/root
mkdir -p "$root"/{bin,sbin,etc,proc,sys,dev,tmp,root,home/tester,vm/bin,vm/modules,usr/bin,usr/sbin,usr/lib}
chmod 1777 "$root/tmp"
# The host's merged /usr layout, so that libraries keep the paths ldd reports.
for l in lib lib64 lib32 libx32; do
  if [ -L "/$l" ]; then ln -s "$(readlink "/$l")" "$root/$l"; fi
done
mkdir -p "$root/usr/lib64"

cp "$busybox" "$root/bin/busybox"

# The kernel's HID modules, for hidraw nodes of devices made through uhid.
vm_add_modules "$root" hid hid-generic uhid

# A file and every shared library it needs, at the paths the loader will look for them.
copy_with_libs() {
  local file=$1 dest=$2 lib
  mkdir -p "$(dirname "$root$dest")"
  cp -L "$file" "$root$dest"
  strip --strip-debug "$root$dest" 2>/dev/null || true
  if ldd "$file" 2>/dev/null | grep -q "not found"; then
    fail "$file needs libraries that are missing here: $(ldd "$file" | grep "not found" | tr -s ' \t' ' ')"
  fi
  for lib in $(ldd "$file" 2>/dev/null | awk '/=> \// { print $3 } /^[ \t]*\/[^ ]+ \(/ { print $1 }'); do
    [ -e "$root$lib" ] && continue
    mkdir -p "$(dirname "$root$lib")"
    cp -L "$lib" "$root$lib"
  done
}

expected=0
: > "$root/vm/tests.list"
while read -r kind path; do
  [ -n "$kind" ] || continue
  case $kind in
    gtest)
      [ -x "$path" ] || fail "test program $path missing"
      copy_with_libs "$path" "/vm/bin/$(basename "$path")"
      n=$(QT_QPA_PLATFORM=offscreen "$path" --gtest_list_tests | grep -c '^  ' || true)
      [ "$n" -gt 0 ] || fail "$path lists no tests"
      expected=$((expected + n))
      echo "$(basename "$path")" >> "$root/vm/tests.list"
      ;;
    tool)
      [ -x "$path" ] || fail "tool $path missing"
      copy_with_libs "$path" "/vm/bin/$(basename "$path")" ;;
    data)
      [ -f "$path" ] || fail "data file $path missing"
      cp "$path" "$root/vm/bin/$(basename "$path")" ;;
    init)
      cp "$path" "$root/init"; chmod 755 "$root/init" ;;
    *) fail "bad manifest line: $kind $path" ;;
  esac
done < "$manifest"
[ -x "$root/init" ] || fail "no init script in $manifest"

# Qt's offscreen platform and one font, found through a minimal fontconfig setup.
qtplugins=$(ls -d /usr/lib/*/qt6/plugins 2>/dev/null | head -n1 || true)
if [ -n "$qtplugins" ] && [ -f "$qtplugins/platforms/libqoffscreen.so" ]; then
  copy_with_libs "$qtplugins/platforms/libqoffscreen.so" "$qtplugins/platforms/libqoffscreen.so"
fi
mkdir -p "$root/usr/share/fonts/truetype/dejavu"
for f in DejaVuSans.ttf DejaVuSans-Bold.ttf; do
  [ -f "/usr/share/fonts/truetype/dejavu/$f" ] && cp "/usr/share/fonts/truetype/dejavu/$f" "$root/usr/share/fonts/truetype/dejavu/"
done
vm_write_fonts_conf "$root"

cat > "$root/etc/passwd" <<'EOF'
root:x:0:0:root:/root:/bin/sh
tester:x:1000:1000:unprivileged test user:/home/tester:/bin/sh
EOF
cat > "$root/etc/group" <<'EOF'
root:x:0:
tester:x:1000:
EOF
chown 1000:1000 "$root/home/tester" 2>/dev/null || true
echo "$expected" > "$root/vm/expected"

vm_make_initramfs "$root" "$work/initramfs.cpio"
# The image holds everything the VM needs; the tree it was made from only takes up disk.
rm -rf "$root"

log=$work/console.log
echo "vm: kernel $kver, $(du -m "$work/initramfs.cpio" | cut -f1) MB initramfs, $expected tests expected"
vm_boot "$boot_limit" "$work/initramfs.cpio" "$log" "$extra_args" -accel tcg -cpu max -m 1024 -smp 2
# What went wrong comes first, so that a reader of a shortened log still sees it: each failed
# test with what it printed (its first 40 lines), and the last lines before a test program
# that ended abnormally. Then the whole console.
awk '
  /^\[ RUN      \] / { n = 0 }
  { if (n < 40) run[++n] = $0; last[NR % 15] = $0 }
  /^\[  FAILED  \] .* \([0-9]+ ms\)$/ {
    print "vm: failed in the VM: " substr($0, 14)
    for (i = 1; i <= n; i++) print "vm: | " run[i]
  }
  /^vm: .* ended with status / {
    print $0 ", after these lines:"
    for (i = NR - 14; i < NR; i++) if (i > 0) print "vm: | " last[i % 15]
  }' "$log.txt"
if [ "$status" -eq 124 ]; then
  echo "vm: the VM did not power off; its last lines:"
  tail -n 15 "$log.txt" | sed 's/^/vm: | /'
fi
cat "$log.txt"
echo "vm: qemu ended with status $status after ${elapsed}s"
[ "$status" -eq 124 ] && fail "the VM did not power off within ${boot_limit}s"

vm_check_closing "$log.txt" "$expected" "test(s)"
echo "vm: all $expected tests passed"
