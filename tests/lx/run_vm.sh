#!/usr/bin/env bash
# Boots the distribution's kernel under QEMU with an initramfs of a static
# busybox and a static kavrinlx, beside QEMU's edu device and an
# ivshmem-plain device whose memory is a file here; runs command files in
# the guest, checks what they printed on the serial console, then checks
# the file.  The guest's kavrinlx also writes the guest's machine, on which
# the DOS program (the third argument) shows the same registry and
# configuration registers here.  LX_VM_MACHINE_OUT=FILE keeps that machine.
# Exit 77 (skipped) when QEMU or what it boots is not installed.
set -uo pipefail

KAVRINLX=${1:?static kavrinlx}
SPEED=${2:?static lx_vm_speed}
KAVRIN=${3:?kavrin}
WRAP=()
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
cp "$SPEED" "$ROOT/bin/lx_vm_speed"
cp "$HERE/guest_init.sh" "$ROOT/init"
cp "$HERE/guest_vfio.sh" "$ROOT/bin/guest_vfio.sh"
cp "$HERE/guest_boards_vfio.sh" "$ROOT/bin/guest_boards_vfio.sh"
cp "$HERE/guest_feed.sh" "$ROOT/bin/guest_feed.sh"
cp "$HERE/boards.cmd" "$ROOT/bin/boards.cmd"
chmod 755 "$ROOT/init" "$ROOT/bin/busybox" "$ROOT/bin/kavrinlx" "$ROOT/bin/lx_vm_speed"

# The kernel's VFIO modules and what they need, in loading order, for the
# boot with an IOMMU.  VFIO=yes when the guest can have vfio-pci.
MODDIR=/lib/modules/${KERNEL##*/vmlinuz-}
VFIO=
if grep -q '^CONFIG_VFIO_PCI=y' "/boot/config-${KERNEL##*/vmlinuz-}" 2>/dev/null; then
  VFIO=yes
elif [ -f "$MODDIR/modules.dep" ]; then
  mkdir -p "$ROOT/lib/modules"
  : > "$ROOT/lib/modules/order"
  VFIO=yes
  for want in vfio_iommu_type1 vfio-pci; do
    line=$(grep -E "/$want\.ko(\.xz|\.zst|\.gz)?:" "$MODDIR/modules.dep") || { VFIO=; break; }
    # modules.dep names a module's dependencies last-needed first.
    for m in $(echo "$line" | tr -d ':' | tr ' ' '\n' | tac); do
      name=${m##*/}; name=${name%.xz}; name=${name%.zst}; name=${name%.gz}
      grep -qx "$name" "$ROOT/lib/modules/order" && continue
      case $m in
        *.xz) xz -dc "$MODDIR/$m" ;;
        *.zst) zstd -qdc "$MODDIR/$m" ;;
        *.gz) gzip -dc "$MODDIR/$m" ;;
        *) cat "$MODDIR/$m" ;;
      esac > "$ROOT/lib/modules/$name" 2>/dev/null || { VFIO=; break 2; }
      echo "$name" >> "$ROOT/lib/modules/order"
    done
  done
fi
(cd "$ROOT" && find . | "$BUSYBOX" cpio -o -H newc 2>/dev/null | gzip -1 > "$WORK/initrd.gz") ||
  fail "cannot pack the initramfs"

# One boot: timeout, accelerator, further kernel arguments, then further
# QEMU arguments (a machine and its IOMMU, which must come before the
# devices); its console goes to serial.log.  The ivshmem memory, 1 MiB of
# zeros that the guest's writes land in, is laid anew for each boot.
boot() {
  truncate -s 0 "$WORK/ivshmem"
  truncate -s 1M "$WORK/ivshmem"
  local t=$1 accel=$2 args=${3:-}
  shift 3 2>/dev/null || shift $#
  timeout "$t" ${WRAP[@]+"${WRAP[@]}"} "$QEMU" -accel "$accel" -m 1024 -nographic -no-reboot -vga none -nic none "$@" \
    -kernel "$KERNEL" -initrd "$WORK/initrd.gz" \
    -append "console=ttyS0 panic=-1 ${LX_VM_KERNEL_ARGS-quiet} $args" \
    -device edu,addr=04.0,dma_mask=0xffffffff \
    -object memory-backend-file,id=ivs,share=on,mem-path="$WORK/ivshmem",size=1M \
    -device ivshmem-plain,memdev=ivs,addr=05.0 \
    </dev/null >"$WORK/serial.log" 2>"$WORK/qemu.err"
}

