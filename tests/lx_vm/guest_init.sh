#!/bin/busybox sh
# The guest's init: mounts the kernel's file systems, writes the command
# files with the addresses the firmware gave the devices, runs the monitor
# on them and powers off.  Every line the host checks goes to the console.
/bin/busybox --install -s /bin
export PATH=/bin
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

# Booted with an IOMMU: the edu through VFIO, as an ordinary user.
if grep -q 'intel_iommu=on' /proc/cmdline; then
  /bin/busybox sh /bin/guest_vfio.sh $EDU $E
  echo "=== guest done"
  sync
  poweroff -f
fi

echo "=== kavrinlx as root"
/bin/kavrinlx < /root.cmd
echo "=== kavrinlx with a reserved huge page"
echo 1 > /proc/sys/vm/nr_hugepages
echo quit | /bin/kavrinlx
echo "=== kavrinlx without privileges"
# A user other than root holds no capability.
echo 'user:x:1000:1000::/:/bin/sh' >> /etc/passwd
echo 'user:x:1000:' >> /etc/group
su user -c '/bin/kavrinlx < /user.cmd'
echo "=== guest done"
sync
poweroff -f
