#!/bin/busybox sh
# The guest's init: runs ferrolist the ways the host checks, captures what the
# guest kernel sees of the PCI bus, sends it all out on the second serial port
# and powers the machine off. Whatever fails on the way, the machine powers
# off; the host learns what went wrong from the missing end marker.

/bin/busybox mkdir -p /usr/bin /usr/sbin /sbin
/bin/busybox --install -s
export PATH=/bin:/sbin:/usr/bin:/usr/sbin

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
echo 1 >/proc/sys/kernel/printk

collect() {
  out=/results
  mkdir -p $out/sysfs /scratch
  cd /scratch || return

  # Every run has no terminal (init has no controlling one), so each wait
  # for a key returns at once; a hang would still end through the timeout.
  # Standard output is a file, so the bytes are exactly the program's. The
  # directory holds no Vendor.PCI: the program reads the copy appended to
  # its own executable, as it does when installed.
  run() {
    name=$1
    shift
    timeout 60 /ferro/ferrolist "$@" >$out/$name.out 2>$out/$name.err </dev/null
    echo $? >$out/$name.status
  }
  run debug DEBUG
  run default
  run detail DETAIL
  run dump NOSCREEN DUMP=GUEST.DMP
  [ -f GUEST.DMP ] && mv GUEST.DMP $out/GUEST.DMP
  # The complete walk: every bus, device and function.
  run all ALL
  run alldump NOSCREEN ALL DUMP=ALL.DMP
  [ -f ALL.DMP ] && mv ALL.DMP $out/ALL.DMP

  LD_LIBRARY_PATH=/lib/x86_64-linux-gnu timeout 60 /usr/bin/lspci -i /usr/share/misc/pci.ids -xxx \
    >$out/lspci.txt 2>$out/lspci.err
  echo $? >$out/lspci.status

  for device in /sys/bus/pci/devices/*; do
    name=${device##*/}
    cat $device/config >$out/sysfs/$name.config
    cat $device/irq >$out/sysfs/$name.irq
  done
  uname -r >$out/kernel.txt
}

collect

# The archive travels as base64 between markers, with its checksum, so that
# nothing on the serial line can change it unnoticed.
data=/dev/ttyS1
stty -F $data raw -echo 2>/dev/null
cd /results && tar -cf /results.tar .
sum=$(sha256sum /results.tar)
{
  echo "FERRO-ARCHIVE-BEGIN ${sum%% *}"
  base64 /results.tar
  echo "FERRO-ARCHIVE-END"
} >$data
sync
poweroff -f
