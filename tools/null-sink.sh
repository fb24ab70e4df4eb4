# Sourced: a private PulseAudio daemon with a null sink, so sound output works
# on a machine without a sound card. Leaves XDG_RUNTIME_DIR pointing at it.
start_null_sink() {
    if ! command -v pulseaudio >/dev/null; then
        echo "null-sink: pulseaudio not installed; sound tests will find no device"
        return 0
    fi
    export XDG_RUNTIME_DIR="$(mktemp -d)"
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-target=stderr \
        --load=module-native-protocol-unix \
        --load="module-null-sink sink_name=halvex_null rate=48000 channels=2" 2>/dev/null &
    NULL_SINK_PID=$!
    for _ in $(seq 1 100); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    pactl set-default-sink halvex_null >/dev/null 2>&1 || true
    # A silent stream keeps the sink clocked, so new streams start at once.
    pacat --raw --rate=48000 --channels=2 --format=s16le --latency-msec=20 </dev/zero &
    KEEPALIVE_PID=$!
}

stop_null_sink() {
    [ -n "${KEEPALIVE_PID:-}" ] && kill "$KEEPALIVE_PID" 2>/dev/null || true
    [ -n "${NULL_SINK_PID:-}" ] && kill "$NULL_SINK_PID" 2>/dev/null || true
}
