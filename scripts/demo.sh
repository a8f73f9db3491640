#!/usr/bin/env bash
# Builds what the demonstration needs and runs the most complete path that exists so far.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
k3v_install_packages
k3v_configure build
cmake --build build -j "$(nproc)" --target K3VPlug RlxTransport
section "Starting the plug program"
build/bin/K3VPlug
