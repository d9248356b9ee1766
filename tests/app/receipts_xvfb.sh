#!/usr/bin/env bash
# The monthly retail receipts in the real program on a real X server
# (Xvfb), by keys: on a generated company (its receipts posting reason 5,
# VAT codes 22 and 10, the receipts register 2), "Corrispettivi Mensili" is
# opened from the "Contabilita'" menu; confirming without a posting reason
# is refused, November 2026 and the posting reason are chosen; in the
# registration dialog the VAT codes are typed (the grid's headers follow),
# a day of 122.00 at 22 % and 55.00 at 10 % is typed in the grid (Enter
# moves on to the next day by itself), the second day's 100.00 is typed and
# the rest of its row abandoned with Escape; the third day's amount is
# typed and a click on the fifth day's 10 % cell moves the editing there;
# "&REGISTRA" posts the month.
# The journal is read afterwards: one entry a day, the VAT extracted.  Then
# the dialog is opened again and leaving it asks first (No keeps it open).
# Last, under ventilation, the dialog shows the month's registered day
# totals; one is retyped and the month's entries are replaced.
# Screenshots go to the artefacts folder.  Exit 77 (skipped) when no X
# server can be started.
#
#   receipts_xvfb.sh PROGRAM ARTEFACTS_FOLDER GEN_COMPANY
set -u
prog=$1
out=$2
gen=$3

work_name=ctb_receipts
# shellcheck source=xvfb_common.sh
source "$(dirname "$0")/xvfb_common.sh"

# ---- 0. the generated company, selected as the user does ----------------------
gencompany 30
opencompany
shot 00-company-open

