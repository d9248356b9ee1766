/*
 * Runs the journal entry dialog. Its header holds dates, the posting reason, numbers, notes and
 * the party. A two-page folder holds the grids and the notes. The totals sit below, with one
 * action button per mode: 1 saves a new entry, 2 updates, 3 deletes, and 4 shows only "&ESCI".
 * EntryDialog keeps the entry buffer e as the state shared by the field bindings, the grids' row
 * callbacks, the totals and the save. After each edit it recomputes the totals through entryTotals
 * and redraws. The grids' Enter and Delete keys drive cell-by-cell row editing. Account, VAT-code
 * and party look-ups pass through a hidden scratch field. entryDialog seeds or loads the buffer
 * and runs the dialog, and openStoredEntry first finds a stored entry by date and number.
 */
#include "journal/ui/pnotaget.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "accounts/chart.h"
#include "accounts/regiva.h"
#include "accounts/ui/causali.h"
#include "accounts/ui/codiva.h"
#include "accounts/ui/common.h"
#include "accounts/ui/piacon.h"
#include "browse/wbrowse.h"
#include "tables/keys.h"
#include "tables/locking.h"
#include "tables/textutil.h"
#include "company/ui/clienti.h"
#include "controls/get.h"
#include "controls/image.h"
#include "core/buttonrow.h"
#include "core/controls.h"
#include "core/dialog.h"
#include "core/kitctrls.h"
#include "core/resources.h"
#include "core/told.h"
#include "dbf/helpers.h"
#include "journal/causale.h"
#include "journal/entrycalc.h"
#include "journal/pnota.h"
#include "journal/readview.h"
#include "kit/gdi.h"
#include "kit/messages.h"
#include "kit/window.h"
#include "registers/dialogs.h"
#include "registers/regwindow.h"
#include "registers/xbrw.h"
#include "rt/globals.h"
#include "rt/picture.h"
#include "rt/prompt.h"
#include "rt/routines.h"
#include "rt/settings.h"

namespace ctb::journal::ui {

using browse::TWBrowse;
using controls::TGet;

namespace {

constexpr const char* kCaption = "Prima Nota";
constexpr kit::COLORREF kNavy = 0x800000;    // RGB(0,0,128)
constexpr kit::COLORREF kRed = 0x0000FF;     // RGB(255,0,0)
constexpr kit::COLORREF kGreen = 0x008000;   // RGB(0,128,0)
// Nine integer digits and two decimals, for the amount and tax cells the grids edit.
constexpr const char* kAmountPicture = "@ZE 999999999.99";

// The dialog's controls are placed in dialog units, two pixels each: the
// geometry below is written in pixels.
constexpr int du(double pixels) { return int(pixels / 2); }

// The pictures are read from the program settings on each call. A field therefore takes the
// picture current when it is built or redrawn.
std::string pcCod() { return programSettings().pictures.code; }
std::string pzCod() { return programSettings().pictures.codeOrBlank; }
std::string pcImp() { return programSettings().pictures.amount; }
std::string pzImp() { return programSettings().pictures.amountOrBlank; }

std::string shown(const Value& v, const std::string& pic) { return transform(v, pic); }
std::string shownInt(int n, const std::string& pic) { return transform(Value(int64_t(n)), pic); }

// Any value that is not a number reads as zero.
Decimal decimalOf(const Value& v) { return v.isNumber() ? v.asDecimal() : Decimal(); }
// Text is trimmed and read by atoi, so "  42 " gives 42 and "AB" gives 0. Any other kind of value
// gives 0.
int intOf(const Value& v) {
    if (v.isNumber()) return int(v.asDecimal().toInt64());
    if (v.isText()) return std::atoi(alltrim(v.asText()).c_str());
    return 0;
}
std::string textValue(const Value& v) {
    if (v.isText()) return v.asText();
    if (v.isNumber()) return v.asDecimal().toString();
    return {};
}

// The closure reads the decimal on a null pointer and writes it otherwise. The referenced decimal
// lives in the dialog's buffer, which outlives the field.
TGet::Binding bindDecimal(Decimal& d) {
    return [&d](const Value* v) -> Value {
        if (v) d = decimalOf(*v);
        return Value(d);
    };
}

// An account checked in a grid cell or chosen in a picker.
struct AccountChoice {
    // Fixed widths of 6 and 40 characters, blank by default. resolveAccount returns this blank
    // choice for empty text, which clears the account from the row.
    std::string code = std::string(6, ' ');
    std::string description = std::string(40, ' ');
};

// The postable accounts by description ("PIANO DEI CONTI - F1=Ins ..."),
// starting on the first one whose description begins with the text.
std::optional<AccountChoice> accountByDescription(const std::string& text) {
    // Opens the chart under its own alias and uses index 7, falling back to index 1 when that
    // order cannot be set. A soft seek places the picker on the first description at or after the
    // text. When the seek runs past the end, the picker opens on the last record.
    registers::RegisterSpec spec = registers::registerSpec(accounts::chartRegister(company::current()).def, "PIA_", "PIA_ICO");
    registers::DescPtr d = registers::makeDesc(spec);
    d->cAlias = dbf::openTableAlias("PIACON");
    dbf::Area a = dbf::area(d->cAlias);
    if (!a) return std::nullopt;
    if (!a.setOrder(7)) (void)a.setOrder(1);
    (void)a.seek(Value(text), true);
    if (a.eof()) (void)a.goBottom();
    registers::PickerArgs p;
    p.desc = d;
    p.columns = {{"Descrizione", 450, false, 2, [](const dbf::Area& r) { return rtrim(textValue(r.get("DESCON"))); }},
                 {"Codice", 60, false, 1, [](const dbf::Area& r) { return textValue(r.get("CODCON")); }}};
    p.nWidth = 620;
    p.nHeight = 440;
    p.listWidth = 300;
    p.listHeight = 200;
    p.fontSize = 22;
    d->cPlural = "PIANO DEI CONTI";
    std::optional<AccountChoice> out;
    // The picker must be confirmed on a record. A record whose TIPCON is "0" yields no choice.
    if (registers::runPicker(p) && !a.eof() && textValue(a.get("TIPCON")) != "0")
        out = AccountChoice{padTo(textValue(a.get("CODCON")), 6), padTo(textValue(a.get("DESCON")), 40)};
    // The area is closed whether or not a choice was made.
    a.close();
    return out;
}

// One dialog session over the buffer e. build creates the controls, run shows them, and save
// writes the buffer and closes the dialog on success.
class EntryDialog {
public:
    EntryDialog(int mode, std::string title) : mode_(mode), title_(std::move(title)) {}
    EntryBuffer e;
    bool run();

private:
    int mode_;
    std::string title_;
    // Set only when saveEntry succeeds. run returns it, and entryDialog uses it to decide whether
    // to offer another entry.
    bool written_ = false;
    // A value of -1 means no template is applied yet. In modes other than 1, run sets it to the
    // stored reason, so changeReason can restore that reason.
    int appliedReason_ = -1;   // the reason whose template the rows hold (mode 1)
    // Set while gridKey edits or deletes a row. An Enter or Delete arriving then does not start a
    // second, nested edit.
    bool editingRow_ = false;

