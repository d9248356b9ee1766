#!/usr/bin/env bash
# Checks the layer order of the sources (docs/ARCHITECTURE.md):
#  - a folder includes only itself and the folders below it;
#  - Qt headers are included only under src/kit;
#  - the domain part of an application folder (everything but its ui/)
#    includes only rt, dbf, records and the domain part of lower
#    application folders, and never a ui/ header, its own included
#    ("ui/agenda.h" as well as "company/ui/agenda.h");
#  - no include climbs out of its folder by a relative path ("../kit/...");
#  - the message boxes (msgInfo, msgAlert, msgStop, msgYesNo, msgNoYes,
#    msgRetryCancel, prompts().) are called only by window code: the kit,
#    the GUI library and the ui/ part of the application folders, besides
#    rt/prompt itself (domain calls return their messages and take their
#    questions as callbacks);
#  - the domain tests (tests/<folder>/ outside ui/, for the folders whose
#    domain runs without windows) include no Qt header, no window code and
#    no ui/ header, and script no message box (ScriptedPrompts,
#    support/scripted_prompts.h, a box of the prompts set, a box called):
#    they assert results and pass callbacks (tests/rt, which tests the
#    prompts themselves, is left out of this one);
#  - nothing outside src/main changes (or reads) the process's current
#    folder: no chdir, no current_path( (tables and files named without a
#    folder resolve in the company context's folder, rt/paths.h);
#  - no test changes the process's current folder (chdir, current_path
#    with an argument; reading it, to check that it stays, is allowed):
#    a test's company is a context for its scratch folder, and a test below
#    the company context sets the data folder (rt/paths.h);
#  - no test of an application folder sets a company setting by name
#    (globals().set, ScopedGlobal or emplace of one of the names the typed
#    settings are published under, read from src/company/settings.cpp): it
#    builds its company with typed settings, or changes the context's;
#  - no test outside tests/rt sets the program's folder or title by name
#    (PRG_DIR, PRG_TIT), and no source names them or the layout pictures
#    (PC_*, PZ_*) outside rt/settings.cpp, which publishes them: they are
#    the typed program settings (rt/settings.h);
#  - the other settings typed are named only where they are published (for
#    the column expressions and the stored .MEM files) or read from a stored
#    file: the company selection's AZI_* (company/azisel.cpp, the settings'
#    list company/settings.cpp, the catalogue rt/settings.cpp), the year in
#    use PRG_ARC, PRG_GES (also the archive switch, closing/closing.cpp),
#    the company settings CNT_*, PAP_* (company/settings.cpp, the
#    catalogue), the program's name PRG_NAM, the session's PRG_DATA,
#    PRG_WDT, PRG_HGH, MEN_CES, MEN_RIT, MESE_A, IPS_DEST (rt/settings.cpp)
#    and the start password C_PASS
#    (app/config.cpp, which reads and writes CONFIG.MEM); EXP_IPS is also
#    the export's routine code and stays out of the check.  No test outside
#    tests/rt sets PRG_DATA, PRG_WDT or PRG_HGH by name either;
#  - the programs given after "--" link no Qt library (ldd).
# Usage: check-layers.sh <src-folder> [-- <binary>...]
set -uo pipefail
src="${1:?usage: check-layers.sh <src-folder> [-- binary...]}"
shift
# Layer order, bottom up.  Library folders first, then application folders.
order=(rt dbf records kit core controls print report browse grid registers
       fget tables company accounts journal vat ledger books reports closing assets export app)
