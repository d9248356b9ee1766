/*
 * The municipalities register builds its list spec, a two-tab record dialog, a writer, a list
 * print and the COMUNE lookup on the shared register machinery. townDialog edits a typed buffer
 * that storeTown later writes through the descriptor's session. COMUNE seeks the typed city and
 * otherwise runs the picker, copying the chosen municipality into the city, province and postcode
 * fields. registerComuniRoutines also sets the path of the municipality data file before entering
 * the routines.
 */
#include "company/ui/comuni.h"

#include "browse/wbrowse.h"
#include "company/comuni.h"
#include "company/comunidata.h"
#include "core/window.h"
#include "dbf/helpers.h"
#include "kit/bitmap.h"
#include "registers/listprint.h"
#include "registers/regwindow.h"
#include "rt/routines.h"
#include "rt/text.h"

namespace ctb::company::ui {

using namespace registers;
using controls::TGet;

namespace {

RegisterSpec comuniSpec() { return registerSpec(comuniRegister().def, "CIT_", "CIT_ICO"); }

// Null for non-objects and for objects that are not TGet fields, so absent or foreign arguments
// leave a field out.
TGet* getOf(const Value& v) {
    if (!v.isObject()) return nullptr;
    return dynamic_cast<TGet*>(v.asObject().get());
}

}  // namespace

bool townsWindow() { return openListWindow(comuniSpec()) != nullptr; }

bool townDialog(int nMode, const DescPtr& d) {
    // Unlike the party dialog, the buffer is not blanked here; in read modes the read callback
    // fills it.
    TypedBuffer<ComuneBuffer> edit(comuniRegister());
    RecordDialog dlg;
    RecordDialog::Args a;
    a.nMode = nMode;
    a.desc = d;
    a.buffer = &edit;
    a.nBottom = 16.7;
    a.nRight = 62.5;
    a.tabs = {" Comune ", " Codici "};
    a.read = [&edit](const dbf::Area& area) { edit.read(area); };
    if (!dlg.Open(a)) return false;
    auto* dialog = dlg.dialog();
    // Leaving the name empty closes the dialog without saving.
    dlg.field(1, 0.2, "COMUNE", 50, bindText(edit.b.ACOMUNE), "", 172, [dialog, &dlg](TGet& g) {
        Value v = g.Value_();
        if (dlg.editable() && v.isText() && alltrim(v.asText()).empty()) dialog->End();
        return true;
    });
    dlg.field(1, 1.3, "PROVINCIA", 50, bindText(edit.b.APROV), "@!", 17);
    dlg.field(1, 2.45, "C.A.P.", 50, bindText(edit.b.ACAP), "@!", 33);
    dlg.field(1, 3.6, "CODICE", 50, bindText(edit.b.ACODICE), "@!", 28);
    dlg.field(2, 0.2, "Codice REGIONE", 75, bindText(edit.b.ACODREG), "@!", 17);
    dlg.field(2, 1.3, "Codice PROVINCIA", 75, bindText(edit.b.ACODPRV), "@!", 22);
    dlg.field(2, 2.45, "Codice COMUNE", 75, bindText(edit.b.ACODCOM), "", 22);
    return dlg.Run();
}

// Any missing piece (descriptor, session, buffer, typed writer) gives false. The write goes to
// cAlias's area, not to the descriptor's own alias.
bool storeTown(const std::string& cAlias, const DescPtr& d) {
    if (!d || !d->session || !d->session->buffer) return false;
    auto edit = d->session->buffer->typedEdit();
    if (!edit || !edit->write) return false;
    dbf::Area a = dbf::area(cAlias);
    return edit->write(a);
}

bool printTownList(const DescPtr& d, bool lPreview) { return printRegister(d, comuniRegister().def, lPreview); }

bool COMUNE(TGet* city, TGet* province, TGet* postcode) {
    // Without a city field there is nothing to look up, and the field is accepted.
    if (!city) return true;
    Value v = city->Value_();
    const std::string text = v.isText() ? v.asText() : "";
    RegisterSpec spec = comuniSpec();
    DescPtr d = makeDesc(spec);
    d->cAlias = dbf::openTableAlias(spec.table);
    dbf::Area a = dbf::area(d->cAlias);
    if (!a) return true;   // no table: the field accepts what it holds
    // A non-text city value is searched as an empty string.
    bool chosen = seekCity(a, text);
    if (!chosen) {
        PickerArgs p;
        p.desc = d;
        p.nWidth = 540;
        p.nHeight = 380;
        p.listWidth = 262;    // dialog units, about two pixels each
        p.listHeight = 166;
        p.columns = pickerColumns(comuniRegister().def);
        // A confirmed picker still counts only when the area is left on a record.
        chosen = runPicker(p) && !a.eof();
    }
    if (chosen) {
        const ComuneBuffer c = readComune(a);
        // Every given field is set through cText, so province and postcode are filled as if typed;
        // absent fields are skipped.
        auto put = [](TGet* g, const std::string& s) {
            if (g) g->cText(Value(s));
        };
        put(city, c.ACOMUNE);
        put(province, c.APROV);
        put(postcode, c.ACAP);
    }
    a.close();
    // True even when nothing was chosen, so the typed text stands.
    return true;
}

void registerComuniRoutines() {
    // An empty municipalities table is filled at start-up from the
    // program's own list of Italy's municipalities.
    comuniDataFile() = kit::ResourceDir() + "/comuni.csv";
    registerRoutine("CIT_BRW", [](std::span<const Value>) { return Value(townsWindow()); });
    registerRoutine("CIT_GET", [](std::span<const Value> a) {
        const int mode = a.size() > 0 && a[0].isNumber() ? int(a[0].asDecimal().toInt64()) : 0;
        auto d = a.size() > 1 ? descOf(a[1]) : nullptr;
        return Value(d ? townDialog(mode, d) : false);
    });
    registerRoutine("CIT_REPL", [](std::span<const Value> a) {
        auto d = a.size() > 1 ? descOf(a[1]) : nullptr;
        return Value(a.size() > 0 && a[0].isText() && storeTown(a[0].asText(), d));
    });
    registerRoutine("CIT_SRC", [](std::span<const Value> a) {
        auto d = a.size() > 0 ? descOf(a[0]) : nullptr;
        const int key = a.size() > 1 && a[1].isNumber() ? int(a[1].asDecimal().toInt64()) : 0;
        return Value(d ? searchRegister(d, key) : false);
    });
    registerRoutine("CIT_STA", [](std::span<const Value> a) {
        auto d = a.size() > 0 ? descOf(a[0]) : nullptr;
        return Value(d && printTownList(d, a.size() > 1 && a[1].isLogical() && a[1].asBool()));
    });
    // Up to three fields in the order city, province, postcode; any missing one is passed as null.
    registerRoutine("COMUNE", [](std::span<const Value> a) {
        return Value(COMUNE(a.size() > 0 ? getOf(a[0]) : nullptr, a.size() > 1 ? getOf(a[1]) : nullptr,
                            a.size() > 2 ? getOf(a[2]) : nullptr));
    });
}

}  // namespace ctb::company::ui
