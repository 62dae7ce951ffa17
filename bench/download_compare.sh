#!/bin/sh
# The installer download next to `curl -o` followed by `openssl dgst -sha256`, both whole
# processes fetching the same file from the same local server (127.0.0.1), in paired runs.
# Reports the download's peak resident memory above its level before the download, and the
# wall time of each side (best and median of the runs).
# Usage: bench/download_compare.sh [path to bench_download] [MiB, default 200] [runs, default 7]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bench=${1:-$root/build/default/bench/bench_download}
mib=${2:-200}
runs=${3:-7}
[ -x "$bench" ] || { echo "no benchmark program at $bench (build the default preset first)" >&2; exit 1; }

tmp=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/site/downloads"
file=$tmp/site/downloads/VeltoNote-9.9.9.exe
head -c $((mib * 1024 * 1024)) /dev/urandom >"$file"
size=$(stat -c %s "$file")
sha=$(openssl dgst -sha256 -r "$file" | cut -d' ' -f1)

# A threading static file server on a port the system picks; it writes the port when ready.
python3 - "$tmp/site" "$tmp/port" <<'PY' &
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
handler.func.log_message = lambda *a: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os; os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
PY
server_pid=$!
for _ in $(seq 100); do [ -s "$tmp/port" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(cat "$tmp/port")/downloads/VeltoNote-9.9.9.exe"

now() { date +%s.%N; }
velto_times="" curl_times="" peaks=""
for _ in $(seq "$runs"); do
  start=$(now)
  line=$("$bench" "$url" "$size" "$sha" 2>/dev/null)
  end=$(now)
  velto_times="$velto_times $(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')"
  echo "velto run: $line" >&2
  peaks="$peaks $(echo "$line" | sed -n 's/.*peak_rss_above_baseline_mib=\([0-9.]*\).*/\1/p')"

  start=$(now)
  curl -s -o "$tmp/curl.exe" "$url?v=9.9.9"
  openssl dgst -sha256 "$tmp/curl.exe" >/dev/null
  end=$(now)
  curl_times="$curl_times $(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')"
  rm -f "$tmp/curl.exe"
done

stats() {  # best and median of the numbers given
  echo "$@" | tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "best %.3f median %.3f", v[1], m }'
}
peak_max=$(echo $peaks | tr ' ' '\n' | sort -g | tail -1)
velto_median=$(stats $velto_times | awk '{ print $4 }')
curl_median=$(stats $curl_times | awk '{ print $4 }')
velto_best=$(stats $velto_times | awk '{ print $2 }')
curl_best=$(stats $curl_times | awk '{ print $2 }')
printf 'installer: %s MiB, %s paired runs\n' "$mib" "$runs"
printf 'velto download (whole process): %s s\n' "$(stats $velto_times)"
printf 'curl -o + openssl dgst -sha256: %s s\n' "$(stats $curl_times)"
printf 'ratio of medians: %s, of bests: %s (goal <= 1.3)\n' \
  "$(awk -v a="$velto_median" -v b="$curl_median" 'BEGIN { printf "%.2f", a / b }')" \
  "$(awk -v a="$velto_best" -v b="$curl_best" 'BEGIN { printf "%.2f", a / b }')"
printf 'peak RSS above baseline: max %s MiB over the runs (goal <= %s MiB)\n' "$peak_max" "$((mib + 30))"
