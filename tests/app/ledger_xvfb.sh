#!/usr/bin/env bash
# The ledger, the open items and a collection in the real program on a real
# X server (Xvfb), by mouse and keys, over a small generated company (300
# entries): "Mastrino Contabile" of a customer on the customers' control
# account from the menu, Enter on its first row opens the entry (or says
# the entry dialog is missing), "Partite Aperte" opens the customer's
# statement, "Incasso" opens the collection dialog where Space selects the
# first invoice and "REGISTRA INCASSO IN PRIMA NOTA" posts it after the
# question; the statement is rebuilt without it, Space shows every row;
# then the summary of the customers' open balances.
# The journal is read afterwards: one collection entry referencing the
# invoice, crediting the control account with its amount.  Screenshots go
# to the artefacts folder.  Exit 77 (skipped) when no X server can be
# started.
#
#   ledger_xvfb.sh PROGRAM GEN_COMPANY ARTEFACTS_FOLDER
set -u
prog=$1
gen=$2
out=$3

work_name=ctb_ledger
# shellcheck source=xvfb_common.sh
source "$(dirname "$0")/xvfb_common.sh"

# ---- 0. a small company with a year of entries ---------------------------------
gencompany 300
# The customer with the most invoices and nothing collected yet, and its
# first invoice: "code;number;amount".
pick=$(python3 - "$data/AZ1" <<'PYEOF'
import sys
def table(name):
    d = open(sys.argv[1] + '/' + name + '.DBF', 'rb').read()
    n = int.from_bytes(d[4:8], 'little'); hl = int.from_bytes(d[8:10], 'little'); rl = int.from_bytes(d[10:12], 'little')
    fields = {}; off = 32; pos = 1
    while d[off] != 0x0D:
        fields[d[off:off + 11].split(b'\0')[0].decode()] = (pos, d[off + 16]); pos += d[off + 16]; off += 32
    for i in range(n):
        rec = d[hl + i * rl: hl + (i + 1) * rl]
        if rec[0:1] != b'*':
            yield {f: rec[p:p + l].decode('cp1252').strip() for f, (p, l) in fields.items()}
heads = {(h['PNTDEL'], int(h['PNTNUM'])): h for h in table('PRINOTA')}
docs, paid = {}, set()
for r in table('PRINOTA2'):
    if r['CONTO'] != '103001': continue
    cf = int(r['CLIFOR'] or 0)
    if r['SEGNO'] == 'A': paid.add(cf); continue
    h = heads[(r['PNTDEL'], int(r['PNTNUM']))]
    docs.setdefault(cf, []).append((r['PNTDEL'], h['DOCNUM'], r['IMPORTO']))
best = max((cf for cf in docs if cf and cf not in paid), key=lambda cf: len(docs[cf]))
first = sorted(docs[best])[0]
print('%d;%s;%s' % (best, first[1], first[2]))
PYEOF
) || fail "no customer to collect from"
code=${pick%%;*}; rest=${pick#*;}; docnum=${rest%%;*}; amount=${rest#*;}
echo "customer $code, first invoice $docnum of $amount"

opencompany

# ---- 1. the customer's ledger from the menu --------------------------------------
xdotool mousemove 153 9 click 1; idle
shot 10-menu
xdotool mousemove 198 97 click 1
dlg=$(waitwin "Mastrino Contabile") || fail "Mastrino Contabile does not open"
focus "$dlg"
field "103001"
field "$code"
shot 11-ledger-selection
xdotool key Return
idle
shot 12-ledger
[ "$(changed 11-ledger-selection 12-ledger 1240x600+10+170)" != "0" ] || fail "no ledger window"
xdotool key Return                      # the first row's entry
idle
entry=$(xdotool search --onlyvisible --name "Modifica Prima Nota" 2>/dev/null | tail -1)
if [ -n "$entry" ]; then
  shot 13-entry-from-ledger
  focus "$entry"; xdotool key Escape; idle
else
  shot 13-no-entry-dialog
  answer "" Return                      # the entry dialog is not in this program
fi
focus "$main"
xdotool key Escape                      # the ledger closes
idle

# ---- 2. the customer's open items ---------------------------------------------------
xdotool mousemove 153 9 click 1; idle
xdotool mousemove 185 119 click 1
dlg=$(waitwin "Partite Aperte") || fail "Partite Aperte does not open"
idle
xdotool mousemove 731 336 click 1       # "Estratto Conto"
xdotool mousemove 555 431 click 1       # "CODICE CLI/FOR"
field "$code"
shot 20-open-items-selection
xdotool mousemove 559 509 click 1       # "&CONFERMA"
idle
shot 21-statement

# ---- 3. the collection of the first invoice ------------------------------------------
xdotool mousemove 264 140 click 1       # "Incasso"
inc=$(waitwin "Incasso - Saldo") || fail "the collection dialog does not open"
idle
focus "$inc"
xdotool key space                       # the first invoice selected with its balance
idle
shot 30-collection-selected
xdotool mousemove 637 645 click 1       # "REGISTRA INCASSO IN PRIMA NOTA"
idle
shot 31-question
answer "" alt+s "$inc"                  # "CONFERMI INCASSO IN PRIMA NOTA ?" Si
idle
shot 32-saved
answer "" Return "$inc"                 # "PRIMA NOTA CONTABILE SALVATA !"
idle
shot 33-statement-after
[ "$(changed 21-statement 33-statement-after 1240x560+4+190)" != "0" ] || fail "the statement was not rebuilt"
focus "$main"
xdotool mousemove 600 400 click 1; idle
xdotool key space                       # every row, the closed ones too
idle
shot 34-statement-all-rows

# ---- 4. the customers' summary --------------------------------------------------------
xdotool key Escape                      # the statement closes
idle
xdotool mousemove 153 9 click 1; idle
xdotool mousemove 185 119 click 1
dlg=$(waitwin "Partite Aperte") || fail "Partite Aperte does not open again"
idle
shot 40-summary-selection
xdotool mousemove 559 509 click 1       # "&CONFERMA": the summary of open balances
idle
shot 41-summary
[ "$(changed 40-summary-selection 41-summary 1240x560+4+190)" != "0" ] || fail "no summary window"

# ---- 5. the stored collection -------------------------------------------------------
python3 - "$data/AZ1" "$code" "$docnum" "$amount" <<'PYEOF' || fail "the collection is not stored as expected"
import sys
folder, code, docnum, amount = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
def table(name):
    d = open(folder + '/' + name + '.DBF', 'rb').read()
    n = int.from_bytes(d[4:8], 'little'); hl = int.from_bytes(d[8:10], 'little'); rl = int.from_bytes(d[10:12], 'little')
    fields = {}; off = 32; pos = 1
    while d[off] != 0x0D:
        fields[d[off:off + 11].split(b'\0')[0].decode()] = (pos, d[off + 16]); pos += d[off + 16]; off += 32
    for i in range(n):
        rec = d[hl + i * rl: hl + (i + 1) * rl]
        if rec[0:1] != b'*':
            yield {f: rec[p:p + l].decode('cp1252').strip() for f, (p, l) in fields.items()}
credits = [r for r in table('PRINOTA2') if r['CONTO'] == '103001' and r['SEGNO'] == 'A' and int(r['CLIFOR']) == code]
assert len(credits) == 1, credits
c = credits[0]
assert c['IMPORTO'] == amount, (c['IMPORTO'], amount)
head = [h for h in table('PRINOTA') if h['PNTNUM'] == c['PNTNUM'] and h['PNTDEL'] == c['PNTDEL']][0]
assert head['DOCNUM'] == docnum, head
print('collection entry %s: %s credited to 103001/%d for document %s' % (c['PNTNUM'], amount, code, docnum))
PYEOF
echo "PASS: screenshots in $out"
