/*
 * Holds the dialogs and print runs for the Prima Nota listing, the VAT registers, the journal book
 * and the costs-and-revenues book. Each dialog fills a local choice struct through set/get
 * bindings. Its confirm button checks the period and the other choices before the dialog may
 * close, and the print runs only after the dialog is gone. The listing is handed to the report
 * engine, whose callbacks walk a shared row index. The registers and the books are computed under
 * a meter bar and drawn page by page onto a printer, with printerFonts turning each module's font
 * specs into printer fonts in the same order.
 */
#include "books/ui/books.h"

#include <algorithm>

#include "books/journalread.h"
#include "company/context.h"
#include "tables/genarc.h"
#include "controls/combo.h"
#include "controls/get.h"
#include "controls/image.h"
#include "core/buttonrow.h"
#include "core/controls.h"
#include "core/dialog.h"
#include "core/kitctrls.h"
#include "core/meterbar.h"
#include "journal/entrycalc.h"
#include "registers/dialogs.h"
#include "registers/listprint.h"
#include "report/rptcmds.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/settings.h"
#include "rt/text.h"
#include "vat/settle.h"
#include "vat/ui/liqiva.h"

namespace ctb::books::ui {

using controls::TComboBox;
using controls::TGet;
using vat::Align;
using vat::PrintItem;

namespace {

// Works as both setter and getter: a numeric value is stored, truncated to int, and the current
// value is always returned. The bound int must outlive the control; here it lives in the dialog
// function's choice struct for the whole of ActivateDialog.
TGet::Binding bindInt(int& n) {
    return [&n](const Value* v) -> Value {
        if (v && v->isNumber()) n = static_cast<int>(v->asDecimal().toInt64());
        return Value(n);
    };
}
// The same binding, typed for core controls such as the radio menu.
core::SetGetFn bindOption(int& n) {
    return [&n](const Value* v) -> Value {
        if (v && v->isNumber()) n = static_cast<int>(v->asDecimal().toInt64());
        return Value(n);
    };
}
// Anything that is not a date leaves the bound date unchanged.
core::SetGetFn bindDay(Date& d) {
    return [&d](const Value* v) -> Value {
        if (v && v->isDate()) d = v->asDate();
        return Value(d);
    };
}

// The dialogs default to the current month: this date through its endOfMonth().
Date firstOfMonth() {
    const Date t = Date::today();
    return Date::fromYmd(t.year(), t.month(), 1);
}

std::string title() { return programSettings().title; }

// "&CONFERMA" and "&ESCI" at `row`; `confirm` decides whether the dialog closes.
void buttons(core::TDialog* d, double row, bool& confirmed, std::function<bool()> confirm = {}) {
    // ConfirmRow records the choice in `confirmed`. When `confirm` is given, it must return true
    // before the dialog may close.
    core::ConfirmRow(d, {.nRow = row, .nCol = 40, .nWidth = 70, .nHeight = 18, .nGap = 20, .lPixel = true}, confirmed,
                     "&CONFERMA", "&ESCI", std::move(confirm));
}

void picture(core::TDialog* d, const char* name) {
    // Placed at a fixed pixel position in the dialog's top-right area.
    if (auto b = controls::TBitmap::New({.nRow = 6, .nCol = 200, .nWidth = 28, .nHeight = 28, .cResName = name,
                                         .lNoBorder = true, .oWnd = d, .lPixel = true}))
        b->lTransparent = true;
}

// "DALLA DATA" / "ALLA DATA" pickers and "PROGRESSIVO PAGINA" n / year, from `top`.
void periodAndPages(core::TDialog* d, double top, Date& from, Date& to, int* page, int* year) {
    // The group spans 56 pixels. The page and year fields go at top + 64, just below it.
    core::TGroup::New(d, {.nTop = top, .nLeft = 6, .nBottom = top + 56, .nRight = 236, .cLabel = "Periodo",
                          .lPixel = true});
    core::TSay::New(d, {.nRow = top + 16, .nCol = 14, .cText = "DALLA DATA", .nWidth = 90, .nHeight = 11,
                        .lPixel = true});
    core::TDatePick::New(d, {.nRow = top + 13, .nCol = 110, .bSetGet = bindDay(from), .nWidth = 110, .nHeight = 18,
                             .lPixel = true});
    core::TSay::New(d, {.nRow = top + 36, .nCol = 14, .cText = "ALLA DATA", .nWidth = 90, .nHeight = 11,
                        .lPixel = true});
    core::TDatePick::New(d, {.nRow = top + 33, .nCol = 110, .bSetGet = bindDay(to), .nWidth = 110, .nHeight = 18,
                             .lPixel = true});
    // With no page pointer only the dates are shown. The year pointer is used only when `page` is
    // set, and then must be valid too.
    if (!page) return;
    auto font = registers::fieldFont();
    core::TSay::New(d, {.nRow = top + 66, .nCol = 14, .cText = "PROGRESSIVO PAGINA", .nWidth = 110, .nHeight = 11,
                        .lPixel = true});
    TGet::New({.nRow = top + 64, .nCol = 130, .bSetGet = bindInt(*page), .oWnd = d, .nWidth = 44, .nHeight = 14,
               .cPicture = "@E 99999", .oFont = font, .lPixel = true});
    core::TSay::New(d, {.nRow = top + 66, .nCol = 178, .cText = "/", .nWidth = 6, .nHeight = 11, .lPixel = true});
    TGet::New({.nRow = top + 64, .nCol = 188, .bSetGet = bindInt(*year), .oWnd = d, .nWidth = 40, .nHeight = 14,
               .cPicture = "@E 9999", .oFont = font, .lPixel = true});
}

// Both ends are required. It returns true after informing the user, so the confirm callbacks can
// return its negation and keep the dialog open.
bool periodMissing(Date from, Date to, const std::string& caption) {
    if (!from.empty() && !to.empty()) return false;
    msgInfo("Periodo non indicato !", caption);
    return true;
}

}  // namespace

// Font k of the result comes from spec k, so font indexes used in pages, such as a book's fonts 0
// to 3, match their specs.
std::vector<std::shared_ptr<core::TFont>> printerFonts(print::TPrinter& p, const std::vector<FontSpec>& specs) {
    std::vector<std::shared_ptr<core::TFont>> out;
    for (const FontSpec& f : specs) out.push_back(p.Font(f.face, f.points, f.bold));
    return out;
}

// playPages takes a list of pages, so each page is wrapped alone as soon as it is complete.
void playPage(print::TPrinter& p, vat::PrintPage&& page, const std::vector<std::shared_ptr<core::TFont>>& fonts) {
    // A blank description draws nothing: no empty text goes into the page files.
    std::erase_if(page.items, [](const PrintItem& it) { return it.kind == PrintItem::Kind::Text && it.text.empty(); });
    std::vector<vat::PrintPage> one;
    one.push_back(std::move(page));
    vat::ui::playPages(p, one, fonts);
}

// ---- Stampa Prima Nota ------------------------------------------------------------------

bool printJournalListing(const ListingChoice& c) {
    const std::string caption = "Stampa Prima Nota";
    // Run inside a lambda so the meter bar is closed before any message box appears.
    Result<Listing> built = [&] {
        core::MeterBar meter = core::METERBAR(caption, listingTitle(c));
        auto r = buildListing(company::current(), c, [&meter](int pct) { meter.Set(pct); });
        meter.End();
        return r;
    }();
    if (!built) {
        msgAlert(built.message(), caption);
        return false;
    }
    if (built->rows.empty()) {
        msgInfo(built->TMSG + "\r" + "Nessun Movimento Trovato !", caption);
        return false;
    }
    // The listing and the row index are shared so that the report's callbacks, which copy these
    // pointers, keep them alive for as long as the report does.
    auto data = std::make_shared<Listing>(std::move(*built));
    auto pos = std::make_shared<size_t>(0);
    // The footer reads the page number from the report through a weak pointer, filled in after
    // RPTBEGIN, so the report's own callback does not keep the report alive.
    auto self = std::make_shared<std::weak_ptr<report::TXReport>>();
    // An empty text becomes a single space, so blank titles still produce a value.
    auto text = [](std::string s) { return [s = std::move(s)] { return Value(s.empty() ? std::string(" ") : s); }; };
    std::string t1, t2;
    // registers::listTitles splits the title across two lines; the second title line is added only
    // when it is not empty.
    registers::listTitles(data->TMSG, t1, t2);
    std::vector<report::Block> titles{text(t1)};
    if (!t2.empty()) titles.push_back(text(t2));
    auto f10 = core::TFont::New("ARIAL", 0, -10, false, false, false, false, kit::ANSI_CHARSET);
    auto f14 = core::TFont::New("ARIAL", 0, -14, true, true, false, false, kit::ANSI_CHARSET);
    auto rep = report::RPTBEGIN({.aTitle = titles,
                                 .aHeader = {text(registers::reportDate())},
                                 .aFooter = {[self] {
                                     auto p = self->lock();
                                     return Value(registers::pageFooter(p ? p->nPage : 0));
                                 }},
                                 .aFont = {f10, f14},
                                 .lScreen = true,
                                 .cName = caption,
                                 .cHAlign = "LEFT",
                                 .cFAlign = "RIGHT"});
    *self = rep;
    // The row under the report's cursor, or null once the index has passed the last row.
    auto row = [data, pos]() -> const ListingRow* {
        return *pos < data->rows.size() ? &data->rows[*pos] : nullptr;
    };
    auto sep = [row] {
        const ListingRow* r = row();
        return r && r->kind == ListingRow::Kind::Separator;
    };
    const std::string codePic = programSettings().pictures.codeOrBlank;
    const std::string amountPic = programSettings().pictures.amountOrBlank;
    const std::string totalPic = programSettings().pictures.amount;
    // Separators show underscores; only heading rows show their registration date.
    report::RPTADDCOLUMN({.aTitle = {text("Data Reg.")}, .aData = {[row, sep] {
                              const ListingRow* r = row();
                              if (sep()) return Value(std::string(10, '_'));
                              return Value(r && r->kind == ListingRow::Kind::Heading ? dateText(r->date) : std::string());
                          }},
                          .nSize = 8, .cAlign = "LEFT", .lGrid = true});
    report::RPTADDCOLUMN({.aTitle = {text("Descrizione")}, .aData = {[row] {
                              const ListingRow* r = row();
                              return Value(r ? r->description : std::string());
                          }},
                          .nSize = 40, .cAlign = "LEFT", .lGrid = true});
    // One generator serves both code columns: `customer` picks the field, and 0 prints blank.
    auto code = [row, sep, codePic](bool customer) {
        return [row, sep, codePic, customer] {
            if (sep()) return Value(std::string(20, '_'));
            const ListingRow* r = row();
            const int c = r ? (customer ? r->customer : r->supplier) : 0;
            return Value(c == 0 ? std::string() : alltrim(transform(Value(c), codePic)));
        };
    };
    report::RPTADDCOLUMN({.aTitle = {text("CLI")}, .aData = {code(true)}, .nSize = 4, .cAlign = "RIGHT", .lGrid = true});
    report::RPTADDCOLUMN({.aTitle = {text("FOR")}, .aData = {code(false)}, .nSize = 4, .cAlign = "RIGHT", .lGrid = true});
    // Only posting rows give amounts. Headings and text lines return an empty Value, so they show
    // nothing and add nothing to the column totals.
    auto amount = [row, sep](bool debit) {
        return [row, sep, debit] {
            if (sep()) return Value(std::string(20, '_'));
            const ListingRow* r = row();
            if (!r || r->kind != ListingRow::Kind::Row) return Value();
            return Value(debit ? r->debit : r->credit);
        };
    };
    // The totals take the columns' picture as the report starts (PC_IMP);
    // each line then its own: PZ_IMP for amounts, none for the underscores.
    auto debitCol = report::RPTADDCOLUMN({.aTitle = {text("DARE")}, .aData = {amount(true)}, .nSize = 10,
                                          .aPicture = {totalPic}, .lTotal = true, .cAlign = "RIGHT", .lGrid = true});
    auto creditCol = report::RPTADDCOLUMN({.aTitle = {text("AVERE")}, .aData = {amount(false)}, .nSize = 10,
                                           .aPicture = {totalPic}, .lTotal = true, .cAlign = "RIGHT", .lGrid = true});
    report::RPTEND();
    // The fonts are released once the report has been defined.
    f10->End();
    f14->End();
    // A report that was not created still has its device released when one was opened.
    if (!rep->lCreated) {
        if (rep->oDevice) rep->oDevice->End();
        return false;
    }
    rep->lJoin = true;
    rep->lPageTotal = false;
    // Resets the cursor before each run of the report, so every rendering starts from the first
    // row.
    rep->bPreInit = [pos](report::TReport&) { *pos = 0; };
    // Advances one row and returns 1 while rows remain, 0 at the end.
    rep->bSkip = [pos, data](long) -> long {
        ++*pos;
        return *pos < data->rows.size() ? 1 : 0;
    };
    rep->bWhile = [pos, data] { return *pos < data->rows.size(); };
    // Before each line, both amount columns switch to an empty picture on separators and to the
    // amount picture on other lines.
    rep->bStartRecord = [sep, debitCol, creditCol, amountPic](report::TReport&) {
        const std::string p = sep() ? std::string() : amountPic;
        for (auto& c : {debitCol, creditCol})
            if (c) c->aPicture = {p};
    };
    // The print has started once the report is activated; the return value reports only that the
    // report was built.
    rep->Activate();
    return true;
}

bool journalListingDialog() {
    ListingChoice c;
    c.D_INI = firstOfMonth();
    c.D_FIN = c.D_INI.endOfMonth();
    auto dlg = vat::ui::printDialog("Stampa Prima Nota", "STPNT_ICO", 34);
    core::TDialog* d = dlg.get();
    auto font = registers::fieldFont();
    picture(d, "STPNT_GET");
    core::TGroup::New(d, {.nTop = 40, .nLeft = 6, .nBottom = 90, .nRight = 236, .cLabel = "Periodo", .lPixel = true});
    core::TSay::New(d, {.nRow = 56, .nCol = 14, .cText = "PRIMA NOTA DAL", .nWidth = 90, .nHeight = 11, .lPixel = true});
    // The date field refuses to lose focus while it is empty.
    TGet::New({.nRow = 54, .nCol = 110, .bSetGet = registers::bindDate(c.D_INI), .oWnd = d, .nWidth = 80,
               .nHeight = 14, .bValid = [&c](TGet&) { return !c.D_INI.empty(); }, .oFont = font, .lPixel = true});
    core::TSay::New(d, {.nRow = 72, .nCol = 14, .cText = "AL", .nWidth = 90, .nHeight = 11, .lPixel = true});
    TGet::New({.nRow = 70, .nCol = 110, .bSetGet = registers::bindDate(c.D_FIN), .oWnd = d, .nWidth = 80,
               .nHeight = 14, .bValid = [&c](TGet&) { return !c.D_FIN.empty(); }, .oFont = font, .lPixel = true});
    core::TGroup::New(d, {.nTop = 94, .nLeft = 6, .nBottom = 212, .nRight = 236, .cLabel = "Selezione", .lPixel = true});
    core::TRadMenu::New(d, {.nRow = 108, .nCol = 14,
                            .aItems = {kListingChoices[0], kListingChoices[1], kListingChoices[2], kListingChoices[3],
                                       kListingChoices[4]},
                            .bSetGet = bindOption(c.N_SEL), .nWidth = 210, .nItemHeight = 15, .lPixel = true,
                            .bChange = [d](core::TControl&) {
                                // Re-evaluates every control's bWhen, so the reason fields become
                                // editable only under choice 5.
                                d->AEvalWhen();
                                return Value();
                            }});
    auto onReason = [&c](TGet&) { return c.N_SEL == 5; };
    core::TSay::New(d, {.nRow = 190, .nCol = 14, .cText = "DAL N.", .nWidth = 40, .nHeight = 11, .lPixel = true});
    TGet::New({.nRow = 188, .nCol = 56, .bSetGet = bindInt(c.C_INI), .oWnd = d, .nWidth = 50, .nHeight = 14,
               .cPicture = "@E 99999", .oFont = font, .lPixel = true, .bWhen = onReason});
    core::TSay::New(d, {.nRow = 190, .nCol = 120, .cText = "AL N.", .nWidth = 40, .nHeight = 11, .lPixel = true});
    TGet::New({.nRow = 188, .nCol = 160, .bSetGet = bindInt(c.C_FIN), .oWnd = d, .nWidth = 50, .nHeight = 14,
               .cPicture = "@E 99999", .oFont = font, .lPixel = true, .bWhen = onReason});
    bool confirmed = false;
    // periodMissing informs the user and keeps the dialog open when a date is missing.
    buttons(d, 220, confirmed, [&c] { return !periodMissing(c.D_INI, c.D_FIN, "Stampa Prima Nota"); });
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    dlg->ActivateDialog(act);
    // Returns true whether or not a print was made, so callers only learn that the dialog ran.
    if (confirmed) (void)printJournalListing(c);
    return true;
}

// ---- Stampa Registri IVA ---------------------------------------------------------------

bool printVatRegisters(const RegisterChoice& c) {
    const std::string caption = "Stampa Registri IVA";
    const company::Company& co = company::current();
    core::MeterBar meter = core::METERBAR(caption, registerTitle(c));
    // A failure in collecting the register is shown before any printer is opened.
    Result<RegisterPrint> r = collectRegister(co, c, [&meter](int pct) { meter.Set(pct); });
    meter.End();
    if (!r) {
        msgAlert(r.message(), caption);
        return false;
    }
    auto prn = print::PRINTBEGIN(r->TMSG, false, true);
    if (!prn) return false;
    // A printer object without a device context is ended and counts as no print.
    if (!prn->hDC) {
        prn->End();
        return false;
    }
    const auto fonts = printerFonts(*prn, registerFonts());
    // Each page is played as soon as drawRegister hands it over, using the fonts in registerFonts'
    // order.
    Status st = drawRegister(co, *r, [&](vat::PrintPage&& p) { playPage(*prn, std::move(p), fonts); });
    // The printer job is closed before any message is shown, even when drawing failed.
    print::PRINTEND();
    if (!st) msgAlert(st.message, caption);
    // Warnings gathered while collecting are shown one by one after the print, whatever its
    // outcome.
    for (const std::string& w : r->warnings) msgAlert(w, caption);
    return st.ok();
}

bool vatRegistersPrintDialog() {
    RegisterChoice c;
    c.D_INI = firstOfMonth();
    c.D_FIN = c.D_INI.endOfMonth();
    c.N_ANNO = Date::today().year();
    auto dlg = vat::ui::printDialog("Stampa Registri I.V.A.", "SRGIVA_ICO", 30);
    core::TDialog* d = dlg.get();
    auto font = registers::fieldFont();
    vat::ui::accountingGroup(d, vat::SettlementSettings::of(company::current().settings()));
    // Null page pointers show only the dates here, because this dialog places its own page and
    // year fields further down.
    periodAndPages(d, 62, c.D_INI, c.D_FIN, nullptr, nullptr);
    core::TSay::New(d, {.nRow = 128, .nCol = 14, .cText = "TIPO DI REGISTRO IVA:", .nWidth = 120, .nHeight = 11,
                        .lPixel = true});
    std::vector<std::string> types(kRegisterTypes.begin(), kRegisterTypes.end());
    std::string chosen;
    // The chosen caption is matched by its index in kRegisterTypes to the letter at the same index
    // in kRegisterLetters. When no caption matches, AREGTIP keeps its previous value.
    TComboBox::New({.nRow = 126, .nCol = 130, .bSetGet = registers::bindText(chosen), .aItems = types, .nWidth = 100,
                    .nHeight = 80, .oWnd = d,
                    .bChange = [&c, &chosen, types](TComboBox&, const Value& shown) {
                        // Uses the caption being shown when the event carries text; otherwise it
                        // falls back to the bound text.
                        const std::string t = shown.isText() ? shown.asText() : chosen;
                        for (size_t k = 0; k < types.size(); ++k)
                            if (types[k] == t) c.AREGTIP = kRegisterLetters[k];
                        return Value();
                    },
                    .lPixel = true, .oFont = font, .lNoneChosen = true});
    core::TSay::New(d, {.nRow = 148, .nCol = 14, .cText = "REGISTRO IVA N.", .nWidth = 110, .nHeight = 11,
                        .lPixel = true});
    // The register number must be positive before the field lets focus go.
    TGet::New({.nRow = 146, .nCol = 130, .bSetGet = bindInt(c.AREGNUM), .oWnd = d, .nWidth = 30, .nHeight = 14,
               .cPicture = "@ZE 99", .bValid = [&c](TGet&) { return c.AREGNUM > 0; }, .oFont = font, .lPixel = true});
    core::TSay::New(d, {.nRow = 168, .nCol = 14, .cText = "PROGRESSIVO PAGINA", .nWidth = 110, .nHeight = 11,
                        .lPixel = true});
    TGet::New({.nRow = 166, .nCol = 130, .bSetGet = bindInt(c.N_PAG), .oWnd = d, .nWidth = 44, .nHeight = 14,
               .cPicture = "@E 99999", .oFont = font, .lPixel = true});
    core::TSay::New(d, {.nRow = 168, .nCol = 178, .cText = "/", .nWidth = 6, .nHeight = 11, .lPixel = true});
    TGet::New({.nRow = 166, .nCol = 188, .bSetGet = bindInt(c.N_ANNO), .oWnd = d, .nWidth = 40, .nHeight = 14,
               .cPicture = "@E 9999", .oFont = font, .lPixel = true});
    bool confirmed = false;
    // STA2_RGIVA: the dialog stays open on a missing choice.
    buttons(d, 190, confirmed, [&c] {
        if (periodMissing(c.D_INI, c.D_FIN, title())) return false;
        const Status choice = checkRegisterChoice(c);
        if (choice) return true;
        msgInfo(choice.message, title());   // a choice still to make: told as information
        return false;
    });
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    dlg->ActivateDialog(act);
    if (confirmed) (void)printVatRegisters(c);
    return true;
}

// ---- Libro Giornale, Costi e Ricavi ---------------------------------------------------

bool printBookRun(const BookChoice& c) {
    // The journal book checks its line numbering first; the costs-and-revenues book prints without
    // that check.
    const bool journal = c.kind == BookKind::Journal;
    const std::string caption = journal ? "Stampa Libro Giornale" : "Stampa Costi e Ricavi";
    const company::Company& co = company::current();
    if (journal) {
        // The book prints the line numbers the renumbering wrote: never stale ones.
        core::MeterBar check = core::METERBAR(caption, "Controllo numerazione righe ...");
        // The check runs up to the end date D_FIN, under a meter bar of its own.
        Result<bool> numbered = journalNumbered(co, c.D_FIN, [&check](int pct) { check.Set(pct); });
        check.End();
        if (!numbered) {
            msgAlert(numbered.message(), caption);
            return false;
        }
        // When the numbering is stale, the user must accept renumbering or the print is abandoned.
        // The renumbering covers the company's whole folder.
        if (!*numbered) {
            if (!msgYesNo("Le righe di Prima Nota non sono numerate, o sono state registrate dopo l'ultima "
                          "numerazione:\rle righe del Libro Giornale risulterebbero senza numero o errate.\r\r"
                          "Eseguire ora la numerazione delle righe ?",
                          caption))
                return false;
            core::MeterBar meter = core::METERBAR(caption, "Numerazione righe di Prima Nota ...");
            dbf::Progress pr;
            pr.meter = [&meter](int pct) { meter.Set(pct); };
            const Status done = tables::numberJournalRows(co.folder(), pr);
            meter.End();
            if (!done) {
                // A failed renumbering stops the print. Its message, when not empty, appears under
                // the archives caption.
                if (!done.message.empty()) msgStop(done.message, tables::kArchivesCaption);
                return false;
            }
        }
    }
    auto prn = print::PRINTBEGIN(bookTitle(c), false, true);
    if (!prn) return false;
    if (!prn->hDC) {
        prn->End();
        return false;
    }
    const auto fonts = printerFonts(*prn, bookFonts(c.kind));
    core::MeterBar meter = core::METERBAR(caption, bookTitle(c));
    int pages = 0;
    // Pages are played as soon as printBook completes them. The meter's percentage comes from the
    // progress callback.
    Result<BookTotals> r = printBook(
        co, c,
        [&](vat::PrintPage&& p) {
            playPage(*prn, std::move(p), fonts);
            // The meter caption is refreshed every 20 pages, for example at pages 20, 40 and 60.
            if ((++pages % 20) == 0) meter.SetText(bookTitle(c) + " - pagina " + std::to_string(pages));
        },
        [&meter](int pct) { meter.Set(pct); });
    meter.End();
    print::PRINTEND();
    // Any failure is shown only after the meter bar and the printer job are closed.
    if (!r) {
        msgAlert(r.message(), caption);
        return false;
    }
    return true;
}

namespace {

// Shared by both books; `kind` picks the caption, the icon and the print run. The period defaults
// to the current month, and the year to the current one.
bool bookDialog(BookKind kind) {
    BookChoice c;
    c.kind = kind;
    c.D_INI = firstOfMonth();
    c.D_FIN = c.D_INI.endOfMonth();
    c.N_ANNO = Date::today().year();
    const bool journal = kind == BookKind::Journal;
    const std::string caption = journal ? "Stampa Libro Giornale" : "Stampa Costi e Ricavi senza registri IVA";
    auto dlg = vat::ui::printDialog(caption, journal ? "LBGIO_ICO" : "COSRI_ICO", 26);
    core::TDialog* d = dlg.get();
    vat::ui::accountingGroup(d, vat::SettlementSettings::of(company::current().settings()));
    // Passing the page and year fields' addresses makes periodAndPages show them, bound to the
    // choice.
    periodAndPages(d, 62, c.D_INI, c.D_FIN, &c.N_PAG, &c.N_ANNO);
    bool confirmed = false;
    buttons(d, 158, confirmed, [&c, caption] { return !periodMissing(c.D_INI, c.D_FIN, caption); });
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    dlg->ActivateDialog(act);
    // The print runs only after the dialog has closed with a confirmed, complete period.
    if (confirmed) (void)printBookRun(c);
    return true;
}

}  // namespace

// Both entry points open the same dialog, with the book kind fixed.
bool journalBookDialog() { return bookDialog(BookKind::Journal); }
bool costsRevenuesBookDialog() { return bookDialog(BookKind::CostsRevenues); }

}  // namespace ctb::books::ui
