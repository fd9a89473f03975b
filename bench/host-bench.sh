#!/usr/bin/env bash
# Host figures in one run: start-up against a bare WebKitGTK window, command round trip,
# fileWriteText and the page's writeFiles throughput against direct writes, idle memory, asset bytes, binary size;
# key to paint of the workspace's and the header's searches against a bare field (bench/host-typing.run.ts).
set -euo pipefail
cd "$(dirname "$0")/.."
KELVADO_VITEST_CONFIG=bench/host.vitest.config.ts exec bash e2e/host/run.sh "$@"
