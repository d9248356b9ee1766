/*
 * The customers' and suppliers' registers share one implementation chosen by Party, with the list
 * spec, the register and the field widths depending on it. partyDialog lays out a one-tab record
 * dialog over a typed buffer whose fields bind by reference into PartyBuffer. chooseParty turns a
 * code field's text into a record, by direct seek or by the picker, then pushes that record into
 * the caller's fields and into globals. registerClientiRoutines runs its body once per party, so
 * each routine is entered twice under the party's prefix. Missing or mistyped routine arguments
 * fall back to 0, null or false.
 */
#include "company/ui/clienti.h"

#include "browse/wbrowse.h"
#include "company/ui/fieldask.h"
#include "core/window.h"
#include "dbf/helpers.h"
#include "registers/dialogs.h"
#include "registers/listprint.h"
#include "registers/regwindow.h"
#include "rt/globals.h"
#include "rt/routines.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::company::ui {

using namespace registers;
using controls::TGet;

namespace {

using PartyRegister = records::Register<PartyBuffer>;

// A new register is built from current() on each call, so it follows whichever company is current
// at that moment; it is shared and const so the TypedBuffer can hold on to it.
std::shared_ptr<const PartyRegister> partyReg(Party p) {
    return std::make_shared<const PartyRegister>(partyRegister(current(), p));
}

// The icon name follows the party, and the list font is set to 18 over whatever registerSpec
// chose.
RegisterSpec partySpec(Party p) {
    RegisterSpec s = registerSpec(partyRegister(current(), p).def, partyInfo(p).prefix,
                                  p == Party::Customer ? "CLI_ICO" : "FOR_ICO");
    s.listFont = 18;
    return s;
}

// Returns null for a non-object value or for an object that is not a TGet, so the routines can
// pass any argument straight through.
TGet* getOf(const Value& v) {
    if (!v.isObject()) return nullptr;
    return dynamic_cast<TGet*>(v.asObject().get());
}

// Numbers come back as their decimal text and text as it is; any other value gives an empty
// string, which the VAT and fiscal-code checks then receive.
std::string textOf(TGet& g) {
    Value v = g.Value_();
    if (v.isNumber()) return v.asDecimal().toString();
    return v.isText() ? v.asText() : std::string();
}

// An int member shown through a numeric field.
TGet::Binding bindInt(int& n) {
    // Called with a value it writes, and with null it only reads. A non-numeric write stores 0,
    // and the result is always n as int64. n is captured by reference, so the PartyBuffer must
    // outlive the dialog; here edit does.
    return [&n](const Value* v) -> Value {
        if (v) n = v->isNumber() ? int(v->asDecimal().toInt64()) : 0;
        return Value(int64_t(n));
    };
}

}  // namespace

bool partiesWindow(Party p) { return openListWindow(partySpec(p)) != nullptr; }

