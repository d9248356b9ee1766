#!/usr/bin/env bash
# Stations of one company on two mounts of a GlusterFS volume made on this
# machine (loopback), mounted with the default options, verified through a
# third mount: the test Share.* of test_journal; then, when a second program
# is given (test_closing), its ShareClosing.* (a closing on the share).  Needs root, /dev/fuse and
# the packages glusterfs-server and glusterfs-client (tools/setup-deps.sh);
# without them the test is skipped (exit 77).  Whatever happens, the mounts
# are let go, the volume stopped and removed, and a glusterd started here
# stopped.
set -u
prog="$1"
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "serve root per montare un volume GlusterFS"
[ -c /dev/fuse ] || skip "manca /dev/fuse"
for t in glusterd gluster mount.glusterfs; do
  command -v "$t" >/dev/null 2>&1 || skip "manca $t (pacchetti glusterfs-server, glusterfs-client)"
done

work=$(mktemp -d /tmp/ctbshare.XXXXXX)
vol="ctbshare$$"
host=$(hostname)
started=""
mounted=()
cleanup() {
  for m in "${mounted[@]}"; do umount -l "$m" 2>/dev/null; done
  gluster --mode=script volume stop "$vol" force >/dev/null 2>&1
  gluster --mode=script volume delete "$vol" >/dev/null 2>&1
  if [ -n "$started" ] && [ -f "$work/glusterd.pid" ]; then
    kill "$(cat "$work/glusterd.pid")" 2>/dev/null
    sleep 1
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if ! gluster --mode=script volume list >/dev/null 2>&1; then
  glusterd --log-file="$work/glusterd.log" -p "$work/glusterd.pid" || skip "glusterd non parte"
  started=1
  for _ in $(seq 50); do gluster --mode=script volume list >/dev/null 2>&1 && break; sleep 0.2; done
fi
mkdir -p "$work/brick" "$work/m1" "$work/m2" "$work/m3"
gluster --mode=script volume create "$vol" "$host:$work/brick" force >/dev/null || { echo "volume create failed"; exit 1; }
gluster --mode=script volume start "$vol" >/dev/null || { echo "volume start failed"; exit 1; }
for m in m1 m2 m3; do
  mount -t glusterfs "$host:/$vol" "$work/$m" || { echo "mount $m failed"; exit 1; }
  mounted+=("$work/$m")
done
if [ -n "${CTB_SHARE_RUN:-}" ]; then
  # A benchmark's own run over the mounts (bench/bench_share.sh).
  CTB_SHARE_DIRS="$work/m1:$work/m2:$work/m3" timeout "${CTB_SHARE_TIMEOUT:-170}" bash -c "$CTB_SHARE_RUN"
else
  CTB_SHARE_DIRS="$work/m1:$work/m2:$work/m3" timeout 170 "$prog" --gtest_filter="${CTB_SHARE_FILTER:-Share.*}"
  rc=$?
  if [ "$rc" -eq 0 ] && [ -n "${2:-}" ]; then
    CTB_SHARE_DIRS="$work/m1:$work/m2:$work/m3" timeout 120 "$2" --gtest_filter='ShareClosing.*'
    rc=$?
  fi
  exit "$rc"
fi
