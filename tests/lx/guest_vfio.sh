#!/bin/busybox sh
# The guest's part on a machine with an IOMMU: binds the edu device to
# vfio-pci and runs the monitor as an ordinary user, first without access
# to the group's file, then owning it.  The edu's DMA runs 100 ms after it
# is started, so the commands come in parts with pauses between (feed).
# Called by the init with the edu's sysfs folder and its BAR 0.  An
# rtl8139 at 00:07.0 stands for a board with an I/O BAR (BAR 0), which VFIO
# serves without a port grant.  Last, the edu's memory decoding is turned
# off, which makes VFIO block its BAR, and on again.
EDU=$1
E=$2
NIC=/sys/bus/pci/devices/0000:00:07.0
P=$(sed -n 1p $NIC/resource | cut -d' ' -f1)
hex() { printf '0%x' "$(($1))"; }
. /bin/guest_feed.sh

# The modules, in the order the host wrote them; a kernel with VFIO built
# in has none.
if [ -f /lib/modules/order ]; then
  while read -r m; do insmod "/lib/modules/$m" || echo "=== insmod $m failed"; done < /lib/modules/order
fi
for f in $EDU $NIC; do
  echo vfio-pci > "$f/driver_override"
  echo "${f##*/}" > /sys/bus/pci/drivers_probe
done
G=$(readlink "$EDU/iommu_group"); G=${G##*/}
D=$(readlink "$EDU/driver"); D=${D##*/}
H=$(readlink "$NIC/iommu_group"); H=${H##*/}
echo "=== edu bound to $D in IOMMU group $G"

echo 'user:x:1000:1000::/:/bin/sh' >> /etc/passwd
echo 'user:x:1000:' >> /etc/group
echo "=== kavrinlx as an ordinary user without the group's file"
echo quit | su user -c /bin/kavrinlx

# The registry holds function 0 of each device in bus and device order.
N=$(ls /sys/bus/pci/devices | grep '\.0$' | sort | grep -n "^${EDU##*/}\$" | cut -d: -f1)
N=$((N - 1))
cat > /vfio1.cmd <<CMDS
dev
dev $N
pcr
dl $(hex $E) l 4
el $(hex $((E + 4))) 12345678
dl $(hex $((E + 4))) l 4
el $(hex $((E + 8))) 5
CMDS
# The edu computes the factorial on a thread of its own: its result is read
# after a pause, as the DMA results are.
cat > /vfio1b.cmd <<CMDS
dl $(hex $((E + 0x20))) l 4
dl $(hex $((E + 8))) l 4
vars
pcr 4 7
f hbuf+100 l 10 4b 41 56 52 49 4e
db hbuf+200 l 10
el $(hex $((E + 0x80))) hbuf+100
el $(hex $((E + 0x88))) 40000
el $(hex $((E + 0x90))) 10
el $(hex $((E + 0x98))) 1
CMDS
cat > /vfio2.cmd <<CMDS
dl $(hex $((E + 0x98))) l 4
el $(hex $((E + 0x80))) 40000
el $(hex $((E + 0x88))) hbuf+200
el $(hex $((E + 0x90))) 10
el $(hex $((E + 0x98))) 3
CMDS
cat > /vfio3.cmd <<CMDS
dl $(hex $((E + 0x98))) l 4
db hbuf+200 l 10
s hbuf l 300 4b 41 56 52
il $(hex $P) l 4
ol $(hex $((P + 8))) 12345678
il $(hex $((P + 8))) l 4
iw $(hex $((P + 0xa))) l 2
ib 3ff
pcr 4 0
dl $(hex $E) l 4
pcr 4 7
dl $(hex $E) l 4
CMDS
chown user "/dev/vfio/$G" "/dev/vfio/$H"
echo "=== kavrinlx as an ordinary user owning /dev/vfio/$G and /dev/vfio/$H"
feed /vfio.out "su user -c /bin/kavrinlx" /vfio1.cmd 1 /vfio1b.cmd 1 /vfio2.cmd 1 /vfio3.cmd 0
