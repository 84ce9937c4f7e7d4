#!/usr/bin/env bash
# Floods sipdrive with incoming INVITEs that their callers cancel (sipp, tests/sipengine/uac_cancel.xml)
# and prints its memory before, just after and a while after the flood, and how long its answers to
# OPTIONS sent during the flood took. Not a test; prints numbers.
#   tools/sipdrive/flood.sh [build-dir] [calls] [settle-seconds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/../.." && pwd)"
build="${1:-$src/build}"
calls="${2:-5000}"
settle="${3:-45}"
drive="$build/tools/sipdrive/sipdrive"
work="$(mktemp -d)"
port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
trap 'exec 3>&- 2>/dev/null || true; rm -rf "$work"' EXIT

mkfifo "$work/in"
VELORIN_VOICE_DEVICE=null "$drive" --aor alice@127.0.0.1 --local-ip 127.0.0.1 --local-port "$port" \
  < "$work/in" > "$work/out" 2>/dev/null &
drive_pid=$!
exec 3> "$work/in"
sleep 2
rss() { awk '/^VmRSS/ {print $2 " kB"}' "/proc/$drive_pid/status"; }
echo "memory at the start: $(rss)"

# OPTIONS every 100 ms while the flood runs; each answer's time is printed in ms.
python3 - "$port" > "$work/options" <<'PY' &
import socket, sys, time
port = int(sys.argv[1])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
s.settimeout(2)
me = s.getsockname()[1]
for n in range(10**6):
    msg = (f"OPTIONS sip:alice@127.0.0.1:{port} SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:{me};branch=z9hG4bKfl{n}\r\n"
           f"From: <sip:probe@127.0.0.1>;tag=fl{n}\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: fl{n}@127.0.0.1\r\n"
           f"CSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n")
    t = time.monotonic()
    s.sendto(msg.encode(), ("127.0.0.1", port))
    try:
        while True:
            data = s.recv(65535).decode(errors="replace")
            if f"fl{n}@127.0.0.1" in data and data.startswith("SIP/2.0 200"):
                print(f"{(time.monotonic() - t) * 1000:.1f}", flush=True)
                break
    except socket.timeout:
        print("lost", flush=True)
    time.sleep(0.1)
PY
probe_pid=$!

start=$(date +%s)
sipp -sf "$src/tests/sipengine/uac_cancel.xml" "127.0.0.1:$port" -i 127.0.0.1 -p 0 -s alice \
  -m "$calls" -r 250 -l 300 > /dev/null 2>&1 || echo "sipp: some calls failed"
echo "flood of $calls cancelled calls: $(( $(date +%s) - start )) s, $(grep -c '^OnHangUp' "$work/out") ended"
kill "$probe_pid" 2>/dev/null || true
wait "$probe_pid" 2>/dev/null || true
echo "memory after the flood: $(rss)"
awk '$1 == "lost" {lost++; next} {n++; sum += $1; if ($1 > max) max = $1}
     END {printf "OPTIONS during the flood: %d answered, mean %.1f ms, max %.1f ms, %d lost\n", n, n ? sum / n : 0, max, lost}' \
  "$work/options"
sleep "$settle"
echo "memory ${settle} s later: $(rss)"

echo terminate >&3
echo quit >&3
exec 3>&-
wait "$drive_pid"