bool partyDialog(Party p, int nMode, const DescPtr& d) {
    TypedBuffer<PartyBuffer> edit(partyReg(p));
    // The buffer starts blank for the party before Open. In modes that read a record, the read
    // callback overwrites it from the area.
    edit.b = blankParty(p);
    RecordDialog dlg;
    RecordDialog::Args a;
    a.nMode = nMode;
    a.desc = d;
    a.buffer = &edit;
    a.nBottom = 34;
    a.nRight = 95;
    a.tabs = {p == Party::Customer ? " Anagrafica Cliente " : " Anagrafica Fornitore "};
    a.read = [&edit](const dbf::Area& area) { edit.read(area); };
    // When Open refuses, no fields are built and the dialog never runs.
    if (!dlg.Open(a)) return false;
    PartyBuffer& b = edit.b;
    dlg.field(1, 0.2, "RAGIONE SOCIALE", 80, bindText(b.ADES), "@!", 270);
    dlg.field(1, 1.2, "", 80, bindText(b.ADESAGG), "", 270);
    dlg.field(1, 2.2, "INDIRIZZO", 80, bindText(b.AVIA), "", 270);
    // The city row also carries province and postcode, editable only while the dialog is.
    GETCIT(3.2, b.ACITTA, b.APROV, b.ACAP, 85, dlg.page(1), [&dlg](TGet&) { return dlg.editable(); });
    // The check lambdas hold b by reference, so b.ACOD is read when the field is validated, not
    // when it is built. The VAT field is 93 wide for customers and 65 for suppliers.
    dlg.field(1, 4.2, "PARTITA IVA", 80, bindText(b.APIVA), "@!", p == Party::Customer ? 93 : 65,
              [p, &b](TGet& g) { return checkVatNumber(current(), p, textOf(g), b.ACOD, askVatNumber()); });
    dlg.field(1, 5.2, "CODICE FISCALE", 80, bindText(b.ACODFISC), "@!", 93,
              [p, &b](TGet& g) { return checkFiscalCode(current(), p, textOf(g), b.ACOD, askFiscalCode()); });
    dlg.field(1, 6.2, "TELEFONO", 80, bindText(b.ATELEFONO), "", 270);
    dlg.field(1, 7.2, "FAX", 80, bindText(b.AFAX), "", 270);
    dlg.field(1, 8.2, "CELLULARE", 80, bindText(b.ACELL), "", 270);
    dlg.field(1, 9.2, "E-MAIL", 80, bindText(b.AEMAIL), "", 270);
    dlg.field(1, 10.2, "SITO WEB", 80, bindText(b.AWEB), "", 270);
    // The code is the program's: shown, never typed.
    formField({.page = dlg.page(1), .row = 11.2, .label = "CODICE", .labelWidth = 80, .bind = bindInt(b.ACOD),
               .picture = programSettings().pictures.code, .width = 44, .when = [](TGet&) { return false; }});
    return dlg.Run();
}

bool chooseParty(Party p, TGet* oCode, TGet* oName, TGet* oName2, TGet* oStreet, TGet* oTown) {
    const PartyInfo& info = partyInfo(p);
    std::string text;
    // With a code field, its trimmed text is searched. Without one, the user is asked, and a
    // cancel returns false before any table is opened.
    if (oCode) {
        text = alltrim(textOf(*oCode));
    } else {
        text = std::string(30, ' ');
        if (!MSGCERCA(p == Party::Customer ? "Seleziona Cliente" : "Seleziona Fornitore", "Nominativo da ricercare:",
                      text, info.prefix + std::string("GET")))
            return false;
    }
    RegisterSpec spec = partySpec(p);
    DescPtr d = makeDesc(spec);
    // The table is opened under a fresh alias on each call and closed after the choice, whichever
    // way it went.
    d->cAlias = dbf::openTableAlias(spec.table);
    dbf::Area a = dbf::area(d->cAlias);
    if (!a) return false;
    // The picker opens only when seekParty misses.
    bool chosen = seekParty(a, text);
    if (!chosen) {
        PickerArgs pa;
        pa.desc = d;
        pa.columns = pickerColumns(partyRegister(current(), p).def);
        if (p == Party::Customer) {
            pa.nWidth = 740, pa.nHeight = 400, pa.listWidth = 364, pa.listHeight = 194, pa.fontSize = 20;
        } else {
            pa.nWidth = 900, pa.nHeight = 408, pa.listWidth = 444, pa.listHeight = 198, pa.fontSize = 22;
        }
        // The picker must be confirmed and the area must sit on a record; a picker left at eof
        // counts as no choice.
        chosen = runPicker(pa) && !a.eof();
    }
    if (chosen) {
        const PartyBuffer r = partyLayout(p).bind(a).read(a);
        // The code field is the one being checked; the others are shown
        // without taking the focus.
        auto put = [oCode](TGet* g, const Value& v) {
            if (!g) return;
            // Only the code field goes through cText, which treats the value as typed; the others
            // are stored and redrawn.
            if (g == oCode) return g->cText(v);
            g->VarPut(v);
            g->DispText();
        };
        if (p == Party::Customer) {
            // Customer codes go in as six-wide right-aligned text, e.g. 42 becomes "    42", while
            // supplier codes go in as numbers.
            char buf[16];
            std::snprintf(buf, sizeof buf, "%6d", r.ACOD);
            put(oCode, Value(std::string(buf)));
        } else {
            put(oCode, Value(int64_t(r.ACOD)));
        }
        put(oName, Value(r.ADES));
        put(oName2, Value(r.ADESAGG));
        put(oStreet, Value(r.AVIA));
        put(oTown, Value(r.ACITTA));
        const std::string n = p == Party::Customer ? "CLI" : "FOR";
        // For customers this sets NCODCLI, ACODCLI and ADESCLI, and FOR in place of CLI for
        // suppliers. They are set only when a record was chosen.
        globals().set("NCOD" + n, Value(int64_t(r.ACOD)));
        globals().set("ACOD" + n, Value(int64_t(r.ACOD)));
        globals().set("ADES" + n, Value(r.ADES));
    }
    a.close();
    return chosen;
}

