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

work_name=ctb_vat
source "$(dirname "$0")/xvfb_common.sh"
# The generated company (300 entries over the year 2026) in the data folder.
gencompany 300

# ---- 0. the program, the generated company selected ------------------------------
opencompany
xdotool mousemove 640 700
shot 00-company-open

# ---- 1. "Liquidazione IVA" from the "Contabilità" menu, for March ----------------
xdotool mousemove 153 9 click 1; idle
shot 10-menu
xdotool mousemove 193 143 click 1; idle
xdotool mousemove 640 780
dlg=$(waitwin "Liquidazione I.V.A.") || fail "the menu item opens no settlement dialog"
focus "$dlg"
xdotool key Tab; idle                                # P, then the year 2026
xdotool key Tab; idle                                # the month list
xdotool key Home Down Down; idle                     # GENNAIO, FEBBRAIO, MARZO
shot 11-dialog-march
xdotool key alt+c                                    # "&CONFERMA"
prev=$(waitwin "LIQUIDAZIONE IVA PERIODICA DEL MESE DI MARZO 2026") || fail "no preview of the settlement"
idle
shot 12-preview-page1
xdotool mousemove 80 35 click 1; idle                  # the preview's next page
shot 13-preview-page2
xdotool mousemove 472 35 click 1                       # the preview's exit
waitgone "$prev"; idle
xdotool mousemove 640 780
shot 14-after-preview
left=$(other)
[ -z "$left" ] || fail "after the preview a window is still open: $(xdotool getwindowname "$left")"

# ---- 2. the stored slot, against the VAT of March's rows --------------------------------
dump PRGIVA > "$work/prgiva.txt"
[ "$(wc -l < "$work/prgiva.txt")" -eq 1 ] || fail "PRGIVA does not hold one record: $(cat "$work/prgiva.txt")"
# The record's fields that are not zero: the year and March's slot alone.
stored=$(tr ';' '\n' < "$work/prgiva.txt" | grep -v -E '=(0|0\.00)?$' | paste -sd';')
echo "stored: $stored"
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
    vat = D(r["IMPOSTA"] or "0") - (D(r["IVANON"] or "0") if r["REGTIP"] == "A" else 0)
    tot[r["REGTIP"]] += vat
bal = tot["V"] + tot["C"] - tot["A"]
print(("DEB3=%s" if bal > 0 else "CRE3=%s") % abs(bal))')
echo "March from the journal: $expect"
[ "$stored" = "PRGANNO=2026;$expect" ] || fail "the stored slot is not $expect"

# ---- 3. "Progressivi IVA": the list and the year's record shown ----------------------
focus "$main"
xdotool mousemove 89 9 click 1; idle
xdotool mousemove 130 165 click 1; idle               # "Progressivi IVA"
xdotool mousemove 640 780
idle                                                   # an MDI child: no window of its own to wait for
shot 20-progressives
xdotool mousemove 400 146 click 1                     # "Mostra"
xdotool mousemove 640 790
show=$(waitwin "Visualizza Progressivi IVA") || fail "the progressives window is not open, or Mostra opens no record dialog"
idle
shot 21-progressives-record
focus "$show"
xdotool key Escape; waitgone "$show"; idle
xdotool search --onlyvisible --name "Visualizza Progressivi IVA" >/dev/null 2>&1 && fail "the record dialog does not close"
echo "PASS: screenshots in $out"
