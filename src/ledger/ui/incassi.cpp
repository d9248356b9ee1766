/*
 * Builds and runs the collection dialog (customers, kind 1) or the payment dialog (suppliers) for
 * a statement window. collectionDialog starts a collection state and wraps it in a
 * CollectionDialog. A Shell gathers that state, the window and the dialog's controls, and
 * openDialog, addFooter, addPages and addPostButton fill it in that order. The list is built
 * later, in the dialog's init, through addList, addColumns and addListKeys. The grid's array holds
 * only one placeholder per document, while every cell reads c.docs through the grid's 1-based
 * nArrayAt. Marking a document, typing an amount or changing the discount each end in retotal, and
 * posting may close the dialog or reload the documents.
 */
#include "ledger/ui/incassi.h"

#include <optional>

#include "accounts/chart.h"
#include "company/context.h"
#include "accounts/ui/causali.h"
#include "accounts/ui/piacon.h"
#include "controls/get.h"
#include "core/controls.h"
#include "core/dialog.h"
#include "core/kitctrls.h"
#include "core/told.h"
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

// A function-local static, returned by reference so that collectionDialog can set it. It points at
// a dialog only while ActivateDialog runs and is nullptr the rest of the time.
CollectionDialog*& current() {
    static CollectionDialog* c = nullptr;
    return c;
}

// The values follow the Windows COLORREF byte order (0x00BBGGRR), so the low byte is red: kDarkRed
// sets only red, and kGreen sets only green.
constexpr kit::COLORREF kGreen = 0x008000, kDarkRed = 0x000080, kSilver = 0xC0C0C0, kWhite = 0xFFFFFF;
const std::string kEuro = "\x80";

// The amount picture from the settings, or the built-in one when that setting is empty. Both the
// discount field and the amount column's editor use it.
std::string amountPicture() {
    const std::string p = programSettings().pictures.amount;
    return p.empty() ? std::string("@E 999,999,999.99") : p;
}

// The dialog's controls, shared by the routines that build and drive it.
struct Shell {
    // The lambdas built from a Shell capture it by reference, so the Shell in collectionDialog
    // must outlive every control that holds one of those lambdas.
    CollectionDialog& c;
    StatementWindow& w;
    std::shared_ptr<core::TDialog> dlg;
    core::TDialog* d = nullptr;
    std::shared_ptr<core::TFolder> folder;
    std::shared_ptr<core::TSay> totalSay, netSay;
    std::shared_ptr<core::TMultiGet> notes;
    std::shared_ptr<TGet> cauDes, abbDes, casDes;
    std::shared_ptr<grid::TXBrowse> g;
    // One empty Value per document, only so the grid knows how many rows to show; post resizes it
    // when the documents are read again.
    std::shared_ptr<Array> rows;
    // Buffers of 40 blanks, bound by reference to the read-only account descriptions; addPages
    // fills them from the chart.
    std::string abbText = std::string(40, ' '), casText = std::string(40, ' ');

    bool customers() const { return c.kind == 1; }
    // When the folder has fewer pages than i + 1, the controls go on the dialog itself instead of
    // indexing past the end.
    core::TDialog* page(size_t i) const { return folder->aDialogs.size() > i ? folder->aDialogs[i].get() : d; }
    // The totals come from the documents, the form (its discount) and the kind. The grid repaint
    // is skipped while g is still empty, because the grid is created only in the dialog's init.
    void retotal() {
        c.totals = collectionTotals(c.docs, c.form, c.kind);
        totalSay->SetText(c.totals.totalLabel);
        netSay->SetText(c.totals.netLabel);
        if (g) g->Refresh();
    }
};

