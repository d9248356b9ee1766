/*
 * Shows the settlement dialog, turns its choices into a SettlementRun and runs the chosen
 * settlement with a print job of its own. The dialog re-runs prepareRun after each change of mode,
 * year or period, so the shown December advance and the credit offset follow the current choice.
 * On confirm, runSettlement opens the job, runs the settlement under a progress box, plays the
 * outcome's pages onto the job through playPages, then shows the run's notices in order. playPages
 * maps the pages' row and column grid onto printer units.
 */
#include "vat/ui/liqiva.h"

#include "controls/combo.h"
#include "controls/get.h"
#include "core/buttonrow.h"
#include "core/controls.h"
#include "core/dialog.h"
#include "core/kitctrls.h"
#include "core/meterbar.h"
#include "registers/dialogs.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/routines.h"
#include "rt/settings.h"
#include "rt/text.h"
#include "vat/ui/prgiva.h"

namespace ctb::vat::ui {

using controls::TComboBox;
using controls::TGet;

void playPages(print::TPrinter& p, const std::vector<PrintPage>& pages, std::shared_ptr<core::TFont> normal,
               std::shared_ptr<core::TFont> title) {
    // Font 0 is `normal` and font 1 is `title`, so an item's font index picks one of them.
    playPages(p, pages, std::vector<std::shared_ptr<core::TFont>>{std::move(normal), std::move(title)});
}

void playPages(print::TPrinter& p, const std::vector<PrintPage>& pages,
               const std::vector<std::shared_ptr<core::TFont>>& fonts) {
    // A page is 60 rows by 80 columns of the device: at 4800 vertical pixels a row is 80 units, so
    // row 10 is drawn at 800.
    const double ru = p.nVertRes() / 60.0, cu = p.nHorzRes() / 80.0;
    // An index outside the list falls back to the first font, and an empty list gives a null font.
    auto fontOf = [&fonts](int i) -> std::shared_ptr<core::TFont> {
        if (i >= 0 && size_t(i) < fonts.size()) return fonts[size_t(i)];
        return fonts.empty() ? nullptr : fonts.front();
    };
    for (const PrintPage& page : pages) {
        p.StartPage();
        for (const PrintItem& it : page.items) {
            switch (it.kind) {
            case PrintItem::Kind::Text: {
                auto font = fontOf(it.font);
                double x = it.col * cu;
                // For right alignment `col` is the text's right edge, and for centred text it is
                // its centre. With col 40 and cu 30, x is 1200: a 300-wide text starts at 900
                // right-aligned, or at 1050 centred.
                if (it.align != Align::Left) {
                    const int w = p.GetTextWidth(it.text, font);
                    x -= it.align == Align::Right ? w : w / 2.0;
                }
                // The clip width is used only for left-aligned text; right-aligned and centred
                // texts are drawn unclipped.
                if (it.clip > 0 && it.align == Align::Left)
                    p.Say(it.row * ru, x, it.text, font, it.clip * cu);
                else
                    p.Say(it.row * ru, x, it.text, font);
                break;
            }
            case PrintItem::Kind::Box:
                // The corner value goes to RoundBox unscaled, as both the horizontal and the
                // vertical rounding.
                if (it.corner > 0)
                    p.RoundBox(int(it.row * ru), int(it.col * cu), int(it.row2 * ru), int(it.col2 * cu), it.corner,
                               it.corner);
                else
                    p.Box(int(it.row * ru), int(it.col * cu), int(it.row2 * ru), int(it.col2 * cu));
                break;
            case PrintItem::Kind::Rule:
                // A rule is horizontal at `row`, from col to col2; row2 is not used.
                p.Line(int(it.row * ru), int(it.col * cu), int(it.row * ru), int(it.col2 * cu));
                break;
            case PrintItem::Kind::Line:
                p.Line(int(it.row * ru), int(it.col * cu), int(it.row2 * ru), int(it.col2 * cu));
                break;
            }
        }
        p.EndPage();
    }
}

bool runSettlement(const company::Company& c, SettlementRun& run, const SettlementSettings& s) {
    const std::string caption = programSettings().title;
    const bool historic = run.period.kind == PeriodKind::HistoricAdvance;
    const bool annual = run.mode == SettlementMode::Annual;
    std::string doc = "Liquidazione IVA";
    // The job is opened before the run so that printerReady can tell the run whether a device
    // exists; without one the run stores nothing.
    auto prn = print::PRINTBEGIN(doc, false, true);
    RunOptions opt;
    // False both when PRINTBEGIN gave no job and when the job has no device context.
    opt.printerReady = prn && prn->hDC != nullptr;
    // The progress box stays while the journal is read and closes before
    // the pages or a stop message.
    core::MeterBar meter;
    // The historic advance runs with no progress box and no progress callback.
    if (!historic) {
        std::string text = "LIQUIDAZIONE IVA ANNUALE " + std::to_string(run.year);
        if (!annual) {
            auto p = periodOf(run, s);
            // If periodOf fails, the box shows an empty text; the run reports the failure itself.
            text = p ? p->title : std::string();
        }
        meter = core::METERBAR(annual ? "Liquidazione I.V.A. Annuale" : "Liquidazione I.V.A. Periodica", text);
        opt.progress = [&meter](int percent) { meter.Set(percent); };
    }
    // Annual mode is checked first, so an annual run is settled by year whatever its period kind
    // is.
    Result<SettlementOutcome> r = annual     ? settleYear(c, run, s, opt)
                                  : historic ? historicAdvance(c, run, s, opt)
                                             : settlePeriod(c, run, s, opt);
    meter.End();
    // On failure the job is ended with no pages. The message is an alert when a printer was ready,
    // and a stop box otherwise.
    if (!r) {
        if (prn) prn->End();
        if (opt.printerReady) msgAlert(r.message(), caption);
        else msgStop(r.message(), caption);
        return false;
    }
    // The outcome's title replaces "Liquidazione IVA" as the job's document name before any page
    // is drawn.
    prn->cDocument = r->title;
    // Arial 12 plain is font 0 and bold is font 1, matching the two-font playPages.
    playPages(*prn, r->pages, prn->Font("Arial", 12), prn->Font("Arial", 12, true));
    print::PRINTEND();
    // Notices appear only after the pages have been played, in the order the run left them; any
    // kind other than Info or Alert gets a stop box.
    for (const Notice& n : r->notices) {
        if (n.kind == Notice::Kind::Info) msgInfo(n.text, caption);
        else if (n.kind == Notice::Kind::Alert) msgAlert(n.text, caption);
        else msgStop(n.text, caption);
    }
    return true;
}

namespace {

TGet::Binding bindDecimal(Decimal& d) {
    // Called with null, the binding only reads. With a number it writes that number first, and any
    // other value is ignored so the old figure is shown again.
    return [&d](const Value* v) -> Value {
        if (v && v->isNumber()) d = v->asDecimal();
        return Value(d);
    };
}
TGet::Binding bindInt(int& n) {
    return [&n](const Value* v) -> Value {
        // The decimal is narrowed to int through toInt64.
        if (v && v->isNumber()) n = static_cast<int>(v->asDecimal().toInt64());
        return Value(n);
    };
}

}  // namespace

std::shared_ptr<core::TDialog> printDialog(const std::string& caption, const char* icon, int bottom) {
    core::TDialog::NewArgs n;
    n.nBottom = bottom;
    // 62 is the dialog's width; the height comes from `bottom`.
    n.nRight = 62;
    n.cCaption = caption;
    n.oFont = core::TFont::New("Arial", 0, 16, true);
    n.oIcon = core::TIcon::New(icon);
    return core::TDialog::New(n);
}

void accountingGroup(core::TDialog* d, const SettlementSettings& s) {
    core::TGroup::New(d, {.nTop = 4, .nLeft = 6, .nBottom = 58, .nRight = 236, .cLabel = "Contabilit\xE0", .lPixel = true});
    // One line per setting, drawn 13 pixels apart from pixel row 16.
    const std::string lines[] = {std::string("CONTABILITA' - ") + (s.simplified ? "SEMPLIFICATA" : "ORDINARIA"),
                                 std::string("LIQUIDAZIONE - ") + (s.quarterly ? "TRIMESTRALE" : "MENSILE"),
                                 std::string("CORRISPETTIVI - ") + (s.ventilation ? "VENTILAZIONE" : "SCORPORO")};
    for (int k = 0; k < 3; ++k)
        core::TSay::New(d, {.nRow = 16.0 + 13 * k, .nCol = 14, .cText = lines[k], .nWidth = 210, .nHeight = 11,
                            .lPixel = true});
}

bool settlementDialog() {
    const company::Company c = company::current();
    const SettlementSettings s = SettlementSettings::of(c.settings());
    // The run and the totals buffer are shared pointers, so the lambdas that the controls keep
    // copy them instead of referring to locals.
    auto run = std::make_shared<SettlementRun>(defaultRun(Date::today(), s));
    auto buffer = std::make_shared<VatProgressives>();
    // pre re-reads the year's totals and the run's credit offset. A failed read resets the buffer
    // to zeros, so the advance field shows 0 instead of the figure of an earlier choice.
    auto pre = [run, buffer, s, c] {
        auto b = prepareRun(c, *run, s);
        if (b) *buffer = *b;
        else *buffer = VatProgressives{};
    };
    // pre runs before the controls are built, so the fields start with the default run's figures.
    pre();

    auto dlg = printDialog("Liquidazione I.V.A.", "LQIVA_ICO", 31);   // room for the buttons under the second group
    core::TDialog* d = dlg.get();
    auto font = registers::fieldFont();

    accountingGroup(d, s);

    core::TGroup::New(d, {.nTop = 62, .nLeft = 6, .nBottom = 196, .nRight = 236, .cLabel = "Liquidazione", .lPixel = true});
    std::vector<std::shared_ptr<TGet>> gets;
    std::shared_ptr<TComboBox> combo;
    // The values behind the gets and the combo change inside pre, so each control must be
    // refreshed to show them.
    auto refresh = [&gets, &combo] {
        for (auto& g : gets) g->Refresh();
        if (combo) combo->Refresh();
    };
    auto label = [&](double row, const std::string& text) {
        core::TSay::New(d, {.nRow = row + 2, .nCol = 14, .cText = text, .nWidth = 130, .nHeight = 11, .lPixel = true});
    };
    // Period, credit offset and related fields can be edited only in periodic mode.
    auto isP = [run](auto&) { return run->mode == SettlementMode::Periodic; };
    label(74, "PERIODICA / ANNUALE (P/A):");
    auto mode = std::make_shared<std::string>(run->mode == SettlementMode::Annual ? "A" : "P");
    gets.push_back(TGet::New({.nRow = 74, .nCol = 150, .bSetGet = registers::bindText(*mode), .oWnd = d,
                              .nWidth = 20, .nHeight = 12, .cPicture = "!", .bValid = [&, pre](TGet& g) {
                                  Value v = g.Value_();
                                  // Only "P" or "A", after trimming, is accepted. A switch of mode
                                  // re-reads the totals, because for the annual run prepareRun
                                  // sums the twelve offsets. AEvalWhen then re-checks which fields
                                  // are enabled.
                                  const std::string t = v.isText() ? alltrim(v.asText()) : "";
                                  if (t != "P" && t != "A") return false;
                                  *mode = t;
                                  run->mode = t == "A" ? SettlementMode::Annual : SettlementMode::Periodic;
                                  pre();
                                  d->AEvalWhen();
                                  refresh();
                                  return true;
                              },
                              .oFont = font, .lPixel = true}));
    label(90, "ANNO:");
    gets.push_back(TGet::New({.nRow = 90, .nCol = 150, .bSetGet = bindInt(run->year), .oWnd = d, .nWidth = 40,
                              .nHeight = 12, .cPicture = "9999", .bValid = [&, pre](TGet&) {
                                  pre();
                                  refresh();
                                  return true;
                              },
                              .oFont = font, .lPixel = true}));
    label(106, s.quarterly ? "TRIMESTRE:" : "MESE:");
    std::vector<std::string> items;
    if (s.quarterly) items.assign(LQ_TRIM.begin(), LQ_TRIM.end());
    else items.assign(LQ_MESE.begin(), LQ_MESE.end());
    // The combo starts on the text at the period's place in LQ_TRIM or LQ_MESE.
    auto chosen = std::make_shared<std::string>(items[size_t(periodChoice(run->period, s.quarterly))]);
    combo = TComboBox::New({.nRow = 106, .nCol = 150, .bSetGet = registers::bindText(*chosen), .aItems = items,
                            .nWidth = 84, .nHeight = 120, .oWnd = d,
                            .bChange = [&, chosen, items, pre](TComboBox&, const Value& shown) {
                                // The shown text is matched back to its place in the list to get
                                // the period. A text that is not in the list leaves the period
                                // unchanged, but the totals are still re-read.
                                const std::string t = shown.isText() ? shown.asText() : *chosen;
                                for (size_t k = 0; k < items.size(); ++k)
                                    if (items[k] == t) run->period = periodAtChoice(int(k), s.quarterly);
                                pre();
                                refresh();
                                return Value();
                            },
                            // a plain face: "Acconto Analitico" and "4^ OTT-NOV-DIC" whole in the field
                            .lPixel = true, .oFont = core::TFont::New("Arial", 0, 16), .bWhen = isP});
    label(122, "CREDITO IVA COMPENSATO:");
    gets.push_back(TGet::New({.nRow = 122, .nCol = 150, .bSetGet = bindDecimal(run->creditOffset), .oWnd = d, .nWidth = 80,
                              .nHeight = 12, .cPicture = amountPicture(), .oFont = font, .lPixel = true,
                              .bWhen = isP}));
    label(138, s.quarterly ? "Acconto IVA del 4^ trimestre:" : "Acconto IVA versato dicembre:");
    // The December advance is shown from the totals buffer and can never be edited; it changes
    // only through pre.
    gets.push_back(TGet::New({.nRow = 138, .nCol = 150, .bSetGet = bindDecimal(buffer->decemberAdvance), .oWnd = d,
                              .nWidth = 80, .nHeight = 12, .cPicture = amountPicture(), .oFont = font,
                              .lPixel = true, .bWhen = [](TGet&) { return false; }}));
    label(154, "IVA NON VERSATA:");
    gets.push_back(TGet::New({.nRow = 154, .nCol = 150, .bSetGet = bindDecimal(run->unpaidVat), .oWnd = d, .nWidth = 80,
                              .nHeight = 12, .cPicture = amountPicture(), .oFont = font, .lPixel = true,
                              .bWhen = [run](TGet&) { return run->mode == SettlementMode::Annual; }}));
    label(170, "PROGRESSIVO PAGINA:");
    // The next page number and the year printed after it are passed to the run as they are.
    gets.push_back(TGet::New({.nRow = 170, .nCol = 150, .bSetGet = bindInt(run->nextPage), .oWnd = d, .nWidth = 36,
                              .nHeight = 12, .cPicture = "@E 99999", .oFont = font, .lPixel = true}));
    core::TSay::New(d, {.nRow = 172, .nCol = 190, .cText = "/", .nWidth = 6, .nHeight = 11, .lPixel = true});
    gets.push_back(TGet::New({.nRow = 170, .nCol = 198, .bSetGet = bindInt(run->pageYear), .oWnd = d, .nWidth = 32,
                              .nHeight = 12, .cPicture = "@E 9999", .oFont = font, .lPixel = true}));

    bool confirmed = false;
    core::ConfirmRow(d, {.nRow = 204, .nCol = 40, .nWidth = 70, .nHeight = 18, .nGap = 20, .lPixel = true},
                     confirmed, "&CONFERMA", "&ESCI");
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    dlg->ActivateDialog(act);
    // The result of runSettlement is ignored, so the dialog returns true whether it was confirmed,
    // completed or failed.
    if (confirmed) (void)runSettlement(c, *run, s);   // the run shows its own messages
    return true;
}

void registerVatRoutines() {
    // Besides LIQ_IVA, the "Progressivi IVA" routines are entered in the same table.
    registerRoutine("LIQ_IVA", [](std::span<const Value>) { return Value(settlementDialog()); });
    registerProgressivesRoutines();
}

}  // namespace ctb::vat::ui
