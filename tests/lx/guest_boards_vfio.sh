#!/bin/busybox sh
# The guest's part with the Zelkor boards on a machine with an IOMMU,
# booted with 2 MiB at 16 MiB kept from the kernel (memmap=): that is where
# the boards' DMA lands when it is given a bus address of VFIO's domain,
# since the board process writes guest-physical addresses and nothing
# translates them.
#
# First the boards' command file through VFIO, with hbuf at its physical
# address: the monitor starts before the boards are bound to vfio-pci, so
# hbuf is given its physical address (a huge page), and the regdevs after
# the binding maps it into the domain at that same address, where the
# boards' untranslated DMA finds it.  Then a monitor started with the
# boards bound: hbuf lies at the bus address the program chooses, and a
# DMA from hbuf+200 into local memory and back to hbuf+300 reads and
# writes guest-physical memory at those addresses instead.  Last, the
# boards with no driver in their translating groups, where the monitor
# foresees a blocked DMA that these boards make all the same; then bound
# again, for the init's speed figure.
B=/sys/bus/pci/devices
if [ -f /lib/modules/order ]; then
  while read -r m; do insmod "/lib/modules/$m" || echo "=== insmod $m failed"; done < /lib/modules/order
fi
echo 1 > /proc/sys/vm/nr_hugepages
bind() {
  for f in 0b.0 0c.0 0d.0; do
    echo vfio-pci > "$B/0000:00:$f/driver_override"
    echo "0000:00:$f" > /sys/bus/pci/drivers_probe
  done
  echo "=== boards bound to $(readlink $B/0000:00:0b.0/driver | sed 's|.*/||') in IOMMU groups" \
    "$(for f in 0b.0 0c.0 0d.0; do readlink $B/0000:00:$f/iommu_group | sed 's|.*/||'; done | sort -n | tr '\n' ' ')" > /bound
}

# Waits at most a minute for the monitor to print a marker's value.
wait_for() {
  tries=0
  until grep -q "^$1\$" /boards.out || [ $tries -ge 600 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
}

echo "=== boards begin"
{
  echo 0face0001
  wait_for 0xface0001
  bind
  echo regdevs
  echo 0face0002
  wait_for 0xface0002
  # The groups' files the monitor holds once regdevs has taken the boards.
  echo "=== kavrinlx holds the files of IOMMU groups" \
    "$(ls -l /proc/$(pidof kavrinlx)/fd | sed -n 's|.* -> /dev/vfio/\([0-9]*\)$|\1|p' | sort -n | tr '\n' ' ')" >> /bound
  cat /bin/boards.cmd
} | /bin/kavrinlx > /boards.out 2>&1
cat /boards.out
echo "=== boards end"
cat /bound

# What the guest has at 16 MiB before and after the DMA, through /dev/mem
# (the range is no RAM of the kernel's).
zone() {
  a=$1
  while [ "$a" -lt $(($1 + $2)) ]; do printf '%08x ' "$(devmem "$a" 32)"; a=$((a + 4)); done
  echo
}
a=$((0x01000200))
while [ $a -lt $((0x01000240)) ]; do devmem $a 32 0x444e414c; a=$((a + 4)); done
devmem $((0x01000300)) 32 0
echo "=== guest-physical 16 MiB + 200 before: $(zone $((0x01000200)) 16)"
echo "=== guest-physical 16 MiB + 300 before: $(zone $((0x01000300)) 16)"
cat > /iova.cmd <<CMDS
dev 4
f hbuf+200 l 40 11 22 33 44 55
f hbuf+300 l 40 0
idma
0
n
n
hbuf+200
10000000
40
y
idma
0
n
y
hbuf+300
10000000
40
y
db hbuf+200 l 10
db hbuf+300 l 10
quit
CMDS
echo "=== boards with hbuf at the bus address the program chose"
/bin/kavrinlx < /iova.cmd
echo "=== end of hbuf at the bus address the program chose"
echo "=== guest-physical 16 MiB + 300 after: $(zone $((0x01000300)) 16)"

# The boards given back to no driver, in their translating groups: the
# monitor says a DMA into hbuf will be blocked, yet the boards' DMA reaches
# hbuf at its physical address.
for f in 0b.0 0c.0 0d.0; do
  echo > "$B/0000:00:$f/driver_override"
  echo "0000:00:$f" > /sys/bus/pci/drivers/vfio-pci/unbind
done
echo "=== boards without a driver in translating groups"
/bin/kavrinlx < /iova.cmd
echo "=== end of the boards without a driver"
# Bound again, for the speed figure through VFIO.
bind