// Tab captions depend on the kind: kind 1 gets the collection wording, any other kind gets the
// payment wording.
void openDialog(Shell& s) {
    core::TDialog::NewArgs n;
    n.nWidth = 954;
    n.nHeight = 542;
    n.cCaption = collectionTitle(s.c.kind, s.c.docs);
    n.oFont = core::TFont::New("Arial", 0, 22);
    n.oIcon = core::TIcon::New("PAPE_ICO");
    s.dlg = core::TDialog::New(n);
    s.d = s.dlg.get();
    s.folder = core::TFolder::New(
        s.d, {.nRow = 3, .nCol = 3, .aPrompts = s.customers() ? std::vector<std::string>{" Incasso Partite Aperte ",
                                                                                         " Annotazioni Incasso ",
                                                                                         " Prima Nota Incasso "}
                                                             : std::vector<std::string>{" Pagamento Partite Aperte ",
                                                                                         " Annotazioni Pagamento ",
                                                                                         " Prima Nota Pagamento "},
              .nWidth = 468, .nHeight = 190, .lPixel = true});
}

// Below the tabs: date, note, total, discount and net.
void addFooter(Shell& s) {
    core::TDialog* d = s.d;
    auto font = registers::fieldFont();
    CollectionForm& f = s.c.form;
    core::TSay::New(d, {.nRow = 201, .nCol = 6, .cText = "DATA", .nWidth = 30, .nHeight = 10, .lPixel = true});
    TGet::New({.nRow = 199, .nCol = 38, .bSetGet = registers::bindDate(f.ADATAINC), .oWnd = d, .nWidth = 55,
               .nHeight = 12, .oFont = font, .lPixel = true});
    core::TSay::New(d, {.nRow = 218, .nCol = 6, .cText = "NOTE", .nWidth = 30, .nHeight = 10, .lPixel = true});
    TGet::New({.nRow = 216, .nCol = 38, .bSetGet = registers::bindText(f.ADESCR), .oWnd = d, .nWidth = 200,
               .nHeight = 12, .oFont = font, .lPixel = true});
    // The total starts at zero; the dialog's init replaces it with the computed total.
    s.totalSay = core::TSay::New(d, {.nRow = 199, .nCol = 270, .cText = "TOTALE " + kEuro + " " + amountC(Decimal()),
                                     .nWidth = 200, .nHeight = 12, .lPixel = true});
    core::TSay::New(d, {.nRow = 216, .nCol = 270, .cText = "- ABBUONI " + kEuro, .nWidth = 75, .nHeight = 12,
                        .lPixel = true});
    // Starts from the net label that startCollection computed; retotal keeps it current
    // afterwards.
    s.netSay = core::TSay::New(d, {.nRow = 233, .nCol = 270, .cText = s.c.totals.netLabel, .nWidth = 200,
                                   .nHeight = 12, .lPixel = true});
    s.netSay->SetColor(kGreen, kit::GetSysColor(kit::COLOR_BTNFACE));
    // The validation always accepts the value, so leaving the discount field only recomputes the
    // totals and the net.
    TGet::New({.nRow = 214, .nCol = 350, .bSetGet = bindDecimal(f.AABBUONI), .oWnd = d, .nWidth = 75, .nHeight = 12,
               .cPicture = amountPicture(),
               .bValid = [&s](TGet&) {
                   s.retotal();
                   return true;
               },
               .nClrFore = Value(int64_t(kDarkRed)), .oFont = font, .lPixel = true, .lRight = true});
}

