#!/usr/bin/env bash
# Load test: the simulated receiver streams I/Q at the widest rate the server
# asks for while one halvex-client listens in wideband FM with G.726 audio and
# a spectrum display, and the server must take every datagram.
#
#   bash tools/load-test.sh                  # 60 s, builds build/ (Release) first
#   LOAD_SECONDS=10 bash tools/load-test.sh  # the short run CI makes
#   BUILD_DIR=build-x bash tools/load-test.sh  # use an existing build, no build step
#
# Run after `bash tools/setup.sh`. Everything stays on 127.0.0.1; the server gets
# a private settings folder and runs headless with HALVEX_IQ_SEQUENCE_CHECK=1,
# so it counts the datagrams it takes by their sequence numbers.
#
# The server asks the receiver for span + 20 % of I/Q rate and limits the span
# to 1 MHz, so its widest request is 1200000 S/s (any mode; WFM is the costliest
# chain). The simulator plays a receiver whose lowest rate is 2000000 S/s
# (--min-iq-rate): it answers that request with 2000000 (its 80 MHz A/D clock
# divided by 40), and the server runs its chain at that rate. The settings
# below make the server ask from the start. IQ_RATE=1212121 (or any rate the
# clock divides into) loads it at another rate.
#
# The control link is closed by the simulator (--fault-close-after) some seconds
# after the client has finished: the stream stops there, the simulator logs how
# many datagrams it sent, and the server, on losing the link, reads what is left
# in its socket and logs its own count. The kernel's drop counter of the
# server's UDP socket is read from /proc/net/udp{,6} until the socket closes.
#
# Fails (exit 1) when a datagram was lost: kernel drops > 0, datagrams missing
# from the sequence that the simulator did not skip itself, or taken != sent;
# or when the client got fewer than 7800 audio samples per second of data.
# Prints a summary block at the end; the work files stay in the printed folder.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

LOAD_SECONDS="${LOAD_SECONDS:-60}"
IQ_RATE="${IQ_RATE:-2000000}"
SAMPLES_PER_DATAGRAM="${SAMPLES_PER_DATAGRAM:-240}"
MIN_AUDIO_RATE=7800
# Time the simulator keeps the link beyond the client's run.
CLOSE_MARGIN=10

source "$ROOT/tools/harness.sh"
harness_binaries load-test