    std::shared_ptr<core::TDialog> dlg_;
    std::shared_ptr<TGet> gPntdel_, gCodcau_, gPntnum_, gDocdel_, gDocnum_, gNote_, gClifor_, gProtnum_;
    std::shared_ptr<core::TSay> sClifor_, sProtnum_, sDescau_, sDescf_, sRegiva_, sBalance_;
    std::shared_ptr<TWBrowse> brwPn_, brwCs_, brwDa_;
    std::shared_ptr<TGet> gTotimp_, gTotiva_, gDoctot_, gTotda_, gTotav_, gDifda_;
    std::vector<std::shared_ptr<core::TSay>> vatTotalLabels_;
    std::shared_ptr<core::TMultiGet> notes_;
    std::shared_ptr<TGet> gIvainca_;
    // Look-ups that take a field, such as the VAT-code and party pickers, read the typed code from
    // this field and write the chosen one back. The calling code then reads scratchValue_.
    std::shared_ptr<TGet> scratch_;   // hidden: the look-ups of a grid cell read and fill it
    Value scratchValue_;
    // The text shown in the party field, kept apart from the numeric ACLIFOR so that a name or a
    // partial code can be typed.
    std::string cliforText_ = std::string(6, ' ');

    bool editable() const { return mode_ == 1 || mode_ == 2; }
    bool retail() const { return isRetailRegister(e.AREGTIP); }

    void build();
    void header(double y, double x, const char* label, int labelWidth, std::shared_ptr<TGet>& field,
                TGet::Binding bind, const std::string& pic, int width, std::function<bool(TGet&)> valid,
                std::function<bool(TGet&)> when, std::shared_ptr<core::TSay>* labelOut = nullptr);
    std::shared_ptr<TWBrowse> grid(core::TWindow* page, int top, int height, bool vat);
    void bindRows(TWBrowse& b, bool vat);

    // Companion routines.
    void showEntryLayout();
    bool chooseReason(TGet& g);
    bool changeReason(TGet& g);
    void showVatLayout();
    void showFreeRowsLayout();
    void showTotals();
    bool chooseEntryParty(TGet& g);
    std::optional<AccountChoice> resolveAccount(const std::string& typed);
    // The code typed in a VAT line's cell, looked up or picked: its values
    // into the line.
    bool lookupVat(const Value& typed, VatLine& l);
    std::optional<int> lookupParty(const std::string& kind, const Value& typed);
    void showBalance(const std::string& code);
    void refreshGrids();
    void save(PostMode m);

