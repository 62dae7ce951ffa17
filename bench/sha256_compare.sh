#!/bin/sh
# SHA-256 rate of the base library next to `openssl dgst -sha256`, both over the same
# 200 MiB file. Usage: bench/sha256_compare.sh [path to bench_base]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bench=${1:-$root/build/default/bench/bench_base}
[ -x "$bench" ] || { echo "no benchmark program at $bench (build the default preset first)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
file=$tmp/data.bin
head -c $((200 * 1024 * 1024)) /dev/urandom >"$file"
bytes=$(stat -c %s "$file")

openssl dgst -sha256 "$file" >/dev/null  # warm the page cache
# Best of three, so a busy machine hurts both sides alike.
best=""
for _ in 1 2 3; do
  start=$(date +%s.%N)
  openssl dgst -sha256 "$file" >/dev/null
  end=$(date +%s.%N)
  best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { d = e - s; print (b == "" || d < b) ? d : b }')
done
openssl_mbs=$(awk -v n="$bytes" -v t="$best" 'BEGIN { print n / t / 1000000 }')

VELTO_BENCH_SHA256_FILE=$file "$bench" --benchmark_filter='BM_Sha256_' --benchmark_repetitions=3 \
  --benchmark_format=json --benchmark_out="$tmp/out.json" --benchmark_out_format=json >/dev/null
rate() {
  # The best single run of the named benchmark in MB/s (10^6 bytes), like openssl's best of 3.
  awk -v want="$1" '
    /"name":/ { split($0, q, "\""); cur = (q[4] ~ ("^" want "(/|$)") && q[4] !~ /_(mean|median|stddev|cv)$/) }
    /"bytes_per_second":/ && cur { v = $2; sub(/,$/, "", v); if (v + 0 > best) best = v + 0 }
    END { printf "%.0f", best / 1000000 }' "$tmp/out.json"
}
file_mbs=$(rate BM_Sha256_File)
mem_mbs=$(rate BM_Sha256_200MiB)

printf 'openssl dgst -sha256 (200 MiB file): %.0f MB/s\n' "$openssl_mbs"
printf 'velto Sha256, streaming the file:    %s MB/s\n' "$file_mbs"
printf 'velto sha256_hex, 200 MiB in memory: %s MB/s\n' "$mem_mbs"
awk -v a="$file_mbs" -v b="$openssl_mbs" 'BEGIN { printf "ratio (file / openssl): %.3f\n", a / b }'
