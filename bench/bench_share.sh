#!/usr/bin/env bash
# Entries per second on a GlusterFS volume made on loopback, mounted with the
# default options: one station, then eight stations on two mounts (figures
# in bench/README.md).  Usage: bench/bench_share.sh <build folder>.
set -u
build="${1:-build}"
here="$(cd "$(dirname "$0")/.." && pwd)"
CTB_SHARE_BENCH=1 CTB_SHARE_FILTER='Share.Throughput' \
  bash "$here/tests/journal/glusterfs_share.sh" "$build/tests/journal/test_journal"
