#!/usr/bin/env bash
# Installs the Debian packages HalvexServer needs to build, test and benchmark.
# Safe to run again: apt only installs what is missing.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qtbase5-dev libqt5serialport5-dev qtmultimedia5-dev libqt5multimedia5-plugins
    libgtest-dev libgmock-dev libbenchmark-dev libliquid-dev
    clang libclang-rt-14-dev
    pulseaudio pulseaudio-utils socat xvfb xauth iproute2 util-linux procps python3
)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
APT=(apt-get -o DPkg::Lock::Timeout=600)
echo "setup: installing ${missing[*]}"
$SUDO "${APT[@]}" update -q
$SUDO "${APT[@]}" install -y -q --no-install-recommends "${missing[@]}"
