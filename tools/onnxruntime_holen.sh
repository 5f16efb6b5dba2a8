#!/usr/bin/env bash
# Puts ONNX Runtime into the folder given as $1: lib/libonnxruntime.so.1 from the pinned npm
# package onnxruntime-node, include/ from Debian's libonnxruntime-dev of the next stable suite.
# The suite is read through a private apt state; the machine's own apt sources stay untouched.
set -euo pipefail
ziel=$1
ORT_NPM_VERSION=1.30.0
NEUE_SUITE=${VESK_NEUE_SUITE:-trixie}
mkdir -p "$ziel/lib" "$ziel/include"
arbeit=$(mktemp -d)
trap 'rm -rf "$arbeit"' EXIT

case "$(uname -m)" in
  x86_64) arch=x64 ;;
  aarch64) arch=arm64 ;;
  *) echo "[onnxruntime] Architektur nicht unterstützt: $(uname -m)" >&2; exit 1 ;;
esac

if [ ! -f "$ziel/lib/libonnxruntime.so.1" ]; then
  (cd "$arbeit" && npm pack --silent "onnxruntime-node@$ORT_NPM_VERSION" >/dev/null)
  tar -xzf "$arbeit"/onnxruntime-node-*.tgz -C "$arbeit"
  so=$(find "$arbeit/package/bin" -path "*linux/$arch/libonnxruntime.so.1*" -type f | head -n 1)
  [ -n "$so" ] || { echo "[onnxruntime] libonnxruntime.so.1 fehlt im npm-Paket" >&2; exit 1; }
  cp "$so" "$ziel/lib/libonnxruntime.so.1"
  ln -sf libonnxruntime.so.1 "$ziel/lib/libonnxruntime.so"
fi

if [ ! -f "$ziel/include/onnxruntime_cxx_api.h" ]; then
  # The mirror of the machine's own Debian source, with the newer suite's name.
  mirror=$( (cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true) \
    | grep -E '^\s*(URIs:|deb )' | grep -oE 'https?://[^ ]+/debian/?' | grep -v security | head -n 1 || true)
  [ -n "$mirror" ] || { echo "[onnxruntime] kein Debian-Spiegel in den apt-Quellen gefunden" >&2; exit 1; }
  mkdir -p "$arbeit/apt/lists/partial" "$arbeit/apt/cache/archives/partial"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] ${mirror%/} $NEUE_SUITE main" > "$arbeit/apt/sources.list"
  opts=(-o Dir::Etc::SourceList="$arbeit/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
        -o Dir::State::Lists="$arbeit/apt/lists" -o Dir::Cache="$arbeit/apt/cache"
        -o Dir::State::Status=/dev/null -o APT::Get::List-Cleanup=0 -o Debug::NoLocking=1
        -o APT::Sandbox::User=root)
  apt-get "${opts[@]}" update -qq
  (cd "$arbeit" && apt-get "${opts[@]}" download libonnxruntime-dev)
  dpkg-deb -x "$arbeit"/libonnxruntime-dev_*.deb "$arbeit/x"
  hdr=$(dirname "$(find "$arbeit/x" -name onnxruntime_cxx_api.h | head -n 1)")
  cp "$hdr"/*.h "$ziel/include/"
fi
echo "[onnxruntime] bereit in $ziel"
