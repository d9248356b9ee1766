#!/usr/bin/env bash
# The VAT settlement in the real program on a real X server (Xvfb), by
# mouse and keys, on a generated company with a few months of entries:
# "Liquidazione I.V.A." from the "Contabilità" menu for March, its preview
# (both pages looked at, then closed), the slot stored in PRGIVA read back
# and compared with the VAT of March's rows summed here from the journal,
# then "Progressivi IVA" from the "Archivio" menu with the year's record
# shown.  Screenshots go to the artefacts folder.  Exit 77 (skipped) when
# no X server can be started.
#
#   vat_xvfb.sh PROGRAM GEN_COMPANY ARTEFACTS_FOLDER
set -u
prog=$1
gen=$2
out=$3
mkdir -p "$out"
rm -f "$out"/*.png

skip() { echo "SKIPPED: $*"; exit 77; }
fail() {
  echo "FAIL: $*"
  [ -n "${DISPLAY:-}" ] && import -window root "$out/failure.png" 2>/dev/null
  [ -n "${work:-}" ] && [ -f "$work/program.log" ] && cat "$work/program.log"
  exit 1
}
for tool in Xvfb xdotool import python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (tools/setup-deps.sh installs it)"
done
[ -x "$gen" ] || skip "the company generator $gen is not built"

work=$(mktemp -d /tmp/ctb_vat.XXXXXX)
xpid=""
ppid_=""
cleanup() {
  [ -n "$ppid_" ] && kill "$ppid_" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

for n in $(seq 241 290); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "${display:-}" ] || skip "no free display number"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xpid=$!
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  kill -0 "$xpid" 2>/dev/null || skip "Xvfb does not start: $(cat "$work/xvfb.log")"
  sleep 0.1
done
[ -e "/tmp/.X11-unix/X${display#:}" ] || skip "Xvfb does not start"
export DISPLAY=$display
unset QT_QPA_PLATFORM

# The generated company (300 entries over the year 2026) in the data folder.
data="$work/dati"
"$gen" 300 "$data" >"$work/gen.log" 2>&1 || { cat "$work/gen.log"; fail "the company generator failed"; }
export CONTABILITA_HOME="$data"
export XDG_STATE_HOME="$work/state"

shot() { import -window root "$out/$1.png" || fail "screenshot $1"; }
waitwin() {
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$ppid_" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
focus() { xdotool windowfocus --sync "$1" 2>/dev/null; sleep 0.3; }
# The program's top windows other than the frame (boxes, dialogs, previews).
others() { xdotool search --onlyvisible --name "." 2>/dev/null | grep -v "^$main\$"; }
# Reads a table of the company folder: "FIELD=value;..." per live record,
# fields left blank or zero left out.
dump() {
  python3 - "$data/AZ1/$1.DBF" <<'PYEOF'
import sys
d = open(sys.argv[1], 'rb').read()
n = int.from_bytes(d[4:8], 'little'); hl = int.from_bytes(d[8:10], 'little'); rl = int.from_bytes(d[10:12], 'little')
fields = []; off = 32; pos = 1
while d[off] != 0x0D:
    name = d[off:off + 11].split(b'\0')[0].decode(); ln = d[off + 16]
    fields.append((name, pos, ln)); pos += ln; off += 32
for i in range(n):
    rec = d[hl + i * rl: hl + (i + 1) * rl]
    if rec[0:1] == b'*':
        continue
    cells = [(f, rec[p:p + l].decode('cp1252').strip()) for f, p, l in fields]
    print(';'.join('%s=%s' % c for c in cells if c[1] not in ('', '0', '0.00')))
PYEOF
}

# ---- 0. the program, the generated company selected ------------------------------
xdotool mousemove 640 700 2>/dev/null
"$prog" >>"$work/program.log" 2>&1 &
ppid_=$!
waitwin "Contabilit" >/dev/null || fail "the main window does not appear"
sleep 1.2
main=$(xdotool search --onlyvisible --name "Contabilit" 2>/dev/null | sort -n | head -1)
xdotool mousemove 36 60 click 1                       # "Seleziona Azienda" on the bar
sel=$(waitwin "Seleziona Azienda") || fail "Seleziona Azienda does not open"
sleep 0.5
focus "$sel"
xdotool type "1"
xdotool key Return
sleep 1.2
xdotool mousemove 640 700
shot 00-company-open
[ -z "$(others)" ] || fail "a box is open after selecting the company"

# ---- 1. "Liquidazione IVA" from the "Contabilità" menu, for March ----------------
xdotool mousemove 153 9 click 1; sleep 0.8
shot 10-menu
xdotool mousemove 193 143 click 1; sleep 0.3
xdotool mousemove 640 780
dlg=$(waitwin "Liquidazione I.V.A.") || fail "the menu item opens no settlement dialog"
sleep 0.8
focus "$dlg"
xdotool key Tab; sleep 0.3                           # P, then the year 2026
xdotool key Tab; sleep 0.3                           # the month list
xdotool key Home Down Down; sleep 0.6                # GENNAIO, FEBBRAIO, MARZO
shot 11-dialog-march
xdotool key alt+c                                    # "&CONFERMA"
prev=$(waitwin "LIQUIDAZIONE IVA PERIODICA DEL MESE DI MARZO 2026") || fail "no preview of the settlement"
sleep 1.5
shot 12-preview-page1
xdotool mousemove 80 35 click 1; sleep 1               # the preview's next page
shot 13-preview-page2
xdotool mousemove 472 35 click 1; sleep 1.2            # the preview's exit
xdotool mousemove 640 780
shot 14-after-preview
left=$(others)
[ -z "$left" ] || fail "after the preview a window is still open: $(xdotool getwindowname "$(echo "$left" | tail -1)")"

# ---- 2. the stored slot, against the VAT of March's rows --------------------------------
dump PRGIVA > "$work/prgiva.txt"
cat "$work/prgiva.txt"
[ "$(wc -l < "$work/prgiva.txt")" -eq 1 ] || fail "PRGIVA does not hold one record"
grep -q "^PRGANNO=2026" "$work/prgiva.txt" || fail "the record is not the year 2026's"
# March's balance from the journal's VAT rows (no deferred VAT in the
# generated company): sales and receipts VAT less the deductible purchase VAT.
expect=$(dump PRINOTA2 | python3 -c '
import sys
from decimal import Decimal as D
tot = {"A": D(0), "V": D(0), "C": D(0)}
for line in sys.stdin:
    r = dict(c.split("=", 1) for c in line.strip().split(";") if "=" in c)
    if r.get("POS") != "C" or not r.get("PNTDEL", "").startswith("202603"):
        continue
    vat = D(r.get("IMPOSTA", "0")) - (D(r.get("IVANON", "0")) if r["REGTIP"] == "A" else 0)
    tot[r["REGTIP"]] += vat
bal = tot["V"] + tot["C"] - tot["A"]
print(("DEB3=%s" if bal > 0 else "CRE3=%s") % abs(bal))')
echo "March from the journal: $expect"
grep -q "PRGANNO=2026;$expect\$" "$work/prgiva.txt" || fail "the stored slot is not $expect"

# ---- 3. "Progressivi IVA": the list and the year's record shown ----------------------
focus "$main"
xdotool mousemove 89 9 click 1; sleep 0.8
xdotool mousemove 130 165 click 1; sleep 0.3          # "Progressivi IVA"
xdotool mousemove 640 780
sleep 1.5                                              # an MDI child: no window of its own to wait for
shot 20-progressives
xdotool mousemove 400 146 click 1                     # "Mostra"
xdotool mousemove 640 790
show=$(waitwin "Visualizza Progressivi IVA") || fail "the progressives window is not open, or Mostra opens no record dialog"
sleep 0.8
shot 21-progressives-record
focus "$show"
xdotool key Escape; sleep 0.8
xdotool search --onlyvisible --name "Visualizza Progressivi IVA" >/dev/null 2>&1 && fail "the record dialog does not close"
echo "PASS: screenshots in $out"