# Software emulation: a boot takes a few seconds here, and a KVM that
# opens but crawls (nested virtualization without help from the host)
# would cost far more before it could be told.  LX_VM_ACCEL=kvm asks for
# KVM by hand.
ACCEL=${LX_VM_ACCEL:-tcg}
boot 200 "$ACCEL"
rc=$?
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
# Configuration space at offsets that are not a multiple of 4: the bytes
# at that offset, as the kernel's file gives them.
cfg4=$(sed -n '/^&pcr 4$/{n;s/^0x004: 0x\([0-9a-f]*\) .*$/\1/p;q}' "$WORK/screen")
cfg6=$(sed -n '/^&pcr 6$/{n;s/^0x006: 0x\([0-9a-f]*\) .*$/\1/p;q}' "$WORK/screen")
[ -n "$cfg4" ] && [ "${cfg6:4:4}" = "${cfg4:0:4}" ] || fail "pcr 6 ($cfg6) does not begin with the status word of pcr 4 ($cfg4)"
expect '^0x00f: 0x[0-9a-f]{8} '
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
[ "$(sed -n '/^=== kavrinlx with a reserved huge page$/,/^===/p' "$WORK/screen" |
    grep -c '^Host buffer (hbuf) is at PCI address')" = 1 ] || fail "no host buffer from the reserved huge page"
# The UART's scratch register keeps what was written.
sed -n '/^&ib 3ff$/,+1p' "$WORK/screen" | grep -q '5a' || fail "ib 3ff did not read back 5a"
# A port above 0x3ff needs iopl: the ACPI power-management timer, which
# counts in 24 bits.
expect '^0608 00[0-9a-f]{6} '

# The guest's machine here: the DOS program on the description that the
# guest's kavrinlx wrote shows the same registry rows and the same
# configuration registers of every registered device.
sed -n '/^=== machine begin$/,/^=== machine end$/p' "$WORK/screen" | sed '1d;$d' > "$WORK/machine.txt"
grep -q '^0000:00:04.0 00ff: 1234:11e8' "$WORK/machine.txt" || fail "no edu in the machine kavrinlx wrote"
[ -z "${LX_VM_MACHINE_OUT:-}" ] || cp "$WORK/machine.txt" "$LX_VM_MACHINE_OUT"
sed -n '/^=== copy begin$/,/^=== copy end$/p' "$WORK/screen" > "$WORK/guest.copy"
devices=$(grep -c '^0000:..:..\.0 ' "$WORK/machine.txt")
{ echo regdevs; for ((i = 0; i < devices; i++)); do printf 'dev %x\npcr\n' $i; done; echo quit; } |
  KAVRIN_MACHINE="$WORK/machine.txt" "$KAVRIN" -q > "$WORK/host.copy" 2>&1 || fail "kavrin on the guest's machine: $(tail -n 1 "$WORK/host.copy")"
rows() { grep -E '^ [ *] +[0-9]+ +[0-9]+:0x|^0x[0-9a-f]{3}: 0x' "$1"; }
[ "$(rows "$WORK/guest.copy" | grep -c '^0x03c: ')" = "$devices" ] || fail "the guest did not list $devices devices' registers"
diff <(rows "$WORK/guest.copy") <(rows "$WORK/host.copy") > "$WORK/copy.diff" ||
  fail "kavrin on the guest's machine shows other rows: $(cat "$WORK/copy.diff")"

# Without privileges: one line per refusal, and the monitor goes on.  The
# refusal comes at the first access, so it may follow a dump's address.
expect 'kavrinlx: 0000:00:05.0 resource2: window at 0x[0-9a-f]{8}: Permission denied \(file permissions\)$'
expect 'kavrinlx: /dev/mem: physical memory: Permission denied \(CAP_SYS_RAWIO missing\)$'
expect 'kavrinlx: I/O ports below 0x400: ioperm: Operation not permitted \(CAP_SYS_RAWIO missing\)$'
expect '^kavrinlx: PCI configuration write: Permission denied \(CAP_SYS_ADMIN missing\)$'
[ "$(grep -c 'kavrinlx: /dev/mem: physical memory: Permission denied' "$WORK/screen")" = 1 ] ||
  fail "the /dev/mem refusal is not one line"
reject 'Segmentation|Bus error|Kernel panic|Oops'

