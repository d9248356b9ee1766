#!/usr/bin/env bash
# Checks the layer order of the sources (docs/ARCHITECTURE.md):
#  - a folder includes only itself and the folders below it;
#  - Qt headers are included only under src/kit;
#  - the domain part of an application folder (everything but its ui/)
#    includes only rt, dbf and the domain part of lower application folders;
#  - the programs given after "--" link no Qt library (ldd).
# Usage: check-layers.sh <src-folder> [-- <binary>...]
set -uo pipefail
src="${1:?usage: check-layers.sh <src-folder> [-- binary...]}"
shift
# Layer order, bottom up.  Library folders first, then application folders.
order=(rt dbf kit core controls print report browse grid registers
       fget company accounts journal vat ledger books reports assets export app)
first_app=fget
declare -A rank
i=0
for f in "${order[@]}"; do rank[$f]=$i; i=$((i + 1)); done
app_from=${rank[$first_app]}
fail=0
complain() { echo "layers: $*" >&2; fail=1; }

while IFS= read -r file; do
  rel="${file#"$src"/}"
  folder="${rel%%/*}"
  inner="${rel#*/}"
  [ "$folder" = main ] && continue
  if [ -z "${rank[$folder]+x}" ]; then
    complain "$rel: folder '$folder' is not in the layer order"
    continue
  fi
  r=${rank[$folder]}
  domain=0
  if [ "$r" -ge "$app_from" ] && [[ "$inner" != ui/* ]]; then domain=1; fi
  while IFS= read -r line; do
    n="${line%%:*}"
    text="${line#*:}"
    if [[ "$text" =~ \#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z]*|qt[a-z]*)[/\>] ]]; then
      [ "$folder" != kit ] && complain "$rel:$n: Qt header outside src/kit: $text"
      continue
    fi
    [[ "$text" =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    inc="${BASH_REMATCH[1]}"
    [[ "$inc" == */* ]] || continue
    to="${inc%%/*}"
    [ -z "${rank[$to]+x}" ] && continue
    t=${rank[$to]}
    if [ "$t" -gt "$r" ]; then
      complain "$rel:$n: $folder includes $inc from a higher layer"
    elif [ "$domain" = 1 ]; then
      if [ "$t" -lt "$app_from" ] && [ "$to" != rt ] && [ "$to" != dbf ]; then
        complain "$rel:$n: domain code of $folder includes window code $inc"
      elif [[ "$inc" == "$to"/ui/* ]]; then
        complain "$rel:$n: domain code of $folder includes the window part $inc"
      fi
    fi
  done < <(grep -n '#[[:space:]]*include' "$file")
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.hpp' \) | sort)

if [ "${1:-}" = "--" ]; then
  shift
  for bin in "$@"; do
    if [ ! -x "$bin" ]; then
      complain "$bin: not built"
      continue
    fi
    if ldd "$bin" | grep -qi 'libQt'; then
      complain "$(basename "$bin") links Qt: $(ldd "$bin" | grep -i libQt | awk '{print $1}' | tr '\n' ' ')"
    fi
  done
fi

if [ "$fail" = 0 ]; then echo "layers: ok"; fi
exit "$fail"