void registerClientiRoutines() {
    for (Party p : {Party::Customer, Party::Supplier}) {
        const std::string pre = partyInfo(p).prefix;
        // Each lambda captures p by value, so the two passes of the loop register independent
        // routines.
        registerRoutine(pre + "BRW", [p](std::span<const Value>) { return Value(partiesWindow(p)); });
        registerRoutine(pre + "GET", [p](std::span<const Value> a) {
            const int mode = a.size() > 0 && a[0].isNumber() ? int(a[0].asDecimal().toInt64()) : 0;
            auto d = a.size() > 1 ? descOf(a[1]) : nullptr;
            return Value(d ? partyDialog(p, mode, d) : false);
        });
        registerRoutine(pre + "REPL", [](std::span<const Value> a) {
            auto d = a.size() > 1 ? descOf(a[1]) : nullptr;
            // Expects the alias text first and the descriptor second. The descriptor needs an open
            // session with a buffer, and the buffer's typed writer is applied to the alias's area.
            if (!d || !d->session || !d->session->buffer || !(a.size() > 0 && a[0].isText())) return Value(false);
            auto edit = d->session->buffer->typedEdit();
            dbf::Area area = dbf::area(a[0].asText());
            return Value(edit && edit->write && edit->write(area));
        });
        registerRoutine(pre + "SRC", [](std::span<const Value> a) {
            auto d = a.size() > 0 ? descOf(a[0]) : nullptr;
            const int key = a.size() > 1 && a[1].isNumber() ? int(a[1].asDecimal().toInt64()) : 0;
            return Value(d ? searchRegister(d, key) : false);
        });
        registerRoutine(pre + "STA", [p](std::span<const Value> a) {
            auto d = a.size() > 0 ? descOf(a[0]) : nullptr;
            records::RegisterDef def = partyRegister(current(), p).def;
            // The print keeps the register's first four columns; the preview flag counts only when
            // it is a logical true.
            def.columns.resize(4);   // the list print: name, code, street, town
            return Value(d && printRegister(d, def, a.size() > 1 && a[1].isLogical() && a[1].asBool()));
        });
        registerRoutine(pre + "SEL", [p](std::span<const Value> a) {
            // A missing argument or one that is not a field becomes null, and chooseParty skips
            // that field.
            auto at = [&a](size_t i) { return i < a.size() ? getOf(a[i]) : nullptr; };
            return Value(chooseParty(p, at(0), at(1), at(2), at(3), at(4)));
        });
        registerRoutine(pre + "PIVA", [p](std::span<const Value> a) {
            TGet* g = a.size() > 0 ? getOf(a[0]) : nullptr;
            const int own = a.size() > 1 && a[1].isNumber() ? int(a[1].asDecimal().toInt64()) : 0;
            // With no field there is nothing to check, so the routine answers true.
            return Value(!g || checkVatNumber(current(), p, textOf(*g), own, askVatNumber()));
        });
        registerRoutine(pre + "CF", [p](std::span<const Value> a) {
            TGet* g = a.size() > 0 ? getOf(a[0]) : nullptr;
            const int own = a.size() > 1 && a[1].isNumber() ? int(a[1].asDecimal().toInt64()) : 0;
            return Value(!g || checkFiscalCode(current(), p, textOf(*g), own, askFiscalCode()));
        });
    }
}

}  // namespace ctb::company::ui
