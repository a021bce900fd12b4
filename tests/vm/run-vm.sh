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

fail() { echo "vm: $*" >&2; exit 1; }

kernel=$(ls /boot/vmlinuz-*-amd64 2>/dev/null | sort -V | tail -n1 || true)
[ -n "$kernel" ] || fail "no /boot/vmlinuz-*-amd64 (install linux-image-amd64)"
[ -r "$kernel" ] || fail "$kernel is not readable by $(id -un)"
kver=${kernel#/boot/vmlinuz-}
moddir=/lib/modules/$kver
[ -f "$moddir/modules.dep" ] || fail "no $moddir/modules.dep"
busybox=$(command -v busybox || true)
[ -x /bin/busybox ] && busybox=/bin/busybox
[ -n "$busybox" ] || fail "busybox missing (install busybox-static)"
ldd "$busybox" >/dev/null 2>&1 && fail "$busybox is not static (install busybox-static)"
qemu=$(command -v qemu-system-x86_64 || true)
[ -n "$qemu" ] || fail "qemu-system-x86_64 missing (install qemu-system-x86)"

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

# Kernel modules with their dependencies, dependencies first, decompressed for insmod.
declare -A seen=()
order=()
add_module() {
  local rel=$1 dep
  [ -n "${seen[$rel]:-}" ] && return
  seen[$rel]=1
  for dep in $(awk -v m="$rel:" '$1 == m { for (i = 2; i <= NF; i++) print $i }' "$moddir/modules.dep"); do
    add_module "$dep"
  done
  order+=("$rel")
}
for name in hid hid-generic uhid; do
  rel=$(awk -F: -v n="$name" '{ f = $1; sub(".*/", "", f); sub(/\.ko(\.xz|\.zst|\.gz)?$/, "", f);
        if (f == n) { print $1; exit } }' "$moddir/modules.dep")
  if [ -z "$rel" ]; then
    # Built into the kernel: nothing to load.
    grep -Eq "/$name\.ko" "$moddir/modules.builtin" || fail "module $name not found for $kver"
    continue
  fi
  add_module "$rel"
done
: > "$root/vm/modules.list"
for rel in "${order[@]}"; do
  base=$(basename "$rel"); src=$moddir/$rel
  case $rel in
    *.ko.xz) "$busybox" xzcat "$src" > "$root/vm/modules/${base%.xz}"; base=${base%.xz} ;;
    *.ko.zst) zstd -qdc "$src" > "$root/vm/modules/${base%.zst}"; base=${base%.zst} ;;
    *.ko.gz) "$busybox" zcat "$src" > "$root/vm/modules/${base%.gz}"; base=${base%.gz} ;;
    *) cp "$src" "$root/vm/modules/$base" ;;
  esac
  echo "$base" >> "$root/vm/modules.list"
done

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
mkdir -p "$root/usr/share/fonts/truetype/dejavu" "$root/etc/fonts"
for f in DejaVuSans.ttf DejaVuSans-Bold.ttf; do
  [ -f "/usr/share/fonts/truetype/dejavu/$f" ] && cp "/usr/share/fonts/truetype/dejavu/$f" "$root/usr/share/fonts/truetype/dejavu/"
done
cat > "$root/etc/fonts/fonts.conf" <<'EOF'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <cachedir>/tmp/fontconfig</cachedir>
</fontconfig>
EOF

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

# Uncompressed: the kernel unpacks it far faster under emulation than it inflates gzip.
(cd "$root" && find . -print0 | sort -z | "$busybox" cpio -o -H newc -0 2>/dev/null) > "$work/initramfs.cpio" \
  || fail "cpio failed"
# The image holds everything the VM needs; the tree it was made from only takes up disk.
rm -rf "$root"

log=$work/console.log
echo "vm: kernel $kver, $(du -m "$work/initramfs.cpio" | cut -f1) MB initramfs, $expected tests expected"
start=$(date +%s)
status=0
timeout --foreground -k 10 "$boot_limit" "$qemu" \
  -machine pc -accel tcg -cpu max -m 1024 -smp 2 \
  -display none -monitor none -serial stdio -nic none -no-reboot \
  -kernel "$kernel" -initrd "$work/initramfs.cpio" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init${extra_args:+ $extra_args}" \
  < /dev/null > "$log" 2>&1 || status=$?
elapsed=$(( $(date +%s) - start ))
tr -d '\r' < "$log" > "$log.txt"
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

closing=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log.txt" | tail -n1 || true)
# A full disk cuts the console log short without a word from QEMU.
[ -n "$closing" ] || fail "no closing line from the VM ($(df -Pm "$work" | awk 'NR == 2 { print $4 }') MB free where its log is)"
passed=${closing%% passed*}
failed=${closing#*, }; failed=${failed%% failed}
[ "$failed" -eq 0 ] || fail "$failed test(s) failed in the VM"
[ "$passed" -eq "$expected" ] || fail "$passed test(s) passed, $expected expected"
echo "vm: all $expected tests passed"
