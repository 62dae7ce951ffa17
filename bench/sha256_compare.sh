#!/bin/sh
# SHA-256 of the same 200 MiB file by three whole processes: the base library's
# (bench/sha256_file), `openssl dgst -sha256` and `sha256sum`. Each run is timed from process
# start to exit, with the file in the page cache; the rounds interleave the three so a busy
# machine hurts all alike. Usage: bench/sha256_compare.sh [path to sha256_file] [rounds]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
ours=${1:-$root/build/default/bench/sha256_file}
rounds=${2:-5}
[ -x "$ours" ] || { echo "no program at $ours (build the default preset first)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
file=$tmp/data.bin
head -c $((200 * 1024 * 1024)) /dev/urandom >"$file"
bytes=$(stat -c %s "$file")

# The same digest from all three, and the file warm in the page cache.
want=$(openssl dgst -sha256 -r "$file" | cut -d' ' -f1)
got=$("$ours" "$file" | cut -d' ' -f1)
sum=$(sha256sum "$file" | cut -d' ' -f1)
[ "$got" = "$want" ] && [ "$sum" = "$want" ] || { echo "digests differ: $got $want $sum" >&2; exit 1; }

# Seconds one run of the command takes.
seconds() {
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
}
for _ in $(seq "$rounds"); do
  seconds "$ours" "$file" >>"$tmp/ours"
  seconds openssl dgst -sha256 "$file" >>"$tmp/openssl"
  seconds sha256sum "$file" >>"$tmp/sha256sum"
done

# Best and median of the rounds, in seconds and MB/s (10^6 bytes).
report() {
  sort -n "$tmp/$2" | awk -v name="$1" -v n="$bytes" '
    { t[NR] = $1 }
    END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
          printf "%-34s best %.3f s (%4.0f MB/s)  median %.3f s (%4.0f MB/s)\n", name, t[1], n / t[1] / 1e6, m, n / m / 1e6 }'
}
echo "SHA-256 of a 200 MiB file, whole processes, $rounds rounds"
report "velto (bench/sha256_file)" ours
report "openssl dgst -sha256" openssl
report "sha256sum" sha256sum
best() { sort -n "$tmp/$1" | head -1; }
awk -v a="$(best ours)" -v b="$(best openssl)" 'BEGIN { printf "time ratio, best runs (velto / openssl): %.3f\n", a / b }'
