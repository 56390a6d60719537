#!/bin/busybox sh
# The guest's init: mounts the kernel's file systems, writes the command
# files with the addresses the firmware gave the devices, runs the monitor
# on them and powers off.  Every line the host checks goes to the console.
/bin/busybox --install -s /bin
export PATH=/bin
. /bin/guest_feed.sh
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
# Where a distribution shows the lockdown level.
mount -t securityfs securityfs /sys/kernel/security
mkdir -p /etc
echo 'root:x:0:0::/:/bin/sh' > /etc/passwd
echo 'root:x:0:' > /etc/group

EDU=/sys/bus/pci/devices/0000:00:04.0
IVS=/sys/bus/pci/devices/0000:00:05.0
# The first field of a resource line is the BAR's start.  A leading 0 keeps
# the monitor from reading a hex number that starts with a letter as a name.
bar() { sed -n "$(($2 + 1))p" "$1/resource" | cut -d' ' -f1; }
hex() { printf '0%x' "$(($1))"; }
E=$(bar $EDU 0)
I=$(bar $IVS 2)

cat > /root.cmd <<CMDS
dev
dev 2
pcr
pcr 4
pcr 6
pcr 0f
dl $(hex $E) l 4
el $(hex $((E + 4))) 12345678
dl $(hex $((E + 4))) l 4
eb $(hex $I) 11
ew $(hex $((I + 0x10))) 2233
el $(hex $((I + 0x20))) 44556677
f $(hex $((I + 0x100))) l 10 aa bb
m $(hex $I) l 4 $(hex $((I + 0x200)))
db $(hex $I) l 30
eb hbuf 4b 41 56
db hbuf l 4
s hbuf l 100 4b 41 56
ob 3ff 5a
ib 3ff
il 608
quit
CMDS

cat > /user.cmd <<CMDS
db $(hex $I) l 4
db 1000 l 4
ib 3ff
pcr 4 7
quit
CMDS

# Booted with the Zelkor boards served by kavrin-board (kavrin_boards=ROUTE):
# the machine with the boards' registers and EEPROMs first, then the boards'
# command file, with the BARs through their resource files (resource),
# through /dev/mem (devmem) or through VFIO on a machine with an IOMMU
# (vfio, in guest_boards_vfio.sh); then a figure: the seconds that a fill
# of the TesselR3's SRAM (its BAR2) takes.
ROUTE=$(sed -n 's/.*kavrin_boards=\([a-z]*\).*/\1/p' /proc/cmdline)
if [ -n "$ROUTE" ]; then
  echo "=== boards machine"
  /bin/kavrinlx --save-machine-eeprom /boards.machine
  echo "=== boards machine begin"
  cat /boards.machine
  echo "=== boards machine end"
  S=$(bar /sys/bus/pci/devices/0000:00:0b.0 2)
  case $ROUTE in
  resource)
    echo "=== boards begin"
    /bin/kavrinlx /bin/boards.cmd
    echo "=== boards end"
    ;;
  devmem)
    # sysfs as the program reads it, but without the BARs' resourceN files
    # (as on an older kernel): the BARs go through /dev/mem.
    T=/sys-without-resource-files
    mkdir -p $T/bus/pci/devices
    ln -s /sys/kernel $T/kernel
    ln -s /sys/firmware $T/firmware
    for d in /sys/bus/pci/devices/*; do
      f=$T/bus/pci/devices/${d##*/}
      mkdir "$f"
      for x in "$d"/*; do
        case ${x##*/} in resource[0-9]*) continue ;; esac
        if [ -L "$x" ]; then ln -s "$(readlink -f "$x")" "$f/${x##*/}"; else ln -s "$x" "$f/${x##*/}"; fi
      done
    done
    echo "=== boards begin"
    KAVRIN_SYSFS=$T /bin/kavrinlx /bin/boards.cmd
    echo "=== boards end"
    # The same tree with /dev/mem standing elsewhere: the BAR's window is
    # refused by that route.
    echo "=== boards without resource files nor /dev/mem"
    printf 'dl %s l 1\nquit\n' "$(hex "$(bar /sys/bus/pci/devices/0000:00:0b.0 0)")" |
      KAVRIN_SYSFS=$T KAVRIN_DEVMEM=/no-dev-mem /bin/kavrinlx -q
    ;;
  vfio)
    /bin/busybox sh /bin/guest_boards_vfio.sh
    ;;
  esac
  # The start-up with a fill of one byte, then with a fill of 64 KiB: the
  # difference is the time of the larger fill's cycles.
  printf 'f %s l 1 0\nquit\n' "$(hex $S)" > /speed0.cmd
  printf 'f %s l 10000 0\nquit\n' "$(hex $S)" > /speed1.cmd
  t0=$(cut -d' ' -f1 /proc/uptime)
  /bin/kavrinlx -q /speed0.cmd
  t1=$(cut -d' ' -f1 /proc/uptime)
  /bin/kavrinlx -q /speed1.cmd
  t2=$(cut -d' ' -f1 /proc/uptime)
  echo "=== board BAR cycles of a 64 KiB fill: $t0 $t1 $t2"
  echo "=== guest done"
  sync
  poweroff -f
