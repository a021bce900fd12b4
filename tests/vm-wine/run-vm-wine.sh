#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows programs on a real HID stack: boots the Debian kernel in QEMU as tests/vm does,
# with the host's /usr (Wine among it) shared read-only over 9p and a Wine prefix made here
# on the host, and runs the Win32 driver of each architecture against the unchanged
# vantrel.exe under Wine, with devices made through uhid. One boot serves both architectures.
#
#   run-vm-wine.sh WORKDIR TOOL DEVICES ARCH=BINDIR...
#
# TOOL is vantrel-virtual-device, DEVICES the VM's device service (vm-wine-devices); each
# BINDIR holds that architecture's vantrel.exe and vantrel-vm-wine-driver.exe.
set -euo pipefail

work=$1
tool=$2
devices=$3
shift 3
boot_limit=${VANTREL_VM_TIMEOUT:-1800}

vm_name=vm-wine
# shellcheck source=../vm/vm-lib.sh
. "$(dirname "$0")/../vm/vm-lib.sh"
vm_find_host_tools
[ -x /usr/lib/systemd/systemd-udevd ] || fail "systemd-udevd missing (install udev)"
[ -x /usr/lib/wine/wine64 ] && [ -x /usr/lib/wine/wine ] || fail "Wine for both architectures missing (install wine, wine64, wine32:i386)"

rm -rf "$work"
root=$work/root
share=$work/share
mkdir -p "$root"/{etc,proc,sys,dev,tmp,root,run,usr,share,vm/bin,vm/modules} "$share"
# The host's merged /usr layout, so that the loaders, libraries and links keep their paths.
for l in bin sbin lib lib64 lib32 libx32; do
  if [ -L "/$l" ]; then ln -s "$(readlink "/$l")" "$root/$l"; fi
done
[ -L "$root/bin" ] || fail "the host's /bin is not a link into /usr"
cp "$busybox" "$root/vm/bin/busybox"
cp /etc/ld.so.cache "$root/etc/" 2>/dev/null || true

# The HID modules of tests/vm and those of 9p over virtio.
vm_add_modules "$root" hid hid-generic uhid virtio_pci 9pnet_virtio 9p
cp "$(dirname "$0")/init" "$root/init"
chmod 755 "$root/init"

cat > "$root/etc/passwd" <<'PASSWD'
root:x:0:0:root:/root:/bin/sh
PASSWD
echo "root:x:0:" > "$root/etc/group"
vm_write_fonts_conf "$root"

# The shared folder: the programs (built here; their libraries come from the shared /usr),
# the prefix, and what the run leaves for the host to read.
cp "$tool" "$share/vantrel-virtual-device"
cp "$devices" "$share/vm-wine-devices"
# The recording the replay case plays (tests/vm has it for its own replay test).
cp "$(dirname "$0")/../vm/two-devices.hid" "$share/two-devices.hid"
: > "$share/arches"
for arch_dir in "$@"; do
  arch=${arch_dir%%=*}; bin=${arch_dir#*=}
  for exe in vantrel.exe vantrel-vm-wine-driver.exe; do
    [ -f "$bin/$exe" ] || fail "$bin/$exe missing"
  done
  mkdir -p "$share/$arch"
  cp "$bin/vantrel.exe" "$bin/vantrel-vm-wine-driver.exe" "$share/$arch/"
  echo "$arch" >> "$share/arches"
done

# fontconfig's cache of the fonts, made here for the 64-bit processes (init copies it to
# where the VM's fontconfig looks): without it, each of the processes of Wine's first start
# in the VM reads every font over 9p under emulation, and that start took half a minute
# longer. The 32-bit processes make their own, which takes seconds.
sed "s|<cachedir>/tmp/fontconfig</cachedir>|<cachedir>$share/fontcache</cachedir>|" \
  "$root/etc/fonts/fonts.conf" > "$work/fonts-host.conf"
FONTCONFIG_FILE=$work/fonts-host.conf fc-cache || fail "fc-cache could not make the fonts' cache"

# The prefix, made on the host where it takes seconds rather than minutes. It does without
# a display (Wine's null graphics driver), and winebus uses the udev bus (hidraw) rather
# than SDL's, which would take every device once libSDL2 is installed.
cat > "$share/env" <<'ENV'
export WINEPREFIX=/share/prefix
export WINEDLLOVERRIDES="mscoree,mshtml="
ENV
# Wine's errors only, by default, so that a failure says what went wrong in Wine; for a closer
# look by hand, e.g. VANTREL_VM_WINEDEBUG=+plugplay (Wine's messages go to files in the
# shared folder).
echo "export WINEDEBUG=${VANTREL_VM_WINEDEBUG:--all,err+all}" >> "$share/env"
prefix_start=$(date +%s)
(
  export WINEPREFIX=$share/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  wineboot -i
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
  wine reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v "Enable SDL" /t REG_DWORD /d 0 /f
  wineserver -w
) </dev/null > "$work/prefix.log" 2>&1 || { cat "$work/prefix.log"; fail "the prefix could not be made"; }
echo "vm-wine: prefix made in $(( $(date +%s) - prefix_start ))s"

vm_make_initramfs "$root" "$work/initramfs.cpio"

# KVM where the machine offers it; otherwise emulation, where SMAP must be off: under TCG
# with it, the kernel oopses at Wine's return from a signal and every Wine process dies.
# A /dev/kvm without the processor's virtualisation flags (a VM that passes the device on
# without nesting) lets the guest hang in its first instructions, so both must be there.
# VANTREL_VM_ACCEL=tcg or kvm decides instead.
accel_choice=${VANTREL_VM_ACCEL:-}
if [ -z "$accel_choice" ]; then
  accel_choice=tcg
  [ -w /dev/kvm ] && grep -Eqw 'vmx|svm' /proc/cpuinfo && accel_choice=kvm
fi
if [ "$accel_choice" = kvm ]; then
  accel=(-accel kvm -cpu host)
else
  accel=(-accel tcg -cpu max,-smap)
fi
log=$work/console.log
echo "vm-wine: kernel $kver, ${accel[1]}, $(du -m "$work/initramfs.cpio" | cut -f1) MB initramfs"
vm_boot "$boot_limit" "$work/initramfs.cpio" "$log" "" "${accel[@]}" -m 2048 -smp 2 \
  -virtfs local,path=/usr,mount_tag=usr,security_model=none,readonly=on \
  -virtfs local,path="$share",mount_tag=share,security_model=none
# What went wrong comes first, so that a reader of a shortened log still sees it; then the
# whole console.
grep -E '^FAILED: |^vm-wine: .* failed' "$log.txt" | sed 's/^FAILED: /vm-wine: failed in the VM: /' || true
cat "$log.txt"
echo "vm-wine: qemu ended with status $status after ${elapsed}s"
for f in "$share"/*.stderr "$share"/wineboot-*.log "$share/devices.log"; do
  [ -s "$f" ] && { echo "--- $(basename "$f") (last lines)"; tail -n 30 "$f"; }
done
# The prefix is large (Wine copies its DLLs into it) and made anew by every run.
rm -rf "$share/prefix"
[ "$status" -eq 124 ] && fail "the VM did not power off within ${boot_limit}s"

vm_check_closing "$log.txt" $# "architecture(s)"
echo "vm-wine: both architectures passed"
