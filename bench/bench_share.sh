#!/usr/bin/env bash
# On a GlusterFS volume made on loopback, mounted with the default options
# (root, FUSE and the packages of tests/journal/glusterfs_share.sh):
#   post  entries per second: one station, then eight stations on two mounts;
#   read  read-only work (bench_share_read: ledgers, open items and their
#         summary, VAT settlement of a month and of the year, the entry
#         dialog's balance and the dialog opened on a stored entry,
#         "Verifica", the deferred-VAT list, the balance sheet, a month's
#         journal listing, the journal book of the year recorded to page
#         files, the export of the year, the journal list painted) on the
#         generated company of <entries> entries: on the local disk, on the
#         share with read views, then the round trips of each (strace -c)
#         on the share.  CTB_SHARE_BEFORE=1 adds a run on the share without
#         views (CTB_READ_VIEW=0, the reads of before: some rows take
#         minutes).
#   closing  the year-end closing of the generated company of <entries>
#         entries (bench_closing) on the local disk and on the share, with
#         the switch to the archived year and back; then the round trips
#         (strace -c) of a switch and of a whole closing on the share.
#   rows  the rows of bench/README.md's share table in one run, local and
#         share side by side, each with the load (uptime) when it was taken:
#         what a lock, a 4 KB direct read and a 4 KB write + fsync cost
#         (bench_share_trips), confirmed entries per second of one station
#         and of eight on two mounts (Share.Throughput; locally three names
#         of one folder), a collection at 10,000 and 100,000 entries, the
#         journal list opened and painted and 20 pages down, the first
#         customer's ledger of a process and a posting's register-year read
#         at 100,000, the closing at 10,000.  The generated companies are kept
#         in /tmp/ctb-gen-share-<entries> (CTB_BENCH_KEEP) for later runs.
# Figures in bench/README.md.
# Usage: bench/bench_share.sh <build folder> [post|read|closing|rows] [entries = 10000]
# CTB_BENCH_COMPANY=<folder>: the company gen_company made for <entries> entries
# before, copied instead of generated anew.
set -u
build="$(cd "${1:-build}" && pwd)"
what="${2:-post}"
entries="${3:-10000}"
here="$(cd "$(dirname "$0")/.." && pwd)"

# Inside glusterfs_share.sh with the volume mounted (CTB_SHARE_DIRS): the
# generated company made in a local folder ($local_dir/prg) and copied onto
# the first mount ($m1/prg).
company_on_share() {
  m1="${CTB_SHARE_DIRS%%:*}"
  local_dir=$(mktemp -d /tmp/ctbshare-bench.XXXXXX)
  trap 'rm -rf "$local_dir"' EXIT
  if [ -n "${CTB_BENCH_COMPANY:-}" ]; then
    # A company generated before for this many entries, kept aside and copied
    # (the runs change it: the settlement stores its progressives, the
    # closing cuts the journal).
    cp -a "$CTB_BENCH_COMPANY" "$local_dir/prg" || exit 1
  else
    "$build/bench/gen_company" "$entries" "$local_dir/prg" >/dev/null 2>&1 || { echo "gen_company failed"; exit 1; }
  fi
  cp -a "$local_dir/prg" "$m1/prg" || exit 1
}

# The round trips of a run as one line: lock calls, reads, writes, cache
# drops (holes), fsyncs, opens, everything.
trips() {
  printf '%-10s fcntl %7s  pread64 %7s  pwrite64 %7s  fallocate %6s  fsync %5s  openat %6s  all %8s\n' "$1" \
    "$(awk '$NF=="fcntl"{print $4}' "$2")" "$(awk '$NF=="pread64"{print $4}' "$2")" \
    "$(awk '$NF=="pwrite64"{print $4}' "$2")" "$(awk '$NF=="fallocate"{print $4}' "$2")" \
    "$(awk '$NF=="fsync"{print $4}' "$2")" "$(awk '$NF=="openat"{print $4}' "$2")" \
    "$(awk '$NF=="total"{print $4}' "$2")"
}

