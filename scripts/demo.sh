#!/usr/bin/env bash
# Builds the plug, installs it into a temporary root and runs it in its four modes on loopback with
# the stand-in peers, headless: a client plug and a server plug through the stand-in gateway, then
# directly, each carrying a local client's calls to a target server and the answers back. It says
# what travelled and where, and stops everything it started, also when it fails or is interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
k3v_install_packages
k3v_configure build
cmake --build build -j "$(nproc)" --target K3VPlug RlxTransport k3vStandInGateway k3vStandInTarget \
  k3vStandInClient k3vRelayDemo

section "The relay in its four modes, on loopback"
# The demonstration and every program it starts form one process group, ended as a whole.
setsid build/bin/k3vRelayDemo &
demo=$!
trap 'kill -TERM -- "-$demo" 2>/dev/null || true; sleep 1; kill -KILL -- "-$demo" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
status=0
wait "$demo" || status=$?
trap - EXIT
kill -KILL -- "-$demo" 2>/dev/null || true
exit "$status"
