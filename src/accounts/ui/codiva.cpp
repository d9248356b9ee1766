/*
 * Builds the VAT code and VAT register windows on the shared register machinery. Two RegisterSpecs
 * feed openListWindow, and the dialogs are RecordDialogs editing a TypedBuffer. chooseVatCode
 * looks a code up in an alias of its own and falls back to a picker. registerVatRoutines binds
 * each window, dialog and helper to the routine name the program calls by string. The register
 * list's renumber button lets go of the list's table handle while renumbering, then reopens it in
 * the same area, order and record.
 */
#include "accounts/ui/codiva.h"

#include "accounts/codiva.h"
#include "accounts/regiva.h"
#include "accounts/ui/common.h"
#include "browse/wbrowse.h"
#include "controls/bar.h"
#include "core/kitctrls.h"
#include "core/window.h"
#include "dbf/helpers.h"
#include "registers/dialogs.h"
#include "registers/listprint.h"
#include "registers/regwindow.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/routines.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::accounts::ui {

using namespace registers;
using controls::TGet;

namespace {

// Codes left out of the settlement are drawn in blue.
kit::COLORREF vatCodeColor(const dbf::Area& a) {
    // NOLIQ counts only when it is a logical true; a missing or non-logical value draws the row in
    // black.
    const Value v = a.get("NOLIQ");
    return v.isLogical() && v.asBool() ? kit::RGB(0, 0, 128) : kit::RGB(0, 0, 0);
}

RegisterSpec ivaSpec() {
    // The prefix "IVA_" ties the list to the IVA_ routines registered below, and order 1 is the
    // index the list opens on.
    RegisterSpec s = registerSpec(vatCodeRegister(company::current()).def, "IVA_", "IVA_ICO");
    s.order = 1;
    s.rowColor = vatCodeColor;
    return s;
}
RegisterSpec regivaSpec() {
    RegisterSpec s = registerSpec(vatRegisterRegister().def, "REGIVA_", "REGIVA_ICO");
    s.search = false;   // no search button; the key and the menu still search
    s.listFont = 30;
    s.order = 1;   // the register's only order
    s.title = "REGISTRI IVA";
    s.countWord = "Registri";
    return s;
}

// Copies a chosen code into the six globals; text members are right-trimmed so the padding of
// their fixed-width fields does not reach the program's texts.
void setVatValues(const VatCode& v) {
    globals().set("ACODIVA", Value(int64_t(v.CODIVA)));
    globals().set("AALIIVA", Value(int64_t(v.ALIQUOTA)));
    globals().set("ADESIVA", Value(rtrim(v.DESIVA)));
    globals().set("AINDEDU", Value(int64_t(v.INDEDU)));
    globals().set("ANOLIQ", Value(v.NOLIQ));
    globals().set("AIVAEXP", Value(rtrim(v.IVAEXP)));
}

}  // namespace

bool vatCodesWindow() {
    DescPtr d = openListWindow(ivaSpec());
    if (!d) return false;
    d->cTitle.clear();   // this window's title carries no count
    if (auto* w = d->wnd()) w->SetText("CODICI IVA");
    return true;
}