if [ "$what" = "--rows-inside" ]; then
  m1="${CTB_SHARE_DIRS%%:*}"
  keep="${CTB_BENCH_KEEP:-/tmp/ctb-gen-share}"
  local_dir=$(mktemp -d /tmp/ctbshare-bench.XXXXXX)
  trap 'rm -rf "$local_dir"' EXIT
  load() { uptime | sed 's/.*load average: *//; s/,.*//'; }
  row() { printf '%-58s %14s %14s   load %s\n' "$1" "$2" "$3" "$4"; }
  # the figure named $2 in the output $1 of bench_share_read (ms)
  ms() { awk -v w="$2" '$1==w{print $(NF-1)}' <<<"$1"; }
  generated() {   # the generated company of $1 entries, made once and kept
    if [ ! -d "$keep-$1/AZ1" ]; then
      rm -rf "$keep-$1"
      "$build/bench/gen_company" "$1" "$keep-$1" >/dev/null 2>&1 || { echo "gen_company $1 failed"; exit 1; }
    fi
  }
  fresh() {   # a copy of the company of $1 entries at $2/prg
    rm -rf "$2/prg"
    cp -a "$keep-$1" "$2/prg" || exit 1
  }
  generated 10000
  generated 100000
  printf '%-58s %14s %14s\n' "work" "local" "share"
  l=$("$build/bench/bench_share_trips" "$local_dir"); s=$("$build/bench/bench_share_trips" "$m1")
  echo "round trips, local: $l"
  echo "round trips, share: $s   (load $(load))"
  # Confirmed entries per second: one station, eight on two mounts.
  mkdir -p "$local_dir/st"
  thr() { CTB_SHARE_BENCH=1 "$@" "$build/tests/journal/test_journal" --gtest_filter=Share.Throughput 2>&1 |
            sed -n 's/.*entries reported written in .* (\([0-9.]*\)\/s).*/\1/p' | tr '\n' ' '; }
  tl=$(CTB_SHARE_LOCAL=1 CTB_SHARE_DIRS="$local_dir/st:$local_dir/st:$local_dir/st" thr env)
  ts=$(CTB_SHARE_DIRS="$CTB_SHARE_DIRS" thr env)
  row "confirmed entries/s, one station" "$(cut -d' ' -f1 <<<"$tl")" "$(cut -d' ' -f1 <<<"$ts")" "$(load)"
  row "confirmed entries/s, eight stations on two mounts" "$(cut -d' ' -f2 <<<"$tl")" "$(cut -d' ' -f2 <<<"$ts")" "$(load)"
  # Collections, 10,000 entries.
  fresh 10000 "$local_dir"; fresh 10000 "$m1"
  a=$("$build/bench/bench_share_read" 10000 "$local_dir/prg" collect 1 2>/dev/null)
  b=$("$build/bench/bench_share_read" 10000 "$m1/prg" collect 1 2>/dev/null)
  row "collection posted and statement rebuilt, 10,000 (ms)" "$(ms "$a" collect)" "$(ms "$b" collect)" "$(load)"
  # The closing, 10,000 entries.
  a=$("$build/bench/bench_closing" 10000 "$local_dir/prg" 2>/dev/null | sed -n 's/^closing of.*: \([0-9.]*\) s .*/\1/p')
  fresh 10000 "$m1"
  b=$("$build/bench/bench_closing" 10000 "$m1/prg" 2>/dev/null | sed -n 's/^closing of.*: \([0-9.]*\) s .*/\1/p')
  row "year-end closing, 10,000 (s)" "$a" "$b" "$(load)"
  # 100,000 entries: each work in a process of its own.
  fresh 100000 "$local_dir"; fresh 100000 "$m1"
  for w in firstledger list list20 regiva; do
    a=$("$build/bench/bench_share_read" 100000 "$local_dir/prg" $w 3 2>/dev/null)
    b=$("$build/bench/bench_share_read" 100000 "$m1/prg" $w 3 2>/dev/null)
    case $w in
      firstledger) what="first customer's ledger of a process, 100,000 (ms)" ;;
      list) what="journal list opened and painted, 100,000 (ms)" ;;
      list20) what="journal list 20 pages down, 100,000 (ms)" ;;
      regiva) what="register-year read of a posting, 100,000 (ms)" ;;
    esac
    row "$what" "$(ms "$a" $w)" "$(ms "$b" $w)" "$(load)"
  done
  a=$("$build/bench/bench_share_read" 100000 "$local_dir/prg" collect 1 2>/dev/null)
  b=$("$build/bench/bench_share_read" 100000 "$m1/prg" collect 1 2>/dev/null)
  row "collection posted and statement rebuilt, 100,000 (ms)" "$(ms "$a" collect)" "$(ms "$b" collect)" "$(load)"
  rm -rf "$m1/prg"
  exit 0
