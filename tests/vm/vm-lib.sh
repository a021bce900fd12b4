# SPDX-License-Identifier: MIT
# What the two VM scripts share (tests/vm/run-vm.sh and tests/vm-wine/run-vm-wine.sh), sourced
# by both after they set vm_name, the word their lines begin with: the host's kernel and tools,
# the kernel modules, the fonts' setup, the image, the boot and the VM's closing line.

fail() { echo "$vm_name: $*" >&2; exit 1; }

# Sets kernel, kver, moddir, busybox and qemu, or fails saying what to install.
vm_find_host_tools() {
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
}

# vm_add_modules ROOT NAME...: the named kernel modules with their dependencies, dependencies
# first, decompressed for insmod into ROOT/vm/modules, their load order in ROOT/vm/modules.list.
# A module built into the kernel needs nothing.
vm_add_modules() {
  local root=$1 name rel base src
  shift
  declare -A seen=()
  local order=()
  add_module() {
    local rel=$1 dep
    [ -n "${seen[$rel]:-}" ] && return
    seen[$rel]=1
    for dep in $(awk -v m="$rel:" '$1 == m { for (i = 2; i <= NF; i++) print $i }' "$moddir/modules.dep"); do
      add_module "$dep"
    done
    order+=("$rel")
  }
  for name in "$@"; do
    rel=$(awk -F: -v n="$name" '{ f = $1; sub(".*/", "", f); sub(/\.ko(\.xz|\.zst|\.gz)?$/, "", f);
          if (f == n) { print $1; exit } }' "$moddir/modules.dep")
    if [ -z "$rel" ]; then
      grep -Eq "/$name\.ko" "$moddir/modules.builtin" || fail "module $name not found for $kver"
      continue
    fi
    add_module "$rel"
  done
  mkdir -p "$root/vm/modules"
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
}

# vm_write_fonts_conf ROOT: a minimal fontconfig setup that finds the fonts under /usr/share/fonts.
vm_write_fonts_conf() {
  mkdir -p "$1/etc/fonts"
  cat > "$1/etc/fonts/fonts.conf" <<'EOF'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <cachedir>/tmp/fontconfig</cachedir>
</fontconfig>
EOF
}

# vm_make_initramfs ROOT IMAGE: the tree as an uncompressed cpio image, which the kernel
# unpacks far faster under emulation than it inflates gzip.
vm_make_initramfs() {
  (cd "$1" && find . -print0 | sort -z | "$busybox" cpio -o -H newc -0 2>/dev/null) > "$2" || fail "cpio failed"
}

# vm_boot LIMIT IMAGE LOG APPEND QEMU_ARG...: boots the kernel with IMAGE and the kernel
# arguments APPEND, its console in LOG and, without carriage returns, in LOG.txt. Sets status
# (QEMU's, 124 when it did not power off within LIMIT seconds) and elapsed (seconds).
vm_boot() {
  local limit=$1 image=$2 log=$3 append=$4 start
  shift 4
  start=$(date +%s)
  status=0
  timeout --foreground -k 10 "$limit" "$qemu" \
    -machine pc "$@" \
    -display none -monitor none -serial stdio -nic none -no-reboot \
    -kernel "$kernel" -initrd "$image" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init${append:+ $append}" \
    < /dev/null > "$log" 2>&1 || status=$?
  elapsed=$(( $(date +%s) - start ))
  tr -d '\r' < "$log" > "$log.txt"
}

# vm_check_closing CONSOLE EXPECTED WHAT: the VM's closing line "N passed, N failed" must be
# there, with nothing failed and EXPECTED passed; WHAT names what was counted.
vm_check_closing() {
  local console=$1 expected=$2 what=$3 closing passed failed
  closing=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$console" | tail -n1 || true)
  # A full disk cuts the console log short without a word from QEMU.
  [ -n "$closing" ] || fail "no closing line from the VM ($(df -Pm "$(dirname "$console")" | awk 'NR == 2 { print $4 }') MB free where its log is)"
  passed=${closing%% passed*}
  failed=${closing#*, }; failed=${failed%% failed}
  [ "$failed" -eq 0 ] || fail "$failed $what failed in the VM"
  [ "$passed" -eq "$expected" ] || fail "$passed $what passed, $expected expected"
}
