#!/usr/bin/env bash
# Installs what Vesk needs to build, run and test on Debian 12, and only what is missing.
# A second run on a machine that has everything takes a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
wurzel=$(pwd)

pakete=(
  build-essential cmake ninja-build pkg-config git ca-certificates openssl curl
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libopencv-dev libopencv-contrib-dev libeigen3-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libzip-dev zip libsodium-dev
  brotli libbrotli-dev libsoxr-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg gstreamer1.0-libav gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  xvfb xauth python3-onnx python3-numpy python3-pil minisign strace ccache
  chromium dbus-x11
)
# What only the benchmarks compare against (make bench).
if [ "${1:-}" = "--bench" ]; then
  pakete+=(aubio-tools melt)
fi
# What only the fuzz target needs (make fuzz): clang with its libFuzzer runtime.
if [ "${1:-}" = "--fuzz" ]; then
  pakete+=(clang libclang-rt-14-dev)
fi

fehlend=()
for p in "${pakete[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    fehlend+=("$p")
  fi
done
if [ ${#fehlend[@]} -gt 0 ]; then
  echo "[einrichten] installiere: ${fehlend[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${fehlend[@]}"
fi

# ONNX Runtime: the shared library comes from the pinned npm package, the C/C++ headers
# from Debian's newer stable suite, unpacked into .deps only (never installed system-wide).
ort="$wurzel/.deps/onnxruntime"
if [ ! -f "$ort/lib/libonnxruntime.so.1" ] || [ ! -f "$ort/include/onnxruntime_cxx_api.h" ]; then
  bash tools/onnxruntime_holen.sh "$ort"
fi

# The page's npm packages, from the lock file.
if [ -f web/package-lock.json ]; then
  stempel="web/node_modules/.vesk-lock"
  if [ ! -f "$stempel" ] || ! cmp -s web/package-lock.json "$stempel"; then
    (cd web && npm ci --no-audit --no-fund)
    cp web/package-lock.json "$stempel"
  fi
fi