fi

if [ "$what" = rows ]; then
  CTB_SHARE_TIMEOUT=3000 CTB_SHARE_RUN="bash '$here/bench/bench_share.sh' '$build' --rows-inside" \
    bash "$here/tests/journal/glusterfs_share.sh" "$build/tests/journal/test_journal"
  exit $?
fi

if [ "$what" = "--closing-inside" ]; then
  prog="$build/bench/bench_closing"
  company_on_share
  echo "== local disk"
  "$prog" "$entries" "$local_dir/prg" 2>/dev/null
  echo "== share"
  "$prog" "$entries" "$m1/prg" 2>/dev/null
  if command -v strace >/dev/null 2>&1; then
    echo "== round trips on the share (strace -f -c, one run each, set-up included)"
    strace -f -c -o "$local_dir/st" "$prog" "$entries" "$m1/prg" switch >/dev/null 2>&1
    trips "switch" "$local_dir/st"
    strace -f -c -o "$local_dir/st" "$prog" "$entries" "$m1/prg" >/dev/null 2>&1
    trips "closing" "$local_dir/st"
  fi
  exit 0
fi

if [ "$what" = closing ]; then
  CTB_SHARE_TIMEOUT=3000 CTB_SHARE_RUN="bash '$here/bench/bench_share.sh' '$build' --closing-inside '$entries'" \
    bash "$here/tests/journal/glusterfs_share.sh" "$build/tests/journal/test_journal"
  exit $?
fi

if [ "$what" = "--read-inside" ]; then
  # Run by glusterfs_share.sh with the volume mounted (CTB_SHARE_DIRS).
  prog="$build/bench/bench_share_read"
  company_on_share
  echo "== local disk"
  "$prog" "$entries" "$local_dir/prg" all 3 2>/dev/null
  echo "== share, read views"
  "$prog" "$entries" "$m1/prg" all 3 2>/dev/null
  if [ -n "${CTB_SHARE_BEFORE:-}" ]; then
    echo "== share, without read views (CTB_READ_VIEW=0), one round"
    CTB_READ_VIEW=0 "$prog" "$entries" "$m1/prg" all 1 2>/dev/null
  fi
  if command -v strace >/dev/null 2>&1; then
    for view in 1 0; do
      echo "== round trips on the share (CTB_READ_VIEW=$view): lock calls, reads, cache drops (holes), one run each, set-up included"
      for w in none busiest ordinary openitems summary vat vatyear balance dialog verifica deferred bilancio listing book export list; do
        [ "$view" = 0 ] && [ "$w" != none ] && [ "$w" != ordinary ] && continue
        CTB_READ_VIEW=$view strace -f -c -o "$local_dir/st" "$prog" "$entries" "$m1/prg" "$w" 1 >/dev/null 2>&1
        printf '%-10s fcntl %7s  pread64 %7s  fallocate %7s  all %8s\n' "$w" \
          "$(awk '$NF=="fcntl"{print $4}' "$local_dir/st")" "$(awk '$NF=="pread64"{print $4}' "$local_dir/st")" \
          "$(awk '$NF=="fallocate"{print $4}' "$local_dir/st")" "$(awk '$NF=="total"{print $4}' "$local_dir/st")"
      done
    done
  fi
  exit 0
fi

if [ "$what" = read ]; then
  CTB_SHARE_TIMEOUT=3000 CTB_SHARE_RUN="bash '$here/bench/bench_share.sh' '$build' --read-inside '$entries'" \
    bash "$here/tests/journal/glusterfs_share.sh" "$build/tests/journal/test_journal"
  exit $?
fi

CTB_SHARE_BENCH=1 CTB_SHARE_FILTER='Share.Throughput' \
  bash "$here/tests/journal/glusterfs_share.sh" "$build/tests/journal/test_journal"