// Tab 2, the notes stored with every entry; tab 3, the posting reason and
// the discount and cash accounts with their descriptions.
void addPages(Shell& s) {
    // The notes control has no binding: post copies its window text into AAPPUNTI just before
    // confirming.
    s.notes = core::TMultiGet::New(s.page(1), {.nTop = 4, .nLeft = 4, .nWidth = 455, .nHeight = 160});
    core::TDialog* p = s.page(2);
    auto font = registers::fieldFont();
    CollectionForm& f = s.c.form;
    core::TGroup::New(p, {.nTop = 4, .nLeft = 4, .nBottom = 80, .nRight = 455, .cLabel = "Prima Nota", .lPixel = true});
    // The label sits 2 units lower than its field's row, so that its 10-high text lines up with
    // the 12-high field.
    auto label = [&](double row, const std::string& text) {
        core::TSay::New(p, {.nRow = row + 2, .nCol = 10, .cText = text, .nWidth = 100, .nHeight = 10, .lPixel = true});
    };
    auto description = [&](double row, std::string& text) {
        return TGet::New({.nRow = row, .nCol = 155, .bSetGet = registers::bindText(text), .oWnd = p, .nWidth = 250,
                          .nHeight = 12, .oFont = font, .lPixel = true, .lReadOnly = true});
    };
    // des is a reference to the Shell's pointer, which is assigned only after this call. The
    // validation therefore finds the description field that is created next.
    auto account = [&](double row, std::string& code, std::shared_ptr<TGet>& des) {
        TGet::New({.nRow = row, .nCol = 115, .bSetGet = registers::bindText(code), .oWnd = p, .nWidth = 35,
                   .nHeight = 12, .cPicture = "@K!",
                   .bValid = [&des](TGet& gt) { return accounts::ui::acceptAccountField(&gt, des.get()); },
                   .oFont = font, .lPixel = true});
    };
    label(17, s.customers() ? "Causale Riscossione" : "Causale Pagamento");
    TGet::New({.nRow = 17, .nCol = 115, .bSetGet = bindInt(f.ACODCAU), .oWnd = p, .nWidth = 35, .nHeight = 12,
               .cPicture = "@E 99999",
               .bValid = [&s](TGet& gt) {
                   // If choosePostingReason refuses, the focus stays in the field. Otherwise the
                   // form takes the description shown, and keeps its old one when no description
                   // field exists.
                   if (!accounts::ui::choosePostingReason(s.c.form.ACODCAU, &gt, s.cauDes.get())) return false;
                   s.c.form.ADESCAU = s.cauDes ? s.cauDes->cText() : s.c.form.ADESCAU;
                   return true;
               },
               .oFont = font, .lPixel = true});
    s.cauDes = description(17, f.ADESCAU);
    label(35, s.customers() ? "Conto Abbuoni Passivi" : "Conto Abbuoni Attivi");
    account(35, f.ACONABB, s.abbDes);
    s.abbDes = description(35, s.abbText);
    label(53, "Conto Cassa/Banca");
    account(53, f.ACONCAS, s.casDes);
    s.casDes = description(53, s.casText);
    // The two account descriptions as the dialog opens.
    const Result<accounts::Chart> chart = accounts::loadChart(company::current());
    if (!core::showFailure(chart, programSettings().title)) return;   // the descriptions stay blank
    s.abbText = padTo(accounts::chartDescription(*chart, f.ACONABB), 40);
    s.casText = padTo(accounts::chartDescription(*chart, f.ACONCAS), 40);
}

// The posting button: the boxes the confirmation leaves, then the dialog
// closed, or shown again over the documents read again.
Value post(Shell& s) {
    // The notes are copied only when the control has a window.
    if (s.notes && s.notes->hWnd) s.c.form.AAPPUNTI = kit::GetWindowText(s.notes->hWnd);
    const std::string title = programSettings().title;
    CollectionOptions opt;
    // Each question of the confirmation is asked through msgNoYes, under the program title.
    opt.confirm = [&](const std::string& q) { return msgNoYes(q, title); };
    CollectionConfirmed r = confirmCollection(company::current(), s.c, s.w.items.code, s.w.items.name, opt);
    // Notices are shown in the order they come. Any kind other than Info or Alert is shown as a
    // stop message.
    for (const Notice& n : r.notices) {
        if (n.kind == Notice::Kind::Info) msgInfo(n.text, title);
        else if (n.kind == Notice::Kind::Alert) msgAlert(n.text, title);
        else msgStop(n.text, title);
    }
    s.c.posted = r.posted;
    if (r.posted) s.c.after = std::move(r.rows);
    // Once set, refreshed stays true across later postings in the same dialog.
    s.c.refreshed = s.c.refreshed || r.reread;
    if (r.close) {
        // The result is IDOK only when entries were written.
        s.d->End(r.posted ? kit::IDOK : kit::IDCANCEL);
    } else if (r.reread) {
        // confirmCollection works on s.c, so c.docs may have a new length here. The placeholder
        // array, the title and the totals are rebuilt from it before the grid returns to its first
        // row.
        s.rows->assign(s.c.docs.size(), Value());
        s.d->SetText(collectionTitle(s.c.kind, s.c.docs));
        s.retotal();
        if (s.g) {
            s.g->GoTop();
            s.g->Refresh(true);
        }
    }
    return Value();
}

