#!/usr/bin/env bash
# kavrin-board with a real QEMU: a guest boots on the three default boards
# (software emulation, a few seconds), its kernel lists them, its devmem
# cycles reach the models and the cycle log; kavrin-board ends with QEMU's
# status.  Then a QEMU held before its guest runs (-S) is stopped by
# Ctrl+C: one line, status 130, no QEMU left.  Exit 77 (skipped) when QEMU,
# its proxy device or what it boots is not installed.
set -uo pipefail
BOARD=${1:?kavrin-board}
HERE=$(cd "${0%/*}" && pwd)
skip() { echo "board_qemu: SKIPPED: $*"; exit 77; }
QEMU=$(command -v qemu-system-x86_64) || skip "qemu-system-x86_64 not installed (package qemu-system-x86)"
"$QEMU" -device help 2>/dev/null | grep -q '"x-pci-proxy-dev"' || skip "this QEMU has no x-pci-proxy-dev"
KERNEL=$(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1)
[ -n "$KERNEL" ] && [ -r "$KERNEL" ] || skip "no readable /boot/vmlinuz-* (package linux-image-amd64)"
BUSYBOX=/bin/busybox
if [ ! -x "$BUSYBOX" ] || LC_ALL=C grep -qa '/lib64/ld-linux' "$BUSYBOX"; then
  skip "no static busybox (package busybox-static)"
fi

WORK=$(mktemp -d /tmp/board_qemu.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "board_qemu: FAILED: $*"; echo "--- serial console:"; cat "$WORK/serial.log" 2>/dev/null;
         echo "--- standard error:"; cat "$WORK/err" 2>/dev/null; exit 1; }

mkdir -p "$WORK/root/bin" "$WORK/root/proc" "$WORK/root/sys" "$WORK/root/dev"
cp "$BUSYBOX" "$WORK/root/bin/busybox"
cp "$HERE/guest_init.sh" "$WORK/root/init"
chmod 755 "$WORK/root/init" "$WORK/root/bin/busybox"
(cd "$WORK/root" && find . | "$BUSYBOX" cpio -o -H newc 2>/dev/null | gzip -1 >"$WORK/initrd.gz") ||
  fail "cannot pack the initramfs"

KAVRIN_TRACE=$WORK/trace timeout 100 "$BOARD" -- "$QEMU" -accel tcg -m 256 -nographic -no-reboot \
  -vga none -nic none -kernel "$KERNEL" -initrd "$WORK/initrd.gz" \
  -append "console=ttyS0 panic=-1 quiet" </dev/null >"$WORK/serial.log" 2>"$WORK/err"
rc=$?
tr -d '\r' <"$WORK/serial.log" >"$WORK/screen"
grep -q '=== guest done' "$WORK/screen" || fail "the guest did not finish (status $rc)"
[ $rc -eq 0 ] || fail "kavrin-board ended with $rc after QEMU's power-off"
expect() { grep -qE -- "$1" "$WORK/screen" || fail "no line matching: $1"; }
expect '^pci 0000:00:0b.0 0x5a4c:0x5403 0x068000$'
expect '^pci 0000:00:0c.0 0x5a4c:0x5403 0x068000$'
expect '^pci 0000:00:0d.0 0x5a4c:0x5056 0x068000$'
expect '^mailbox 0x12345678$'
expect '^sram 0xCAFEF00D 0xCAFE$'
bar0=$(sed -n 's/^bar0 0x0*\([0-9a-f]*\) bar2.*/\1/p' "$WORK/screen")
[ -n "$bar0" ] || fail "no BAR0 address"
mailbox=$(printf '%08x' $((0x$bar0 + 0x40)))
grep -qE "^[0-9]+ mem w 32 $mailbox 12345678$" "$WORK/trace" || fail "the cycle log has no write of the mailbox at $mailbox"
grep -qE "^[0-9]+ cfg r 16 00:0b.0:02 5403$" "$WORK/trace" || fail "the cycle log has no configuration read of the TesselR3"

# Ctrl+C while QEMU holds its guest: QEMU goes too.
"$BOARD" -- "$QEMU" -accel tcg -S -display none -vga none -nic none -serial none -monitor none \
  </dev/null >/dev/null 2>"$WORK/err" &
board_pid=$!
qemu_pid=
for _ in $(seq 100); do
  qemu_pid=$(pgrep -P "$board_pid" | head -n 1)
  [ -n "$qemu_pid" ] && break
  sleep 0.1
done
[ -n "$qemu_pid" ] || fail "no QEMU under kavrin-board"
sleep 1
kill -INT "$board_pid"
wait "$board_pid"
rc=$?
[ $rc -eq 130 ] || fail "Ctrl+C: status $rc, not 130"
grep -qx 'kavrin-board: interrupted: QEMU is stopped' "$WORK/err" || fail "Ctrl+C: $(cat "$WORK/err")"
! kill -0 "$qemu_pid" 2>/dev/null || fail "QEMU ($qemu_pid) still runs"
echo "board_qemu: passed"
