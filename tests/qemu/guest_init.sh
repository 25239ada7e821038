#!/bin/busybox sh
# The guest's init: runs ferrolist the ways the host checks (through the
# kernel's files and through the raw ports, as root and as another user),
# captures what the guest kernel sees of the PCI bus, sends it all out on the
# second serial port and powers the machine off. Whatever fails on the way, the machine powers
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
  mkdir -p $out/sysfs $out/ports $out/user /scratch/ports /scratch/user
  cd /scratch || return

  # Every run has no terminal (init has no controlling one), so each wait
  # for a key returns at once; a hang would still end through the timeout.
  # Standard output is a file, so the bytes are exactly the program's. The
  # directory holds no Vendor.PCI: the program reads the copy appended to
  # its own executable, as it does when installed. run DIR NAME WORDS keeps
  # the results in DIR.
  run() {
    dir=$1
    name=$2
    shift 2
    timeout 60 /ferro/ferrolist "$@" >$dir/$name.out 2>$dir/$name.err </dev/null
    echo $? >$dir/$name.status
  }
  # Each run twice: through the kernel's files (the default) and through
  # the raw ports (--ports), each in a folder of its own for the dumps.
  for path in kernel ports; do
    if [ $path = kernel ]; then
      dir=$out
      cd /scratch || return
      set --
    else
      dir=$out/ports
      cd /scratch/ports || return
      set -- --ports
    fi
    run $dir debug "$@" DEBUG
    run $dir default "$@"
    run $dir detail "$@" DETAIL
    run $dir dump "$@" NOSCREEN DUMP=GUEST.DMP
    [ -f GUEST.DMP ] && mv GUEST.DMP $dir/GUEST.DMP
    # The complete walk: every bus, device and function.
    run $dir all "$@" ALL
    run $dir alldump "$@" NOSCREEN ALL DUMP=ALL.DMP
    [ -f ALL.DMP ] && mv ALL.DMP $dir/ALL.DMP
    # The capability decode, compared with lspci -vv below.
    run $dir allcaps "$@" ALL CAPS
    # The extended space, through the kernel's files on both paths.
    run $dir allext "$@" ALL EXT
  done

  # IRQ: the BIOS's routing table read from /dev/mem, after the dump on
  # standard output; and the BIOS area itself, for the host's replay.
  cd /scratch || return
  run $out irq NOSCREEN ALL DUMP= IRQ
  dd if=/dev/mem of=$out/bios.bin bs=65536 skip=15 count=1 2>$out/bios.err

  # The kernel path as a user other than root, who gets the first 64 bytes
  # of each function.
  mkdir -p /etc
  echo 'nobody:x:65534:65534:nobody:/scratch/user:/bin/sh' >/etc/passwd
  echo 'nogroup:x:65534:' >/etc/group
  chmod 777 /scratch/user $out/user
  cd /scratch/user || return
  for words in "all ALL" "alldump NOSCREEN ALL DUMP=ALL.DMP" "irq NOSCREEN IRQ" "allext ALL EXT"; do
    set -- $words
    name=$1
    shift
    su -s /bin/sh -c "timeout 60 /ferro/ferrolist $* >$out/user/$name.out 2>$out/user/$name.err </dev/null; \
      echo \$? >$out/user/$name.status" nobody
  done
  [ -f ALL.DMP ] && mv ALL.DMP $out/user/ALL.DMP
  su -s /bin/sh -c "id -u" nobody >$out/user/uid.txt 2>&1
  cd /scratch || return

  # Under kernel lockdown (booted with lockdown=...), what the kernel says
  # of it.
  if grep -q 'lockdown=' /proc/cmdline; then
    mkdir -p /sys/kernel/security
    mount -t securityfs securityfs /sys/kernel/security 2>/dev/null
    cat /sys/kernel/security/lockdown >$out/lockdown.txt 2>&1
  fi

  LD_LIBRARY_PATH=/lib/x86_64-linux-gnu timeout 60 /usr/bin/lspci -i /usr/share/misc/pci.ids -xxx \
    >$out/lspci.txt 2>$out/lspci.err
  echo $? >$out/lspci.status
  LD_LIBRARY_PATH=/lib/x86_64-linux-gnu timeout 60 /usr/bin/lspci -i /usr/share/misc/pci.ids -vv \
    >$out/lspci-vv.txt 2>>$out/lspci.err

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