    // The grids' keys.
    Value gridKey(TWBrowse& b, bool vat, int key);
    bool editCell(TWBrowse& b, int col, Value& v, const std::string& pic);
    bool editAccount(TWBrowse& b, int col, std::string& code, std::string& descr);
    void editVatLine(TWBrowse& b);
    void editFreeRow(TWBrowse& b);
    void nextRow(TWBrowse& b, size_t count, const std::function<void()>& append);
};

// ---- building -----------------------------------------------------------------------------------

void EntryDialog::header(double y, double x, const char* label, int labelWidth, std::shared_ptr<TGet>& field,
                         TGet::Binding bind, const std::string& pic, int width, std::function<bool(TGet&)> valid,
                         std::function<bool(TGet&)> when, std::shared_ptr<core::TSay>* labelOut) {
    // The label sits 3 px below the field's top so their text lines up. The field starts 4 px
    // after the label. For example, CAUSALE at x=250 with an 80 px label puts its field at x=334,
    // which is 167 dialog units.
    auto say = core::TSay::New(dlg_.get(), {.nRow = du(y + 3), .nCol = du(x), .cText = label, .nWidth = du(labelWidth),
                                            .nHeight = du(18), .lPixel = true,
                                            .oFont = core::TFont::New("Arial", 0, 18, true)});
    if (labelOut) *labelOut = say;
    field = TGet::New({.nRow = du(y), .nCol = du(x + labelWidth + 4), .bSetGet = std::move(bind), .oWnd = dlg_.get(),
                       .nWidth = du(width), .nHeight = du(22), .cPicture = pic, .bValid = std::move(valid),
                       .oFont = core::TFont::New("Lucida Console", 0, 18), .lPixel = true, .bWhen = std::move(when)});
}

// The grid has no table behind it. Its row cursor nAt is 1-based over e.CR_X or e.DA_X, and its
// length is read live from the vector.
void EntryDialog::bindRows(TWBrowse& b, bool vat) {
    auto count = [this, vat]() { return long(vat ? e.CR_X.size() : e.DA_X.size()); };
    b.cAlias = "ARRAY";
    b.bLogicLen = [count](TWBrowse&) { return count(); };
    b.bGoTop = [](TWBrowse& w) { w.nAt = 1; };
    b.bGoBottom = [count](TWBrowse& w) { w.nAt = count(); };
    b.bSkip = [count](long n, TWBrowse& w) {
        const long len = count(), old = w.nAt;
        // Keeps the cursor within 1..len, or at 0 when there are no rows, and reports the distance
        // actually moved. For example, nAt 3 with n=5 and len 4 ends at 4 and returns 1.
        w.nAt = std::clamp<long>(w.nAt + n, len > 0 ? 1 : 0, len);
        return w.nAt - old;
    };
    b.nAt = 1;
    b.nLen = count();
    if (vat) {
        b.bLine = [this](TWBrowse& w) -> std::vector<Value> {
            // Past the end of the vector, the line is drawn blank rather than indexing outside it.
            const size_t i = size_t(std::max<long>(w.nAt, 1) - 1);
            if (i >= e.CR_X.size()) return std::vector<Value>(7, Value(""));
            const VatLine& l = e.CR_X[i];
            return {Value(l.costDescr), Value(l.revenueDescr), Value(shownInt(l.vatCode, "@ZE 999")),
                    Value(shownInt(l.vatRate, "@ZE 999")), Value(shown(Value(l.taxable), pzImp())),
                    Value(shown(Value(l.vat), pzImp())), Value(shownInt(l.nonDeductPct, "@ZE 999"))};
        };
    } else {
        b.bLine = [this](TWBrowse& w) -> std::vector<Value> {
            const size_t i = size_t(std::max<long>(w.nAt, 1) - 1);
            if (i >= e.DA_X.size()) return std::vector<Value>(5, Value(""));
            const FreeRow& r = e.DA_X[i];
            return {Value(r.debitDescr), Value(r.creditDescr), Value(shownInt(r.cliFor, pzCod())),
                    Value(shown(Value(r.amount), pzImp())), Value(r.note)};
        };
    }
}

std::shared_ptr<TWBrowse> EntryDialog::grid(core::TWindow* page, int top, int height, bool vat) {
    TWBrowse::NewArgs a;
    a.oWnd = page;
    a.lPixel = true;
    a.nRow = du(top);
    a.nCol = du(4);
    a.nWidth = du(968);
    a.nHeight = du(height);
    if (vat) {
        a.aHeaders = {"COSTI", "RICAVI", "Cod.IVA", "  IVA %", "     IMPORTO", "      IMPOSTA", "Inded.%"};
        a.aColSizes = {200, 200, 80, 80, 150, 150, 70};
    } else {
        a.aHeaders = {"DARE", "AVERE", "Cli / For", "     IMPORTO", "Annotazioni"};
        a.aColSizes = {200, 200, 80, 150, 170};
    }
    auto b = TWBrowse::New(a);
    bindRows(*b, vat);
    b->aJustify = vat ? std::vector<bool>{false, false, true, true, true, true, true}
                      : std::vector<bool>{false, false, true, true, false};
    b->nLineStyle = 3;
    b->lAutoSkip = true;
    b->SetFont(core::TFont::New("Arial", 0, 19));
    TWBrowse* self = b.get();
    // The raw pointer is safe to hold because the grid owns this handler.
    b->bKeyDown = [this, self, vat](int key, unsigned) { return gridKey(*self, vat, key); };
    return b;
}

void EntryDialog::build() {
    core::TDialog::NewArgs n;
    n.cCaption = mode_ == 1 ? std::string("Nuova Prima Nota") : title_;
    n.nWidth = 1000;
    n.nHeight = 690;
    n.oIcon = core::TIcon::New("PNOTA_ICO");
    n.oFont = core::TFont::New("Arial", 0, 18, true);
    dlg_ = core::TDialog::New(n);
    core::TDialog* d = dlg_.get();

    // Header fields take focus only in modes 1 and 2. The registration number field never takes
    // focus.
    auto ed = [this](TGet&) { return editable(); };
    auto never = [](TGet&) { return false; };
    // Row 0.
    header(8, 8, "DATA REG.", 100, gPntdel_, registers::bindDate(e.APNTDEL), "@D", 124,
           [this](TGet&) {
               if (!e.APNTDEL.empty()) return true;
               msgStop("DATA DI REGISTRAZIONE NON SPECIFICATA !", kCaption);
               return false;
           },
           ed);
    // A new entry applies the chosen reason's row templates. Any other mode asks the engine to
    // change the stored reason.
    header(8, 250, "CAUSALE", 80, gCodcau_, accounts::ui::bindInt(e.ACODCAU), "@KE 99999", 70,
           [this](TGet& g) { return mode_ == 1 ? chooseReason(g) : changeReason(g); }, ed);
    sDescau_ = core::TSay::New(d, {.nRow = du(11), .nCol = du(412), .cText = "", .nWidth = du(360), .nHeight = du(18),
                                   .lPixel = true, .oFont = core::TFont::New("Arial", 0, 18, true)});
    header(8, 780, "NUM. REG.", 100, gPntnum_, accounts::ui::bindInt(e.APNTNUM), pcCod(), 96, {}, never);
    // Row 1.
    header(36, 8, "DATA DOC.", 100, gDocdel_, registers::bindDate(e.ADOCDEL), "@D", 124,
           [this](TGet&) {
               // The check is skipped while either date is blank. A document dated after the
               // registration date is refused, for example a registration on 10/03 with a document
               // dated 12/03.
               if (e.ADOCDEL.empty() || e.APNTDEL.empty() || !(e.APNTDEL < e.ADOCDEL)) return true;
               msgStop("DATA DEL DOCUMENTO SUCCESSIVA ALLA DATA DI REGISTRAZIONE !", kCaption);
               return false;
           },
           ed);
    // The duplicate check runs when the field is left. For a purchase it runs again at save.
    header(36, 250, "NUM. DOC.", 100, gDocnum_, registers::bindText(e.ADOCNUM), "@!", 130,
           [this](TGet&) {
               // No preselected: Enter keeps the number out.
               return checkDuplicateDocument(company::current(), mode_, e, [](const std::string& q) { return msgNoYes(q, kDuplicateDocumentTitle); });
           }, ed);
    header(36, 500, "NOTE", 54, gNote_, registers::bindText(e.ANOTE), "@", 430, {}, ed);
    // Row 2.
    cliforText_ = e.NCLIFOR;
    header(64, 8, "CLI./FOR.", 100, gClifor_,
           [this](const Value* v) -> Value {
               // A number typed into the field is shown through the "999999" picture. Text is kept
               // as typed, for the look-up.
               if (v) cliforText_ = v->isNumber() ? shownInt(intOf(*v), "999999") : textValue(*v);
               return Value(cliforText_);
           },
           "@K!", 90, [this](TGet& g) { return chooseEntryParty(g); }, ed, &sClifor_);
    sDescf_ = core::TSay::New(d, {.nRow = du(67), .nCol = du(210), .cText = "", .nWidth = du(330), .nHeight = du(18),
                                  .lPixel = true, .oFont = core::TFont::New("Arial", 0, 18, true)});
    sRegiva_ = core::TSay::New(d, {.nRow = du(67), .nCol = du(550), .cText = "", .nWidth = du(240), .nHeight = du(18),
                                   .lPixel = true, .oFont = core::TFont::New("Arial", 0, 18, true)});
    // The protocol can be edited only when updating. A new entry draws its number from the reason
    // and the save.
    header(64, 800, "PROT.", 80, gProtnum_, accounts::ui::bindInt(e.APROTNUM), pcCod(), 96, {},
           [this](TGet&) { return mode_ == 2; }, &sProtnum_);
    const kit::COLORREF face = kit::GetSysColor(kit::COLOR_BTNFACE);
    sDescau_->SetColor(kNavy, face);
    sDescf_->SetColor(kNavy, face);
    sRegiva_->SetColor(kRed, face);

    if (auto b = controls::TBitmap::New({.nRow = du(566), .nCol = du(500), .nWidth = du(48), .nHeight = du(48),
                                         .cResName = "PNOTA_GET", .lNoBorder = true, .oWnd = d, .lPixel = true}))
        b->lTransparent = true;

    // The folder.
    auto folder = core::TFolder::New(d, {.nRow = du(96), .nCol = du(6), .aPrompts = {" Prima Nota ", " Annotazioni "},
                                         .nWidth = du(984), .nHeight = du(440), .lPixel = true});
    // Page 0 holds three grids. brwPn_ fills the page for entries without a VAT register, while
    // brwCs_ and brwDa_ share the same space, one above the other. The layouts show one set and
    // hide the other.
    core::TWindow* page = folder->aDialogs.at(0).get();
    brwPn_ = grid(page, 4, 400, false);
    brwCs_ = grid(page, 4, 190, true);
    // The labels are collected in vatTotalLabels_ so that the layouts can show and hide them with
    // their fields. All the total fields are read-only.
    auto total = [this, page](int x, const char* label, std::shared_ptr<TGet>& g, Decimal& value) {
        auto say = core::TSay::New(page, {.nRow = du(201), .nCol = du(double(x)), .cText = label, .nWidth = du(150),
                                          .nHeight = du(18), .lPixel = true,
                                          .oFont = core::TFont::New("Arial", 0, 18, true)});
        vatTotalLabels_.push_back(say);
        g = TGet::New({.nRow = du(198), .nCol = du(double(x + 154)), .bSetGet = bindDecimal(value), .oWnd = page,
                       .nWidth = du(160), .nHeight = du(22), .cPicture = pcImp(),
                       .oFont = core::TFont::New("Lucida Console", 0, 18), .lPixel = true,
                       .bWhen = [](TGet&) { return false; }});
    };
    total(4, "TOTALE IMPORTO", gTotimp_, e.ATOTIMP);
    total(326, "TOTALE IMPOSTA", gTotiva_, e.ATOTIVA);
    total(648, "TOTALE DOC.", gDoctot_, e.ADOCTOT);
    brwDa_ = grid(page, 226, 178, false);

    core::TWindow* notesPage = folder->aDialogs.at(1).get();
    notes_ = core::TMultiGet::New(notesPage, {.nTop = du(6), .nLeft = du(6), .nWidth = du(960), .nHeight = du(390),
                                              .cText = e.AAPPUNTI, .lReadOnly = !editable()});

    // Below the folder: balance label and the entry's totals.
    sBalance_ = core::TSay::New(d, {.nRow = du(544), .nCol = du(8), .cText = "", .nWidth = du(480), .nHeight = du(22),
                                    .lPixel = true, .oFont = core::TFont::New("Arial", 0, 21, true)});
    sBalance_->nStyle |= kit::SS_RIGHT;
    sBalance_->SetColor(kGreen, face);
    // Debit and credit totals and their difference, shown read-only in both layouts.
    auto bottom = [this, d](int y, const char* label, std::shared_ptr<TGet>& g, Decimal& value) {
        core::TSay::New(d, {.nRow = du(double(y + 3)), .nCol = du(640), .cText = label, .nWidth = du(160), .nHeight = du(18),
                            .lPixel = true, .oFont = core::TFont::New("Arial", 0, 18, true)});
        g = TGet::New({.nRow = du(double(y)), .nCol = du(810), .bSetGet = bindDecimal(value), .oWnd = d, .nWidth = du(170),
                       .nHeight = du(22), .cPicture = pcImp(), .oFont = core::TFont::New("Lucida Console", 0, 18),
                       .lPixel = true, .bWhen = [](TGet&) { return false; }});
    };
    bottom(542, "TOTALE DARE", gTotda_, e.ATOTDA);
    bottom(568, "TOTALE AVERE", gTotav_, e.ATOTAV);
    bottom(594, "DIFFERENZA D/A", gDifda_, e.ADIFDA);

    // Buttons.
    // The mode's action first, then "&ESCI" (alone, in its place, when viewing).
    std::vector<core::RowButton> buttons;
    // Each save button calls save with its mode and returns true. The dialog closes only when save
    // ends it.
    auto saving = [this](const char* caption, PostMode mode) {
        return core::RowButton{.cCaption = caption, .bAction = [this, mode] {
                                   save(mode);
                                   return true;
                               }};
    };
    if (mode_ == 1) buttons.push_back(saving("&SALVA", PostMode::New));
    if (mode_ == 2) buttons.push_back(saving("&AGGIORNA", PostMode::Update));
    if (mode_ == 3) buttons.push_back(saving("&CANCELLA", PostMode::Delete));
    // "&ESCI" ends the dialog with IDCANCEL, which leaves written_ false.
    buttons.push_back({.cCaption = "&ESCI", .nResult = kit::IDCANCEL, .lCancel = true});
    core::ButtonRow(d, {.nRow = du(580), .nCol = du(20), .nWidth = du(110), .nHeight = du(28),
                        .nGap = du(140) - du(20) - du(110), .lPixel = true},
                    std::move(buttons));

    // The deferred-VAT line.
    core::TCheckBox::New(d, {.nRow = du(628), .nCol = du(8),
                             .cCaption = "IVA ad esigibilt\xE0 SOSPESA - Documento Incassato il",
                             .bSetGet = registers::bindBool(e.AIVASOSP), .nWidth = du(420), .nHeight = du(22),
                             .lPixel = true, .bChange = [this](core::TControl&) {
                                 // Redraws the collection date so that its when-clause, which is
                                 // tied to AIVASOSP, is checked again.
                                 if (gIvainca_) gIvainca_->Refresh();
                                 return Value();
                             }});
    gIvainca_ = TGet::New({.nRow = du(628), .nCol = du(434), .bSetGet = registers::bindDate(e.AIVAINCA), .oWnd = d,
                           .nWidth = du(100), .nHeight = du(22), .cPicture = "@D",
                           .oFont = core::TFont::New("Lucida Console", 0, 18), .lPixel = true,
                           .bWhen = [this](TGet&) { return e.AIVASOSP; }});

    // The scratch field is a 1×1 field at the origin. It binds scratchValue_ for the look-ups.
    scratch_ = TGet::New({.nRow = du(0), .nCol = du(0), .bSetGet = registers::bindValue(scratchValue_), .oWnd = d,
                          .nWidth = du(1), .nHeight = du(1), .lPixel = true});
}

// ---- layouts and totals -------------------------------------------------------------------------

void EntryDialog::showEntryLayout() {
    // The reason's description is re-read for display. A positive AREGNUM selects the VAT layout.
    e.ADESCAU = padTo(accounts::postingReasonText(company::current(), e.ACODCAU), 40);
    gCodcau_->Refresh();
    sDescau_->SetText(alltrim(e.ADESCAU));
    if (e.AREGNUM > 0) showVatLayout();
    else showFreeRowsLayout();
    showTotals();
}

void EntryDialog::showFreeRowsLayout() {
    // Without a VAT register, every VAT widget and every party field is hidden. Only the free grid
    // stays.
    for (core::TWindow* w : std::initializer_list<core::TWindow*>{
             gDoctot_.get(), gProtnum_.get(), sProtnum_.get(), gClifor_.get(), sClifor_.get(), sDescf_.get(),
             sRegiva_.get(), brwCs_.get(), brwDa_.get(), gTotimp_.get(), gTotiva_.get()})
        w->Hide();
    for (auto& s : vatTotalLabels_) s->Hide();
    brwPn_->Show();
    brwPn_->Enable();
}

void EntryDialog::showVatLayout() {
    for (core::TWindow* w : std::initializer_list<core::TWindow*>{
             gDoctot_.get(), gProtnum_.get(), sProtnum_.get(), sRegiva_.get(), brwCs_.get(), brwDa_.get(),
             gTotimp_.get(), gTotiva_.get()})
        w->Show();
    for (auto& s : vatTotalLabels_) s->Show();
    brwPn_->Hide();
    sRegiva_->SetText(accounts::registerCaption(e.AREGNUM, e.AREGTIP));
    sDescf_->SetText(entryPartyName(company::current(), e, e.ACLIFOR));
    // The party fields show only when the reason carries a party code on either the debit or the
    // credit side.
    const bool party = !isBlank(e.ACFDA) || !isBlank(e.ACFAV);
    for (core::TWindow* w : std::initializer_list<core::TWindow*>{gClifor_.get(), sClifor_.get(), sDescf_.get()}) {
        if (party) w->Show();
        else w->Hide();
    }
}

void EntryDialog::showTotals() {
    // entryTotals writes the totals into e, and each bound total field is then redrawn from it.
    entryTotals(e, buildContext(company::current().settings()));
    for (auto* g : {gTotimp_.get(), gTotiva_.get(), gDoctot_.get(), gTotda_.get(), gTotav_.get(), gDifda_.get()})
        if (g) g->Refresh();
}

// Must run after any change to the number of rows. It resynchronises each grid's length and clamps
// its cursor, the same way bSkip does.
void EntryDialog::refreshGrids() {
    for (TWBrowse* b : {brwPn_.get(), brwCs_.get(), brwDa_.get()}) {
        if (!b) continue;
        const bool vat = b == brwCs_.get();
        b->nLen = long(vat ? e.CR_X.size() : e.DA_X.size());
        b->nAt = std::clamp<long>(b->nAt, b->nLen > 0 ? 1 : 0, b->nLen);
        b->VSetRange();
        // Drawing is skipped for a grid whose window does not exist yet.
        if (b->hWnd) b->Display();
    }
}

// ---- header checks ------------------------------------------------------------------------------

bool EntryDialog::chooseReason(TGet& g) {
    // The picker leaves the chosen code in e.ACODCAU through the field's binding.
    if (!accounts::ui::choosePostingReason(0, &g, nullptr)) return false;
    const int code = e.ACODCAU;
    // The chart describes a new reason's rows: read before the reason is
    // applied, so that a chart that cannot be read leaves the entry as it was.
    const Result<accounts::Chart> read =
        code == appliedReason_ ? Result<accounts::Chart>(accounts::Chart{}) : accounts::loadChart(company::current());
    if (!core::showFailure(read, kCaption)) return false;
    if (!journal::loadPostingReason(company::current(), e, code)) return false;
    sDescau_->SetText(alltrim(e.ADESCAU));
    // Re-choosing the applied reason keeps the rows already typed. Any other reason replaces both
    // grids with its templates.
    if (code == appliedReason_) return true;   // the rows typed under it stay
    appliedReason_ = code;
    const accounts::Chart& chart = *read;
    if (e.AREGNUM > 0) {
        // When no protocol number is available, the entry gets 0.
        e.APROTNUM = accounts::protocolNumber(company::current(), e.APNTDEL, e.AREGNUM, e.AREGTIP, false).value_or(0);
        gProtnum_->Refresh();
        e.CR_X = reasonVatLines(e, chart);
        e.DA_X = reasonFreeRows(e, chart);
        showVatLayout();
    } else {
        e.APROTNUM = 0;
        e.DA_X = reasonFreeRows(e, chart);
        e.CR_X.clear();
        showFreeRowsLayout();
    }
    refreshGrids();
    showTotals();
    return true;
}

// Lets the user change the reason of a stored entry, either by picking it or through
// changeStoredReason.
bool EntryDialog::changeReason(TGet& g) {
    // The field has put the typed code into the buffer already: the entry's
    // reason is the one applied last.
    const int stored = appliedReason_;
    if (!accounts::ui::choosePostingReason(0, &g, nullptr)) {
        e.ACODCAU = stored;
        g.Refresh();
        return false;
    }
    const int code = e.ACODCAU;
    // The buffer goes back to the applied reason before the change. changeStoredReason then sees
    // the old reason in e and receives the new one as an argument. On failure, the field shows the
    // old code again.
    e.ACODCAU = stored;
    if (Status s = changeStoredReason(company::current(), e, code); !s) {
        msgStop(s.message, kCaption);
        g.Refresh();
        return false;
    }
    appliedReason_ = e.ACODCAU;
    g.Refresh();
    sDescau_->SetText(alltrim(e.ADESCAU));
    if (e.AREGNUM > 0) showVatLayout();
    else showFreeRowsLayout();
    showTotals();
    return true;
}

// A "NOP" kind has no party to look up. "CLI" looks up customers, and any other kind looks up
// suppliers.
std::optional<int> EntryDialog::lookupParty(const std::string& kind, const Value& typed) {
    if (kind == "NOP") return std::nullopt;
    scratchValue_ = Value(alltrim(textValue(typed)));
    if (!company::ui::chooseParty(kind == "CLI" ? company::Party::Customer : company::Party::Supplier, scratch_.get()))
        return std::nullopt;
    return intOf(scratchValue_);
}

bool EntryDialog::chooseEntryParty(TGet& g) {
    // The party kind comes from the reason's debit and credit party codes. Without one, the field
    // is refused.
    const std::string kind = partyKind(company::current().settings(), e.ACFDA, e.ACFAV);
    if (kind == "NOP") return false;
    const std::optional<int> code = lookupParty(kind, Value(cliforText_));
    if (!code) return false;
    e.ACLIFOR = *code;
    // The number is kept three ways: as ACLIFOR, as NCLIFOR formatted with the code picture, and
    // as the six-character field text.
    e.NCLIFOR = shownInt(*code, pcCod());
    cliforText_ = padTo(shownInt(*code, "999999"), 6);
    g.Refresh();
    sDescf_->SetText(entryPartyName(company::current(), e, e.ACLIFOR));
    return true;
}

// ---- grid checks --------------------------------------------------------------------------------

void EntryDialog::showBalance(const std::string& code) {
    if (isBlank(code)) return;
    sBalance_->SetText(accountBalanceLabel(company::current(), code));
}

// Finds an account from typed text in one of three ways. Text of up to 6 characters that matches a
// postable code is taken directly. Text that parses to a non-zero number opens the chart picker,
// which answers through the ACODCON/ADESCON globals. Any other text searches by description. For
// example, "CASSA" and "0" both go to the description search. Empty text clears the account.
std::optional<AccountChoice> EntryDialog::resolveAccount(const std::string& typed) {
    const std::string text = alltrim(typed);
    if (text.empty()) return AccountChoice{};
    std::optional<AccountChoice> out;
    if (auto acc = accounts::findAccount(company::current(), padTo(text, 6));
        acc && *acc && text.size() <= 6 && accounts::isPostable(company::current(), (*acc)->CODCON).value_or(false)) {
        out = AccountChoice{padTo((*acc)->CODCON, 6), padTo((*acc)->DESCON, 40)};
    } else if (const Value n = Value(Decimal::parse(text).value_or(Decimal())); !decimalOf(n).isZero()) {
        if (accounts::ui::chooseAccount(nullptr, nullptr, text))
            out = AccountChoice{padTo(textValue(globals().get("ACODCON")), 6),
                                padTo(textValue(globals().get("ADESCON")), 40)};
    } else {
        out = accountByDescription(text);
    }
    // The balance label follows the chosen account. A cleared account leaves the old label in
    // place.
    if (out) showBalance(out->code);
    return out;
}

bool EntryDialog::lookupVat(const Value& typed, VatLine& l) {
    // The picker's callback copies the chosen code, rate and non-deductible percentage into the
    // line.
    scratchValue_ = Value(alltrim(textValue(typed)));
    return accounts::ui::chooseVatCode(scratch_.get(), nullptr, false, [&l](const accounts::VatCode& v) {
        l.vatCode = v.CODIVA;
        l.vatRate = v.ALIQUOTA;
        l.nonDeductPct = v.INDEDU;
    });
}

// ---- grid keys ----------------------------------------------------------------------------------

bool EntryDialog::editCell(TWBrowse& b, int col, Value& v, const std::string& pic) {
    return b.lEditCol(v, {.nCol = col, .cPicture = pic});
}

// An account cell: edited until a typed account is accepted (or Esc).
bool EntryDialog::editAccount(TWBrowse& b, int col, std::string& code, std::string& descr) {
    // The code is padded to 40 characters so that a description can be typed into the cell. The
    // loop repeats until a look-up returns a choice, and only the edit's own refusal leaves the
    // cell unchanged.
    Value v(padTo(alltrim(code), 40));
    for (;;) {
        if (!editCell(b, col, v, "@K!")) return false;
        if (std::optional<AccountChoice> a = resolveAccount(textValue(v))) {
            code = a->code;
            descr = a->description;
            b.Display();
            return true;
        }
    }
}

// On the last row, a blank row is appended so that the editing can continue. For example, with the
// cursor on row 25 of 25, row 26 is added. Moving down and posting Enter starts the edit of that
// next row once the current key has been handled.
void EntryDialog::nextRow(TWBrowse& b, size_t count, const std::function<void()>& append) {
    b.nColAct = 1;
    if (size_t(b.nAt) >= count) append();
    refreshGrids();
    b.GoDown();
    kit::PostMessage(b.hWnd, kit::WM_KEYDOWN, kit::VK_RETURN, 0);
}

// Edits a VAT row in this order: cost account, revenue account, VAT code, amount, then tax. The
// rate column is filled by the VAT-code look-up. Escape at any step shows the totals and stops
// there.
void EntryDialog::editVatLine(TWBrowse& b) {
    const size_t i = size_t(b.nAt - 1);
    if (b.nAt < 1 || i >= e.CR_X.size()) return;
    auto line = [this, i]() -> VatLine& { return e.CR_X[i]; };
    auto done = [&] {
        showTotals();
        b.Display();
    };
    if (!editAccount(b, 1, line().costAccount, line().costDescr)) return done();
    if (!editAccount(b, 2, line().revenueAccount, line().revenueDescr)) return done();
    // A row with both accounts blank is cleared to zero and ends without moving on.
    if (isBlank(line().costAccount) && isBlank(line().revenueAccount)) {
        VatLine& l = line();
        l.vatCode = l.vatRate = l.nonDeductPct = 0;
        l.taxable = l.vat = l.nonDeductVat = Decimal();
        return done();
    }
    Value code(int64_t(line().vatCode));
    for (;;) {
        if (!editCell(b, 3, code, "@ZE 999")) return done();
        if (lookupVat(code, line())) break;
    }
    b.Display();
    // In a retail register, the amount typed is the gross, so a taxable 100 with tax 22 is shown
    // as 122. Otherwise the taxable amount alone is shown.
    const Value typedBefore(retail() ? line().taxable + line().vat : line().taxable);
    Value amount = typedBefore;
    for (;;) {
        if (!editCell(b, 5, amount, kAmountPicture)) return done();
        const std::string why = vatAmountRefusal(decimalOf(amount));
        if (why.empty()) break;
        msgStop(why, kCaption);
        // A refused amount restores the previous one, and the cell is edited again.
        amount = typedBefore;
    }
    vatLineAmount(line(), decimalOf(amount), retail());
    showTotals();
    b.Display();
    Value vat(line().vat);
    for (;;) {
        if (!editCell(b, 6, vat, kAmountPicture)) return done();
        const std::string why = vatTypedRefusal(line(), decimalOf(vat));
        if (why.empty()) break;
        msgStop(why, kCaption);
        vat = Value(line().vat);
    }
    // The tax is recomputed only when the user changed the figure that vatLineAmount produced.
    if (decimalOf(vat) != line().vat) vatLineVat(line(), decimalOf(vat));
    done();
    nextRow(b, e.CR_X.size(), [this] { e.CR_X.emplace_back(); });
}

// Edits a free row in this order: debit account, credit account, party when the accounts call for
// one, amount, then note.
void EntryDialog::editFreeRow(TWBrowse& b) {
    const size_t i = size_t(b.nAt - 1);
    if (b.nAt < 1 || i >= e.DA_X.size()) return;
    auto row = [this, i]() -> FreeRow& { return e.DA_X[i]; };
    auto done = [&] {
        showTotals();
        b.Display();
    };
    if (!editAccount(b, 1, row().debitAccount, row().debitDescr)) return done();
    if (!editAccount(b, 2, row().creditAccount, row().creditDescr)) return done();
    if (isBlank(row().debitAccount) && isBlank(row().creditAccount)) {
        row().cliFor = 0;
        row().amount = Decimal();
        row().note = std::string(40, ' ');
        return done();
    }
    const std::string kind = partyKind(company::current().settings(), row().debitAccount, row().creditAccount);
    if (kind != "NOP") {
        // The party code is edited as text padded to 20 characters, so that a name can be typed
        // for the look-up.
        Value code(padTo(row().cliFor ? std::to_string(row().cliFor) : std::string(), 20));
        for (;;) {
            if (!editCell(b, 3, code, "@K!")) return done();
            if (std::optional<int> c = lookupParty(kind, code)) {
                row().cliFor = *c;
                break;
            }
        }
        b.Display();
    }
    Value amount(row().amount);
    if (!editCell(b, 4, amount, kAmountPicture)) return done();
    row().amount = decimalOf(amount);
    freeRowTakeSign(row());   // a negative amount is the other side's
    showTotals();
    b.Display();
    Value note(row().note);
    if (!editCell(b, 5, note, "@K")) return done();
    row().note = padTo(textValue(note), 40);
    done();
    nextRow(b, e.DA_X.size(), [this] { e.DA_X.emplace_back(); });
}

// Handles only Enter and Delete. Any other key returns an empty Value.
Value EntryDialog::gridKey(TWBrowse& b, bool vat, int key) {
    if (key != kit::VK_RETURN && key != kit::VK_DELETE) return Value();
    // Keys are swallowed in view and delete modes, and while a row is being edited.
    if (!editable() || editingRow_) return Value(0);
    b.lCellStyle = true;
    editingRow_ = true;
    if (key == kit::VK_DELETE) {
        const size_t i = size_t(std::max<long>(b.nAt, 1) - 1);
        if (msgYesNo("Cancellare Rigo ?", kCaption)) {
            if (vat && i < e.CR_X.size()) e.CR_X.erase(e.CR_X.begin() + long(i));
            if (!vat && i < e.DA_X.size()) e.DA_X.erase(e.DA_X.begin() + long(i));
            // Deleting the last row leaves one blank row in its place, so the grid is never empty.
            if (vat && e.CR_X.empty()) e.CR_X.emplace_back();
            if (!vat && e.DA_X.empty()) e.DA_X.emplace_back();
        }
        refreshGrids();
    } else if (vat) {
        editVatLine(b);
    } else {
        editFreeRow(b);
    }
    showTotals();
    if (b.hWnd) b.Display();
    b.lCellStyle = false;
    editingRow_ = false;
    return Value(0);
}

// ---- saving -------------------------------------------------------------------------------------

void EntryDialog::save(PostMode m) {
    // The notes are read from the control only when the dialog is editable, so a view keeps the
    // loaded text.
    if (notes_ && notes_->hWnd && editable()) e.AAPPUNTI = rtrim(kit::GetWindowText(notes_->hWnd));
    // A purchase's number is its supplier's: known only once the supplier
    // is, after the number field was left.
    if (m == PostMode::New && sameText(e.AREGTIP, "A") &&
        !checkDuplicateDocument(company::current(), mode_, e, [](const std::string& q) { return msgNoYes(q, kDuplicateDocumentTitle); })) {
        if (gDocnum_ && gDocnum_->hWnd) gDocnum_->SetFocus();
        return;
    }
    PostOptions opt;
    opt.silent = false;
    opt.partyName = sDescf_ ? alltrim(kit::GetWindowText(sDescf_->hWnd)) : std::string();
    // A protocol number drawn during the save is shown at once in the field.
    opt.protocolDrawn = [this](int n) {
        e.APROTNUM = n;
        if (gProtnum_) gProtnum_->Refresh();
    };
    const std::string title = programSettings().title;
    opt.confirm = [&title](const std::string& q) { return msgNoYes(q, title); };
    const Status r = saveEntry(company::current(), m, e, opt);
    // A save check that refused the entry is a warning; the engine's failures are errors.
    if (!r && r.fail != Fail::Refused) {
        if (checkEntryForSave(m, e)) msgStop(r.message, title);
        else msgAlert(r.message, title);
    } else if (r.ok()) {
        msgInfo(postedMessage(m), title);
    }
    showTotals();
    // Closed only when the engine wrote (for a delete too): a refusal or a
    // failure was said and the entry stays on screen.
    if (r.ok()) {
        written_ = true;
        dlg_->End();
    }
}

// Appends 25 blank rows to whatever rows were loaded, so that the grids always have rows to type
// into.
bool EntryDialog::run() {
    // 25 empty rows to type into.
    for (int i = 0; i < 25; ++i) {
        e.CR_X.emplace_back();
        e.DA_X.emplace_back();
    }
    if (mode_ != 1) appliedReason_ = e.ACODCAU;
    {
        const JournalView view(company::current());   // on a shared folder: the tables the dialog reads, once
        build();
    }
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    // Once the dialog exists, fills the layout and totals and gives the focus to the grid that the
    // layout shows.
    act.bInit = [this](core::TWindow&) {
        {
            const JournalView view(company::current());   // its look-ups through one view, closed before the first key
            showEntryLayout();
        }
        TWBrowse* first = e.AREGNUM > 0 ? brwCs_.get() : brwPn_.get();
        if (first && first->hWnd) first->SetFocus();
        return Value(false);
    };
    dlg_->ActivateDialog(act);
    return written_;
}

// The entry's header area of a routine's context argument: the list's
// context, a list {.., alias, ..}.
std::optional<EntryDialogContext> contextOf(const Value& v) {
    // A list context refreshes its view through a weak pointer. The callback does nothing once the
    // list is gone and does not keep the list alive.
    if (registers::XbrwPtr p = registers::xbrwOf(v)) {
        std::weak_ptr<registers::XbrwArg> w = p;
        return EntryDialogContext{p->area(), [w] {
                                      if (auto q = w.lock()) q->refreshView();
                                  }};
    }
    // An array's second item, when it is text, is taken as the alias of the header area. This
    // context has no refresh callback.
    if (v.isArray() && v.asArray().size() >= 2 && v.asArray()[1].isText())
        return EntryDialogContext{dbf::area(v.asArray()[1].asText()), {}};
    return std::nullopt;
}

}  // namespace

bool entryDialog(int mode, const std::string& title, const EntryDialogContext* ctx, std::optional<Date> date) {
    // Modes outside 1–4 return false without opening anything.
    if (mode < 1 || mode > 4) return false;
    std::optional<Date> day = date;
    for (;;) {
        EntryDialog d(mode, title);
        if (mode == 1) {
            d.e.APNTNUM = nextEntryNumber(company::current());
            // A given non-empty date is used. Otherwise the date of the last entry is used.
            d.e.APNTDEL = day && !day->empty() ? *day : lastEntryDate(company::current());
        } else {
            const JournalView view(company::current());   // on a shared folder: the entry and its rows as one whole
            // Modes other than 1 need a context with an open header area to load from.
            if (!ctx || !ctx->header.used()) return false;
            if (!core::showFailure(loadEntry(company::current(), ctx->header, d.e), kCaption)) return false;
            keepComposedNote(company::current(), d.e);   // a changed document gets its note composed anew
            // A zero party shows as six blanks. Any other party is formatted with the "999999"
            // picture.
            d.e.NCLIFOR = d.e.ACLIFOR ? shownInt(d.e.ACLIFOR, "999999") : std::string(6, ' ');
        }
        const bool written = d.run();
        if (ctx && ctx->refresh) ctx->refresh();
        // The loop continues only for a new entry that was written with no context. The next entry
        // starts on the same date.
        if (ctx || mode != 1 || !written) return written;
        if (!msgYesNo("ALTRA REGISTRAZIONE IN PRIMA NOTA ?", programSettings().title)) return true;
        day = d.e.APNTDEL;
    }
}

bool openStoredEntry(int mode, Date pntdel, int pntnum, const std::string& title) {
    // The entry sought and loaded through one view.
    std::optional<JournalView> view(std::in_place, company::current());
    dbf::Area a = tables::openTable("PRINOTA", false, tables::RetryRule{});
    if (!a.used()) {
        view.reset();
        msgStop(tables::openFailed("Archivio Prima Nota non disponibile: ").message, kCaption);
        return false;
    }
    // Index 1 is sought with the entry's date-and-number key. A missing record reports its number
    // and date.
    bool found = a.setOrder(1) && a.seek(Value(tables::entryKey(pntdel, pntnum))) && !a.eof();
    view.reset();   // entryDialog takes its own around the load, none while a box or the dialog is up
    if (!found) msgStop("Registrazione Nr. " + std::to_string(pntnum) + " del " + pntdel.toString() +
                        " non trovata in Prima Nota !", kCaption);
    EntryDialogContext ctx{a, {}};
    // The dialog is opened only when the entry was found. The area is closed either way.
    const bool written = found && entryDialog(mode, title, &ctx);
    a.close();
    return written;
}

void registerEntryDialogRoutines() {
    registerRoutine("PNOTA_GET", [](std::span<const Value> a) {
        // Arguments: 0 is the mode (1 when absent), 1 is the title, 2 is a context, 3 is either an
        // {date, number} key or a context, and 4 is the date of a new entry.
        const int mode = a.empty() ? 1 : intOf(a[0]);
        const std::string title = a.size() > 1 && a[1].isText() ? a[1].asText() : std::string();
        std::optional<Date> date;
        if (a.size() > 4 && a[4].isDate()) date = a[4].asDate();
        // The entry's key {date, number}.
        if (a.size() > 3 && a[3].isArray() && a[3].asArray().size() >= 2 && a[3].asArray()[0].isDate())
            return Value(openStoredEntry(mode, a[3].asArray()[0].asDate(), intOf(a[3].asArray()[1]), title));
        std::optional<EntryDialogContext> ctx;
        if (a.size() > 2) ctx = contextOf(a[2]);
        if (!ctx && a.size() > 3) ctx = contextOf(a[3]);
        return Value(entryDialog(mode, title, ctx ? &*ctx : nullptr, date));
    });
}

}  // namespace ctb::journal::ui
