#!/usr/bin/env bash
# The fixed-asset register and the data export in the real program on a
# real X server (Xvfb), by mouse and keys, on a generated company with a
# year of entries: "Configurazione" turns on the assets menu and the
# export menu (the administrator's password chosen on first use), two
# assets are added and one changed in "Archivio Cespiti", its "Registro "
# button puts the fiscal register in the preview, then "Export dati IPSOA"
# writes November's movements and copies them to a folder the user names.
# The tables and MOVIME.TXT are read back: every movement must sum to zero.
# Screenshots go to the artefacts folder.  Exit 77 (skipped) when no X
# server can be started.
#
#   assets_export_xvfb.sh PROGRAM GEN_COMPANY ARTEFACTS_FOLDER
set -u
prog=$1
gen=$2
out=$3

work_name=ctb_assets_export
source "$(dirname "$0")/xvfb_common.sh"
[ -x "$gen" ] || skip "the company generator $gen is not built"

# The generated company (300 entries over the year 2026).  The outside
# package's codes are set up as an accountant would have typed them, on
# every account, posting reason and VAT code (the code itself; "C" before
# a posting reason's); their indexes are left out, and the program rebuilds
# them when it opens the company.
"$gen" 300 "$data" >"$work/gen.log" 2>&1 || { cat "$work/gen.log"; fail "the company generator failed"; }
python3 - "$data/AZ1" <<'PYEOF' || fail "the export codes could not be set up"
import sys
for table, code, exp, prefix in (("PIACON", "CODCON", "CONTOEXP", ""), ("CAUCON", "CODCAU", "CAUEXP", "C"),
                                 ("CODIVA", "CODIVA", "IVAEXP", "")):
    path = "%s/%s.DBF" % (sys.argv[1], table)
    d = bytearray(open(path, "rb").read())
    n = int.from_bytes(d[4:8], "little"); hl = int.from_bytes(d[8:10], "little"); rl = int.from_bytes(d[10:12], "little")
    fields = {}; off = 32; pos = 1
    while d[off] != 0x0D:
        fields[d[off:off + 11].split(b"\0")[0].decode()] = (pos, d[off + 16]); pos += d[off + 16]; off += 32
    (cp, cl), (ep, el) = fields[code], fields[exp]
    for i in range(n):
        r = hl + i * rl
        value = (prefix + d[r + cp:r + cp + cl].decode("cp1252").strip()).encode("cp1252")
        d[r + ep:r + ep + el] = value[:el].ljust(el)
    open(path, "wb").write(bytes(d))
PYEOF
rm -f "$data/AZ1/PIACON.CDX" "$data/AZ1/CAUCON.CDX" "$data/AZ1/CODIVA.CDX"

menu() {   # a click on a menu's title, then on its item (the item's height)
  focus "$main"
  xdotool mousemove "$1" 9 click 1; idle
  xdotool mousemove "$2" "$3" click 1; idle
  xdotool mousemove 640 790
  idle
}

# ---- 0. the program -------------------------------------------------------------------
start

# ---- 1. "Configurazione": the assets and the export turned on -------------------------
menu 322 372 53                                        # Utility > Configurazione
for _ in 1 2; do                                       # the administrator's password, chosen and repeated
  pw=$(waitwin "Password di amministratore") || fail "Configurazione asks for no password"
  focus "$pw"
  xdotool type --delay 40 segreto
  xdotool key Return
  idle
done
cfg=$(waitwin "Configurazione") || fail "the Configurazione dialog does not open"
idle
eval "$(xdotool getwindowgeometry --shell "$cfg")"
xdotool mousemove $((X + 153)) $((Y + 21)) click 1; idle           # " Opzioni "
xdotool mousemove $((X + 33)) $((Y + 119)) click 1; idle           # ABILITA GESTIONE CESPITI
xdotool mousemove $((X + 33)) $((Y + 199)) click 1; idle           # ABILITA EXPORT DATI IPSOA
shot 10-configuration
focus "$cfg"
xdotool key alt+s
answer "Configurazione" Return                         # "Configurazione Salvata !"
grep -q . "$data/CONFIG.MEM" || fail "CONFIG.MEM is not written"

# ---- 2. the company selected (its missing indexes rebuilt) ----------------------------------
focus "$main"
xdotool mousemove 36 60 click 1
sel=$(waitwin "Seleziona Azienda") || fail "Seleziona Azienda does not open"
idle
focus "$sel"
xdotool type "1"
xdotool key Return
idle
xdotool mousemove 640 790
shot 20-company-open
[ -z "$(other)" ] || fail "a box is open after selecting the company"
for t in PIACON CAUCON CODIVA; do [ -f "$data/AZ1/$t.CDX" ] || fail "$t.CDX is not rebuilt"; done

