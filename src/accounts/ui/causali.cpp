/*
 * Windows and dialogs for the posting reasons of the current company, and the routine names that
 * reach them. reasonDialog builds a three-page record dialog over a typed buffer. Page 1 holds the
 * template's accounts, each with its chart description. Page 2 is the VAT section, whose accounts
 * open only once a register number is set. Page 3 holds the export code. choosePostingReason looks
 * up a given code and falls back to a picker list. registerCausaliRoutines binds these to the CAU_
 * routine names.
 */
#include "accounts/ui/causali.h"

#include "accounts/causali.h"
#include "accounts/chart.h"
#include "accounts/regiva.h"
#include "accounts/ui/common.h"
#include "accounts/ui/piacon.h"
#include "core/told.h"
#include "core/window.h"
#include "dbf/helpers.h"
#include "registers/dialogs.h"
#include "registers/listprint.h"
#include "registers/regwindow.h"
#include "rt/prompt.h"
#include "rt/routines.h"
#include "rt/text.h"

namespace ctb::accounts::ui {

using namespace registers;
using controls::TGet;

namespace {

using CauRegister = records::Register<PostingReason>;

// Built again on each call from the current company's register definition.
RegisterSpec causaliSpec() { return registerSpec(postingReasonRegister(company::current()).def, "CAU_", "CAU_ICO"); }

}  // namespace

bool reasonsWindow() {
    RegisterSpec spec = causaliSpec();
    spec.title = "CAUSALI CONTABILI";
    spec.countWord = "Causali";
    return openListWindow(spec) != nullptr;
}

// Before the dialog opens, the buffer's text fields are preset to blanks of fixed widths: 40 for
// the description, 5 for the export code, 1 for the register type and 6 for each template account.
bool reasonDialog(int nMode, const DescPtr& d) {
    TypedBuffer<PostingReason> edit(std::make_shared<const CauRegister>(postingReasonRegister(company::current())));
    PostingReason& b = edit.b;
    b.DESCAU = std::string(40, ' ');
    b.CAUEXP = std::string(5, ' ');
    b.REGTIP = " ";
    for (const TemplateAccount& t : templateAccounts()) t.of(b) = std::string(6, ' ');
    RecordDialog dlg;
    RecordDialog::Args a;
    a.nMode = nMode;
    a.desc = d;
    a.buffer = &edit;
    a.nBottom = 34;
    a.nRight = 125;
    a.tabs = {" Causale ", " Sezione IVA ", " Export "};
    a.read = [&edit](const dbf::Area& area) { edit.read(area); };
    if (!dlg.Open(a)) return false;
    const bool editable = dlg.editable();

    // The descriptions shown beside the template's accounts.
    const auto& accounts = templateAccounts();
    std::vector<std::string> des(accounts.size(), std::string(40, ' '));
    // A new reason has no accounts yet, so the chart is loaded only for an existing one; only
    // codes that are not blank after trimming get a description.
    if (nMode != kNew) {
        const Result<Chart> chart = loadChart(company::current());
        if (core::showFailure(chart, "Causali Contabili"))   // else the descriptions stay blank
            for (size_t i = 0; i < accounts.size(); ++i) {
                const std::string code = alltrim(accounts[i].of(b));
                if (!code.empty()) des[i] = chartDescription(*chart, code);
            }
    }
    // The code is validated only for a new reason: it must be a number not yet used in the table.
    // It can be edited only in new mode.
    dlg.field(1, 0.2, "CODICE", 60, bindInt(b.CODCAU), "@E 99999", 40, [&dlg, d](TGet& g) {
        if (dlg.mode() != kNew) return true;
        dbf::Area area = d->area();
        Value v = g.Value_();
        return v.isNumber() && postingReasonCodeFree(area, int(v.asDecimal().toInt64()));
    })->bWhen = [&dlg](core::TWindow&) { return dlg.mode() == kNew; };
    dlg.field(1, 1.2, "DESCRIZIONE", 60, bindText(b.DESCAU), "@!", 220);
    // Evaluated each time focus is asked, so typing a register number above 0 opens the VAT
    // accounts without reopening the dialog.
    auto vatOn = [&b, editable](TGet&) { return editable && b.REGNUM > 0; };
    std::vector<std::shared_ptr<TGet>> keep;
    // One account field with its description beside it.
    auto accountField = [&](int page, double row, double col, size_t i, const std::string& label,
                            std::function<bool(TGet&)> when) {
        auto say = formField({.page = dlg.page(page), .row = row, .label = "", .labelWidth = 0,
                              .bind = bindText(des[i]), .width = 150, .when = [](TGet&) { return false; },
                              .labelCol = col + 12});
        auto g = formField({.page = dlg.page(page), .row = row, .label = label, .labelWidth = label.empty() ? 0 : 70,
                            .bind = bindText(accounts[i].of(b)), .picture = "@K 999999", .width = 40,
                            .valid = [s = say.get()](TGet& g) { return acceptAccountField(&g, s); }, .when = std::move(when),
                            .labelCol = col});
        keep.push_back(say);
        keep.push_back(g);
    };
    auto on12 = [editable](TGet&) { return editable; };
    // The credit column starts at label cell 42: its descriptions (300 pixels) then end inside the page.
    core::TSay::New(dlg.page(1), {.nRow = formLabelRow(2.3), .nCol = 10, .cText = "D A R E", .nWidth = 80, .nHeight = 10});
    core::TSay::New(dlg.page(1), {.nRow = formLabelRow(2.3), .nCol = 51, .cText = "A V E R E", .nWidth = 80, .nHeight = 10});
    // Template indices 0 to 9 are the debit column and 10 to 19 the credit column; page 2 uses 20
    // to 33, so templateAccounts must have at least 34 entries.
    for (size_t n = 0; n < 10; ++n) {
        accountField(1, 3.2 + double(n), 1, n, "", on12);
        accountField(1, 3.2 + double(n), 42, 10 + n, "", on12);
    }
    dlg.field(2, 0.2, "REGISTRO IVA N.", 80, bindInt(b.REGNUM), "@ZE 99", 20);
    // With no register, any type is accepted. Otherwise it must be A, V or C. A missing register
    // for the working year only raises an alert; the type is still accepted.
    dlg.field(2, 1.2, "TIPO ( A=Acquisti  -  V=Vendite  -  C=Corrispettivi )", 200, bindText(b.REGTIP), "@K!", 12,
              [&b](TGet& g) {
                  if (b.REGNUM <= 0) return true;
                  const std::string t = alltrim(textOf(g));
                  if (t != "A" && t != "V" && t != "C") return false;
                  // Entries of a register without its record for the year would get protocol 0.
                  if (std::string w = missingRegisterWarning(company::current(), Date(), b.REGNUM, t); !w.empty())
                      msgAlert(w, "Causali Contabili");
                  return true;
              })
        ->bWhen = [&b, editable](core::TWindow&) { return editable && b.REGNUM > 0; };
    core::TSay::New(dlg.page(2), {.nRow = formLabelRow(2.3), .nCol = 10, .cText = "C O S T I", .nWidth = 80, .nHeight = 10});
    core::TSay::New(dlg.page(2), {.nRow = formLabelRow(2.3), .nCol = 51, .cText = "R I C A V I", .nWidth = 80, .nHeight = 10});
    for (size_t n = 0; n < 5; ++n) {
        // Indices 20 to 24 are the costs and 25 to 29 the revenues; 30 and 31 are VAT credit and
        // debit, 32 and 33 customer and supplier.
        accountField(2, 3.2 + double(n), 1, 20 + n, "", vatOn);
        accountField(2, 3.2 + double(n), 42, 25 + n, "", vatOn);
    }
    core::TSay::New(dlg.page(2), {.nRow = formLabelRow(8.3), .nCol = 10, .cText = "IVA A CREDITO", .nWidth = 80, .nHeight = 10});
    core::TSay::New(dlg.page(2), {.nRow = formLabelRow(8.3), .nCol = 51, .cText = "IVA A DEBITO", .nWidth = 80, .nHeight = 10});
    accountField(2, 9.2, 1, 30, "", vatOn);
    accountField(2, 9.2, 42, 31, "", vatOn);
    core::TSay::New(dlg.page(2), {.nRow = formLabelRow(10.3), .nCol = 10, .cText = "CLIENTE", .nWidth = 80, .nHeight = 10});
    core::TSay::New(dlg.page(2), {.nRow = formLabelRow(10.3), .nCol = 51, .cText = "FORNITORE", .nWidth = 80, .nHeight = 10});
    accountField(2, 11.2, 1, 32, "", vatOn);
    accountField(2, 11.2, 42, 33, "", vatOn);
    dlg.field(3, 0.2, "CAUSALE EXPORT:", 80, bindText(b.CAUEXP), "@K!", 30);
    const bool ok = dlg.Run();
    // The list of posting reasons follows every save.
    (void)core::showFailure(loadReasonList(company::current()), "Causali Contabili");   // told in its box
    return ok;
}

// The code comes from the code field when one is given, as a number or else as its text through
// atoi. A code that is found exactly is chosen without a list; otherwise the picker opens. On a
// choice, the code and description are written back to the given fields.
bool choosePostingReason(int nCode, TGet* oCodeGet, TGet* oDesGet) {
    if (oCodeGet) {
        Value v = oCodeGet->Value_();
        nCode = v.isNumber() ? int(v.asDecimal().toInt64()) : std::atoi(alltrim(textOf(*oCodeGet)).c_str());
    }
    RegisterSpec spec = causaliSpec();
    DescPtr d = makeDesc(spec);
    d->cAlias = dbf::openTableAlias(spec.table);
    dbf::Area a = dbf::area(d->cAlias);
    if (!a) return false;
    (void)a.setOrder(1);
    // Soft seek: a miss stops on a neighbouring record, so the code is compared again before it
    // counts as found.
    bool chosen = nCode > 0 && a.seek(Value(nCode), true) && !a.eof() &&
                  a.get("CODCAU").asDecimal() == Decimal(nCode);
    // After a soft seek past the end, the table moves to its last record so the picker opens on a
    // real row.
    if (a.eof()) (void)a.goBottom();
    if (!chosen) {
        PickerArgs p;
        p.desc = d;
        // The picker shows the register's second column first, then its first.
        p.columns = {listColumn(postingReasonRegister(company::current()).def.columns[1], true),
                     listColumn(postingReasonRegister(company::current()).def.columns[0], true)};
        p.nWidth = 520;
        p.nHeight = 400;
        p.listWidth = 254;
        p.listHeight = 190;
        p.fontSize = 22;
        d->cPlural = "Causali Contabili";
        chosen = runPicker(p) && !a.eof();
    }
    if (chosen) {
        if (oCodeGet) oCodeGet->cText(a.get("CODCAU"));
        show(oDesGet, a.get("DESCAU"));
    }
    a.close();
    return chosen;
}

// CAU_GET needs a descriptor in its second argument and fails without it. CAU_STA prints only the
// first four columns, with an optional logical second argument passed on to printRegister.
void registerCausaliRoutines() {
    registerRoutine("CAU_BRW", [](std::span<const Value>) { return Value(reasonsWindow()); });
    registerRoutine("CAU_GET", [](std::span<const Value> a) {
        auto d = a.size() > 1 ? descOf(a[1]) : nullptr;
        return Value(d ? reasonDialog(intArg(a, 0), d) : false);
    });
    registerRoutine("CAU_REPL", typedRepl);
    registerRoutine("CAU_SRC", registerSearch);
    registerRoutine("CAU_STA", [](std::span<const Value> a) {
        auto d = a.size() > 0 ? descOf(a[0]) : nullptr;
        records::RegisterDef def = postingReasonRegister(company::current()).def;
        def.columns.resize(4);
        return Value(d && printRegister(d, def, a.size() > 1 && a[1].isLogical() && a[1].asBool()));
    });
    registerRoutine("CAU_SEL", [](std::span<const Value> a) {
        return Value(choosePostingReason(intArg(a, 0), a.size() > 1 ? getOf(a[1]) : nullptr, a.size() > 2 ? getOf(a[2]) : nullptr));
    });
}

}  // namespace ctb::accounts::ui
