/*
 * Window side of the annual reports: each dialog binds its controls by reference to a request
 * value, and its CONFERMA check validates that value before the dialog closes. Only after
 * ActivateDialog returns with `confirmed` set does the matching print function run. That function
 * computes the report under a progress box, then either shows the failure or hands the result to
 * printReport, which opens the printer, creates the report's fonts in order and plays the pages.
 * The controls' blocks capture the request and the local strings of the dialog function by
 * reference, so they rely on that frame while the dialog runs.
 */
#include "reports/ui/reports.h"

#include "company/context.h"
#include "company/ui/clienti.h"
#include "controls/combo.h"
#include "controls/get.h"
#include "controls/image.h"
#include "core/buttonrow.h"
#include "core/dialog.h"
#include "core/kitctrls.h"
#include "core/meterbar.h"
#include "core/told.h"
#include "core/window.h"
#include "journal/receipts.h"
#include "print/printer.h"
#include "registers/dialogs.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/settings.h"
#include "rt/text.h"
#include "vat/ui/liqiva.h"

namespace ctb::reports::ui {

using controls::TGet;
using core::TDialog;

namespace {

// Caption of the alerts not tied to one report: a missing module, a missing supplier, and the
// certificates' own refusals.
std::string programTitle() { return programSettings().title; }

// Get/set block for an integer field. A numeric value from the control is stored through toInt64,
// and a null or non-numeric one leaves n unchanged; the current n is returned either way.
TGet::Binding bindInt(int& n) {
    return [&n](const Value* v) -> Value {
        if (v && v->isNumber()) n = static_cast<int>(v->asDecimal().toInt64());
        return Value(int64_t(n));
    };
}

// Runs a report's computation under the progress box.
template <class F>
auto withMeter(const std::string& caption, const std::string& title, F&& compute) {
    // The meter is ended as soon as compute returns, on success or failure, and the result is
    // passed back untouched. The progress callback refers to this local meter, so compute must not
    // keep it.
    core::MeterBar meter = core::METERBAR(caption, title);
    auto r = compute([&meter](int pct) { meter.Set(pct); });
    meter.End();
    return r;
}

std::shared_ptr<TDialog> newDialog(const std::string& caption, const std::string& icon, int width, int height) {
    // The controls are placed in the dialog's units; its size is in text cells.
    TDialog::NewArgs n;
    // Width and height are divided into text cells: a 440 x 205 dialog gets a bottom of 4 + 205 /
    // 7.5 + 1, about 32.3, and a right edge of 8 + 440 / 3.9 + 1, about 121.8.
    n.nTop = 4;
    n.nLeft = 8;
    n.nBottom = n.nTop + height / 7.5 + 1;
    n.nRight = n.nLeft + width / 3.9 + 1;
    n.cCaption = caption;
    n.oFont = core::TFont::New("Arial", 0, 14, true);
    n.oIcon = core::TIcon::New(icon);
    return TDialog::New(n);
}

void say(TDialog* d, double row, double col, const std::string& text, int width) {
    core::TSay::New(d, {.nRow = row, .nCol = col, .cText = text, .nWidth = width, .nHeight = 12, .lPixel = true});
}

void bitmap(TDialog* d, const std::string& name) {
    auto bmp = controls::TBitmap::New({.nRow = 8, .nCol = 8, .nWidth = 32, .nHeight = 32, .cResName = name,
                                       .lNoBorder = true, .oWnd = d, .lPixel = true});
    bmp->lTransparent = true;
}

// "&CONFERMA" (runs `confirm`: true closes the dialog) and "&ESCI".
void buttons(TDialog* d, double row, double width, std::function<bool()> confirm, bool& confirmed) {
    // For a 440-wide dialog CONFERMA starts at 220 - 130 = 90; with its 100 width and the 60 gap,
    // ESCI spans 250 to 350, which centres the pair. `confirmed` is what the caller reads after
    // the dialog closes.
    core::ConfirmRow(d, {.nRow = row, .nCol = width / 2 - 130, .nWidth = 100, .nHeight = 24, .nGap = 60, .lPixel = true},
                     confirmed, "&CONFERMA", "&ESCI", std::move(confirm));
}

// A date picker enabled only while `when` holds.
void datePicker(TDialog* d, double row, double col, Date& date, std::function<bool()> when) {
    auto p = core::TDatePick::New(d, {.nRow = row, .nCol = col, .bSetGet = registers::bindDate(date), .nWidth = 96,
                                      .nHeight = 20, .lPixel = true});
    // The condition is copied into the picker and re-read whenever the dialog evaluates its
    // when-blocks, so whatever it captures by reference must outlive the dialog.
    p->bWhen = [when](core::TWindow&) { return when(); };
}

// The group "Periodo": two choices, a date for the first, a range for the second.
void periodGroup(TDialog* d, double top, const std::string& first, const std::string& second, int& kind, Date& date,
                 Date& from, Date& to) {
    core::TGroup::New(d, {.nTop = top, .nLeft = 50, .nBottom = top + 74, .nRight = 390, .cLabel = "Periodo",
                          .lPixel = true});
    // Items are numbered from 1: kind 1 is `first` with its single date, and kind 2 is `second`
    // with the range. Any change re-evaluates the when-blocks, so the pickers switch at once.
    core::TRadMenu::New(d, {.nRow = top + 16, .nCol = 60, .aItems = {first, second},
                            .bSetGet = [&kind](const Value* v) -> Value {
                                if (v && v->isNumber()) kind = int(v->asDecimal().toInt64());
                                return Value(int64_t(kind));
                            },
                            .nWidth = 110, .nItemHeight = 26, .lPixel = true,
                            .bChange = [d](core::TControl&) {
                                d->AEvalWhen();
                                return Value();
                            }});
    datePicker(d, top + 16, 175, date, [&kind] { return kind == 1; });
    datePicker(d, top + 42, 175, from, [&kind] { return kind == 2; });
    // The range's second date ends inside the group's right edge.
    say(d, top + 46, 276, "al", 16);
    datePicker(d, top + 42, 292, to, [&kind] { return kind == 2; });
}

bool datesGiven(int kind, Date date, Date from, Date to, const std::string& caption) {
    // Kind 1 needs the single date, and any other kind needs both ends of the range. Only kind 2
    // checks their order: equal dates pass, while an end before the start is refused.
    if (kind == 1 ? date.empty() : (from.empty() || to.empty())) {
        msgStop("La data del periodo \xE8 obbligatoria.", caption);
        return false;
    }
    if (kind == 2 && to < from) {
        msgStop("La data finale precede quella iniziale.", caption);
        return false;
    }
    return true;
}

}  // namespace

// Returns false without printing when the job cannot be started or has no device context, ending a
// half-opened printer first. Fonts are created in the report's order so that item font i is
// fonts[i], and they are ended only after PRINTEND.
bool printReport(const Report& r) {
    auto prn = print::PRINTBEGIN(r.title, false, true);
    if (!prn || !prn->hDC) {
        if (prn) prn->End();
        return false;
    }
    std::vector<std::shared_ptr<core::TFont>> fonts;
    for (const FontSpec& f : r.fonts) fonts.push_back(prn->Font(f.face, f.points, f.bold));
    vat::ui::playPages(*prn, r.pages, fonts);
    print::PRINTEND();
    for (auto& f : fonts)
        if (f) f->End();
    return true;
}

// ---- Bilancio Contabile ------------------------------------------------------------------

bool printBalance(const BalanceRequest& req) {
    const std::string caption = "Bilancio Contabile";
    // The progress box is titled with balanceTitle of the request. On a failed computation
    // showFailure reports it and the printer is never opened.
    auto r = withMeter(caption, balanceTitle(req), [&](const Progress& p) { return reports::computeBalancePages(company::current(), req, p); });
    if (!core::showFailure(r, caption)) return false;
    return printReport(*r);
}

// All three dates start at today and the page year at the current year, so CONFERMA passes without
// edits. The function returns true whether or not anything was printed.
bool balanceDialog() {
    const std::string caption = "Bilancio Contabile";
    BalanceRequest req;
    req.ADATA = req.AINIZ = req.AFINE = Date::today();
    req.N_ANNO = Date::today().year();
    auto dlg = newDialog(caption, "BILCON_ICO", 440, 205);
    TDialog* d = dlg.get();
    bitmap(d, "BILCON_GET");
    // With NPER 1 the balance runs up to ADATA; with NPER 2 it runs from AINIZ to AFINE.
    periodGroup(d, 8, "Bilancio al", "Bilancio dal", req.NPER, req.ADATA, req.AINIZ, req.AFINE);
    say(d, 98, 60, "PROGRESSIVO PAGINA", 130);
    TGet::New({.nRow = 96, .nCol = 195, .bSetGet = bindInt(req.N_PAG), .oWnd = d, .nWidth = 60, .nHeight = 20,
               .cPicture = "@E 99999", .lPixel = true});
    say(d, 98, 262, "/", 8);
    TGet::New({.nRow = 96, .nCol = 275, .bSetGet = bindInt(req.N_ANNO), .oWnd = d, .nWidth = 50, .nHeight = 20,
               .cPicture = "@E 9999", .lPixel = true});
    core::TCheckBox::New(d, {.nRow = 128, .nCol = 60, .cCaption = "Non stampare la squadratura di bilancio",
                             .bSetGet = registers::bindBool(req.NSQA), .nWidth = 300, .nHeight = 20, .lPixel = true});
    bool confirmed = false;
    // The dates are checked only on confirm: a missing date, or an end before the start, keeps the
    // dialog open.
    buttons(d, 170, 440, [&] { return datesGiven(req.NPER, req.ADATA, req.AINIZ, req.AFINE, caption); }, confirmed);
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    dlg->ActivateDialog(act);
    if (confirmed) (void)ui::printBalance(req);   // a printer that cannot be opened prints nothing
    return true;
}

// ---- Riepilogo IRPEF / IRAP ---------------------------------------------------------------

bool printTaxSummary(int kind, const SummaryRequest& req) {
    // Kind 2 is IRAP, and every other kind (1 from irpefSummaryDialog) is IRPEF; the same kind
    // goes on to the computation.
    const std::string caption = std::string("Riepilogo ") + (kind == 2 ? "IRAP" : "IRPEF");
    auto r = withMeter(caption, caption, [&](const Progress& p) { return reports::computeSummaryPages(company::current(), kind, req, p); });
    if (!core::showFailure(r, caption)) return false;
    return printReport(*r);
}

namespace {

// Same layout as the balance dialog without the page numbering and the check box, so its buttons
// sit higher, at row 100.
bool summaryDialog(int kind) {
    const std::string caption = std::string("Riepilogo ") + (kind == 2 ? "IRAP" : "IRPEF");
    SummaryRequest req;
    req.ADATA = req.AINIZ = req.AFINE = Date::today();
    auto dlg = newDialog(caption, "IRPEF_ICO", 440, 135);
    TDialog* d = dlg.get();
    bitmap(d, "BILCON_GET");
    periodGroup(d, 8, "Riepilogo al", "Riepilogo dal", req.NPER, req.ADATA, req.AINIZ, req.AFINE);
    bool confirmed = false;
    buttons(d, 100, 440, [&] { return datesGiven(req.NPER, req.ADATA, req.AINIZ, req.AFINE, caption); }, confirmed);
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    dlg->ActivateDialog(act);
    if (confirmed) (void)ui::printTaxSummary(kind, req);   // a printer that cannot be opened prints nothing
    return true;
}

}  // namespace

bool irpefSummaryDialog() { return summaryDialog(1); }
bool irapSummaryDialog() { return summaryDialog(2); }

// ---- Allegato Clienti/Fornitori ---------------------------------------------------------------

bool printAnnualList(const AnnualRequest& req) {
    const std::string caption = "Stampa Allegato Clienti/Fornitori";
    auto r = withMeter(caption, annualTitle(req), [&](const Progress& p) { return reports::computeAnnualPages(company::current(), req, p); });
    if (!core::showFailure(r, caption)) return false;
    return printReport(*r);
}

bool annualListDialog() {
    const std::string caption = "Stampa Allegato Clienti/Fornitori";
    // The company's settings are read here only to show them in the first group; they do not enter
    // the request.
    const company::CompanySettings& s = company::current().settings();
    const Date today = Date::today();
    AnnualRequest req;
    // The period defaults to the current month: on 15 March it runs from 1 March to 31 March.
    req.D_INI = Date::fromYmd(today.year(), today.month(), 1);
    req.D_FIN = today.endOfMonth();
    int module = 0;   // AALLEGATO: 0 until a module is chosen
    const std::vector<std::string> names = {"ALLEGATO CLIENTI", "ALLEGATO FORNITORI"};

    auto dlg = newDialog(caption, "ALLCF_ICO", 440, 245);
    TDialog* d = dlg.get();
    bitmap(d, "ALLCF_GET");
    core::TGroup::New(d, {.nTop = 8, .nLeft = 50, .nBottom = 70, .nRight = 390, .cLabel = "Contabilit\xE0",
                          .lPixel = true});
    const std::string lines[] = {
        std::string("CONTABILITA' - ") + (s.accountingKind == company::AccountingKind::Simplified ? "SEMPLIFICATA" : "ORDINARIA"),
        std::string("LIQUIDAZIONE - ") + (s.settlementFrequency == company::SettlementFrequency::Quarterly ? "TRIMESTRALE" : "MENSILE"),
        std::string("CORRISPETTIVI - ") + (s.receiptsMode == company::ReceiptsMode::Separation ? "SCORPORO" : "VENTILAZIONE")};
    // The three lines stack 15 units apart, at rows 22, 37 and 52 inside the group.
    for (int k = 0; k < 3; ++k) say(d, 22 + 15 * k, 60, lines[k], 300);
    core::TGroup::New(d, {.nTop = 76, .nLeft = 50, .nBottom = 150, .nRight = 390, .cLabel = "Periodo", .lPixel = true});
    say(d, 96, 60, "DALLA DATA", 100);
    // Both dates stay enabled, because this dialog offers only one kind of period.
    datePicker(d, 92, 170, req.D_INI, [] { return true; });
    say(d, 122, 60, "ALLA DATA", 100);
    datePicker(d, 118, 170, req.D_FIN, [] { return true; });
    say(d, 166, 60, "MODULO:", 70);
    // Nothing shown until a module is chosen; the choice sets AALLEGATO and AALLCF.
    std::string chosen;
    // A text matching the first name under sameText picks module 1 and "C", and the second picks
    // module 2 and "F". Any other text leaves the earlier choice in place.
    auto choose = [&module, &req, names](const std::string& text) {
        for (size_t k = 0; k < names.size(); ++k)
            if (sameText(text, names[k])) {
                module = int(k) + 1;
                req.AALLCF = k == 0 ? "C" : "F";
            }
    };
    // The list starts with no item chosen. On a change the shown text is used when there is one,
    // and the bound `chosen` otherwise.
    controls::TComboBox::New({.nRow = 162, .nCol = 140, .bSetGet = registers::bindText(chosen), .aItems = names,
                              .nWidth = 220, .nHeight = 80, .oWnd = d,
                              .bChange = [&chosen, choose](controls::TComboBox&, const Value& shown) {
                                  choose(shown.isText() ? shown.asText() : chosen);
                                  return Value();
                              },
                              .lPixel = true, .lNoneChosen = true});
    bool confirmed = false;
    // STA2_ALLCF: a module must be chosen.
    buttons(d, 210, 440,
            [&] {
                // In this dialog only `choose` sets AALLCF, so an empty one means no module was
                // picked.
                if (req.AALLCF.empty()) {
                    msgInfo("Modulo Allegato non selezionato !", programTitle());
                    return false;
                }
                // Both dates are required; their order is not checked here.
                if (req.D_INI.empty() || req.D_FIN.empty()) {
                    msgStop("Le due date del periodo sono obbligatorie.", caption);
                    return false;
                }
                return true;
            },
            confirmed);
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    dlg->ActivateDialog(act);
    if (confirmed) (void)ui::printAnnualList(req);   // a printer that cannot be opened prints nothing
    return true;
}

// ---- Certificazione Ritenuta d'Acconto -----------------------------------------------------------

bool printCertificates(const CertificateRequest& req) {
    const std::string caption = "Certificazione Ritenuta d'Acconto";
    auto r = withMeter(caption, caption, [&](const Progress& p) { return reports::computeCertificatePages(company::current(), req, p); });
    // Fail::Invalid carries the report's own alert (no withholding account, or nothing to print)
    // and is shown under the program title. Any other failure, such as a table that will not open,
    // goes in a stop box with the caption.
    if (!r) {
        if (r.fail() == Fail::Invalid) msgAlert(r.message(), programTitle());
        else msgStop(r.message(), caption);
        return false;
    }
    const bool printed = printReport(*r);
    // The warnings naming entries left out come after the print, one alert each, even when the
    // printer could not be opened.
    for (const std::string& w : r->warnings) msgAlert(w, caption);
    return printed;
}

bool certificatesDialog() {
    const std::string caption = "Certificazione Ritenuta d'Acconto";
    const Date today = Date::today();
    CertificateRequest req;
    // Defaults: the current month and year for "Fatture di", and today as both ends for "Fatture
    // dal".
    req.AMESE = today.month();
    req.AANNO = today.year();
    req.AINIZ = req.AFINE = today;
    // The code and the name start as blanks of the fields' widths, 6 and 40; the name is reset to
    // 40 blanks whenever the code is cleared.
    std::string code(6, ' ');
    std::string name(40, ' ');

    auto dlg = newDialog(caption, "CERT_ICO", 460, 255);
    TDialog* d = dlg.get();
    bitmap(d, "CERT_GET");
    core::TGroup::New(d, {.nTop = 8, .nLeft = 50, .nBottom = 120, .nRight = 410, .cLabel = "Periodo", .lPixel = true});
    // NPER 1 takes everything, 2 the month AMESE of year AANNO, and 3 the range AINIZ..AFINE. A
    // change re-evaluates which controls are enabled.
    core::TRadMenu::New(d, {.nRow = 24, .nCol = 60, .aItems = {"Complessivo", "Fatture di", "Fatture dal"},
                            .bSetGet = [&req](const Value* v) -> Value {
                                if (v && v->isNumber()) req.NPER = int(v->asDecimal().toInt64());
                                return Value(int64_t(req.NPER));
                            },
                            .nWidth = 110, .nItemHeight = 28, .lPixel = true,
                            .bChange = [d](core::TControl&) {
                                d->AEvalWhen();
                                return Value();
                            }});
    std::vector<std::string> months;   // MESE_A
    // Twelve month names for the list; its value is kept in AMESE as a number.
    for (int m = 1; m <= 12; ++m) months.push_back(monthName(m));
    auto month = controls::TComboBox::New({.nRow = 50, .nCol = 175,
                                           .bSetGet = [&req](const Value* v) -> Value {
                                               if (v && v->isNumber()) req.AMESE = int(v->asDecimal().toInt64());
                                               return Value(int64_t(req.AMESE));
                                           },
                                           .aItems = months, .nWidth = 120, .nHeight = 200, .oWnd = d,
                                           .lPixel = true, .bWhen = [&req](controls::TComboBox&) { return req.NPER == 2; }});
    TGet::New({.nRow = 50, .nCol = 305, .bSetGet = bindInt(req.AANNO), .oWnd = d, .nWidth = 50, .nHeight = 20,
               .cPicture = "@E 9999", .lPixel = true, .bWhen = [&req](TGet&) { return req.NPER == 2; }});
    datePicker(d, 80, 175, req.AINIZ, [&req] { return req.NPER == 3; });
    say(d, 84, 282, "al", 16);
    datePicker(d, 80, 300, req.AFINE, [&req] { return req.NPER == 3; });

    core::TGroup::New(d, {.nTop = 126, .nLeft = 50, .nBottom = 200, .nRight = 410, .lPixel = true});
    // Ticking the box re-evaluates the when-blocks, so the code field opens only for a single
    // supplier.
    core::TCheckBox::New(d, {.nRow = 140, .nCol = 60, .cCaption = "Singolo Fornitore",
                             .bSetGet = registers::bindBool(req.NSNG), .nWidth = 160, .nHeight = 20, .lPixel = true,
                             .bChange = [d](core::TControl&) {
                                 d->AEvalWhen();
                                 return Value();
                             }});
    // Declared before the code field so its valid block can refresh the name, but assigned only
    // afterwards; the block checks it for null.
    std::shared_ptr<TGet> nameGet;
    auto codeGet = TGet::New({.nRow = 168, .nCol = 60, .bSetGet = registers::bindText(code), .oWnd = d, .nWidth = 70,
                              .nHeight = 20, .cPicture = "@!",
                              .bValid = [&](TGet& g) {
                                  // The field's own text: the bound one follows after the check.
                                  auto typed = [&g] {
                                      // Read afresh on each call, so the call after chooseParty
                                      // sees what the chooser wrote into the field.
                                      const Value v = g.Value_();
                                      return v.isText() ? alltrim(v.asText())
                                             : v.isNumber() ? std::to_string(v.asDecimal().toInt64())
                                                            : std::string();
                                  };
                                  // An empty code clears the supplier, blanks the name and is
                                  // accepted. The confirm check then refuses it while Singolo
                                  // Fornitore is ticked.
                                  if (typed().empty()) {
                                      req.ACODFOR = 0;
                                      name = std::string(40, ' ');
                                      if (nameGet) nameGet->Refresh();
                                      return true;
                                  }
                                  // The typed code is taken before the chooser may rewrite the
                                  // field, for use as the last fallback.
                                  const int asTyped = std::atoi(typed().c_str());
                                  // When chooseParty returns false, the field is not accepted.
                                  if (!company::ui::chooseParty(company::Party::Supplier, &g, nameGet.get()))
                                      return false;
                                  // The chosen code as the field now shows it, else as typed (an exact code).
                                  int chosen = std::atoi(typed().c_str());
                                  // The code comes first from the field after the choice, then
                                  // from the bound `code`, then as first typed. Typing "ROSSI"
                                  // gives 0 at first, and a field now holding "15" sets ACODFOR to
                                  // 15.
                                  if (chosen <= 0) chosen = std::atoi(alltrim(code).c_str());
                                  req.ACODFOR = chosen > 0 ? chosen : asTyped;
                                  return true;
                              },
                              .lPixel = true, .bWhen = [&req](TGet&) { return req.NSNG; }});
    nameGet = TGet::New({.nRow = 168, .nCol = 140, .bSetGet = registers::bindText(name), .oWnd = d, .nWidth = 260,
                         .nHeight = 20, .lPixel = true, .lReadOnly = true});
    bool confirmed = false;
    buttons(d, 220, 460,
            [&] {
                // A single supplier needs a code other than 0.
                if (req.NSNG && req.ACODFOR == 0) {
                    msgAlert("ATTENZIONE: SELEZIONARE IL FORNITORE !", programTitle());
                    return false;
                }
                // Only the range is validated, passed as kind 2, so both dates are needed and the
                // end may not precede the start. The month and year are taken as they are.
                if (req.NPER == 3) return datesGiven(2, Date(), req.AINIZ, req.AFINE, caption);
                return true;
            },
            confirmed);
    (void)month;
    (void)codeGet;
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    dlg->ActivateDialog(act);
    if (confirmed) (void)ui::printCertificates(req);   // its messages are shown inside
    return true;
}

}  // namespace ctb::reports::ui