WORK="$(mktemp -d "${TMPDIR:-/tmp}/halvex-load.XXXXXX")"
SIM_PID=""; SERVER_PID=""; CLIENT_PID=""
cleanup() {
    for pid in $CLIENT_PID $SERVER_PID $SIM_PID; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $CLIENT_PID $SERVER_PID $SIM_PID; do
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() { echo "load-test: $*" >&2; echo "load-test: work files in $WORK" >&2; exit 1; }

# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# A field of /proc/pid/status in kB (VmRSS, VmHWM).
mem_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
now_ms() { date +%s%3N; }

# The kernel's drop count of the process's UDP socket bound to the port, or
# nothing when it has none (any more). A dual-stack socket is listed in udp6.
udp_drops() {
    local pid="$1" port="$2" inodes
    inodes="$(find "/proc/$pid/fd" -lname 'socket:*' -printf '%l\n' 2>/dev/null | tr -dc '0-9\n' | sort -u | tr '\n' ' ')"
    [ -n "$inodes" ] || return 0
    awk -v port="$(printf '%04X' "$port")" -v inodes=" $inodes" '
        FNR > 1 {
            split($2, local, ":")
            if (local[2] == port && index(inodes, " " $10 " ")) { print $13; exit }
        }' /proc/net/udp /proc/net/udp6
}

# The server asks for a 2 MB receive buffer; the kernel grants at most
# net.core.rmem_max. A smaller cap leaves less room for bursts at 12 MB/s.
rmem_max="$(cat /proc/sys/net/core/rmem_max 2>/dev/null || echo 0)"
if [ "$rmem_max" -lt 2097152 ]; then
    if [ "${CI:-}" = "true" ] && [ "$(id -u)" -eq 0 ]; then
        sysctl -qw net.core.rmem_max=2097152 || true
    fi
    echo "note: net.core.rmem_max was $rmem_max; the server wants 2097152 (sysctl -w net.core.rmem_max=2097152)"
fi

# --- simulated receiver ---
start_sim --signal wfm \
    --iq-rate "$IQ_RATE" --min-iq-rate "$IQ_RATE" --max-iq-rate "$IQ_RATE" \
    --samples-per-datagram "$SAMPLES_PER_DATAGRAM" \
    --fault-close-after $((LOAD_SECONDS + CLOSE_MARGIN)) --no-accept-again \
    || fail "halvex-sim did not start (see $WORK/sim.log)"

# --- server: private settings, WFM over a 1 MHz span from the first connection ---
CLIENT_PORT="$(free_port)"
write_server_settings "$CLIENT_PORT" <<CONF
FrequencySpan=1000000
DemodMode=8
CenterFrequency=10000000
CONF
start_server
# The first connection attempt is 3 s after the start.
wait_for "Sdr Running" 30 "$WORK/server.log" "$SERVER_PID" || fail "the server did not reach \"Sdr Running\" (see $WORK/server.log)"
wait_for "Start Listening on" 10 "$WORK/server.log" "$SERVER_PID" || fail "the server does not listen for clients"
# The receive buffer the kernel granted the server's UDP socket (it asks for
# 2 MB; net.core.rmem_max caps it).
rcvbuf="$(ss -uamnH "sport = :$SIM_PORT" 2>/dev/null | grep -o 'rb[0-9]*' | head -1 | tr -d rb || true)"

# --- client for the whole run ---
AUDIO_INDEX=3  # G.726 at 40 kbit/s: the most coded bytes and packets per second of the G.726 rates
cpu0="$(cpu_ticks "$SERVER_PID")"; rss0="$(mem_kb "$SERVER_PID" VmRSS)"; t0="$(now_ms)"
"$BIN/halvex-client" --port "$CLIENT_PORT" --name load-test --mode WFM --audio "$AUDIO_INDEX" \
    --video 2 --spectrum 1000000,512,-120,0,1,5 --level --seconds "$LOAD_SECONDS" \
    >"$WORK/client.out" 2>"$WORK/client.err" &
CLIENT_PID=$!
client_rc=0
wait "$CLIENT_PID" || client_rc=$?
CLIENT_PID=""
cpu1="$(cpu_ticks "$SERVER_PID")"; rss1="$(mem_kb "$SERVER_PID" VmRSS)"; hwm="$(mem_kb "$SERVER_PID" VmHWM)"; t1="$(now_ms)"
[ "$client_rc" -eq 0 ] || fail "halvex-client ended with status $client_rc: $(cat "$WORK/client.err")"

# --- the stream ends when the simulator closes the link; watch the drops until then ---
drops=""
for ((i = 0; i < (CLOSE_MARGIN + 20) * 10; i++)); do
    d="$(udp_drops "$SERVER_PID" "$SIM_PORT" || true)"
    [ -n "$d" ] && drops="$d"
    grep -q "stream stopped after" "$WORK/sim.log" && [ -z "$d" ] && break
    kill -0 "$SERVER_PID" 2>/dev/null || fail "the server died (see $WORK/server.log)"
    sleep 0.1
done
grep -q "stream stopped after" "$WORK/sim.log" || fail "the simulator's stream did not stop"
[ -n "$drops" ] || fail "the server's UDP socket on port $SIM_PORT was never found"
wait_for "Udp datagrams" 10 "$WORK/server.log" "$SERVER_PID" || fail "no datagram count from the server"
# The count that follows the link's stop is the final one.
for ((i = 0; i < 100; i++)); do
    sed -n '/^Stop Udp/,$p' "$WORK/server.log" | grep -q "^Udp datagrams" && break
    sleep 0.1
done
final="$(sed -n '/^Stop Udp/,$p' "$WORK/server.log" | grep "^Udp datagrams" | head -1)"
[ -n "$final" ] || fail "no datagram count from the server after the stream stopped"

# --- figures ---
read -r sent send_errors < <(sed -n 's/.*stream stopped after \([0-9]*\) datagrams (\([0-9]*\) send errors).*/\1 \2/p' "$WORK/sim.log" | tail -1) || true
skipped="$(sed -n 's/.*stream fell behind: \([0-9]*\) datagrams skipped.*/\1/p' "$WORK/sim.log" | awk '{ s += $1 } END { print s + 0 }')"
rate="$(sed -n 's/.*set ItemIqSampleRate [0-9]* S\/s -> \([0-9]*\) S\/s.*/\1/p' "$WORK/sim.log" | tail -1)"
read -r taken missing gaps out_of_order short streams < <(echo "$final" |
    sed -n 's/^Udp datagrams \([0-9]*\), missing \([0-9]*\) in \([0-9]*\) gaps, out of order \([0-9]*\), short \([0-9]*\), streams \([0-9]*\).*/\1 \2 \3 \4 \5 \6/p') || true
[ -n "${taken:-}" ] || fail "cannot read the server's count: $final"
samples="$(sed -n 's/^audio samples \([0-9]*\)/\1/p' "$WORK/client.out")"
data_seconds="$(sed -n 's/^data seconds \([0-9.]*\)/\1/p' "$WORK/client.out")"
audio_rate="$(awk -v n="$samples" -v s="$data_seconds" 'BEGIN { printf "%.0f", (s > 0 ? n / s : 0) }')"
hz="$(getconf CLK_TCK)"
cpu_pct="$(awk -v c=$((cpu1 - cpu0)) -v hz="$hz" -v ms=$((t1 - t0)) 'BEGIN { printf "%.1f", 100 * c / hz / (ms / 1000) }')"
lost_by_server=$((missing > skipped ? missing - skipped : 0))
delivered=$((sent - send_errors))

problems=()
[ "$drops" -eq 0 ] || problems+=("kernel dropped $drops datagrams")
[ "$lost_by_server" -eq 0 ] || problems+=("$lost_by_server datagrams missing from the sequence")
[ "$taken" -eq "$delivered" ] || problems+=("server took $taken of $delivered datagrams")
[ "$send_errors" -eq 0 ] || problems+=("$send_errors datagrams failed to send")
[ "$audio_rate" -ge "$MIN_AUDIO_RATE" ] || problems+=("client audio $audio_rate samples/s < $MIN_AUDIO_RATE")

cat <<SUMMARY

== HalvexServer load test ==
run                ${LOAD_SECONDS} s client run; WFM, audio index $AUDIO_INDEX (G.726 40 kbit/s), spectrum 5 lines/s
I/Q stream         ${rate:-?} S/s, $SAMPLES_PER_DATAGRAM samples per datagram ($((4 + 6 * SAMPLES_PER_DATAGRAM)) bytes)
datagrams sent     $sent (send errors $send_errors, skipped by the simulator $skipped)
datagrams taken    $taken (missing $missing in $gaps gaps, out of order $out_of_order, short $short, streams $streams)
kernel drops       $drops (socket receive buffer ${rcvbuf:-?} bytes)
client audio       $samples samples in $data_seconds s = $audio_rate samples/s
server CPU         $cpu_pct % of one core over $(((t1 - t0) / 1000)) s
server RSS         start $(mb "$rss0") MB, end $(mb "$rss1") MB, peak $(mb "$hwm") MB
work files         $WORK
SUMMARY
finish_report ${problems[@]+"${problems[@]}"}