# The edu's DMA: with bus mastering on the bytes went from hbuf into the
# edu and back at hbuf+100; with it off, dma said so first and nothing
# arrived at hbuf+200.
sed -n '/^=== kavrinlx with the edu.s DMA$/,/^=== end of the edu.s DMA$/p' "$WORK/screen" > "$WORK/dma"
hbuf=$(sed -n 's/^Host buffer (hbuf) is at PCI address:0x\([0-9a-f]*\)$/\1/p' "$WORK/dma")
[ -n "$hbuf" ] || fail "no host buffer for the edu's DMA"
at100=$(printf '%08x' $((0x$hbuf + 0x100)))
at200=$(printf '%08x' $((0x$hbuf + 0x200)))
grep -qE "^$at100 11 22 33 44 55 66 77 88 " "$WORK/dma" || fail "the edu's DMA with bus mastering on did not arrive"
grep -qE "^&dma$" "$WORK/dma" || fail "no dma command"
sed -n '/^&dma$/,+1p' "$WORK/dma" | grep -qE '^kavrinlx: 0000:00:04\.0: bus mastering is off \(bit 2 of the Command register at 0x04\)' ||
  fail "dma did not say first that bus mastering is off"
grep -qE "^$at200 00 00 00 00 00 00 00 00 " "$WORK/dma" || fail "the edu's DMA arrived with bus mastering off"

# The speed over the ivshmem memory: reported, not judged.
expect '^=== speed over ivshmem: '
sed -n 's/^=== speed over ivshmem: /lx_vm: speed over ivshmem ('"$ACCEL"'): /p' "$WORK/screen"

# Without /dev/mem: the BARs through their resource files, and one line for
# each command that asked for low memory.
sed -n '/^=== kavrinlx without \/dev\/mem$/,/^=== end without/p' "$WORK/screen" > "$WORK/nodevmem"
grep -qE '^[0-9a-f]{8} 010000ed ' "$WORK/nodevmem" || fail "no edu identification without /dev/mem"
grep -qE '^[0-9a-f]{8} 11 00 00 00 ' "$WORK/nodevmem" || fail "no ivshmem memory without /dev/mem"
[ "$(grep -c '^kavrinlx: /dev/mem: physical memory: No such file or directory (no such device: a kernel without CONFIG_DEVMEM?)$' "$WORK/nodevmem")" = 2 ] ||
  fail "not one line for each command that asked for low memory without /dev/mem"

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

