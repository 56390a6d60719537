#!/usr/bin/env bash
# Boots the distribution's kernel under QEMU with an initramfs of a static
# busybox and a static kavrinlx, beside QEMU's edu device and an
# ivshmem-plain device whose memory is a file here; runs command files in
# the guest, checks what they printed on the serial console, then checks
# the file.  Exit 77 (skipped) when QEMU or what it boots is not installed.
set -uo pipefail

KAVRINLX=${1:?static kavrinlx}
HERE=$(cd "${0%/*}" && pwd)
skip() { echo "lx_vm: SKIPPED: $*"; exit 77; }

QEMU=$(command -v qemu-system-x86_64) || skip "qemu-system-x86_64 not installed (package qemu-system-x86)"
KERNEL=$(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1)
[ -n "$KERNEL" ] && [ -r "$KERNEL" ] || skip "no readable /boot/vmlinuz-* (package linux-image-amd64)"
# A dynamically linked busybox names its program interpreter; the static
# one has none and can be the initramfs by itself.
BUSYBOX=/bin/busybox
if [ ! -x "$BUSYBOX" ] || LC_ALL=C grep -qa '/lib64/ld-linux' "$BUSYBOX"; then
  skip "no static busybox (package busybox-static)"
fi

WORK=$(mktemp -d /tmp/lx_vm.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "lx_vm: FAILED: $*"; echo "--- serial console:"; cat "$WORK/serial.log"; exit 1; }

# The initramfs.
ROOT=$WORK/root
mkdir -p "$ROOT/bin" "$ROOT/proc" "$ROOT/sys" "$ROOT/dev"
cp "$BUSYBOX" "$ROOT/bin/busybox"
cp "$KAVRINLX" "$ROOT/bin/kavrinlx"
cp "$HERE/guest_init.sh" "$ROOT/init"
chmod 755 "$ROOT/init" "$ROOT/bin/busybox" "$ROOT/bin/kavrinlx"
(cd "$ROOT" && find . | "$BUSYBOX" cpio -o -H newc 2>/dev/null | gzip -1 > "$WORK/initrd.gz") ||
  fail "cannot pack the initramfs"

# One boot: timeout, accelerator, further kernel arguments; its console
# goes to serial.log.  The ivshmem memory, 1 MiB of zeros that the guest's
# writes land in, is laid anew for each boot.
boot() {
  truncate -s 0 "$WORK/ivshmem"
  truncate -s 1M "$WORK/ivshmem"
  timeout "$1" "$QEMU" -accel "$2" -m 1024 -nographic -no-reboot -vga none -nic none \
    -kernel "$KERNEL" -initrd "$WORK/initrd.gz" \
    -append "console=ttyS0 panic=-1 ${LX_VM_KERNEL_ARGS-quiet} ${3:-}" \
    -device edu,addr=04.0 \
    -object memory-backend-file,id=ivs,share=on,mem-path="$WORK/ivshmem",size=1M \
    -device ivshmem-plain,memdev=ivs,addr=05.0 \
    </dev/null >"$WORK/serial.log" 2>"$WORK/qemu.err"
}

# KVM where /dev/kvm can be opened, else software emulation, which takes
# some ten seconds.  A KVM that opens but crawls (nested virtualization
# without help from the host) is given up after a short while.
# LX_VM_ACCEL=tcg or kvm chooses by hand.
ACCEL=${LX_VM_ACCEL:-}
booted=
if [ -z "$ACCEL" ] && [ -r /dev/kvm ] && [ -w /dev/kvm ]; then
  boot 40 kvm
  rc=$?
  if grep -q '=== guest done' "$WORK/serial.log"; then
    ACCEL=kvm booted=1
  else
    echo "lx_vm: KVM did not finish the run (exit $rc); software emulation instead"
  fi
fi
if [ -z "$booted" ]; then
  ACCEL=${ACCEL:-tcg}
  boot 200 "$ACCEL"
  rc=$?
fi
if ! grep -q 'kavrinlx as root' "$WORK/serial.log"; then
  if [ ! -s "$WORK/serial.log" ] && [ $rc -ne 0 ] && [ $rc -ne 124 ]; then
    skip "QEMU cannot start: $(head -n 1 "$WORK/qemu.err")"
  fi
  fail "the guest never ran the monitor (qemu exit $rc: $(head -n 1 "$WORK/qemu.err"))"
fi
grep -q '=== guest done' "$WORK/serial.log" || fail "the guest did not finish (qemu exit $rc)"

# The console, without carriage returns.
tr -d '\r' < "$WORK/serial.log" > "$WORK/screen"
expect() { grep -qE -- "$1" "$WORK/screen" || fail "no line matching: $1"; }
reject() { ! grep -qE -- "$1" "$WORK/screen" || fail "unexpected line matching: $1"; }

