#!/usr/bin/env bash
# Renders the main window and every setup dialog to docs/screenshots/*.png under
# a virtual X display, in a network namespace of its own (nothing can leave the
# machine) and with a private settings folder.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
bash tools/setup.sh
bash tools/build.sh build -DCMAKE_BUILD_TYPE=Release
OUT="$ROOT/docs/screenshots"
CONF="$(mktemp -d)"
mkdir -p "$CONF/Talvenor" "$OUT"
printf '[MainWindow]\nSdrIPAdr=2130706433\nListServer=\n' >"$CONF/Talvenor/halvex-screenshots.conf"
unshare --net env XDG_CONFIG_HOME="$CONF" OUT="$OUT" sh -c 'ip link set lo up &&
    exec xvfb-run -a -s "-screen 0 1024x768x24" build/bin/halvex-screenshots "$OUT"' 
rm -rf "$CONF"
