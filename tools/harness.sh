# Shared pieces of the scripts that run the server against the simulated
# receiver on loopback (load-test.sh, soak.sh). Sourced, not run; the caller
# has set ROOT, WORK and SIM_PID/SERVER_PID for its own clean-up.

# Builds build/ (Release) unless BUILD_DIR names a built tree; sets BIN and
# checks the three programs are there. $1: the caller's name, for messages.
harness_binaries() {
    if [ -z "${BUILD_DIR:-}" ]; then
        bash "$ROOT/tools/setup.sh"
        bash "$ROOT/tools/build.sh" build -DCMAKE_BUILD_TYPE=Release
        BUILD_DIR="$ROOT/build"
    fi
    BIN="$(cd "$BUILD_DIR" && pwd)/bin"
    local exe
    for exe in halvex-sim HalvexServer halvex-client; do
        [ -x "$BIN/$exe" ] || { echo "$1: $BIN/$exe missing"; exit 2; }
    done
}

# Waits up to $2 seconds for the pattern $1 in file $3 while process $4 lives
# (a pattern written just before the process ended still counts).
wait_for() {
    local pattern="$1" seconds="$2" file="$3" pid="$4" i
    for ((i = 0; i < seconds * 10; i++)); do
        grep -q -- "$pattern" "$file" 2>/dev/null && return 0
        kill -0 "$pid" 2>/dev/null || { grep -q -- "$pattern" "$file" 2>/dev/null && return 0; return 1; }
        sleep 0.1
    done
    return 1
}

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Starts halvex-sim on a free loopback port with the given options; sets
# SIM_PID and SIM_PORT (empty when it did not come up). Log in $WORK/sim.log.
start_sim() {
    "$BIN/halvex-sim" --address 127.0.0.1 --port 0 "$@" >"$WORK/sim.out" 2>"$WORK/sim.log" &
    SIM_PID=$!
    SIM_PORT=""
    wait_for "listening on" 10 "$WORK/sim.out" "$SIM_PID" || return 1
    SIM_PORT="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/sim.out" | head -1)"
}

# Writes the server's private settings under $WORK/config: the simulator as
# its receiver, the client port $1, no list server, then the lines on stdin.
write_server_settings() {
    mkdir -p "$WORK/config/Talvenor"
    {
        printf '[MainWindow]\nSdrIPAdr=2130706433\nSdrPort=%s\nPort=%s\nListServer=\n' "$SIM_PORT" "$1"
        cat
    } >"$WORK/config/Talvenor/HalvexServer.conf"
}

# Starts the server headless with those settings, counting its I/Q datagrams
# by sequence number; sets SERVER_PID. Output in $WORK/server.log.
start_server() {
    XDG_CONFIG_HOME="$WORK/config" QT_QPA_PLATFORM=offscreen HALVEX_IQ_SEQUENCE_CHECK=1 \
        "$BIN/HalvexServer" >"$WORK/server.log" 2>&1 &
    SERVER_PID=$!
}

# Ends the summary block: PASS, or FAIL with one line per problem given, and
# the script's exit status to match.
finish_report() {
    if [ $# -gt 0 ]; then
        echo "result             FAIL"
        printf '  - %s\n' "$@"
        exit 1
    fi
    echo "result             PASS"
}

# kB as MB with one decimal.
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
