#!/usr/bin/env bash
# Builds what the demonstration needs and runs the most complete path that exists so far.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
k3v_install_packages
k3v_configure build
cmake --build build -j "$(nproc)" --target RlxTransport k3vStandInServer rlxDemoHost

section "The transport library with a stand-in server"
portfile=$(mktemp)
rm -f "$portfile"
build/bin/k3vStandInServer --verbose --push 2000 --port-file "$portfile" &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -f "$portfile"' EXIT
for _ in $(seq 1 200); do [ -s "$portfile" ] && break; sleep 0.05; done
port=$(cat "$portfile")
build/bin/rlxDemoHost "$port"
kill "$server"
wait "$server" || true
trap - EXIT
rm -f "$portfile"

echo
echo "The library connected to the stand-in server, waited for it to report ready, received a"
echo "pushed pack with extended data, sent a remote call with extended data and got the same bytes"
echo "back, then disconnected. The plug program itself does not relay packs yet."
