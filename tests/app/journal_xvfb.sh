#!/usr/bin/env bash
# The journal at the keyboard in the real program on a real X server (Xvfb),
# by keys and clicks, on a generated company without entries: "Prima Nota"
# from the "Contabilita'" menu; a sales invoice to customer 1 (typed by
# code) with a 22 % line of 1000.00 and a 10 % line of 500.00, each line
# typed cell by cell in the VAT grid (Enter moves on to the next line by
# itself); "ALTRA REGISTRAZIONE IN PRIMA NOTA ?" Yes; a purchase from
# supplier 1 with a line at VAT code 23 (22 %, half non-deductible) of
# 200.00, the template's second line abandoned with Escape, its VAT
# deferred (the box under the grids); another entry;
# a collection of 1770.00 from customer 1 in the free rows.  Then "Elenco
# Prima Nota": the purchase opened with F2, a posting reason of another
# VAT register refused, its note changed and "&AGGIORNA"; the collection
# deleted with F3 and "&CANCELLA"; "Verifica" finds nothing wrong.  The
# journal is read afterwards: two entries, their rows as the engine writes
# them.  Last, "Stampe" > "Elenco Movimenti con IVA Sospesa" shows the
# purchase in its preview.  Screenshots go to the artefacts folder.  Exit 77 (skipped) when
# no X server can be started.
#
#   journal_xvfb.sh PROGRAM GEN_COMPANY ARTEFACTS_FOLDER
set -u
prog=$1
gen=$2
out=$3

work_name=ctb_journal
# shellcheck source=xvfb_common.sh
source "$(dirname "$0")/xvfb_common.sh"

# ---- 0. the generated company (no entries), selected as the user does -------
gencompany 0
opencompany
shot 00-company-open

# The dialog's origin on the screen: X, Y.
origin() {
  local geo
  geo=$(xdotool getwindowgeometry "$1" | awk '/Position/ {print $2}')
  X=${geo%,*}; Y=${geo#*,}
}
# Clicks a point of the dialog (pixels from its top left corner).
at() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; idle; }
# A cell of the grid being edited: the text typed (none: what it holds is
# kept) and Enter.
cell() {
  [ -n "$1" ] && xdotool type --delay 40 "$1"
  xdotool key Return
  idle
}
# The header of a new entry: registration date, posting reason, document
# date and number, a note left empty, the customer or supplier.
headerOf() {
  at 174 18                                         # "DATA REG."
  xdotool key Home
  field "$1"                                        # then "CAUSALE", entered by Tab
  field "$2"
  idle
  field "$3"                                        # "DATA DOC."
  field "$4"                                        # "NUM. DOC."
  xdotool key Tab; idle                             # "NOTE"
  [ -n "$5" ] && field "$5"                         # "CLI./FOR."
  idle
}
# "Nuova Prima Nota" on top.
newEntry() {
  dlg=$(waitwin "Nuova Prima Nota") || fail "no \"Nuova Prima Nota\" dialog"
  idle
  focus "$dlg"
  origin "$dlg"
}

# ---- 1. a sales invoice with two VAT codes --------------------------------------
focus "$main"
xdotool mousemove 153 9 click 1; idle               # "Contabilita'"
xdotool key Down Return                              # its first item: "Prima Nota"
xdotool mousemove 640 760
newEntry
shot 10-new-entry
headerOf 15112026 2 15112026 V/1 1
shot 11-sales-header
at 450 160                                          # the VAT grid, first line
xdotool key Return; idle
cell ""; cell ""                                    # cost empty, the template's revenue account
cell 22; cell 1.000,00; cell ""                     # VAT code, taxable typed the Italian way, VAT as computed
cell ""; cell ""                                    # the second line (opened by itself): its revenue
cell 10; cell 500; cell ""
cell ""; cell ""                                    # the third line: both accounts empty end the walk
shot 12-sales-typed
xdotool key alt+s
answer "Contabilit" Return                          # "PRIMA NOTA SALVATA !"
shot 13-another
answer "Contabilit" alt+s                           # "ALTRA REGISTRAZIONE IN PRIMA NOTA ?" Si