# ---- 3. "Archivio Cespiti": two assets added, one changed -----------------------------------
menu 89 133 73                                         # Archivio > Archivio Cespiti (on now)
shot 30-assets
# A new asset from F1: the code proposed, then the description and figures.
newasset() {
  focus "$main"
  xdotool key F1
  local dlg
  dlg=$(waitwin "Nuovo Cespite") || fail "F1 opens no \"Nuovo Cespite\" dialog"
  idle
  focus "$dlg"
  xdotool key Tab; idle                                # the code proposed
  for v in "$@"; do xdotool type --delay 40 "$v"; xdotool key Tab; idle; done
}
newasset "autocarro fiat ducato" 2024 20 30000 30000 6000
shot 31-new-asset
xdotool key alt+s
answer "Contabilit" Return                             # "Cespite Salvato !"
newasset "personal computer" 2025 0 1500 1500 0
xdotool key alt+s
answer "Contabilit" Return
shot 32-two-assets
# The first one changed: its amount to depreciate becomes 12.000,00.
focus "$main"
xdotool key Up; idle
xdotool key F2
mod=$(waitwin "Modifica Cespite") || fail "F2 opens no \"Modifica Cespite\" dialog"
idle
eval "$(xdotool getwindowgeometry --shell "$mod")"
xdotool mousemove $((X + 250)) $((Y + 201)) click 1; idle          # Importo Acquisto
xdotool key Tab; idle                                              # Tot. da Ammort., entered by Tab
xdotool key ctrl+a
xdotool type --delay 40 12000
xdotool key Tab; idle
shot 33-asset-changed
xdotool key alt+a                                      # "&AGGIORNA"
answer "Contabilit" Return
dump CESPITI > "$work/cespiti.txt"
cat "$work/cespiti.txt"
grep -q "CODCES=1;DESCES=autocarro fiat ducato;ANNO=2024;PERC1=20.00;PERC2=0.00;IMPACQ=30000.00;IMPVEN=0.00;TOTDAM=12000.00;FDOAMM=6000.00" \
  "$work/cespiti.txt" || fail "asset 1 is not stored as changed"
grep -q "CODCES=2;DESCES=personal computer;ANNO=2025;PERC1=0.00;PERC2=0.00;IMPACQ=1500.00;IMPVEN=0.00;TOTDAM=1500.00" \
  "$work/cespiti.txt" || fail "asset 2 (code proposed 2) is not stored"

# ---- 4. the fiscal register from the "Registro " button -------------------------------------
xdotool mousemove 840 146 click 1                      # the eighth button of the bar
prev=$(waitwin "REGISTRO CESPITI FISCALE") || fail "the Registro button opens no preview"
idle
shot 40-fiscal-register
xdotool mousemove 472 35 click 1; idle                 # the preview's exit
xdotool mousemove 640 790
[ -z "$(other)" ] || fail "the preview does not close"
focus "$main"
xdotool key ctrl+F4; idle                              # the asset list closes (its close key)

# ---- 5. "Export dati IPSOA": November's movements, copied to a folder ---------------------
menu 325 360 30                                        # Export > Export dati IPSOA
exp=$(waitwin "Export dati IPSOA") || fail "the Export menu opens no dialog"
idle
shot 50-export-dialog                                  # proposed: the previous month, MOVIMENTI CONTABILI
focus "$exp"
xdotool key alt+c                                      # "&CONFERMA"
for _ in $(seq 150); do                                # the run's wait boxes, then its report
  [ -f "$data/IPSOA/MOVIME.TXT" ] && break
  kill -0 "$ppid_" 2>/dev/null || fail "the program ended during the export"
  sleep 0.2
done
[ -f "$data/IPSOA/MOVIME.TXT" ] || fail "the export writes no MOVIME.TXT"
idle
shot 51-export-report
answer "Export IPSOA" alt+s                            # "COPIARE I DATI SU UN SUPPORTO ESTERNO ?": Sì
ask=$(waitwin "Export IPSOA") || fail "no folder is asked for the copy"
idle
focus "$ask"
mkdir -p "$work/chiavetta"
xdotool type --delay 20 "$work/chiavetta"
shot 52-copy-folder
xdotool key Return
idle
shot 53-copy-done
answer "Export IPSOA" Return                           # "... completata !"
[ -z "$(other)" ] || fail "a box is left open after the copy"

# ---- 6. MOVIME.TXT read back: 34 fields, November, every movement sums to zero ---------------
ls -l "$data/IPSOA" "$work/chiavetta"
[ -f "$data/IPSOA/MOVIME.TXT" ] || fail "MOVIME.TXT is not written"
cmp -s "$data/IPSOA/MOVIME.TXT" "$work/chiavetta/MOVIME.TXT" || fail "the copy of MOVIME.TXT differs"
ls "$data/IPSOA" | grep -q -v -E '^(MOVIME|CLIENTI|FORNITO)\.TXT$' && fail "temporary files are left in the export folder"
python3 - "$data/IPSOA/MOVIME.TXT" <<'PYEOF' || fail "MOVIME.TXT does not balance"
import sys
from decimal import Decimal
raw = open(sys.argv[1], 'rb').read()
assert raw.endswith(b'\r\n'), 'the file does not end with CR LF'
lines = raw[:-2].split(b'\r\n')
sums, kinds = {}, {}
for l in lines:
    f = l.decode('cp1252').split('\t')
    assert len(f) == 35 and f[-1] == '', 'a line has not 34 fields each followed by TAB: %r' % l
    assert f[1].startswith('202611'), 'a movement outside November: %s' % f[1]
    n = int(f[0])
    sums[n] = sums.get(n, Decimal(0)) + Decimal(f[15].replace(',', '.'))
    kinds.setdefault(n, []).append(f[28])
bad = {n: s for n, s in sums.items() if s != 0}
assert not bad, 'movements that do not sum to zero: %s' % bad
assert list(sums) == list(range(1, len(sums) + 1)), 'the movements are not numbered 1..n'
print('%d lines, %d movements, each summing to zero; %d with an I line'
      % (len(lines), len(sums), sum('I' in k for k in kinds.values())))
PYEOF
echo "PASS: screenshots in $out"