# Registry: function 0 of each device, device << 3 in the bus:dev column.
expect '^ .    +2   00:0x20 0x1234:0x11e8 0xfe[0-9a-f]{6} '
expect '^ .    +3   00:0x28 0x1af4:0x1110 '
# The edu's configuration registers with their names.
expect '^PCI Configuration Registers$'
expect '^0x000: 0x11e81234   Device ID\|Vendor ID$'
expect '^0x03c: 0x[0-9a-f]{8}   Max_Lat\|Min_Gnt\|Interrupt Pin\|Interrupt Line$'
# The edu's identification register, and its liveness register, which
# answers the inverse of what was written.
expect '^[0-9a-f]{8} 010000ed '
expect '^[0-9a-f]{8} edcba987 '
# The ivshmem memory read back through the monitor.
expect '^[0-9a-f]{8} 11 00 00 00 00 00 00 00 - 00 00 00 00 00 00 00 00 '
expect '^[0-9a-f]{8} 33 22 00 00 00 00 00 00 - 00 00 00 00 00 00 00 00 '
expect '^[0-9a-f]{8} 77 66 55 44 00 00 00 00 - 00 00 00 00 00 00 00 00 '
# The host buffer is a physically contiguous block with an address, and
# windows onto it work on a kernel that keeps RAM out of /dev/mem.
expect '^Host buffer \(hbuf\) is at PCI address:0x[0-9a-f]{8}$'
hbuf=$(sed -n 's/^Host buffer (hbuf) is at PCI address:0x\([0-9a-f]*\)$/\1/p' "$WORK/screen" | head -n 1)
expect "^$hbuf 4b 41 56 "
expect "^$hbuf\$"
[ "$(grep -c '^Host buffer (hbuf) is at PCI address' "$WORK/screen")" = 2 ] ||
  fail "no host buffer from the reserved huge page"
# The UART's scratch register keeps what was written.
sed -n '/^&ib 3ff$/,+1p' "$WORK/screen" | grep -q '5a' || fail "ib 3ff did not read back 5a"
# A port above 0x3ff needs iopl: the ACPI power-management timer, which
# counts in 24 bits.
expect '^0608 00[0-9a-f]{6} '

# Without privileges: one line per refusal, and the monitor goes on.  The
# refusal comes at the first access, so it may follow a dump's address.
expect 'kavrinlx: 0000:00:05.0 resource2: window at 0x[0-9a-f]{8}: Permission denied \(file permissions\)$'
expect 'kavrinlx: /dev/mem: physical memory: Permission denied \(CAP_SYS_RAWIO missing\)$'
expect 'kavrinlx: I/O ports below 0x400: ioperm: Operation not permitted \(CAP_SYS_RAWIO missing\)$'
expect '^kavrinlx: PCI configuration write: Permission denied \(CAP_SYS_ADMIN missing\)$'
[ "$(grep -c 'kavrinlx: /dev/mem' "$WORK/screen")" = 1 ] || fail "the /dev/mem refusal is not one line"
reject 'Segmentation|Bus error|Kernel panic|Oops'

# The host file: each write at its offset with its value and width.
at() { od -An -tx1 -v -j "$(($1))" -N "$2" "$WORK/ivshmem" | tr -d ' \n'; }
check() { local got; got=$(at "$1" "$2"); [ "$got" = "$3" ] || fail "ivshmem at $1: $got, expected $3"; }
check 0x000 4 11000000
check 0x010 4 33220000
check 0x020 4 77665544
check 0x100 16 aabbaabbaabbaabbaabbaabbaabbaabb
check 0x0f0 16 00000000000000000000000000000000
check 0x110 4 00000000
check 0x200 4 11000000
check 0x204 4 00000000
# And nothing else: 24 bytes were written that are not 0.
nonzero=$(od -An -tx1 -v "$WORK/ivshmem" | tr -s ' ' '\n' | grep -c '^[0-9a-f][0-9a-f]$' ; true)
zero=$(od -An -tx1 -v "$WORK/ivshmem" | tr -s ' ' '\n' | grep -c '^00$' ; true)
[ $((nonzero - zero)) = 24 ] || fail "$((nonzero - zero)) bytes of the host file are not 0, expected 24"

# Root on a locked-down kernel: configuration reads work; memory, ports and
# configuration writes are refused with lockdown named, and nothing lands
# in the host file.
boot 200 "$ACCEL" lockdown=integrity
grep -q '=== guest done' "$WORK/serial.log" || fail "the locked-down guest did not finish"
tr -d '\r' < "$WORK/serial.log" > "$WORK/screen"
expect '=== kavrinlx on a locked-down kernel: none \[integrity\] confidentiality$'
expect '^0x000: 0x11e81234   Device ID\|Vendor ID$'
expect 'kavrinlx: 0000:00:04.0 resource0: window at 0x[0-9a-f]{8}: Operation not permitted \(kernel lockdown \(integrity\)\)$'
expect 'kavrinlx: 0000:00:05.0 resource2: window at 0x[0-9a-f]{8}: Operation not permitted \(kernel lockdown \(integrity\)\)$'
expect 'kavrinlx: /dev/mem: physical memory: Operation not permitted \(kernel lockdown \(integrity\)\)$'
expect 'kavrinlx: I/O ports below 0x400: ioperm: Operation not permitted \(kernel lockdown \(integrity\)\)$'
expect '^kavrinlx: PCI configuration write: Operation not permitted \(kernel lockdown \(integrity\)\)$'
# dl, eb, db, ob, ib and the configuration write: one line each.
[ "$(grep -c 'kavrinlx: ' "$WORK/screen")" = 6 ] || fail "not one line per refused command on the locked-down kernel"
check 0x000 16 00000000000000000000000000000000

echo "lx_vm: passed (accel $ACCEL)"