fi

# Booted with lockdown=: only what a locked-down kernel allows root.
if grep -q 'lockdown=' /proc/cmdline; then
  cat > /lockdown.cmd <<CMDS
dev 2
pcr 0
dl $(hex $E) l 4
eb $(hex $I) 11
db 1000 l 4
ob 3ff 5a
ib 3ff
pcr 4 7
quit
CMDS
  echo "=== kavrinlx on a locked-down kernel: $(cat /sys/kernel/security/lockdown)"
  /bin/kavrinlx < /lockdown.cmd
  echo "=== guest done"
  sync
  poweroff -f
fi

# Booted with an IOMMU: the start-up says the selected device's requests
# are translated, and the ivshmem device at 06.0, whose large BAR the
# firmware put above 4 GiB, says so when selected; then the edu through
# VFIO, as an ordinary user.
if grep -q 'intel_iommu=on' /proc/cmdline; then
  BIG=$(ls /sys/bus/pci/devices | grep '\.0$' | sort | grep -n '^0000:00:06\.0$' | cut -d: -f1)
  echo "=== kavrinlx with an IOMMU; the large BAR: $(sed -n 3p /sys/bus/pci/devices/0000:00:06.0/resource)"
  printf 'dev %d\nquit\n' $((BIG - 1)) | /bin/kavrinlx
  /bin/busybox sh /bin/guest_vfio.sh $EDU $E
  echo "=== guest done"
  sync
  poweroff -f
fi

echo "=== kavrinlx as root"
/bin/kavrinlx < /root.cmd
# This machine as kavrinlx describes it, then the registry and the
# configuration registers of every registered device, which the host shows
# again from that description.
/bin/kavrinlx --save-machine /machine.txt
echo "=== machine begin"
cat /machine.txt
echo "=== machine end"
devices=$(ls /sys/bus/pci/devices | grep -c '^0000:..:..\.0$')
{ echo regdevs; i=0; while [ $i -lt "$devices" ]; do printf 'dev %x\npcr\n' $i; i=$((i + 1)); done; echo quit; } > /copy.cmd
echo "=== copy begin"
/bin/kavrinlx -q < /copy.cmd
echo "=== copy end"
echo "=== kavrinlx with a reserved huge page"
echo 1 > /proc/sys/vm/nr_hugepages
echo quit | /bin/kavrinlx
# The edu copies hbuf into its buffer and back into hbuf at 0x100 with bus
# mastering on, then at 0x200 with it off; each DMA runs 100 ms after it is
# started, so the commands come in parts with pauses between (feed).
cat > /dma1.cmd <<CMDS
dev 2
pcr 4 7
eb hbuf 11 22 33 44 55 66 77 88
el $(hex $((E + 0x80))) hbuf
el $(hex $((E + 0x88))) 40000
el $(hex $((E + 0x90))) 8
el $(hex $((E + 0x98))) 1
CMDS
cat > /dma2.cmd <<CMDS
el $(hex $((E + 0x80))) 40000
el $(hex $((E + 0x88))) hbuf+100
el $(hex $((E + 0x90))) 8
el $(hex $((E + 0x98))) 3
CMDS
cat > /dma3.cmd <<CMDS
db hbuf+100 l 8
pcr 4 2
dma
el $(hex $((E + 0x80))) 40000
el $(hex $((E + 0x88))) hbuf+200
el $(hex $((E + 0x90))) 8
el $(hex $((E + 0x98))) 3
CMDS
cat > /dma4.cmd <<CMDS
db hbuf+200 l 8
CMDS
echo "=== kavrinlx with the edu's DMA"
feed /dma.out /bin/kavrinlx /dma1.cmd 1 /dma2.cmd 1 /dma3.cmd 1 /dma4.cmd 0
echo "=== end of the edu's DMA"
/bin/lx_vm_speed /bin/kavrinlx $IVS/resource2 $I

echo "=== kavrinlx without privileges"
# A user other than root holds no capability.
echo 'user:x:1000:1000::/:/bin/sh' >> /etc/passwd
echo 'user:x:1000:' >> /etc/group
su user -c '/bin/kavrinlx < /user.cmd'

# A kernel without /dev/mem: the BARs through their resource files, low
# memory refused on each command that asks for it.
rm /dev/mem
cat > /nodevmem.cmd <<CMDS
dl $(hex $E) l 4
db $(hex $I) l 4
db 1000 l 4
db 2000 l 4
quit
CMDS
echo "=== kavrinlx without /dev/mem"
/bin/kavrinlx < /nodevmem.cmd
echo "=== end without /dev/mem"
echo "=== guest done"
sync
poweroff -f
