/*
 * Provides the window side of the fixed-asset register and enters it in the routine table under
 * CES_ codes. The list window, the picker and the dialog all start from assetSpec, so they share
 * the register definition and table order 1. The dialog edits a typed buffer; its code can be
 * typed only for a new asset and must pass assetCodeFree. The fiscal register print runs in a
 * fixed order: it computes the figures, lays out the pages, converts their texts to code page 850,
 * then plays them on the printer with the three fonts in RegisterFont order.
 */
#include "assets/ui/cespiti.h"

#include "accounts/ui/common.h"
#include "assets/cespiti.h"
#include "controls/bar.h"
#include "core/told.h"
#include "tables/fields.h"
#include "core/window.h"
#include "dbf/helpers.h"
#include "print/preview.h"
#include "print/printer.h"
#include "registers/listprint.h"
#include "registers/regwindow.h"
#include "rt/codepage.h"
#include "rt/date.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/routines.h"
#include "rt/text.h"
#include "vat/ui/liqiva.h"

namespace ctb::assets::ui {

using namespace registers;
using accounts::ui::bindInt;
using controls::TGet;

namespace {

// The one spec every view of the table uses: the register definition with the "CES_" prefix and
// the "CES_ICO" icon, order 1 and list font 22.
RegisterSpec assetSpec() {
    RegisterSpec spec = registerSpec(assetRegister().def, "CES_", "CES_ICO");
    spec.order = 1;
    spec.listFont = 22;
    return spec;
}

// A setter and getter in one: given a value it stores a number into d (anything else resets d to a
// default Decimal), and it always returns d. The lambda holds d by reference, so the bound field
// must outlive the get.
TGet::Binding bindDecimal(Decimal& d) {
    return [&d](const Value* v) -> Value {
        if (v) d = v->isNumber() ? v->asDecimal() : Decimal();
        return Value(d);
    };
}

}  // namespace

bool assetsWindow() {
    DescPtr d = openListWindow(assetSpec());
    if (!d) return false;
    core::TWindow* w = d->wnd();
    d->cTitle.clear();   // a fixed title, without the count
    if (w) w->SetText("ARCHIVIO CESPITI");
    // The "Registro " button is added only when the window has a TBar; without one the window
    // still opens and the function returns true.
    if (w && w->oBar) {
        if (auto* bar = dynamic_cast<controls::TBar*>(w->oBar.get())) {
            controls::TBtnBmp::NewBar({.cResName1 = "CES_BAR",
                                       .bAction = [](controls::TBtnBmp&) { return Value(printFiscalRegister()); },
                                       .oBar = bar,
                                       .cToolTip = "Registro Cespiti",
                                       .cCaption = "Registro ",
                                       .oFont = core::TFont::New("Arial", 0, 16, true),
                                       .cLayout = "LEFT"});
        }
    }
    return true;
}

bool assetDialog(int nMode, const DescPtr& d) {
    TypedBuffer<AssetRecord> edit(std::make_shared<const records::Register<AssetRecord>>(assetRegister()));
    AssetRecord& b = edit.b;
    // Only a proposal for a new asset: the code is taken from the list's own area.
    if (nMode == records::kNew) {
        dbf::Area area = d->area();
        b.ACODCES = nextAssetCode(area);
    }
    RecordDialog dlg;
    RecordDialog::Args a;
    a.nMode = nMode;
    a.desc = d;
    a.buffer = &edit;
    a.nBottom = 27;   // the eight rows of fields and the buttons under them
    a.nRight = 94;
    a.tabs = {" Cespiti "};
    a.read = [&edit](const dbf::Area& area) { edit.read(area); };
    // Open fails, for example in modes 2-4 without a current record, and the dialog then returns
    // false without adding any field.
    if (!dlg.Open(a)) return false;
    // The code takes six digits, the field's width; a new one must be free.
    dlg.field(1, 0.2, "CODICE", 76, bindInt(b.ACODCES), "@E 999999", 40, [&dlg](TGet& g) {
        // Outside new mode the code is always accepted; bWhen below also keeps the field disabled
        // there.
        if (dlg.mode() != records::kNew) return true;
        Value v = g.Value_();
        // A non-number, 0 or a code already in use all fail here. For example, typing 0 shows the
        // message, and returning false keeps the user in the field.
        if (v.isNumber() && assetCodeFree(company::current(), int(v.asDecimal().toInt64()))) return true;
        msgStop("Codice cespite gi\xE0 presente o uguale a zero.", "Cespiti");
        return false;
    })->bWhen = [&dlg](core::TWindow&) { return dlg.mode() == records::kNew; };
    dlg.field(1, 1.3, "DESCRIZIONE", 76, bindText(b.ADESCES), "@", 270);
    dlg.field(1, 2.4, "ANNO", 76, bindInt(b.AANNO), "@E 9999", 26);
    // Only the first rate can be edited; PERC2 keeps whatever the buffer read.
    dlg.field(1, 3.5, "Perc. %", 76, bindDecimal(b.APERC1), "@E 999.99 %", 40);
    const std::string cur = " \x80";   // the euro sign
    dlg.field(1, 4.65, "Importo Acquisto" + cur, 76, bindDecimal(b.AIMPACQ), "@E 999,999,999.99", 82);
    dlg.field(1, 5.75, "Tot. da Ammort." + cur, 76, bindDecimal(b.ATOTDAM), "@E 999,999,999.99", 82);
    dlg.field(1, 6.85, "Fondo Ammort." + cur, 76, bindDecimal(b.AFDOAMM), "@E 999,999,999.99", 82);
    dlg.field(1, 7.95, "Importo Vendita" + cur, 76, bindDecimal(b.AIMPVEN), "@E 999,999,999.99", 82);
    return dlg.Run();
}

bool printAssetList(const DescPtr& d, bool lPreview) { return printRegister(d, assetRegister().def, lPreview); }

// Works on a table alias of its own, so the list window's area keeps its order and record. The
// alias is closed on every path once it has opened.
bool chooseAsset(TGet* oCode, TGet* oName) {
    RegisterSpec spec = assetSpec();
    DescPtr d = makeDesc(spec);
    d->cAlias = dbf::openTableAlias(spec.table);
    dbf::Area a = dbf::area(d->cAlias);
    if (!a) return false;
    (void)a.setOrder(1);
    a.goTop();
    PickerArgs p;
    p.desc = d;
    p.nWidth = 740;
    p.nHeight = 400;
    p.listWidth = 364;
    p.listHeight = 194;
    p.columns = pickerColumns(assetRegister().def);
    // The picker alone shows the second rate, after the first.
    for (size_t i = 0; i < p.columns.size(); ++i)
        if (p.columns[i].header == "1^ %") {
            // A copy of the first-rate column with a new header and order 0, whose cell reads
            // PERC2 through rateCell. The break inserts it once; with no "1^ %" column the picker
            // shows no second rate.
            ListColumn second = p.columns[i];
            second.header = "2^ %";
            second.order = 0;
            second.cell = [](const dbf::Area& area) { return rateCell(tables::fNum(area, area.fieldIndex("PERC2"))); };
            p.columns.insert(p.columns.begin() + long(i) + 1, std::move(second));
            break;
        }
    // A confirmed choice still counts only when the area is on a record, not at eof as it is in an
    // empty table.
    const bool chosen = runPicker(p) && !a.eof();
    if (chosen) {
        const AssetRecord r = assetLayout().bind(a).read(a);
        if (oCode) oCode->cText(Value(int64_t(r.ACODCES)));
        if (oName) oName->cText(Value(r.ADESCES));
    }
    a.close();
    return chosen;
}

bool printFiscalRegister() {
    // The register's year is the current calendar year, taken from today's date.
    auto figures = fiscalRegisterFigures(company::current(), Date::today().year());
    if (!core::showFailure(figures, "Registro Cespiti")) return false;
    const FiscalRegister reg = assets::fiscalRegisterPages(*figures);
    auto prn = print::PRINTBEGIN(reg.title, false, true);
    // Without a printer device context nothing is printed: the job is ended if one was begun, and
    // the result is false.
    if (!prn || !prn->hDC) {
        if (prn) prn->End();
        return false;
    }
    // The fonts print code page 850; the stored texts are the user's.
    std::vector<PrintPage> pages = reg.pages;
    for (PrintPage& p : pages)
        for (PrintItem& i : p.items) i.text = ansiToOem(i.text);
    // The list's order must match RegisterFont: body Arial 9, header Arial 12 bold, footer Arial
    // 10, chosen by each item's font index.
    vat::ui::playPages(*prn, pages, {prn->Font("Arial", 9), prn->Font("Arial", 12, true), prn->Font("Arial", 10)});
    print::PRINTEND();   // the preview opens
    return true;
}

void registerAssetRoutines() {
    registerRoutine("CES_BRW", [](std::span<const Value>) { return Value(assetsWindow()); });
    registerRoutine("CES_GET", [](std::span<const Value> a) {
        const int mode = accounts::ui::intArg(a, 0);
        // CES_GET needs a descriptor as its second argument; without one the dialog is not opened
        // and the result is false.
        auto d = a.size() > 1 ? descOf(a[1]) : nullptr;
        return Value(d ? assetDialog(mode, d) : false);
    });
    registerRoutine("CES_REPL", accounts::ui::typedRepl);
    registerRoutine("CES_SRC", accounts::ui::registerSearch);
    registerRoutine("CES_STA", [](std::span<const Value> a) {
        auto d = a.size() > 0 ? descOf(a[0]) : nullptr;
        // The preview is used only when the second argument is a logical true; a missing
        // descriptor gives false.
        return Value(d && printAssetList(d, a.size() > 1 && a[1].isLogical() && a[1].asBool()));
    });
    registerRoutine("CES_SEL", [](std::span<const Value> a) {
        // Missing arguments become null fields, so the picker still runs but fills nothing.
        return Value(chooseAsset(a.size() > 0 ? accounts::ui::getOf(a[0]) : nullptr,
                             a.size() > 1 ? accounts::ui::getOf(a[1]) : nullptr));
    });
    registerRoutine("CES_RGS", [](std::span<const Value>) { return Value(printFiscalRegister()); });
}

}  // namespace ctb::assets::ui