# ---- 1. the first dialog from the menu ----------------------------------------
openReceipts() {
  focus "$main"
  xdotool mousemove 153 9 click 1; idle               # "Contabilita'"
  xdotool key Down Down Return                        # its second item
  xdotool mousemove 640 700
  first=$(waitwin "Corrispettivi Mensili") || fail "the menu opens no receipts dialog"
  idle
  focus "$first"
}
openReceipts
shot 10-first-dialog
# November 2026; confirmed without a posting reason, refused.
xdotool key Home; for _ in $(seq 10); do xdotool key Down; done; idle
xdotool key Tab; idle
field 2026
xdotool key alt+c
answer "Corrispettivi Mensili" Return "$first"      # "Non sono stati specificati tutti i dati"
focus "$first"
shot 11-refused
# The posting reason 5 (an exact code: no picker).
geo=$(xdotool getwindowgeometry "$first" | awk '/Position/ {print $2}')
X=${geo%,*}; Y=${geo#*,}
xdotool mousemove $((X + 150)) $((Y + 108)) click 1; idle
xdotool key End BackSpace
field 5
idle
shot 12-chosen
xdotool key alt+c

# ---- 2. the registration dialog ---------------------------------------------------
dlg=$(waitwin "Registrazione Corrispettivi Mensili di Novembre 2026") || fail "no registration dialog for November 2026"
idle
focus "$dlg"
shot 20-registration
geo=$(xdotool getwindowgeometry "$dlg" | awk '/Position/ {print $2}')
X=${geo%,*}; Y=${geo#*,}
xdotool mousemove $((X + 140)) $((Y + 20)) click 1; idle        # "DATA REG."
xdotool key Tab; idle
field 22; field 10                                  # Cod.IVA 1 and 2
xdotool key Tab; idle; xdotool key Tab; idle        # codes 3 and 4 left empty
xdotool key Tab; idle                               # the register number: into the grid
shot 21-codes
xdotool key Return; idle
xdotool type --delay 40 122; xdotool key Return; idle
xdotool type --delay 40 55; xdotool key Return; idle        # the next day's editor opens by itself
xdotool type --delay 40 100; xdotool key Return; idle
xdotool key Escape; idle                             # the rest of the second day abandoned
shot 22-days-typed
# The third day's 22 % typed, then a click on the fifth day's 10 % cell while
# the editor is open: the 30.00 stays on the third day and the 40.00 typed
# next lands in the cell clicked.
xdotool mousemove $((X + 298)) $((Y + 231)) click 1; idle   # the third day's 22 %: a click opens its editor
xdotool type --delay 40 30; idle
xdotool mousemove $((X + 408)) $((Y + 265)) click 1; idle
xdotool type --delay 40 40; xdotool key Return; idle
xdotool key Escape; idle                             # the sixth day's editor, opened by Enter
xdotool mousemove 640 760; idle
shot 22-clicked-cell
xdotool key alt+r
answer "" Return "$dlg"                             # "CORRISPETTIVI MESE DI NOVEMBRE 2026 REGISTRATI !"
idle
xdotool search --onlyvisible --name "Registrazione Corrispettivi" >/dev/null 2>&1 && fail "the dialog stays open after the registration"
shot 23-registered

dump PRINOTA > "$work/prinota.txt"
grep "Corrispettivi del" "$work/prinota.txt" || fail "no receipts entry in the journal"
[ "$(grep -c "Corrispettivi del" "$work/prinota.txt")" = 4 ] || fail "not one entry a day typed"
grep -q "PNTDEL=20261103;CODCAU=5;.*IMPORTO=30.00;NOTE=Corrispettivi del 03-11-2026" "$work/prinota.txt" \
  || fail "the amount typed before the click is not the third day's"
grep -q "PNTDEL=20261105;CODCAU=5;.*IMPORTO=40.00;NOTE=Corrispettivi del 05-11-2026" "$work/prinota.txt" \
  || fail "the amount typed after the click is not in the fifth day's cell"
grep -q "PNTDEL=20261101;CODCAU=5;REGNUM=2;REGTIP=C;DOCDEL=20261101;.*IMPORTO=177.00;NOTE=Corrispettivi del 01-11-2026" "$work/prinota.txt" \
  || fail "the first day's entry is wrong"
grep -q "PNTDEL=20261102;CODCAU=5;.*IMPORTO=100.00;NOTE=Corrispettivi del 02-11-2026" "$work/prinota.txt" \
  || fail "the second day's entry is wrong"
num=$(grep "Corrispettivi del 01-11-2026" "$work/prinota.txt" | sed 's/.*PNTNUM=\([0-9]*\);.*/\1/')
dump PRINOTA2 > "$work/prinota2.txt"
grep "PNTNUM=$num;" "$work/prinota2.txt" > "$work/day1.txt"
cat "$work/day1.txt"
# 122.00 at 22 %: 100.00 + 22.00; 55.00 at 10 %: 50.00 + 5.00; the cash 177.00.
for amount in 177.00 100.00 22.00 50.00 5.00; do
  grep -q "=$amount;" "$work/day1.txt" || fail "the first day has no row of $amount"
done
[ -f "$data/AZ1/CORRISPE.MEM" ] || fail "the choices are not remembered"

# ---- 3. opened again: the remembered choices; leaving asks first ---------------
openReceipts
xdotool key alt+c
dlg=$(waitwin "Registrazione Corrispettivi Mensili") || fail "the remembered choices do not open the registration"
idle
focus "$dlg"
shot 30-remembered
xdotool key alt+e
answer "Contabilit" alt+n                          # "Uscire da Registrazione Corrispettivi ?" No
xdotool search --onlyvisible --name "Registrazione Corrispettivi" >/dev/null 2>&1 || fail "No closed the dialog"
focus "$dlg"
xdotool key alt+e
answer "Contabilit" alt+s
idle
xdotool search --onlyvisible --name "Registrazione Corrispettivi" >/dev/null 2>&1 && fail "Yes left the dialog open"

# ---- 4. ventilation: the month's registered day totals, retyped, replace it ----
focus "$main"
xdotool key alt+F4
answer "Contabilit" Return                         # "Fine Lavoro ?" Yes
for _ in $(seq 50); do kill -0 "$ppid_" 2>/dev/null || break; sleep 0.1; done
kill -0 "$ppid_" 2>/dev/null && fail "the program does not end"
# The company's receipts setting becomes "V" (its settings dialog is tested
# elsewhere): one byte of its record.
python3 - "$data/AZIENDE.DBF" <<'PYEOF'
import sys
p = sys.argv[1]; d = bytearray(open(p, 'rb').read())
n = int.from_bytes(d[4:8], 'little'); hl = int.from_bytes(d[8:10], 'little'); rl = int.from_bytes(d[10:12], 'little')
off = 32; pos = 1
while d[off] != 0x0D:
    name = d[off:off + 11].split(b'\0')[0].decode(); ln = d[off + 16]
    if name == 'TIPCOR':
        for i in range(n): d[hl + i * rl + pos] = ord('V')
    pos += ln; off += 32
open(p, 'wb').write(d)
PYEOF
start
openReceipts
xdotool key alt+c
dlg=$(waitwin "Registrazione Corrispettivi Mensili di Novembre 2026") || fail "no registration dialog under ventilation"
idle
focus "$dlg"
shot 40-ventilation-registered
xdotool key Return; idle
xdotool type --delay 40 200; xdotool key Return; idle        # the first day's total
xdotool key Escape; idle
shot 41-ventilation-typed
xdotool key alt+r
answer "" Return "$dlg"
idle
dump PRINOTA > "$work/prinota.txt"
grep "Corrispettivi del" "$work/prinota.txt"
[ "$(grep -c "Corrispettivi del" "$work/prinota.txt")" = 4 ] || fail "the month's entries are not replaced"
grep -q "PNTDEL=20261101;CODCAU=5;.*IMPORTO=200.00;NOTE=Corrispettivi del 01-11-2026" "$work/prinota.txt" \
  || fail "the first day's retyped total is not posted"
grep -q "PNTDEL=20261102;CODCAU=5;.*IMPORTO=100.00;NOTE=Corrispettivi del 02-11-2026" "$work/prinota.txt" \
  || fail "the second day's registered total is not posted again"
echo "PASS: screenshots in $out"
