/*
 * Opens the browse window and the edit dialog of the yearly VAT progressive record, and enters
 * their routines (browse, edit, replace, search, print) in the routine table. The dialog binds its
 * fields straight to the typed buffer's fields: year, opening credit, December advance, and one
 * row of credit, debit, interest and F24 offset per period. The quarterly setting, read when the
 * dialog opens, decides whether the table shows 4 rows or 12.
 */
#include "vat/ui/prgiva.h"

#include "accounts/ui/common.h"
#include "core/controls.h"
#include "registers/listprint.h"
#include "registers/regwindow.h"
#include "rt/routines.h"
#include "vat/prgiva.h"
#include "vat/settle.h"

namespace ctb::vat::ui {

using namespace registers;
using controls::TGet;

namespace {

TGet::Binding bindAmount(Decimal& d) {
    // Only a number is written into the field; any other value leaves it unchanged and shows it
    // again.
    return [&d](const Value* v) -> Value {
        if (v && v->isNumber()) d = v->asDecimal();
        return Value(d);
    };
}

}  // namespace

bool progressivesWindow() {
    RegisterSpec spec = registerSpec(progressivesRegister(company::current()).def, "PRGIVA_", "PRGIVA_ICO");
    spec.order = 1;
    spec.title = "PROGRESSIVI IVA";
    spec.countWord = "Progressivi";
    return openListWindow(spec) != nullptr;
}

bool progressivesDialog(int nMode, const DescPtr& d) {
    // The register is opened with the company's quarterly flag, read from its settings at this
    // moment.
    TypedBuffer<VatProgressives> edit(
        std::make_shared<const records::Register<VatProgressives>>(progressivesRegister(
            company::current(), SettlementSettings::of(company::current().settings()).quarterly)));
    VatProgressives& b = edit.b;
    RecordDialog dlg;
    RecordDialog::Args a;
    a.nMode = nMode;
    a.desc = d;
    a.buffer = &edit;
    // Room for the twelve months and the four amount columns with their
    // headings (the table below).
    a.nBottom = 40;
    a.nRight = 128;
    a.tabs = {" Progressivi IVA "};
    a.read = [&edit](const dbf::Area& area) { edit.read(area); };
    if (!dlg.Open(a)) return false;
    std::vector<std::shared_ptr<TGet>> periodsGets;
    // When editing, the record's own number is left out of the duplicate-year check; a new record
    // passes 0.
    const uint32_t own = nMode == kNew ? 0 : d->area().recNo();
    const std::string pic = amountPicture();
    dlg.field(1, 0.2, "ANNO", 150, accounts::ui::bindInt(b.year), "@E 9999", 30, [own](TGet& g) {
        Value v = g.Value_();
        // Years up to 1999 are refused, so 1999 fails and 2000 passes. A year that another record
        // already holds also fails.
        if (!v.isNumber() || v.asDecimal() <= 1999) return false;
        // One record per year.
        return !yearHasRecord(company::current(), static_cast<int>(v.asDecimal().toInt64()), own);
    });
    dlg.field(1, 1.2, "CREDITO IVA INIZIO ANNO", 150, bindAmount(b.openingCredit), pic, 80);
    dlg.field(1, 2.2, "ACCONTO IVA VERSATO DICEMBRE", 150, bindAmount(b.decemberAdvance), pic, 80);
    const bool quarterly = SettlementSettings::of(company::current().settings()).quarterly;
    core::TWindow* page = dlg.page(1);
    // The table of the periods: one row per month (quarter), four amounts.
    const int top = 56, rowH = 13, colW = 100, left = 90;
    const char* heads[] = {quarterly ? "TRIMESTRE" : "MESE", "CREDITO IVA", "DEBITO IVA", "INTERESSI DEBITO IVA",
                           "IVA COMPENSATA F24"};
    for (int k = 0; k < 5; ++k)
        core::TSay::New(page, {.nRow = double(top), .nCol = k == 0 ? 6.0 : double(left + colW * (k - 1)),
                               .cText = heads[k], .nWidth = colW - 4, .nHeight = 10, .lPixel = true});
    static const char* quarters[] = {"1^ TRIM.", "2^ TRIM.", "3^ TRIM.", "4^ TRIM."};
    const int periods = quarterly ? 4 : 12;
    // The period amounts can be edited only while the dialog itself allows editing.
    auto editable = [&dlg](TGet&) { return dlg.editable(); };
    for (int n = 1; n <= periods; ++n) {
        const double row = top + rowH * n;
        core::TSay::New(page, {.nRow = row + 2, .nCol = 6, .cText = quarterly ? quarters[n - 1] : LQ_MESE[n - 1],
                               .nWidth = 80, .nHeight = 10, .lPixel = true});
        // Period n uses slot n-1 of each array; a quarterly company shows only the first four
        // slots.
        Decimal* cols[] = {&b.credit[n - 1], &b.debit[n - 1], &b.interest[n - 1], &b.creditOffset[n - 1]};
        for (int k = 0; k < 4; ++k)
            periodsGets.push_back(TGet::New({.nRow = row, .nCol = double(left + colW * k), .bSetGet = bindAmount(*cols[k]),
                                             .oWnd = page, .nWidth = colW - 6, .nHeight = 12, .cPicture = pic,
                                             .lPixel = true, .bWhen = editable, .lRight = true}));
    }
    return dlg.Run();
}

void registerProgressivesRoutines() {
    registerRoutine("PRGIVA_BRW", [](std::span<const Value>) { return Value(progressivesWindow()); });
    registerRoutine("PRGIVA_GET", [](std::span<const Value> a) {
        // The descriptor comes from argument 1 and the mode from argument 0. Without a descriptor
        // the routine returns false and opens no dialog.
        auto d = a.size() > 1 ? descOf(a[1]) : nullptr;
        return Value(d ? progressivesDialog(accounts::ui::intArg(a, 0), d) : false);
    });
    registerRoutine("PRGIVA_REPL", accounts::ui::typedRepl);
    registerRoutine("PRGIVA_SRC", accounts::ui::registerSearch);
    registerRoutine("PRGIVA_STA", [](std::span<const Value> a) {
        auto d = a.size() > 0 ? descOf(a[0]) : nullptr;
        // Only a logical true as argument 1 turns the print's flag on; a missing or non-logical
        // argument counts as false.
        return Value(d && printRegister(d, progressivesRegister(company::current()).def, a.size() > 1 && a[1].isLogical() && a[1].asBool()));
    });
}

}  // namespace ctb::vat::ui