// The dialog's only button runs post each time it is pressed; post decides whether the dialog
// stays open.
void addPostButton(Shell& s) {
    // As wide as the longer caption (the payment's) with room on either side.
    core::TButton::New(s.d, {.nRow = 250, .nCol = 126,
                             .cCaption = s.customers() ? "REGISTRA INCASSO IN PRIMA NOTA"
                                                       : "REGISTRA PAGAMENTO IN PRIMA NOTA",
                             .bAction = [&s](core::TControl&) { return post(s); },
                             .nWidth = 215, .nHeight = 16, .lPixel = true});
}

// The list's columns: the "Documento" column, always empty, and the
// number's are narrower than the widths of old, so that every column shows
// whole beside the vertical scroll bar.
void addColumns(Shell& s) {
    grid::TXBrowse* g = s.g.get();
    CollectionDialog& c = s.c;
    // nArrayAt is 1-based. Position 0, or one past the last document (for example after a reload
    // shortened the list), gives nullptr, and such a row shows empty cells.
    auto doc = [&c, g]() -> OpenDocument* {
        const long at = g->nArrayAt;
        return at >= 1 && size_t(at) <= c.docs.size() ? &c.docs[size_t(at - 1)] : nullptr;
    };
    struct ColumnLayout {
        const char* header;
        int width;
        int align;
    };
    const bool customers = s.customers();
    // Eight columns. Index i must match element i of collectionCells, which each cell reads by
    // that same index.
    const std::vector<ColumnLayout> columns = {
        {" ", 20, 2},          {"Documento", 112, 0},     {"Numero", 100, 0},
        {"Data", 110, 0},      {"  Tot. Doc.", 132, 1},   {customers ? " Incassato" : "     Pagato", 132, 1},
        {"     Saldo", 132, 1}, {customers ? "   INCASSO" : "     PAGARE", 132, 1},
    };
    for (size_t i = 0; i < columns.size(); ++i) {
        auto col = g->AddCol();
        col->cHeader = columns[i].header;
        col->nWidth = columns[i].width;
        col->nDataStrAlign = columns[i].align;
        col->nHeadStrAlign = columns[i].align;
        // i is captured by value, so each column keeps its own cell index.
        col->bStrData = [doc, i]() -> Value {
            const OpenDocument* o = doc();
            return Value(o ? collectionCells(*o)[i] : std::string());
        };
        // A marked document shows green text on whatever row it is. The cursor row gets a silver
        // background and every other row white.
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
}

// Space marks the current document (or a click on it), Backspace types
// the amount to collect in its cell, Escape there keeps the old one.
void addListKeys(Shell& s) {
    grid::TXBrowse* g = s.g.get();
    CollectionDialog& c = s.c;
    // Converts the grid's 1-based position into an index into c.docs, or nullopt when it is out of
    // range.
    auto row = [&c, g]() -> std::optional<size_t> {
        const long at = g->nArrayAt;
        if (at < 1 || size_t(at) > c.docs.size()) return std::nullopt;
        return size_t(at - 1);
    };
    // The last column added is the amount to collect, so addColumns must run before this function.
    auto amountCol = g->aCols.back();
    amountCol->cEditPicture = amountPicture();
    amountCol->cDataType = "N";
    // The editor opens on the document's current amount, or on zero when there is no row.
    amountCol->bEditValue = [&c, row](const Value*) -> Value {
        // Stored by the post-edit, which checks it.
        return Value(row() ? c.docs[*row()].toCollect : Decimal());
    };
    amountCol->bOnPostEdit = [&s, row](grid::TXBrwColumn&, const Value& v, int key) {
        // Escape, a non-numeric value or no current row leaves the amount as it was. typeAmount
        // may refuse the amount with a message, and the totals are recomputed either way.
        if (key == kit::VK_ESCAPE || !v.isNumber() || !row()) return;
        if (Status st = typeAmount(s.c.docs, *row(), v.asDecimal()); !st) msgAlert(st.message, programSettings().title);
        s.retotal();
    };
    auto toggle = [&s, row] {
        if (row()) toggleDocument(s.c.docs, *row());
        s.retotal();
    };
    // Space and Backspace return Value(0). Every other key returns an empty Value, so Space and
    // Backspace are the only keys acted on here.
    g->bKeyDown = [toggle, col = amountCol.get()](int key, unsigned) {
        if (key == kit::VK_SPACE) {
            toggle();
            return Value(0);
        }
        if (key == kit::VK_BACK) {
            col->nEditType = 1;
            (void)col->Edit();   // the post-edit stores the amount, Escape keeps the old one
            return Value(0);
        }
        return Value();
    };
    g->bLClicked = [toggle, g](int y, int, unsigned, core::TWindow&) {
        // Clicks on the header rows do not toggle a document.
        if (y > g->HeaderHeight()) toggle();
        return Value();
    };
}

// Tab 1: the list of the open documents, inside its page.
void addList(Shell& s) {
    // The grid fills the first page's client area, keeping a 4-unit margin at the top and left and
    // a 5-unit margin at the right and bottom.
    core::TDialog* page = s.page(0);
    const kit::RECT r = page->GetCliRect();
    s.g = grid::TXBrowse::New(page);
    grid::TXBrowse& g = *s.g;
    g.nTop = 4;
    g.nLeft = 4;
    g.nRight = r.width() - 5;
    g.nBottom = r.height() - 5;
    g.lHScroll = false;
    g.lRecordSelector = false;
    g.nMarqueeStyle = 5;
    g.nColDividerStyle = 4;
    g.lColDividerComplete = true;
    g.oFont = core::TFont::New("Arial", 0, 20);
    // The order matters: the columns come before the array and the keys, addListKeys needs the
    // last column, and CreateFromCode runs only after all of them.
    addColumns(s);
    g.SetArray(s.rows);
    addListKeys(s);
    g.CreateFromCode();
    g.SetFocus();
}

}  // namespace

