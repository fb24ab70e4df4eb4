#!/usr/bin/env bash
# Soak test: the server runs for SOAK_SECONDS against a simulated receiver that
# drops the control link every 25 s and reports A/D overloads, while a driver
# (tools/soak-client.py) cycles thousands of clients through it: short and
# streaming sessions with mode, audio and spectrum changes, clients vanishing
# mid-stream, garbage, half messages, wrong passwords, one client staying on
# while newcomers are turned away, and a running client falling silent.
#
#   bash tools/soak.sh                    # 120 s, builds build/ (Release) first
#   SOAK_SECONDS=1800 bash tools/soak.sh  # half an hour
#   BUILD_DIR=build-x bash tools/soak.sh  # use an existing build, no build step
#
# Run after `bash tools/setup.sh`. Everything stays on 127.0.0.1; the server gets
# a private settings folder and runs headless.
#
# The server's resident memory (VmRSS) and open file descriptors are sampled
# every SAMPLE_SECONDS (default 2) into a CSV in the work folder. At the end:
#   - the server is still alive;
#   - memory and descriptors are flat after the warm-up: the highest value of
#     the last quarter of the samples exceeds the highest of the second quarter
#     by no more than max(5 MB, 5 %) of RSS and 2 descriptors;
#   - after the driver has finished, the server comes back ("Sdr Running") from
#     the next link drop and a plain halvex-client then gets audio;
#   - the driver saw no protocol problem.
# Exits 1 on any failure. The work files stay in the printed folder.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

SOAK_SECONDS="${SOAK_SECONDS:-120}"
SAMPLE_SECONDS="${SAMPLE_SECONDS:-2}"
LINK_DROP_SECONDS=25
PASSWORD="soak-pw"

source "$ROOT/tools/harness.sh"
harness_binaries soak

WORK="$(mktemp -d "${TMPDIR:-/tmp}/halvex-soak.XXXXXX")"
SIM_PID=""; SERVER_PID=""; DRIVER_PID=""; SAMPLER_PID=""; CLIENT_PID=""
cleanup() {
    for pid in $CLIENT_PID $DRIVER_PID $SAMPLER_PID $SERVER_PID $SIM_PID; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $CLIENT_PID $DRIVER_PID $SAMPLER_PID $SERVER_PID $SIM_PID; do
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() { echo "soak: $*" >&2; echo "soak: work files in $WORK" >&2; exit 1; }

# --- simulated receiver: link closed every 25 s, overload report every 7 s ---
start_sim --signal am --tone 700 \
    --fault-close-after "$LINK_DROP_SECONDS" --fault-overload-every 7 \
    || fail "halvex-sim did not start (see $WORK/sim.log)"

# --- server: private settings, a receive password, transmit disabled ---
CLIENT_PORT="$(free_port)"
write_server_settings "$CLIENT_PORT" <<CONF
RxPassword=$PASSWORD
TxPassword=
CONF
start_server
wait_for "Sdr Running" 30 "$WORK/server.log" "$SERVER_PID" || fail "the server did not reach \"Sdr Running\" (see $WORK/server.log)"

# --- sampler: seconds since start, VmRSS in kB, open descriptors, threads ---
CSV="$WORK/server-resources.csv"
echo "seconds,rss_kb,fds,threads" >"$CSV"
(
    start=$(date +%s)
    while kill -0 "$SERVER_PID" 2>/dev/null; do
        rss="$(awk '$1 == "VmRSS:" { print $2 }' "/proc/$SERVER_PID/status" 2>/dev/null || true)"
        threads="$(awk '$1 == "Threads:" { print $2 }' "/proc/$SERVER_PID/status" 2>/dev/null || true)"
        fds="$(find "/proc/$SERVER_PID/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)"
        [ -n "$rss" ] && echo "$(($(date +%s) - start)),$rss,$fds,$threads" >>"$CSV"
        sleep "$SAMPLE_SECONDS"
    done
) &
SAMPLER_PID=$!
echo "soak: ${SOAK_SECONDS} s; resources sampled into $CSV"

# --- the driver ---
python3 tools/soak-client.py --port "$CLIENT_PORT" --password "$PASSWORD" --seconds "$SOAK_SECONDS" \
    >"$WORK/driver.log" 2>&1 &
DRIVER_PID=$!
while kill -0 "$DRIVER_PID" 2>/dev/null; do
    sleep 1
    kill -0 "$SERVER_PID" 2>/dev/null || break
done
driver_rc=0
wait "$DRIVER_PID" || driver_rc=$?
DRIVER_PID=""
kill -0 "$SERVER_PID" 2>/dev/null || fail "the server died (see $WORK/server.log)"