# ---- 2. a purchase with 50 % non-deductible VAT ------------------------------------
newEntry
headerOf 15112026 1 14112026 A/77 1
at 450 160
xdotool key Return; idle
cell ""; cell ""                                    # the template's cost account, no revenue
cell 23; cell 200; cell ""
xdotool key Escape; idle                            # the template's second line abandoned
at 20 639                                           # "IVA ad esigibilita' SOSPESA"
shot 20-purchase-typed
xdotool key alt+s
answer "Contabilit" Return
answer "Contabilit" alt+s

# ---- 3. a collection from the customer ------------------------------------------------
newEntry
headerOf 15112026 6 15112026 "" ""
shot 30-collection-header
at 450 160                                          # the free rows
xdotool key Return; idle
cell ""; cell ""                                    # bank, customers' control account
cell 1; cell 1770; cell "SALDO V/1"                 # the customer, the amount, the note
cell ""; cell ""
shot 31-collection-typed
xdotool key alt+s
answer "Contabilit" Return
answer "Contabilit" alt+n                           # no further entry

dump PRINOTA > "$work/headers-1.txt"
cat "$work/headers-1.txt"
[ "$(wc -l <"$work/headers-1.txt")" -eq 3 ] || fail "three entries expected"

# ---- 4. the journal list: the purchase changed -----------------------------------------
focus "$main"
xdotool mousemove 153 9 click 1; idle
xdotool key Down Down Down Return                   # its third item: "Elenco Prima Nota"
xdotool mousemove 640 760
idle
shot 40-list
xdotool key Down; idle                               # the purchase
xdotool key F2
dlg=$(waitwin "Modifica Prima Nota") || fail "F2 opens no \"Modifica Prima Nota\""
idle
focus "$dlg"
origin "$dlg"
shot 41-change
at 174 18
xdotool key Tab; idle
field 2                                             # a sales reason: another register, refused
answer "^Prima Nota$" Return
focus "$dlg"
shot 42-reason-refused
at 700 47                                           # "NOTE"
xdotool key End; xdotool key --repeat 50 BackSpace
field "ACQUISTO MERCI"
xdotool key alt+a
answer "Contabilit" Return                          # "PRIMA NOTA AGGIORNATA !"
idle
shot 43-changed

# ---- 5. the collection deleted ---------------------------------------------------------------
focus "$main"
xdotool mousemove 400 201 click 1; idle             # the list's first row shown
xdotool key End; idle                               # the last entry: the collection
xdotool key F3
dlg=$(waitwin "Cancella Prima Nota") || fail "F3 opens no \"Cancella Prima Nota\""
idle
focus "$dlg"
shot 50-delete
xdotool key alt+c
idle
shot 50-delete-question                             # "CANCELLARE LA REGISTRAZIONE Nr. 3 del 15-11-2026 ?", no other
answer "Contabilit" alt+s                           # "&Si": No is preselected
answer "Contabilit" Return                          # "PRIMA NOTA CANCELLATA !"
idle
shot 51-deleted

# ---- 6. what the journal holds ------------------------------------------------------------------
dump PRINOTA > "$work/headers.txt"
dump PRINOTA2 > "$work/rows.txt"
cat "$work/headers.txt" "$work/rows.txt"
[ "$(wc -l <"$work/headers.txt")" -eq 2 ] || fail "two entries expected after the delete"
grep -q "PNTNUM=1;PNTDEL=20261115;CODCAU=2;REGNUM=1;REGTIP=V;DOCDEL=20261115;DOCNUM=V/1;DOCTOT=1770.00;CLIFOR=1;IMPORTO=1770.00" "$work/headers.txt" ||
  fail "the sales invoice's header"
grep -q "PNTNUM=2;PNTDEL=20261115;CODCAU=1;REGNUM=1;REGTIP=A;DOCDEL=20261114;DOCNUM=A/77;DOCTOT=244.00;CLIFOR=1;IMPORTO=244.00;NOTE=ACQUISTO MERCI" "$work/headers.txt" ||
  fail "the purchase's header (changed)"