bool vatCodeDialog(int nMode, const DescPtr& d) {
    // The buffer gets its own shared const register, built from the one returned for the current
    // company.
    TypedBuffer<VatCode> edit(std::make_shared<const records::Register<VatCode>>(vatCodeRegister(company::current())));
    VatCode& b = edit.b;
    // Text members start padded with spaces to their field widths (50 and 5), so their edit fields
    // are full width before any record is read into the buffer.
    b.DESIVA = std::string(50, ' ');
    b.IVAEXP = std::string(5, ' ');
    RecordDialog dlg;
    RecordDialog::Args a;
    a.nMode = nMode;
    a.desc = d;
    a.buffer = &edit;
    a.nBottom = 23;   // room for the settlement check box under the fields
    a.nRight = 96;    // wide enough for the 50 characters of the description
    a.tabs = {" Codice IVA ", " Export "};
    a.read = [&edit](const dbf::Area& area) { edit.read(area); };
    // When Open fails no field is built and the routine reports false.
    if (!dlg.Open(a)) return false;
    // Shared by ALIQUOTA and INDEDUCIBILITA': 0 to 100 inclusive passes, so 22 is accepted while
    // 101 or a non-number stops with a message.
    auto pct = [](TGet& g) {
        Value v = g.Value_();
        if (v.isNumber() && v.asDecimal() >= 0 && v.asDecimal() <= 100) return true;
        msgStop("Il valore deve essere tra 0 e 100.", "Codici IVA");
        return false;
    };
    // In new mode the code must be a number that vatCodeFree finds unused in the list's area; in
    // any other mode the check passes. bWhen keeps the field closed outside new mode, so an
    // existing record's key cannot be changed.
    dlg.field(1, 0.2, "CODICE", 80, bindInt(b.CODIVA), "@E 999", 28, [&dlg, d](TGet& g) {
        if (dlg.mode() != kNew) return true;
        dbf::Area area = d->area();
        Value v = g.Value_();
        return v.isNumber() && vatCodeFree(area, int(v.asDecimal().toInt64()));
    })->bWhen = [&dlg](core::TWindow&) { return dlg.mode() == kNew; };
    dlg.field(1, 1.2, "ALIQUOTA", 80, bindInt(b.ALIQUOTA), "@E 999", 28, pct);
    dlg.field(1, 2.2, "DESCRIZIONE", 80, bindText(b.DESIVA), "@", 270);
    dlg.field(1, 3.2, "INDEDUCIBILITA'", 80, bindInt(b.INDEDU), "@E 999", 28, pct);
    // The check box sits on row 4.3, below the four fields, which is what nBottom 23 makes room
    // for.
    core::TCheckBox::New(dlg.page(1), {.nRow = formFieldRow(4.3), .nCol = 1, .cCaption = "Escludi dalla Liquidazione IVA",
                                       .bSetGet = bindBool(b.NOLIQ), .nWidth = 220, .nHeight = 14});
    dlg.field(2, 0.2, "CODICE EXPORT", 80, bindText(b.IVAEXP), "@K!", 30);
    return dlg.Run();
}

bool chooseVatCode(TGet* oGet, TGet* oSay, bool lAllowEmpty, const std::function<void(const VatCode&)>& taken) {
    // Without a field the lookup runs on an empty text.
    const std::string text = oGet ? alltrim(textOf(*oGet)) : std::string();
    RegisterSpec spec = ivaSpec();
    DescPtr d = makeDesc(spec);
    // The lookup uses a fresh alias of the table, not the list's area, so moving its record does
    // not move any open list; it is closed on every path that opened it.
    d->cAlias = dbf::openTableAlias(spec.table);
    dbf::Area a = dbf::area(d->cAlias);
    if (!a) return false;
    // Cleared, Taken, or anything else; the header gives when each applies (Cleared needs
    // lAllowEmpty).
    const VatLookup l = lookupVatCode(a, text, lAllowEmpty);
    // A cleared field gets code 0, an empty description and a default VatCode for the callback,
    // and still counts as accepted.
    if (l == VatLookup::Cleared) {
        a.close();
        if (taken) taken(VatCode{});
        if (oGet) oGet->cText(Value(int64_t(0)));
        show(oSay, Value(std::string()));
        return true;
    }
    // Anything but an exact hit opens the picker; a choice counts only if the picker reports one
    // and the area is not at EOF, because the code is then read from the area's current record.
    bool chosen = l == VatLookup::Taken;
    if (!chosen) {
        PickerArgs p;
        p.desc = d;
        p.columns = pickerColumns(vatCodeRegister(company::current()).def);
        p.nWidth = 560;
        p.nHeight = 380;
        p.listWidth = 274;
        p.listHeight = 180;
        p.rowColor = vatCodeColor;
        chosen = runPicker(p) && !a.eof();
    }
    if (chosen) {
        // Reads the record where the lookup or the picker left the area.
        const VatCode v = vatCodeRegisterLayout().bind(a).read(a);
        if (taken) taken(v);
        if (oGet) oGet->cText(Value(int64_t(v.CODIVA)));
        show(oSay, Value(v.DESIVA));
    }
    a.close();
    return chosen;
}