# --- after the last link drop the server must run again and serve a client ---
runs_before="$(grep -c "^Sdr Running" "$WORK/server.log" || true)"
for ((i = 0; i < (LINK_DROP_SECONDS + 15) * 10; i++)); do
    [ "$(grep -c "^Sdr Running" "$WORK/server.log" || true)" -gt "$runs_before" ] && break
    kill -0 "$SERVER_PID" 2>/dev/null || fail "the server died (see $WORK/server.log)"
    sleep 0.1
done
[ "$(grep -c "^Sdr Running" "$WORK/server.log" || true)" -gt "$runs_before" ] ||
    fail "no \"Sdr Running\" after the link drop that followed the soak"
wait_for "Start Listening on" 5 "$WORK/server.log" "$SERVER_PID" || true
client_rc=0
"$BIN/halvex-client" --port "$CLIENT_PORT" --password "$PASSWORD" --name soak-final --mode AM \
    --squelch -160 --audio 2 --seconds 4 >"$WORK/client.out" 2>"$WORK/client.err" &
CLIENT_PID=$!
wait "$CLIENT_PID" || client_rc=$?
CLIENT_PID=""
final_samples="$(sed -n 's/^audio samples \([0-9]*\)/\1/p' "$WORK/client.out")"
final_seconds="$(sed -n 's/^data seconds \([0-9.]*\)/\1/p' "$WORK/client.out")"
kill -0 "$SERVER_PID" 2>/dev/null || fail "the server died (see $WORK/server.log)"
sleep "$SAMPLE_SECONDS"  # one more sample after the final client
kill "$SAMPLER_PID" 2>/dev/null || true
wait "$SAMPLER_PID" 2>/dev/null || true
SAMPLER_PID=""

# --- figures ---
driver_final="$(grep "^soak-client final" "$WORK/driver.log" | tail -1)"
cycles="$(echo "$driver_final" | sed -n 's/.*cycles \([0-9]*\).*/\1/p')"
link_drops="$(grep -c "fault: closing the control link" "$WORK/sim.log" || true)"
runs="$(grep -c "^Sdr Running" "$WORK/server.log" || true)"
read -r rss_start rss_warm rss_end rss_peak fds_start fds_warm fds_end rows < <(awk -F, '
    NR > 1 { n++; rss[n] = $2; fds[n] = $3 }
    END {
        q = int(n / 4); if (q < 1) q = 1
        for (i = q + 1; i <= 2 * q && i <= n; i++) { if (rss[i] > rw) rw = rss[i]; if (fds[i] > fw) fw = fds[i] }
        for (i = n - q + 1; i <= n; i++) { if (rss[i] > re) re = rss[i]; if (fds[i] > fe) fe = fds[i] }
        for (i = 1; i <= n; i++) if (rss[i] > peak) peak = rss[i]
        print rss[1], rw, re, peak, fds[1], fw, fe, n
    }' "$CSV") || true
rss_limit="$(awk -v w="$rss_warm" 'BEGIN { l = w * 0.05; if (l < 5120) l = 5120; printf "%d", w + l }')"

problems=()
[ "$driver_rc" -eq 0 ] || problems+=("the driver reported problems (exit $driver_rc; see $WORK/driver.log)")
[ "${rows:-0}" -ge 8 ] || problems+=("only ${rows:-0} resource samples")
[ "${rss_end:-0}" -le "$rss_limit" ] || problems+=("RSS grew after warm-up: $(mb "$rss_warm") MB -> $(mb "$rss_end") MB")
[ "${fds_end:-0}" -le $((${fds_warm:-0} + 2)) ] || problems+=("descriptors grew after warm-up: $fds_warm -> $fds_end")
[ "$client_rc" -eq 0 ] || problems+=("the final halvex-client ended with status $client_rc: $(cat "$WORK/client.err")")
[ "${final_samples:-0}" -ge 16000 ] || problems+=("the final halvex-client got ${final_samples:-0} audio samples in 4 s")

cat <<SUMMARY

== HalvexServer soak test ==
run                $SOAK_SECONDS s, $cycles client cycles; link drops $link_drops (server back to "Sdr Running" $((runs - 1)) times)
driver             ${driver_final#soak-client final: }
server RSS         start $(mb "$rss_start") MB, after warm-up $(mb "$rss_warm") MB, end $(mb "$rss_end") MB (peak $(mb "$rss_peak") MB; limit $(mb "$rss_limit") MB)
server fds         start $fds_start, after warm-up $fds_warm, end $fds_end
final client       ${final_samples:-0} audio samples in ${final_seconds:-0} s (exit $client_rc)
samples            $rows rows in $CSV
work files         $WORK
SUMMARY
finish_report ${problems[@]+"${problems[@]}"}
