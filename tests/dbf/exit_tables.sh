#!/bin/bash
# A process that ends with tables open, in each way a process ends (a return
# from main, exit(), exit() from the error handler in the middle of a failed
# operation), under valgrind: no invalid read, write or free and no memory
# lost; then the tables hold every write the process made and their indexes
# agree with the records.
#   exit_tables.sh <exit_tables program>
set -u
prog=$1
if ! command -v valgrind >/dev/null 2>&1; then
    echo "valgrind non installato: la prova dell'uscita con archivi aperti e' saltata"
    exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/ctb-exit-XXXXXX")
trap 'rm -rf "$work"' EXIT
# One way of ending: its tables made, the process run under valgrind, the
# tables read back.
run() {
    local mode=$1 want=$2 dir=$work/$1 rc
    mkdir -p "$dir"
    "$prog" "$dir" make || { echo "$mode: tables not made"; return 1; }
    valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite --show-leak-kinds=definite \
        --log-file="$dir/valgrind.log" "$prog" "$dir" "$mode" 2>"$dir/stderr.log"
    rc=$?
    if [ "$rc" -ne "$want" ]; then
        echo "$mode: exit code $rc, expected $want"
        cat "$dir/stderr.log" "$dir/valgrind.log"
        return 1
    fi
    if [ -s "$dir/valgrind.log" ]; then
        echo "$mode: valgrind reported"
        cat "$dir/valgrind.log"
        return 1
    fi
    "$prog" "$dir" check || { echo "$mode: the tables are not as written"; return 1; }
}
# The three side by side (valgrind's start is most of the time).
run return 0 >"$work/return.out" 2>&1 &
r1=$!
run exit 0 >"$work/exit.out" 2>&1 &
r2=$!
run error 3 >"$work/error.out" 2>&1 &
r3=$!
failed=0
for p in $r1 $r2 $r3; do wait "$p" || failed=1; done
cat "$work/return.out" "$work/exit.out" "$work/error.out"
[ "$failed" -eq 0 ] && echo "ok: return, exit() and exit() from the error handler"
exit "$failed"
