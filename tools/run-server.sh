#!/usr/bin/env bash
# Sets up, builds and runs HalvexServer against the bundled simulated receiver
# on loopback. The server gets a private settings folder pointing it at the
# simulator, so it never reaches for the default receiver address or a list
# server. Headless when there is no display.
#
#   bash tools/run-server.sh                 # until Ctrl-C
#   RUN_SECONDS=20 bash tools/run-server.sh  # a bounded run
#   SIM_ARGS="--signal nfm --offset 5000" bash tools/run-server.sh
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

bash tools/setup.sh
bash tools/build.sh build -DCMAKE_BUILD_TYPE=Release -DHALVEX_NATIVE=ON

WORK="$(mktemp -d)"
SIM_LOG="$WORK/halvex-sim.log"
SIM_PID=""; SERVER_PID=""
cleanup() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
    [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

# The simulator picks a free port and says which.
build/bin/halvex-sim --address 127.0.0.1 --port 0 ${SIM_ARGS:-} >"$WORK/sim.out" 2>"$SIM_LOG" &
SIM_PID=$!
for _ in $(seq 1 100); do
    grep -q "listening on" "$WORK/sim.out" 2>/dev/null && break
    sleep 0.1
done
SIM_PORT="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/sim.out" | head -1)"
if [ -z "$SIM_PORT" ]; then
    echo "halvex-sim did not start:"; cat "$SIM_LOG"; exit 1
fi
echo "halvex-sim listening on 127.0.0.1:$SIM_PORT (log: $SIM_LOG)"

# 2130706433 is 127.0.0.1. No list server: ListServer stays empty.
mkdir -p "$WORK/config/Talvenor"
cat >"$WORK/config/Talvenor/HalvexServer.conf" <<CONF
[MainWindow]
SdrIPAdr=2130706433
SdrPort=$SIM_PORT
Port=${CLIENT_PORT:-50000}
ListServer=
CONF

if [ -z "${DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
fi
echo "HalvexServer starting (settings: $WORK/config/Talvenor/HalvexServer.conf)"
XDG_CONFIG_HOME="$WORK/config" build/bin/HalvexServer &
SERVER_PID=$!
cat <<HINT
------------------------------------------------------------------------
HalvexServer serves clients on 127.0.0.1:${CLIENT_PORT:-50000}. Once it says "Sdr Running",
connect the command-line client from another terminal, for example:
    build/bin/halvex-client --port ${CLIENT_PORT:-50000} --mode AM --seconds 10 --wav /tmp/halvex.wav
    build/bin/halvex-client --help      # modes, audio formats, I/Q, waterfall PNG
Stop the server with Ctrl-C: it stops the receiver and saves its settings.
------------------------------------------------------------------------
HINT
if [ -n "${RUN_SECONDS:-}" ]; then
    sleep "$RUN_SECONDS"
    kill -TERM "$SERVER_PID" 2>/dev/null || true
fi
wait "$SERVER_PID" || true