rows() { grep "PNTNUM=$1;" "$work/rows.txt" | python3 -c '
import sys
for l in sys.stdin:
    f = dict(x.split("=", 1) for x in l.strip().split(";"))
    n = lambda k: f[k] or "0"                       # a blank number is 0
    print(" ".join([f["POS"] + f["SEGNO"], f["CONTO"], n("IMPORTO"), n("CODIVA"), n("IMPOSTA"), n("IVANON")]))
'; }
rows 1 >"$work/sale.txt"
rows 2 >"$work/purchase.txt"
cat "$work/sale.txt" "$work/purchase.txt"
diff "$work/sale.txt" - <<'EOF' || fail "the sales invoice's rows"
FD 103001 1770.00 0 0 0
CA 401001 1000.00 22 220.00 0
CA 402001 500.00 10 50.00 0
IA 202001 270.00 0 0 0
EOF
diff "$work/purchase.txt" - <<'EOF' || fail "the purchase's rows"
FA 201001 244.00 0 0 0
CD 301001 200.00 23 44.00 22.00
ZD 301001 22.00 23 -22.00 0
ID 104001 44.00 0 0 0
ZA 104001 22.00 0 0 0
EOF
grep -q "PNTNUM=3;" "$work/rows.txt" && fail "the collection's rows are still there"

# ---- 7. "Verifica" finds nothing wrong ---------------------------------------------------------------
focus "$main"
shot 60-list-after
xdotool mousemove 612 140 click 1                   # "Verifica" on the list's bar
idle
shot 61-verify
answer "Verifica Registrazioni" Return              # "NESSUN ERRORE RISCONTRATO"

# ---- 8. the entries with deferred VAT: the purchase, in the preview ------------------------------
grep "PNTNUM=2;" "$work/rows.txt" | grep -q "IVASOSP=T" || fail "the purchase's rows are not deferred"
focus "$main"
xdotool mousemove 216 9 click 1; idle               # "Stampe"
xdotool mousemove 270 74 click 1                    # its third item
xdotool mousemove 640 780
prev=$(waitname "Stampa Prima Nota" 30) || {
  shot 70-no-deferred-list
  fail "no preview of the entries with deferred VAT"
}
idle
shot 70-deferred-list
noerror "the deferred-VAT list"
focus "$prev"
xdotool mousemove 472 35 click 1                    # the preview's exit
waitgone "$prev" || fail "the preview does not close"

# ---- 9. what a new entry refuses with a word ------------------------------------------------------
# Invoice V/1 again on another day of 2026: the duplicate question (No
# keeps the number field); a ten-digit amount in the VAT grid: refused,
# naming the largest; the date moved to 2027, whose VAT registers do not
# exist: the save is refused, saying to create them.  Nothing is written.
focus "$main"
xdotool mousemove 153 9 click 1; idle
xdotool key Down Return
xdotool mousemove 640 760
newEntry
at 174 18                                           # "DATA REG."
xdotool key Home
field 20112026
field 2; idle                                       # the sales reason
field 20112026                                      # "DATA DOC."
xdotool type --delay 40 "V/1"; xdotool key Tab      # "NUM. DOC."
box=$(waitname "^Prima Nota$") || fail "no duplicate question for V/1 in the register's year"
idle
shot 90-duplicate
answer "^Prima Nota$" Return                        # No: the number field keeps the focus
focus "$dlg"
xdotool key End; xdotool key --repeat 10 BackSpace
field "V/2"
xdotool key Tab; idle                               # "NOTE"
field 1                                             # the customer
at 450 160
xdotool key Return; idle
cell ""; cell ""
cell 22
xdotool type --delay 40 "1234567891"                # one integer digit too many
box=$(waitname "Importo non valido") || fail "a ten-digit amount is not refused"
idle
shot 91-too-wide
answer "Importo non valido" Return
focus "$dlg"
xdotool key Escape; idle                            # the line abandoned
at 174 18
xdotool key Home
field 10012027                                      # a date of the new year
xdotool key alt+s
box=$(waitname "Contabilit") || fail "a sale of 2027 without its registers is not refused"
idle
shot 92-no-register
answer "Contabilit" Return                          # "REGISTRO IVA DELL'ANNO 2027 NON TROVATO !"
focus "$dlg"
xdotool key Escape; idle
waitgone "$dlg" || fail "the entry dialog does not close"
dump PRINOTA > "$work/headers-9.txt"
[ "$(wc -l <"$work/headers-9.txt")" -eq 2 ] || fail "nothing written by the refused entry"
noerror "the refusals"
echo "PASS"