bool vatRegistersWindow() {
    DescPtr d = openListWindow(regivaSpec());
    if (!d) return false;
    // The search routine this list uses, registered below as REGIVA_SRC.
    d->cSearch = "REGIVA_SRC";
    // The table has one order: the space key's change of order does not apply.
    if (auto* list = d->brw())
        if (auto keys = list->bKeyDown)
            list->bKeyDown = [keys](int key, unsigned flags) {
                // The space key is swallowed with an empty Value; every other key goes to the
                // handler that was there before. The wrapper is installed only when such a handler
                // exists.
                if (key == ' ') return Value();
                return keys(key, flags);
            };
    if (auto* w = d->wnd()) {
        if (auto* bar = dynamic_cast<controls::TBar*>(w->oBar.get()))
            controls::TBtnBmp::NewBar(
                {.bAction =
                     [wd = std::weak_ptr<RegisterDesc>(d)](controls::TBtnBmp&) {
                         auto dd = wd.lock();
                         if (!dd) return Value(false);
                         dbf::Area a = dd->area();
                         // Renumbering needs a current register record; at EOF nothing happens.
                         if (!a || a.eof()) return Value(false);
                         const VatRegister r = vatRegisterRecordLayout().bind(a).read(a);
                         // The domain renumbering is all or nothing; its message says what it did.
                         if (!PASSWORD()) {
                             // The list is refreshed even when the password is refused.
                             dd->refreshView();
                             return Value(false);
                         }
                         const std::string title = "Rinumerazione Protocolli Registro";
                         // The renumbering holds the registers' table alone: once
                         // the user said Yes the list lets its own handle go, and
                         // takes it again in the same area, on the same record,
                         // before the outcome is shown.
                         const int areaNo = a.number(), order = a.order();
                         const uint32_t rec = a.recNo();
                         // Set only when the user answered Yes and the handle was closed; after a
                         // No the list's area was never closed, so it is not reopened.
                         bool let = false;
                         RenumberOptions opt;
                         opt.confirm = [&](const std::string& q) {
                             if (!msgYesNo(q, title)) return false;
                             a.close();
                             let = true;
                             return true;
                         };
                         // Renumbers the register of the current record, by its year, number and
                         // trimmed type.
                         Result<RenumberDone> done = renumberCommand(company::current(), r.REGANNO, r.REGNUM, alltrim(r.REGTIP), opt);
                         if (let) {
                             dbf::OpenOptions again;
                             again.alias = dd->cAlias;
                             again.area = areaNo;
                             // Reopened under the list's own alias and area number so the list's
                             // descriptor finds its table again.
                             dbf::Area back = dbf::open("REGIVA", again);
                             (void)back.setOrder(order);   // as the list had it
                             // If the old record can no longer be reached the list goes to the
                             // top.
                             if (!back.goTo(rec)) (void)back.goTop();
                         }
                         // A failure is shown as a stop; a success is reported only when
                         // done->done is set.
                         if (!done) msgStop(done.message(), title);
                         else if (done->done) msgInfo(done->message, title);
                         dd->refreshView();
                         return Value(true);
                     },
                 .oBar = bar, .cToolTip = "Rinumerazione Protocolli Registro", .cCaption = "Rinum.Prot.",
                 .oFont = core::TFont::New("Arial", 0, 16, true), .cLayout = "LEFT"});
    }
    return true;
}

