#include "ledger/ui/incassi.h"

#include "accounts/chart.h"
#include "company/context.h"
#include "accounts/ui/causali.h"
#include "accounts/ui/piacon.h"
#include "controls/get.h"
#include "core/controls.h"
#include "core/dialog.h"
#include "core/kitctrls.h"
#include "grid/xbrowse.h"
#include "ledger/mastrino.h"
#include "registers/dialogs.h"
#include "kit/gdi.h"
#include "rt/codepage.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::ledger::ui {

using controls::TGet;

namespace {

CollectionDialog*& current() {
    static CollectionDialog* c = nullptr;
    return c;
}

constexpr kit::COLORREF kGreen = 0x008000, kDarkRed = 0x000080, kSilver = 0xC0C0C0, kWhite = 0xFFFFFF;

std::string amountPicture() {
    const std::string p = programSettings().pictures.amount;
    return p.empty() ? std::string("@E 999,999,999.99") : p;
}

}  // namespace

CollectionDialog* currentCollectionDialog() { return current(); }

bool collectionDialog(StatementWindow& w) {
    CollectionDialog c;
    c.kind = w.items.kind;
    c.docs = openDocuments(w.items);
    if (c.docs.empty()) {
        msgAlert(nothingOpenMessage(c.kind), programSettings().title);
        return false;
    }
    c.form = collectionDefaults(company::current(), c.kind, Date::today());
    c.form.AAPPUNTI.clear();
    c.totals = collectionTotals(c.docs, c.form, c.kind);
    const bool customers = c.kind == 1;
    const std::string euro = "\x80";

    core::TDialog::NewArgs n;
    n.nWidth = 954;
    n.nHeight = 542;
    n.cCaption = collectionTitle(c.kind, c.docs);
    n.oFont = core::TFont::New("Arial", 0, 22);
    n.oIcon = core::TIcon::New("PAPE_ICO");
    auto dlg = core::TDialog::New(n);
    core::TDialog* d = dlg.get();
    auto font = registers::fieldFont();

    auto folder = core::TFolder::New(
        d, {.nRow = 3, .nCol = 3, .aPrompts = customers ? std::vector<std::string>{" Incasso Partite Aperte ",
                                                                                    " Annotazioni Incasso ",
                                                                                    " Prima Nota Incasso "}
                                                        : std::vector<std::string>{" Pagamento Partite Aperte ",
                                                                                    " Annotazioni Pagamento ",
                                                                                    " Prima Nota Pagamento "},
            .nWidth = 468, .nHeight = 190, .lPixel = true});

    // Below the tabs: date, note, total, discount and net.
    core::TSay::New(d, {.nRow = 201, .nCol = 6, .cText = "DATA", .nWidth = 30, .nHeight = 10, .lPixel = true});
    TGet::New({.nRow = 199, .nCol = 38, .bSetGet = registers::bindDate(c.form.ADATAINC), .oWnd = d, .nWidth = 55,
               .nHeight = 12, .oFont = font, .lPixel = true});
    core::TSay::New(d, {.nRow = 218, .nCol = 6, .cText = "NOTE", .nWidth = 30, .nHeight = 10, .lPixel = true});
    TGet::New({.nRow = 216, .nCol = 38, .bSetGet = registers::bindText(c.form.ADESCR), .oWnd = d, .nWidth = 200,
               .nHeight = 12, .oFont = font, .lPixel = true});
    auto totalSay = core::TSay::New(d, {.nRow = 199, .nCol = 270, .cText = "TOTALE " + euro + " " + amountC(Decimal()),
                                        .nWidth = 200, .nHeight = 12, .lPixel = true});
    core::TSay::New(d, {.nRow = 216, .nCol = 270, .cText = "- ABBUONI " + euro, .nWidth = 75, .nHeight = 12,
                        .lPixel = true});
    auto netSay = core::TSay::New(d, {.nRow = 233, .nCol = 270, .cText = c.totals.netLabel, .nWidth = 200,
                                      .nHeight = 12, .lPixel = true});
    netSay->SetColor(kGreen, kit::GetSysColor(kit::COLOR_BTNFACE));
    std::shared_ptr<grid::TXBrowse> g;
    auto rows = std::make_shared<Array>(c.docs.size());
    auto retotal = [&] {
        c.totals = collectionTotals(c.docs, c.form, c.kind);
        totalSay->SetText(c.totals.totalLabel);
        netSay->SetText(c.totals.netLabel);
        if (g) g->Refresh();
    };
    TGet::New({.nRow = 214, .nCol = 350, .bSetGet = bindDecimal(c.form.AABBUONI), .oWnd = d, .nWidth = 75,
               .nHeight = 12, .cPicture = amountPicture(),
               .bValid = [&](TGet&) {
                   retotal();
                   return true;
               },
               .nClrFore = Value(int64_t(kDarkRed)), .oFont = font, .lPixel = true, .lRight = true});

    // Tab 2: the notes stored with every entry.
    core::TDialog* notesPage = folder->aDialogs.size() > 1 ? folder->aDialogs[1].get() : d;
    auto notes = core::TMultiGet::New(notesPage, {.nTop = 4, .nLeft = 4, .nWidth = 455, .nHeight = 160});

    // Tab 3: posting reason, discount and cash accounts.
    core::TDialog* journalPage = folder->aDialogs.size() > 2 ? folder->aDialogs[2].get() : d;
    core::TGroup::New(journalPage, {.nTop = 4, .nLeft = 4, .nBottom = 80, .nRight = 455, .cLabel = "Prima Nota",
                                    .lPixel = true});
    auto label = [&](double row, const std::string& text) {
        core::TSay::New(journalPage, {.nRow = row + 2, .nCol = 10, .cText = text, .nWidth = 100, .nHeight = 10,
                                      .lPixel = true});
    };
    std::shared_ptr<TGet> cauDes, abbDes, casDes;
    label(17, customers ? "Causale Riscossione" : "Causale Pagamento");
    TGet::New({.nRow = 17, .nCol = 115, .bSetGet = bindInt(c.form.ACODCAU), .oWnd = journalPage, .nWidth = 35,
               .nHeight = 12, .cPicture = "@E 99999",
               .bValid = [&](TGet& gt) {
                   if (!accounts::ui::choosePostingReason(c.form.ACODCAU, &gt, cauDes.get())) return false;
                   c.form.ADESCAU = cauDes ? cauDes->cText() : c.form.ADESCAU;
                   return true;
               },
               .oFont = font, .lPixel = true});
    cauDes = TGet::New({.nRow = 17, .nCol = 155, .bSetGet = registers::bindText(c.form.ADESCAU), .oWnd = journalPage,
                        .nWidth = 250, .nHeight = 12, .oFont = font, .lPixel = true, .lReadOnly = true});
    std::string abbText(40, ' '), casText(40, ' ');
    label(35, customers ? "Conto Abbuoni Passivi" : "Conto Abbuoni Attivi");
    TGet::New({.nRow = 35, .nCol = 115, .bSetGet = registers::bindText(c.form.ACONABB), .oWnd = journalPage,
                          .nWidth = 35, .nHeight = 12, .cPicture = "@K!",
                          .bValid = [&](TGet& gt) { return accounts::ui::acceptAccountField(&gt, abbDes.get()); },
                          .oFont = font, .lPixel = true});
    abbDes = TGet::New({.nRow = 35, .nCol = 155, .bSetGet = registers::bindText(abbText), .oWnd = journalPage,
                        .nWidth = 250, .nHeight = 12, .oFont = font, .lPixel = true, .lReadOnly = true});
    label(53, "Conto Cassa/Banca");
    TGet::New({.nRow = 53, .nCol = 115, .bSetGet = registers::bindText(c.form.ACONCAS), .oWnd = journalPage,
                          .nWidth = 35, .nHeight = 12, .cPicture = "@K!",
                          .bValid = [&](TGet& gt) { return accounts::ui::acceptAccountField(&gt, casDes.get()); },
                          .oFont = font, .lPixel = true});
    casDes = TGet::New({.nRow = 53, .nCol = 155, .bSetGet = registers::bindText(casText), .oWnd = journalPage,
                        .nWidth = 250, .nHeight = 12, .oFont = font, .lPixel = true, .lReadOnly = true});
    // The two account descriptions as the dialog opens.
    const accounts::Chart chart = accounts::loadChart();
    abbText = padTo(accounts::chartDescription(chart, c.form.ACONABB), 40);
    casText = padTo(accounts::chartDescription(chart, c.form.ACONCAS), 40);

    core::TButton::New(d, {.nRow = 250, .nCol = 150,
                           .cCaption = customers ? "REGISTRA INCASSO IN PRIMA NOTA" : "REGISTRA PAGAMENTO IN PRIMA NOTA",
                           .bAction = [&](core::TControl&) {
                               if (notes && notes->hWnd) c.form.AAPPUNTI = kit::GetWindowText(notes->hWnd);
                               const std::string why = checkCollection(c.form, c.docs);
                               if (!why.empty()) {
                                   msgAlert(cp1252(why), programSettings().title);
                                   return Value();
                               }
                               const std::string title = programSettings().title;
                               CollectionOptions opt;
                               opt.confirm = [&](const std::string& q) { return msgNoYes(q, title); };
                               Result<CollectionPosted> r =
                                   postCollection(company::current(), c.docs, c.kind, w.items.code, w.items.name, c.form, opt);
                               // The values refused are a warning, every other failure an error.
                               if (!r) {
                                   if (r.fail() == Fail::Invalid) msgAlert(r.message(), title);
                                   else msgStop(r.message(), title);
                               } else if (r->entries > 0) {
                                   msgInfo(r->message, title);
                               }
                               if (!r && r.fail() == Fail::Changed) {
                                   // Another station posted against these documents
                                   // (the refusal named them): the list is read again
                                   // from the journal, with nothing selected.
                                   c.refreshed = true;
                                   Result<std::vector<OpenDocument>> now =
                                       collectableDocuments(company::current(), c.kind, w.items.code, w.items.name);
                                   if (!now) {
                                       msgStop(now.message(), programSettings().title);
                                       return Value();
                                   }
                                   c.docs = std::move(*now);
                                   if (c.docs.empty()) {
                                       msgAlert(nothingOpenMessage(c.kind), programSettings().title);
                                       d->End(kit::IDCANCEL);
                                       return Value();
                                   }
                                   rows->assign(c.docs.size(), Value());
                                   d->SetText(collectionTitle(c.kind, c.docs));
                                   retotal();
                                   if (g) {
                                       g->GoTop();
                                       g->Refresh(true);
                                   }
                                   return Value();
                               }
                               // Nothing posted (No, another refusal, a failed write):
                               // the dialog stays with the user's selection.
                               if (!r || r->entries == 0) return Value();
                               c.posted = true;
                               d->End(kit::IDOK);
                               return Value();
                           },
                           .nWidth = 175, .nHeight = 16, .lPixel = true});

    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    act.bInit = [&](core::TWindow&) {
        retotal();
        totalSay->SetText("TOTALE " + euro + " " + amountC(c.totals.total));
        core::TDialog* page = folder->aDialogs.empty() ? d : folder->aDialogs[0].get();
        const kit::RECT r = page->GetCliRect();
        g = grid::TXBrowse::New(page);
        g->nTop = 4;
        g->nLeft = 4;
        g->nRight = std::max(r.width(), 920) - 5;
        g->nBottom = std::max(r.height(), 300) - 5;
        g->lHScroll = false;
        g->lRecordSelector = false;
        g->nMarqueeStyle = 5;
        g->nColDividerStyle = 4;
        g->lColDividerComplete = true;
        g->oFont = core::TFont::New("Arial", 0, 20);
        auto doc = [&c, gp = g.get()]() -> OpenDocument* {
            const long at = gp->nArrayAt;
            return at >= 1 && size_t(at) <= c.docs.size() ? &c.docs[size_t(at - 1)] : nullptr;
        };
        struct Spec {
            const char* header;
            int width;
            int align;
            std::function<std::string(const OpenDocument&)> text;
        };
        const std::vector<Spec> specs = {
            {" ", 20, 2, [](const OpenDocument& o) { return std::string(o.selected ? "*" : " "); }},
            {"Documento", 120, 0, [](const OpenDocument& o) { return documentColumnText(o.kindText); }},
            {"Numero", 130, 0, [](const OpenDocument& o) { return o.number; }},
            {"Data", 110, 0, [](const OpenDocument& o) { return o.date.toString(); }},
            {"  Tot. Doc.", 132, 1, [](const OpenDocument& o) { return amountC(o.amount) + " "; }},
            {customers ? " Incassato" : "     Pagato", 132, 1, [](const OpenDocument& o) { return amountC(o.paid) + " "; }},
            {"     Saldo", 132, 1, [](const OpenDocument& o) { return amountC(o.balance) + " "; }},
            {customers ? "   INCASSO" : "     PAGARE", 132, 1,
             [](const OpenDocument& o) { return amountC(o.toCollect) + " "; }},
        };
        for (const Spec& s : specs) {
            auto col = g->AddCol();
            col->cHeader = s.header;
            col->nWidth = s.width;
            col->nDataStrAlign = s.align;
            col->nHeadStrAlign = s.align;
            auto text = s.text;
            col->bStrData = [doc, text]() -> Value {
                const OpenDocument* o = doc();
                return Value(o ? text(*o) : std::string());
            };
            auto colors = [doc](bool focused) {
                const OpenDocument* o = doc();
                grid::Colors k;
                k.text = o && o->selected ? kGreen : 0;
                k.back = focused ? kSilver : kWhite;
                return k;
            };
            col->bClrStd = [colors] { return colors(false); };
            col->bClrSel = [colors] { return colors(true); };
            col->bClrSelFocus = col->bClrSel;
        }
        g->SetArray(rows);
        // Backspace: the amount to collect typed in its cell.
        auto amountCol = g->aCols.back();
        amountCol->cEditPicture = amountPicture();
        amountCol->cDataType = "N";
        amountCol->bEditValue = [doc](const Value* v) -> Value {
            OpenDocument* o = doc();
            if (!o) return Value(Decimal());
            (void)v;   // stored by the post-edit, which checks it
            return Value(o->toCollect);
        };
        amountCol->bOnPostEdit = [&c, doc, &retotal](grid::TXBrwColumn&, const Value& v, int key) {
            if (key == kit::VK_ESCAPE || !v.isNumber()) return;
            OpenDocument* o = doc();
            if (!o) return;
            const size_t row = size_t(o - c.docs.data());
            if (Status s = typeAmount(c.docs, row, v.asDecimal()); !s) msgAlert(s.message, programSettings().title);
            retotal();
        };
        // PAPE_INCKEY.
        g->bKeyDown = [&c, doc, &retotal, col = amountCol.get()](int key, unsigned) {
            if (key == kit::VK_SPACE) {
                if (OpenDocument* o = doc()) toggleDocument(c.docs, size_t(o - c.docs.data()));
                retotal();
                return Value(0);
            }
            if (key == kit::VK_BACK) {
                col->nEditType = 1;
                (void)col->Edit();   // the post-edit stores the amount, Escape keeps the old one
                return Value(0);
            }
            return Value();
        };
        g->bLClicked = [&c, doc, &retotal, gp = g.get()](int y, int, unsigned, core::TWindow&) {
            if (y <= gp->HeaderHeight()) return Value();
            if (OpenDocument* o = doc()) toggleDocument(c.docs, size_t(o - c.docs.data()));
            retotal();
            return Value();
        };
        g->CreateFromCode();
        g->SetFocus();
        return Value(false);
    };
    current() = &c;
    dlg->ActivateDialog(act);
    current() = nullptr;
    if (c.posted || c.refreshed) rebuildStatement(w);
    return true;
}

}  // namespace ctb::ledger::ui
