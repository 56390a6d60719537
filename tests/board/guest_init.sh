#!/bin/busybox sh
# The guest of board_qemu: lists the boards as the kernel found them, then
# writes and reads a mailbox register (BAR0) and board memory (BAR2) of the
# TesselR3 with busybox's devmem, and powers off.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs dev /dev
for d in /sys/bus/pci/devices/*; do
  echo "pci ${d##*/} $(cat "$d/vendor"):$(cat "$d/device") $(cat "$d/class")"
done
R3=/sys/bus/pci/devices/0000:00:0b.0
BAR0=$(sed -n 1p $R3/resource | cut -d' ' -f1)
BAR2=$(sed -n 3p $R3/resource | cut -d' ' -f1)
echo "bar0 $BAR0 bar2 $BAR2"
devmem $((BAR0 + 0x40)) 32 0x12345678
echo "mailbox $(devmem $((BAR0 + 0x40)) 32)"
devmem $((BAR2 + 0x100)) 32 0xcafef00d
echo "sram $(devmem $((BAR2 + 0x100)) 32) $(devmem $((BAR2 + 0x102)) 16)"
echo "=== guest done"
poweroff -f