bool vatRegisterDialog(int nMode, const DescPtr& d) {
    TypedBuffer<VatRegister> edit(std::make_shared<const records::Register<VatRegister>>(vatRegisterRegister()));
    VatRegister& b = edit.b;
    RecordDialog dlg;
    RecordDialog::Args a;
    a.nMode = nMode;
    a.desc = d;
    a.buffer = &edit;
    a.nBottom = 18;
    a.nRight = 80;
    a.tabs = {" Registro IVA "};
    a.read = [&edit](const dbf::Area& area) { edit.read(area); };
    if (!dlg.Open(a)) return false;
    // After trimming, only "A", "V" or "C" is accepted, as the label beside it lists.
    dlg.field(1, 0.2, "TIPO REGISTRO", 80, bindText(b.REGTIP), "@K!", 12, [](TGet& g) {
        const std::string t = alltrim(textOf(g));
        return t == "A" || t == "V" || t == "C";
    });
    core::TSay::New(dlg.page(1), {.nRow = formLabelRow(0.2), .nCol = 22, .cText = "( A=Acquisti  -  V=Vendite  -  C=Corrispettivi )",
                                  .nWidth = 170, .nHeight = 10});
    // The year must be a number above 1999: 2000 passes, 1999 is refused.
    dlg.field(1, 1.2, "ANNO REGISTRO", 80, bindInt(b.REGANNO), "@E 9999", 30, [](TGet& g) {
        Value v = g.Value_();
        return v.isNumber() && v.asDecimal() > 1999;
    });
    dlg.field(1, 2.2, "REGISTRO IVA N.", 80, bindInt(b.REGNUM), "@ZE 99", 20);
    // The protocol number must be a positive number; its picture comes from the program settings.
    dlg.field(1, 3.2, "PROTOCOLLO N.", 80, bindInt(b.REGPROT), programSettings().pictures.code, 44, [](TGet& g) {
        Value v = g.Value_();
        return v.isNumber() && v.asDecimal() > 0;
    });
    return dlg.Run();
}

// Each routine receives its arguments as Values: GET takes the mode at 0 and the descriptor at 1,
// STA the descriptor at 0 and an optional logical at 1. A missing descriptor gives false.
void registerVatRoutines() {
    // REPL and SRC use the generic typed writer and search shared by the registers.
    const auto repl = typedRepl;
    const auto src = registerSearch;
    registerRoutine("IVA_BRW", [](std::span<const Value>) { return Value(vatCodesWindow()); });
    registerRoutine("IVA_GET", [](std::span<const Value> a) {
        auto d = a.size() > 1 ? descOf(a[1]) : nullptr;
        return Value(d ? vatCodeDialog(intArg(a, 0), d) : false);
    });
    registerRoutine("IVA_REPL", repl);
    registerRoutine("IVA_SRC", src);
    registerRoutine("IVA_STA", [](std::span<const Value> a) {
        auto d = a.size() > 0 ? descOf(a[0]) : nullptr;
        return Value(d && printRegister(d, vatCodeRegister(company::current()).def, a.size() > 1 && a[1].isLogical() && a[1].asBool()));
    });
    registerRoutine("IVA_SEL", [](std::span<const Value> a) {
        // Any non-nil third argument enables lAllowEmpty; setVatValues receives the chosen record,
        // or a default VatCode when the field was cleared.
        return Value(chooseVatCode(a.size() > 0 ? getOf(a[0]) : nullptr, a.size() > 1 ? getOf(a[1]) : nullptr,
                                   a.size() > 2 && !a[2].isNil(), setVatValues));
    });
    registerRoutine("REGIVA_BRW", [](std::span<const Value>) { return Value(vatRegistersWindow()); });
    registerRoutine("REGIVA_GET", [](std::span<const Value> a) {
        auto d = a.size() > 1 ? descOf(a[1]) : nullptr;
        return Value(d ? vatRegisterDialog(intArg(a, 0), d) : false);
    });
    registerRoutine("REGIVA_REPL", repl);
    registerRoutine("REGIVA_SRC", src);
    registerRoutine("REGIVA_STA", [](std::span<const Value> a) {
        auto d = a.size() > 0 ? descOf(a[0]) : nullptr;
        return Value(d && printRegister(d, vatRegisterRegister().def,
                                        a.size() > 1 && a[1].isLogical() && a[1].asBool()));
    });
}

}  // namespace ctb::accounts::ui
