#!/usr/bin/env bash
# The program's own `--once` run over a backlog of waiting packets, timed against copying the same files.
#
#   bench/once_vs_copy.sh [-b BIN] [-n PACKETS] [-r ROUNDS] [-d DIR] [-s SECONDS]
#
# Each round copies the packet files with `cp -r` (the plain copy), then with `cp -r` and `sync` (the copy made
# durable, as a delivery must make its exports), then runs `BIN --once` on a third copy whose files were synced
# first (as the receiver leaves them), and prints the three wall times, packets/s and the ratios. The packets are
# those of backlog_bench (30 results each, to LDT 2). -s waits that many seconds before each timed part: on ext4
# creating files right after many were removed is slower for a while, which moves the copy's time a lot.
# Start-up and shutdown of the program count in. Defaults: build-release/bin/quenlark, 2,000 packets, 5 rounds,
# $TMPDIR (or /tmp), no wait.
set -euo pipefail

bin=build-release/bin/quenlark
count=2000
rounds=5
root=${TMPDIR:-/tmp}
settle=0
while getopts "b:n:r:d:s:" opt; do
  case $opt in
  b) bin=$OPTARG ;;
  n) count=$OPTARG ;;
  r) rounds=$OPTARG ;;
  d) root=$OPTARG ;;
  s) settle=$OPTARG ;;
  *) exit 2 ;;
  esac
done
bin=$(realpath "$bin")
work="$root/quenlark-once-vs-copy"
rm -rf "$work"
mkdir -p "$work/src"

python3 - "$work/src" "$count" <<'EOF'
import os, sys
d, n = sys.argv[1], int(sys.argv[2])
def write(name, text):
    with open(os.path.join(d, name), "w", newline="", encoding="latin-1") as f:
        f.write(text)
for k in range(1, n + 1):
    p = ("H|\\^&|||DCA2000^1|||||||P|1|20240513101112\r\n"
         "P|1||%d||Muster^Max||19700101|M\r\nO|1||%d|^^^ALL\r\n" % (4000 + k % 1000, 100000 + k))
    for i in range(1, 31):
        p += "R|%d|^^^T%d|%f|mmol/l|1.0;40.0|%s||F||Anna|20240513101000\r\n" % (
            i, i, i * 1.5, "H" if i % 3 == 0 else "N")
    write("X01%05d.rd1" % k, p + "L|1|N\r\n")
    write("X01%05d.tx1" % k, "raw\r\n")
write("Quenlark.ini", "[geraet]\r\ncom1=DCA2000\r\nGN1=1\r\n"
      "[8220]\r\n0201=123456700\r\n0203=Praxis Dr. Muster\r\n8300=Praxislabor\r\n9106=2\r\n"
      "[settings]\r\nLDT1=1\r\nF1=1\r\nnorm1=1\r\nFMeldung=1\r\n")
s = "[items]\r\ncount=30\r\n"
for i in range(1, 31):
    s += "I%d=T%d\r\nA%d=Test%d\r\nC%d=X\r\nU%d=[2/1.5]mg/dl\r\nN%d=2;30\r\nL%d=\r\n" % ((i,) * 8)
write("quencom1.ini", s)
EOF
sync

now() { date +%s%N; }
ms() { echo $((($2 - $1) / 1000000)); }
rest() { sync; if [ "$settle" != 0 ]; then sleep "$settle"; fi; }

printf '%-6s %10s %12s %10s %10s %8s %13s\n' round copy_ms copy+sync_ms once_ms packets/s x_copy x_copy+sync
for r in $(seq "$rounds"); do
  rm -rf "$work/copy" "$work/copysync" "$work/run"
  rest
  t0=$(now)
  cp -r "$work/src" "$work/copy"
  t1=$(now)
  rest
  t2=$(now)
  cp -r "$work/src" "$work/copysync"
  sync
  t3=$(now)
  cp -r "$work/src" "$work/run"
  rest
  t4=$(now)
  status=0
  "$bin" --once --data-dir "$work/run" >/dev/null 2>"$work/run.err" || status=$?
  t5=$(now)
  exported=$(find "$work/run/export/ldt" -type f 2>/dev/null | wc -l)
  if [ "$status" != 0 ] || [ "$exported" != "$count" ]; then
    echo "round $r: exit $status, $exported of $count exported:" >&2
    head -5 "$work/run.err" >&2
    exit 1
  fi
  c=$(ms "$t0" "$t1")
  cs=$(ms "$t2" "$t3")
  o=$(ms "$t4" "$t5")
  awk -v r="$r" -v c="$c" -v cs="$cs" -v o="$o" -v n="$count" 'BEGIN {
    if (c < 1) c = 1; if (cs < 1) cs = 1; if (o < 1) o = 1;
    printf "%-6s %10d %12d %10d %10.0f %8.2f %13.2f\n", r, c, cs, o, n * 1000 / o, o / c, o / cs }'
done
rm -rf "$work"