CollectionDialog* currentCollectionDialog() { return current(); }

// If no collection can be started (for example when nothing is open), the user gets an alert and
// false is returned without opening a dialog.
bool collectionDialog(StatementWindow& w) {
    Result<CollectionState> start = startCollection(company::current(), w.items, Date::today());
    if (!start) {
        msgAlert(start.message(), programSettings().title);
        return false;
    }
    CollectionDialog c;
    // Copies the started state into the CollectionState base. posted, refreshed and after keep
    // their defaults.
    static_cast<CollectionState&>(c) = std::move(*start);
    Shell s{c, w};
    s.rows = std::make_shared<Array>(c.docs.size());
    openDialog(s);
    addFooter(s);
    addPages(s);
    addPostButton(s);
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    // Totals are computed before the list exists; the grid that addList creates then reads the
    // same documents.
    act.bInit = [&s](core::TWindow&) {
        s.retotal();
        s.totalSay->SetText("TOTALE " + kEuro + " " + amountC(s.c.totals.total));
        addList(s);
        return Value(false);
    };
    // Set only around ActivateDialog, so currentCollectionDialog returns this dialog only while it
    // is shown.
    current() = &c;
    s.dlg->ActivateDialog(act);
    current() = nullptr;
    // Posted: the statement from the rows read under the numbering lock
    // and those written; read again only after the documents changed.
    if (c.posted) showStatement(w, statementAfter(w.items, c.after));
    else if (c.refreshed) rebuildStatement(w);
    // True whenever a dialog was shown, whether or not anything was posted.
    return true;
}

}  // namespace ctb::ledger::ui
