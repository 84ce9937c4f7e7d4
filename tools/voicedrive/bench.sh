#!/usr/bin/env bash
# Benchmark of the voice engine (not a test): CPU per active G.711 channel, memory, and the spread of the
# intervals between RTP packets as they leave the engine, each over BENCH_SECONDS (60 unless given).
#
#   tools/voicedrive/bench.sh [build-dir]        BENCH_SECONDS=20 tools/voicedrive/bench.sh build
#
# Each run is one engine with N PCMU channels, each sending to and receiving from a reflector on
# 127.0.0.1 (a full call's traffic both ways). Devices: the sound server when one answers, otherwise
# silence in and a discarding speaker (VELORIN_VOICE_DEVICE=null forces that). Beside the engine's send
# intervals the tool prints those of a plain 20 ms timer thread measured the same way: the machine's own
# scheduling noise. CPU is the engine's threads only (the tool's reflector and timer are measured apart);
# on a virtual machine it swings with the host's load, while the engine's wake-ups per second (each
# costs far more than the work per packet there) stay steady and show what a change saves.
set -euo pipefail
BUILD="${1:-build}"
TOOL="$BUILD/tools/voicedrive/voicedrive"
SECONDS_PER_RUN="${BENCH_SECONDS:-60}"
if [[ ! -x "$TOOL" ]]; then
  echo "voicedrive not built: $TOOL" >&2
  exit 1
fi
echo "voice engine benchmark, $(nproc) cores, $SECONDS_PER_RUN s per run"
for ec in 0 1; do
  for n in 1 4; do
    echo "---"
    "$TOOL" --bench "$n" --seconds "$SECONDS_PER_RUN" --codec PCMU --ec "$ec"
  done
done