# The Zelkor boards served by kavrin-board (the fourth argument): the
# guest's kavrinlx writes its machine with the boards' registers and
# EEPROMs, then runs the boards' command file; kavrin runs the same file on
# that machine here and prints the same lines, once the host buffer's
# address (the one thing the guest's kernel chose that the machine does not
# carry) is written as HBUF+offset in both.  The EEPROM store here holds
# what the guest wrote.  So for each route the BARs take in the guest: the
# resource files, /dev/mem, VFIO.
BOARD=${4:-}
# One boot with the boards, their BARs reached by ROUTE (resource, devmem or
# vfio), with further kernel arguments, then further QEMU arguments; each
# begins with the description's EEPROM contents.
boards_boot() {
  local route=$1 args=${2:-} t0 t1 t2
  shift 2 2>/dev/null || shift $#
  cp "$HERE/boards.machine" "$WORK/boards.machine"
  rm -f "$WORK"/*.eep
  WRAP=("$BOARD" -m "$WORK/boards.machine" --)
  boot 200 "$ACCEL" "kavrin_boards=$route $args" "$@"
  WRAP=()
  grep -q '=== guest done' "$WORK/serial.log" || fail "the guest with the boards ($route) did not finish (qemu.err: $(head -n 3 "$WORK/qemu.err"))"
  tr -d '\r' < "$WORK/serial.log" > "$WORK/screen"
  expect '^kavrinlx: --save-machine: 0000:00:0b.0: EEPROM read through its control register.s pins \(not written\)$'
  sed -n '/^=== boards machine begin$/,/^=== boards machine end$/p' "$WORK/screen" | sed '1d;$d' > "$WORK/copy.machine"
  grep -q '^lcr 0:b.0 0x00 ' "$WORK/copy.machine" || fail "no registers of the TesselR3 in the guest's machine"
  grep -q '^eeprom 0:d.0 0 ' "$WORK/copy.machine" || fail "no EEPROM of the Parvel in the guest's machine"
  sed -n '/^=== boards begin$/,/^=== boards end$/p' "$WORK/screen" | sed '1d;$d' > "$WORK/boards.guest"
  # Through VFIO the guest's monitor was fed a marker, then regdevs once
  # the boards were bound and a marker, then the file; kavrin gets the same.
  if [ "$route" = vfio ]; then
    { printf '0face0001\nregdevs\n0face0002\n'; cat "$HERE/boards.cmd"; } > "$WORK/boards.in"
  else
    cp "$HERE/boards.cmd" "$WORK/boards.in"
  fi
  (cd "$WORK" && KAVRIN_MACHINE="$WORK/copy.machine" "$KAVRIN" "$WORK/boards.in" > "$WORK/boards.host" 2>&1) ||
    fail "kavrin on the boards' machine: $(tail -n 1 "$WORK/boards.host")"
  normal "$WORK/boards.guest" > "$WORK/boards.guest.n"
  normal "$WORK/boards.host" > "$WORK/boards.host.n"
  diff "$WORK/boards.guest.n" "$WORK/boards.host.n" > "$WORK/boards.diff" ||
    fail "kavrin on the guest's machine prints other lines than the guest ($route): $(head -n 20 "$WORK/boards.diff")"
  # Logical device 4 is the TesselR3 (dev 4 of the file), whichever
  # machine the boards are in.
  grep -qE '^ [ *] +4   00:0x58 0x5a4c:0x5403 ' "$WORK/boards.guest.n" || fail "logical device 4 is not the TesselR3 ($route)"
  grep -q '^&c hbuf+600 l 20 hbuf+700$' "$WORK/boards.guest.n" || fail "the boards' command file did not run to its chained DMA ($route)"
  # c prints nothing where the bytes are equal: the next line is a command.
  awk 'c && !/^&/ { print; bad = 1 } { c = /^&c / } END { exit bad }' "$WORK/boards.guest.n" > "$WORK/c.diff" ||
    fail "a c of the boards' command file found bytes that differ ($route): $(head -n 3 "$WORK/c.diff")"
  grep -q '^HBUF+0300 11 22 33 44 55 11 22 33 ' "$WORK/boards.guest.n" || fail "the single DMA did not come back into hbuf ($route)"
  grep -q '^HBUF+0700 a1 b2 c3 a1 ' "$WORK/boards.guest.n" || fail "the chained DMA did not come back into hbuf ($route)"
  # The last word of the TesselR3's EEPROM as the guest's we left it.
  [ "$(grep -v '^#' "$WORK/r3.eep" | tr -s ' \n' '\n\n' | grep -v '^$' | tail -n 1)" = 1234 ] ||
    fail "the EEPROM store here does not hold the guest's write ($route): $(tail -n 2 "$WORK/r3.eep")"
  # The fill's time: the run with it less the run of the start-up alone.
  # A fill writes its first byte and copies each byte to the next, so 64
  # KiB are 65536 byte writes and 65535 byte reads, each a round trip to
  # the board.
  read -r t0 t1 t2 < <(sed -n 's/^=== board BAR cycles of a 64 KiB fill: \([0-9.]*\) \([0-9.]*\) \([0-9.]*\)$/\1 \2 \3/p' "$WORK/screen")
  [ -n "${t2:-}" ] || fail "no timing of the board's BAR cycles ($route)"
  awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN { d = (c - b) - (b - a); if (d <= 0) d = 0.01;
    printf "lx_vm: board BAR cycles ('"$ACCEL"', '"$route"'): 131071 (a 64 KiB fill: byte writes and reads) in %.2f s, start-up of %.2f s left out: about %d per second\n",
      d, b - a, 131071 / d }'
}
# Each 8-digit number within the host buffer's 64K becomes HBUF+offset;
# the guest's notes (kavrinlx: ...) are its own.
normal() {
  local h
  h=$(sed -n 's/^Host buffer (hbuf) is at PCI address:0x\([0-9a-f]*\)$/\1/p' "$1" | head -n 1)
  [ -n "$h" ] || fail "no host buffer in $1"
  grep -v '^kavrinlx: ' "$1" | perl -pe 'BEGIN { $h = hex(shift) } s/\b(0x)?([0-9a-f]{8})\b/
    my $v = hex($2); ($v >= $h && $v < $h + 0x10000) ? sprintf("HBUF+%04x", $v - $h) : $&/ge' "$h"
}
if [ -z "$BOARD" ] || ! "$QEMU" -device help 2>/dev/null | grep -q x-pci-proxy-dev; then
  echo "lx_vm: no kavrin-board or no x-pci-proxy-dev in this QEMU: the boots with the boards are left out"
else
  # The BARs through their resource files, hbuf through the page map.
  boards_boot resource
  # The BARs through /dev/mem: a sysfs tree without the resource files.
  boards_boot devmem
  sed -n '/^=== boards without resource files nor \/dev\/mem$/,+3p' "$WORK/screen" |
    grep -q '^kavrinlx: /no-dev-mem: physical memory: No such file or directory' ||
    fail "without the resource files the BAR's window did not go to /dev/mem"
  # Through VFIO on a machine with an IOMMU.  An rtl8139 below the boards
  # keeps their logical device numbers those of the command file.
  if [ -z "$VFIO" ] || ! "$QEMU" -device help 2>/dev/null | grep -q '"intel-iommu"'; then
    echo "lx_vm: no VFIO modules for $KERNEL or no intel-iommu in this QEMU: the boot with the boards through VFIO is left out"
  else
    boards_boot vfio 'intel_iommu=on memmap=2M$16M' -M q35 -device intel-iommu -device rtl8139,addr=07.0,mac=52:54:00:12:34:56
    expect '^=== boards bound to vfio-pci in IOMMU groups [0-9]+ [0-9]+ [0-9]+ $'
    G=$(sed -n 's/^=== boards bound to vfio-pci in IOMMU groups \([0-9]*\) \([0-9]*\) \([0-9]*\) $/\1 \2 \3/p' "$WORK/screen")
    expect "^=== kavrinlx holds the files of IOMMU groups $G \$"
    # Guest-physical 16 MiB + 200, kept from the guest's kernel, holds LAND;
    # hbuf's bus address is 16 MiB, and the DMA from hbuf+200 into local
    # memory and back to hbuf+300 moved LAND to guest-physical 16 MiB + 300
    # and left hbuf alone.
    sed -n '/^=== boards with hbuf at the bus address/,/^=== end of hbuf at the bus address/p' "$WORK/screen" > "$WORK/iova"
    grep -q '^Host buffer (hbuf) is at PCI address:0x01000000$' "$WORK/iova" || fail "hbuf is not at bus address 16 MiB"
    expect '^=== guest-physical 16 MiB \+ 200 before: 444e414c 444e414c 444e414c 444e414c $'
    expect '^=== guest-physical 16 MiB \+ 300 before: 00000000 '
    grep -q '^01000200 11 22 33 44 55 11 ' "$WORK/iova" || fail "hbuf+200 lost what the program wrote"
    grep -q '^01000300 00 00 00 00 00 00 ' "$WORK/iova" || fail "the DMA into hbuf went through the IOMMU"
    expect '^=== guest-physical 16 MiB \+ 300 after: 444e414c 444e414c 444e414c 444e414c $'
    # With no driver the monitor foresees a blocked DMA, which for these
    # boards reaches hbuf all the same.
    sed -n '/^=== boards without a driver in translating groups$/,/^=== end of the boards without a driver$/p' "$WORK/screen" > "$WORK/nodriver"
    grep -qE '^kavrinlx: 0000:00:0b\.0: IOMMU group [0-9]+ translates the device.s requests .*DMA into hbuf will be blocked' "$WORK/nodriver" ||
      fail "no word of a blocked DMA for a board without a driver in a translating group"
    normal "$WORK/nodriver" | grep -q '^HBUF+0300 11 22 33 44 55 11 ' || fail "the DMA of a board without a driver did not reach hbuf"
    reject 'DMAR: \[DMA'
    reject 'Segmentation|Bus error|Kernel panic|Oops'
  fi
fi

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

# A machine with an IOMMU, the edu bound to vfio-pci: an ordinary user who
# owns the group's file reaches its configuration space and registers and
# runs its DMA into hbuf and out of it through the IOMMU.
if [ -z "$VFIO" ]; then
  echo "lx_vm: no VFIO modules for $KERNEL: the boot with an IOMMU is left out"
else
  # A 2 GiB ivshmem memory (a sparse file) that the firmware places above
  # 4 GiB.
  truncate -s 2G "$WORK/big"
  boot 200 "$ACCEL" intel_iommu=on -M q35 -device intel-iommu \
    -object memory-backend-file,id=big,share=on,mem-path="$WORK/big",size=2G \
    -device ivshmem-plain,memdev=big,addr=06.0 -device rtl8139,addr=07.0,mac=52:54:00:12:34:56
  grep -q '=== guest done' "$WORK/serial.log" || fail "the guest with an IOMMU did not finish"
  tr -d '\r' < "$WORK/serial.log" > "$WORK/screen"
  # The start-up's device sits in a translating IOMMU group; the large BAR,
  # selected, is named with its full address.
  expect '^kavrinlx: 0000:00:[0-9a-f]{2}\.0: IOMMU group [0-9]+ translates the device.s requests \(type DMA(-FQ)?\): DMA into hbuf will be blocked; boot with iommu=pt'
  expect '=== kavrinlx with an IOMMU; the large BAR: 0x0000000[1-9a-f][0-9a-f]{8} '
  expect '^kavrinlx: 0000:00:06\.0: BAR2 \(64-bit\) lies at 0x[1-9a-f][0-9a-f]{8}-0x[1-9a-f][0-9a-f]{8}, above 4 GiB: the monitor.s 32-bit addresses cannot reach it$'
  rm -f "$WORK/big"
  expect '=== edu bound to vfio-pci in IOMMU group [0-9]+$'
  G=$(sed -n 's/.*=== edu bound to vfio-pci in IOMMU group \([0-9]*\)$/\1/p' "$WORK/screen")
  # Without the group's file: one line, and the other routes.
  expect "^kavrinlx: VFIO: 0000:00:04.0: group $G: /dev/vfio/$G: Permission denied \(the user needs read and write access to the group's file\); it goes by the other routes$"
  sed -n '/^=== kavrinlx as an ordinary user owning/,$p' "$WORK/screen" > "$WORK/owner"
  mv "$WORK/owner" "$WORK/screen"
  reject '^kavrinlx: VFIO'
  expect '^ .    +[0-9]+   00:0x20 0x1234:0x11e8 0xfe[0-9a-f]{6} '
  expect '^0x000: 0x11e81234   Device ID\|Vendor ID$'
  expect '^0x004: 0x[0-9a-f]{8}   Status\|Command$'
  # Identification, liveness (the inverse of what was written), 5 factorial.
  expect '^[0-9a-f]{8} 010000ed '
  expect '^[0-9a-f]{8} edcba987 '
  expect '^[0-9a-f]{8} 00000078 '
  # hbuf at the bus address the program mapped it at, below 4 GiB.
  expect '^Host buffer \(hbuf\) is at PCI address:0x[0-9a-f]{8}$'
  hbuf=$(sed -n 's/^Host buffer (hbuf) is at PCI address:0x\([0-9a-f]*\)$/\1/p' "$WORK/screen" | head -n 1)
  expect "^hbuf = $hbuf\$"
  at100=$(printf '%08x' $((0x$hbuf + 0x100)))
  at200=$(printf '%08x' $((0x$hbuf + 0x200)))
  # hbuf+200 before the DMA, then the bytes that went from hbuf+100 into
  # the edu's buffer and back; each DMA had ended (command register 0, 2).
  expect "^$at200 00 00 00 00 00 00 00 00 - 00 00 00 00 00 00 00 00 "
  expect "^[0-9a-f]{8} 00000000 "
  expect "^[0-9a-f]{8} 00000002 "
  expect "^$at200 4b 41 56 52 49 4e 4b 41 - 56 52 49 4e 4b 41 56 52 "
  # The search list is mapped too: s works for the user.
  expect "^$at100\$"
  expect "^$at200\$"
  reject 'search\(\): no physical memory'
  # The rtl8139's I/O BAR: the first bytes of its MAC address, and a
  # multicast register that keeps what was written, read whole and by word.
  expect '^[0-9a-f]{4} 12005452 '
  expect '^[0-9a-f]{4} 12345678 '
  expect '^[0-9a-f]{4} 1234 '
  # Ports outside I/O BARs stay root's.
  expect 'kavrinlx: I/O ports below 0x400: ioperm: Operation not permitted \(CAP_SYS_RAWIO missing\)$'
  # With memory decoding off VFIO blocks the BARs: the window is refused
  # with a line, and the edu answers again once decoding is back on; the
  # monitor ran every part to its end.
  expect '^kavrinlx: window at 0x[0-9a-f]{8}: memory decoding of 0000:00:04\.0 is off \(bit 1 of the Command register at 0x04\), and VFIO blocks its BARs until it is on$'
  [ "$(grep -cE '^[0-9a-f]{8} 010000ed ' "$WORK/screen")" = 2 ] || fail "the edu did not answer again with memory decoding back on"
  expect '^0xface0004$'
  reject 'DMAR: \[DMA|Segmentation|Bus error|Kernel panic|Oops'
fi

echo "lx_vm: passed (accel $ACCEL)"