first_app=fget
# Below the window layers: what domain code may include besides the domain
# part of lower application folders.
domain_base=(rt dbf records)
# The typed settings beyond the program's: names (an extended regular
# expression) = the files that may name them.
typed_settings=(
  'AZI_(COD|DES|DBF|VIA|CIT|PIVA|CF)=company/azisel.cpp company/settings.cpp rt/settings.cpp'
  'PRG_(ARC|GES)=company/azisel.cpp closing/closing.cpp rt/settings.cpp'
  'PRG_(DATA|WDT|HGH|NAM)|MEN_(CES|RIT)|MESE_A|IPS_DEST=rt/settings.cpp'
  '(CNT|PAP)_[A-Z]+=company/settings.cpp rt/settings.cpp'
  'C_PASS=app/config.cpp'
)
box_call='(^|[^A-Za-z0-9_])(msg(Info|Alert|Stop|YesNo|NoYes|RetryCancel)[[:space:]]*\(|prompts\(\)[[:space:]]*\.)'
# What a domain test may not do: the box-scripting recorder, a box of the
# prompts set (prompts().stop = ..., p.yesNo = ...), a box called.
test_box='(^|[^A-Za-z0-9_])(ScriptedPrompts|support/scripted_prompts\.h|msg(Info|Alert|Stop|YesNo|NoYes|RetryCancel)[[:space:]]*\()|\.(info|alert|stop|yesNo|noYes|retryCancel)[[:space:]]*=[^=]'
declare -A rank
i=0
for f in "${order[@]}"; do rank[$f]=$i; i=$((i + 1)); done
app_from=${rank[$first_app]}
fail=0
complain() { echo "layers: $*" >&2; fail=1; }
is_base() { local f; for f in "${domain_base[@]}"; do [ "$1" = "$f" ] && return 0; done; return 1; }
declare -A no_list=()   # the message boxes: no file is let off
# The lines `calls` (numbered) found in the file `key`: when the file is on
# the shrinking list named by `list` they must still be there (`gone` said
# otherwise) and it is ticked off; elsewhere each is refused (`why`).
listed_or_refused() {
  local -n listed=$1
  local key=$2 calls=$3 gone=$4 why=$5 line
  if [ -n "${listed[$key]+x}" ]; then
    [ -z "$calls" ] && complain "${key#src/}: $gone"
    unset "listed[$key]"
  elif [ -n "$calls" ]; then
    while IFS= read -r line; do complain "${key#src/}:${line%%:*}: $why: ${line#*:}"; done <<< "$calls"
  fi
}
# The lines of a source that call a message box (// comments left out).
box_calls() { sed 's://.*$::' "$1" | grep -nE "$box_call"; }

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
  while IFS= read -r line; do
    n="${line%%:*}"
    text="${line#*:}"
    [[ "$text" =~ ^[[:space:]]*// ]] && continue
    complain "$rel:$n: the process's current folder used outside src/main: $text"
  done < <(grep -nE '(^|[^A-Za-z0-9_])(f?chdir[[:space:]]*\(|current_path[[:space:]]*\()' "$file")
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
    if [[ "$inc" == ../* || "$inc" == */../* ]]; then
      complain "$rel:$n: relative include climbing out of the folder: $inc (name it from src/)"
      continue
    fi
    if [ "$domain" = 1 ] && [[ "$inc" == ui/* ]]; then
      complain "$rel:$n: domain code of $folder includes its own window part $inc"
      continue
    fi
    [[ "$inc" == */* ]] || continue
    to="${inc%%/*}"
    [ -z "${rank[$to]+x}" ] && continue
    t=${rank[$to]}
    if [ "$t" -gt "$r" ]; then
      complain "$rel:$n: $folder includes $inc from a higher layer"
    elif [ "$domain" = 1 ]; then
      if [ "$t" -lt "$app_from" ] && ! is_base "$to"; then
        complain "$rel:$n: domain code of $folder includes window code $inc"
      elif [[ "$inc" == "$to"/ui/* ]]; then
        complain "$rel:$n: domain code of $folder includes the window part $inc"
      fi
    fi
  done < <(grep -n '#[[:space:]]*include' "$file")
  # The program's settings are read typed (rt/settings.h): their names
  # appear only where they are published.
  if [ "$rel" != rt/settings.cpp ]; then
    while IFS= read -r line; do
      complain "$rel:${line%%:*}: a program setting read by name (programSettings(), rt/settings.h): ${line#*:}"
    done < <(sed 's://.*$::' "$file" | grep -nE '"(PRG_DIR|PRG_TIT|P[CZ]_(IMP|COD|QTA))"')
  fi
  # The company's settings, the company selection's, the session's and the
  # start password are read typed (company::current(), sessionSettings()).
  for entry in "${typed_settings[@]}"; do
    [[ " ${entry#*=} " == *" $rel "* ]] && continue
    while IFS= read -r line; do
      complain "$rel:${line%%:*}: a typed setting named outside its publisher (company::current(), sessionSettings(), rt/settings.h): ${line#*:}"
    done < <(sed 's://.*$::' "$file" | grep -nE "\"(${entry%%=*})\"")
  done
  # Message boxes: window code only.
  window=0
  if [ "$domain" = 0 ] && { [ "$r" -ge "$app_from" ] || { [ "$r" -lt "$app_from" ] && ! is_base "$folder"; }; }; then
    window=1
  fi
  [[ "$rel" == rt/prompt.* ]] && window=1
  if [ "$window" = 0 ]; then
    listed_or_refused no_list "src/$rel" "$(box_calls "$file")" "" \
      "message box outside window code (return the message in the result; a question is a callback of the call's options)"
  fi
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.hpp' \) | sort)

# Every test: the process's folder never changed; in the tests of the
# application folders, no company setting set by name.
tests="$src/../tests"
setting_names=$(sed -nE 's/^[[:space:]]*\{"([A-Z]+_[A-Z]+)", (nullptr|&CompanySettings).*/\1/p' \
                  "$src/company/settings.cpp" | paste -sd'|')
[ -n "$setting_names" ] || complain "company/settings.cpp: the names of the company settings not found"
if [ -d "$tests" ]; then
  while IFS= read -r file; do
    rel="tests/${file#"$tests"/}"
    inner="${file#"$tests"/}"
    folder="${inner%%/*}"
    while IFS= read -r line; do
      complain "$rel:${line%%:*}: a test changes the process's current folder (make a company context for the folder, or set the data folder, rt/paths.h): ${line#*:}"
    done < <(sed 's://.*$::' "$file" |
             grep -nE '(^|[^A-Za-z0-9_])(f?chdir[[:space:]]*\(|current_path[[:space:]]*\([[:space:]]*[^)[:space:]])')
    # The program's folder and title are typed settings (rt/settings.h):
    # no test sets them by name (tests/rt checks their publication).
    if [ "$folder" != rt ]; then
      while IFS= read -r line; do
        complain "$rel:${line%%:*}: a program setting set by name in a test (ScopedProgramSettings, ScopedWorkDate, support/guards.h): ${line#*:}"
      done < <(sed 's://.*$::' "$file" |
               grep -nE "(\.set|ScopedGlobal[[:space:]]*[A-Za-z0-9_]*|emplace(_back)?)[[:space:]]*[({][[:space:]]*\"(PRG_DIR|PRG_TIT|PRG_DATA|PRG_WDT|PRG_HGH)\"")
    fi
    [ -n "$setting_names" ] && [ -n "${rank[$folder]+x}" ] && [ "${rank[$folder]}" -ge "$app_from" ] || continue
    while IFS= read -r line; do
      complain "$rel:${line%%:*}: a company setting set by name in a test (type it in the context's settings, support/temp_company.h): ${line#*:}"
    done < <(sed 's://.*$::' "$file" |
             grep -nE "(\.set|ScopedGlobal[[:space:]]*[A-Za-z0-9_]*|emplace(_back)?)[[:space:]]*[({][[:space:]]*\"($setting_names)\"")
  done < <(find "$tests" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
fi

# Domain tests: the tests of the folders whose code runs without windows
# (the base folders and the domain part of the application folders).
if [ -d "$tests" ]; then
  while IFS= read -r file; do
    rel="tests/${file#"$tests"/}"
    inner="${file#"$tests"/}"
    folder="${inner%%/*}"
    [ -z "${rank[$folder]+x}" ] && continue
    r=${rank[$folder]}
    if ! is_base "$folder" && [ "$r" -lt "$app_from" ]; then continue; fi
    [[ "${inner#*/}" == ui/* ]] && continue
    while IFS= read -r line; do
      n="${line%%:*}"
      text="${line#*:}"
      if [[ "$text" =~ \#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z]*|qt[a-z]*)[/\>] ]]; then
        complain "$rel:$n: Qt header in a domain test: $text"
        continue
      fi
      [[ "$text" =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
      inc="${BASH_REMATCH[1]}"
      to="${inc%%/*}"
      climbs=0
      if [[ "$inc" == ../* || "$inc" == */../* ]]; then
        IFS=/ read -ra parts <<< "$inc"
        for p in "${parts[@]}"; do
          [ "$p" = src ] || [ -n "${rank[$p]+x}" ] && climbs=1
        done
      fi
      if [ "$climbs" = 1 ]; then
        complain "$rel:$n: relative include climbing into the sources: $inc (name it from src/)"
      elif [[ "$inc" == */ui/* || "$inc" == ui/* || "$inc" == support/window_fixture.h ]]; then
        complain "$rel:$n: domain test includes window code $inc"
      elif [ -n "${rank[$to]+x}" ] && [ "${rank[$to]}" -lt "$app_from" ] && ! is_base "$to"; then
        complain "$rel:$n: domain test includes window code $inc"
      fi
    done < <(grep -n '#[[:space:]]*include' "$file")
    # Boxes scripted: the domain's messages are results, its questions callbacks.
    [ "$folder" = rt ] && continue
    while IFS= read -r line; do
      [ -n "$line" ] || continue
      complain "$rel:${line%%:*}: domain test scripts a message box (assert the result; pass the question's callback, support/answers.h): ${line#*:}"
    done < <(sed 's://.*$::' "$file" | grep -nE "$test_box")
  done < <(find "$tests" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
fi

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
