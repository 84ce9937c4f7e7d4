#!/usr/bin/env bash
# Measures the SIP call engine against a local kamailio: time from "register" to "OnRegistered 1"
# (digest included) and the CPU the engine uses while idle. Not a test; prints numbers.
#   tools/sipdrive/bench.sh [build-dir] [kamailio-port] [idle-seconds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/../.." && pwd)"
build="${1:-$src/build}"
port="${2:-25990}"
idle="${3:-10}"
drive="$build/tools/sipdrive/sipdrive"
work="$(mktemp -d)"
trap 'kill -- -$kam_pid 2>/dev/null || true; rm -rf "$work"' EXIT

setsid kamailio -f "$src/tests/sipengine/kamailio.cfg" -DD -E -l "udp:127.0.0.1:$port" \
  --alias="127.0.0.1:$port" -Y "$work" -w "$work" -m 16 -M 4 > "$work/kamailio.log" 2>&1 &
kam_pid=$!
sleep 1

mkfifo "$work/in"
"$drive" --aor alice@127.0.0.1 --proxy "127.0.0.1:$port" --user alice --password secret \
  --local-ip 127.0.0.1 --local-port 0 < "$work/in" > "$work/out" 2>/dev/null &
drive_pid=$!
exec 3> "$work/in"

start=$(date +%s%N)
echo register >&3
until grep -q "^OnRegistered 1" "$work/out"; do sleep 0.001; done
end=$(date +%s%N)
echo "register to OnRegistered 1: $(( (end - start) / 1000 )) us"

ticks() { awk '{print $14 + $15}' "/proc/$drive_pid/stat"; }
before=$(ticks)
sleep "$idle"
after=$(ticks)
hz=$(getconf CLK_TCK)
echo "CPU while idle for ${idle} s: $(( (after - before) * 1000 / hz )) ms"

echo terminate >&3
echo quit >&3
exec 3>&-
wait "$drive_pid"
