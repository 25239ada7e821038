#!/bin/busybox sh
# The guest's init for bench/kernel_path.py: times whole runs of ferrolist
# through the kernel's files and through the raw ports (--ports), in blocks
# of runs, the two paths interleaved, and sends one line per block on the
# second serial port: "BLOCK PATH RUN RUNS SECONDS". The clock is the
# kernel's uptime in hundredths of a second, so each block holds several
# runs. Then the machine powers off.

/bin/busybox mkdir -p /usr/bin /usr/sbin /sbin
/bin/busybox --install -s
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
data=/dev/ttyS1
stty -F $data raw -echo 2>/dev/null
mkdir -p /scratch && cd /scratch || poweroff -f

blocks=$(sed -n 's/.*ferro_blocks=\([0-9]*\).*/\1/p' /proc/cmdline)
runs=$(sed -n 's/.*ferro_runs=\([0-9]*\).*/\1/p' /proc/cmdline)

now() {
  read -r up _ </proc/uptime
  echo "${up%.*}${up#*.}"
}

# One block: RUNS runs of one command; prints the hundredths they took.
block() {
  start=$(now)
  i=0
  while [ $i -lt $runs ]; do
    /ferro/ferrolist "$@" >/dev/null 2>&1 </dev/null
    i=$((i + 1))
  done
  echo $(($(now) - start))
}

{
  echo "FERRO-BENCH-BEGIN"
  # A warm-up block of each first, not reported.
  block NOSCREEN DUMP=X.TXT >/dev/null
  block --ports NOSCREEN DUMP=X.TXT >/dev/null
  b=1
  while [ $b -le $blocks ]; do
    for run in default all; do
      words="NOSCREEN DUMP=X.TXT"
      [ $run = all ] && words="NOSCREEN ALL DUMP=X.TXT"
      echo "$b kernel $run $runs $(block $words)"
      echo "$b ports $run $runs $(block --ports $words)"
    done
    b=$((b + 1))
  done
  echo "FERRO-BENCH-END"
} >$data
sync
poweroff -f
