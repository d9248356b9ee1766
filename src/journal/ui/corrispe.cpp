/*
 * Registers a month of receipts in two dialogs. The first picks month, year and posting reason,
 * starting from today's proposed month and from the defaults loadCorrispeMem may restore. The
 * second shows a grid of the month's days: in "S" mode four VAT codes name the amount columns,
 * while in "V" mode the days already registered and their total are loaded first. Enter or a click
 * on a row runs receiptsGridKey, which edits that day's columns in turn and then moves down and
 * posts Enter again, so typing runs from day to day. REGISTRA posts through postReceiptsMonth, and
 * registerReceiptsRoutines exposes the whole flow as routine "CORRISPE".
 */
#include "journal/ui/corrispe.h"

#include <algorithm>
#include <memory>

#include "accounts/regiva.h"
#include "accounts/ui/causali.h"
#include "accounts/ui/codiva.h"
#include "company/settings.h"
#include "controls/combo.h"
#include "controls/get.h"
#include "controls/image.h"
#include "core/buttonrow.h"
#include "core/controls.h"
#include "core/dialog.h"
#include "core/kitctrls.h"
#include "core/told.h"
#include "journal/corrispe_days.h"
#include "journal/entrycalc.h"
#include "kit/gdi.h"
#include "kit/messages.h"
#include "kit/window.h"
#include "registers/dialogs.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/routines.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::journal::ui {

using controls::TComboBox;
using controls::TGet;

namespace {

// Also used as the title of the first dialog's alerts.
constexpr const char* kFirstCaption = "Corrispettivi Mensili";
// The registration dialog's height in its units (two pixels each).
constexpr int kBottom = 272;

// A numeric value is stored, truncated to an int, and anything else leaves the int alone. The int
// is held by reference, so it must outlive the control.
TGet::Binding bindInt(int& n) {
    return [&n](const Value* v) -> Value {
        if (v && v->isNumber()) n = static_cast<int>(v->asDecimal().toInt64());
        return Value(n);
    };
}
// As bindInt, keeping the full decimal value.
TGet::Binding bindDecimal(Decimal& d) {
    return [&d](const Value* v) -> Value {
        if (v && v->isNumber()) d = v->asDecimal();
        return Value(d);
    };
}

// Text is trimmed and parsed, so " 12 " gives 12; other kinds give 0.
int intOf(TGet& g) {
    Value v = g.Value_();
    if (v.isNumber()) return static_cast<int>(v.asDecimal().toInt64());
    return v.isText() ? std::atoi(alltrim(v.asText()).c_str()) : 0;
}

// The first dialog: month, year and posting reason.  False when left.
bool chooseMonth(ReceiptsMonth& m) {
    // Returns whether the dialog was confirmed.
    core::TDialog::NewArgs n;
    n.nWidth = 340;
    n.nHeight = 212;
    n.cCaption = kFirstCaption;
    n.oFont = core::TFont::New("Arial", 0, 18, true);
    n.oIcon = core::TIcon::New("CORRI_ICO");
    auto dlg = core::TDialog::New(n);
    core::TDialog* d = dlg.get();
    auto font = registers::fieldFont();

    core::TGroup::New(d, {.nTop = 2, .nLeft = 3, .nBottom = 32, .nRight = 165, .cLabel = "Periodo", .lPixel = true});
    core::TSay::New(d, {.nRow = 15, .nCol = 9, .cText = "Corrispettivi di", .nWidth = 60, .nHeight = 9,
                        .lPixel = true});
    std::vector<std::string> months;
    for (int k = 1; k <= 12; ++k) months.push_back(monthName(k));
    // Month name shown by the combo, empty outside 1..12. It is shared so the binding and the
    // change handler see the same text.
    auto shown = std::make_shared<std::string>(m.month >= 1 && m.month <= 12 ? months[size_t(m.month - 1)] : "");
    auto combo = TComboBox::New({.nRow = 14, .nCol = 70, .bSetGet = registers::bindText(*shown), .aItems = months,
                                 .nWidth = 60, .nHeight = 100, .oWnd = d,
                                 .bChange = [&m, months, shown](TComboBox&, const Value& v) {
                                     // Maps the chosen name back to its 1-based month. A text
                                     // found in no item leaves m.month unchanged.
                                     const std::string t = v.isText() ? v.asText() : *shown;
                                     for (size_t k = 0; k < months.size(); ++k)
                                         if (months[k] == t) m.month = int(k) + 1;
                                     return Value();
                                 },
                                 .lPixel = true, .oFont = font});
    TGet::New({.nRow = 14, .nCol = 132, .bSetGet = bindInt(m.year), .oWnd = d, .nWidth = 30, .nHeight = 11,
               .cPicture = "@E 9999", .oFont = font, .lPixel = true});

    core::TGroup::New(d, {.nTop = 36, .nLeft = 3, .nBottom = 80, .nRight = 165, .cLabel = "Causale", .lPixel = true});
    core::TSay::New(d, {.nRow = 50, .nCol = 9, .cText = "CAUSALE", .nWidth = 40, .nHeight = 9, .lPixel = true});
    auto des = std::make_shared<std::string>(m.causaleDes);
    std::shared_ptr<TGet> desGet;
    auto codeGet = TGet::New({.nRow = 49, .nCol = 52, .bSetGet = bindInt(m.causale), .oWnd = d, .nWidth = 36,
                              .nHeight = 11, .cPicture = "@E 99999",
                              .bValid = [&m, des, &desGet](TGet& g) {
                                  // Zero is let through here and refused by receiptsChoiceError at
                                  // confirm time.
                                  if (intOf(g) == 0) return true;   // told at "&CONFERMA"
                                  if (!accounts::ui::choosePostingReason(0, &g, desGet.get())) return false;
                                  // desGet is captured by reference because it is assigned only
                                  // after this control is created; it is read only when validation
                                  // runs.
                                  m.causale = intOf(g);
                                  m.causaleDes = *des = rtrim(*des);
                                  desGet->Refresh();
                                  return true;
                              },
                              .oFont = font, .lPixel = true});
    // Display only: bWhen false keeps the description from being edited.
    desGet = TGet::New({.nRow = 63, .nCol = 9, .bSetGet = registers::bindText(*des), .oWnd = d, .nWidth = 150,
                        .nHeight = 11, .oFont = font, .lPixel = true, .bWhen = [](TGet&) { return false; }});

    bool confirmed = false;
    // The confirm action keeps the dialog open while receiptsChoiceError returns text.
    core::ConfirmRow(d, {.nRow = 87, .nCol = 25, .nWidth = 50, .nHeight = 14, .nGap = 20, .lPixel = true}, confirmed,
                     "&CONFERMA", "&ESCI", [&] {
                         m.causaleDes = rtrim(*des);
                         if (std::string why = receiptsChoiceError(m); !why.empty()) {
                             msgAlert(why, kFirstCaption);
                             return false;
                         }
                         return true;
                     });
    // Made transparent only when the bitmap was created.
    if (auto b = controls::TBitmap::New({.nRow = 87, .nCol = 151, .nWidth = 14, .nHeight = 14,
                                         .cResName = "CORRI_GET", .lNoBorder = true, .oWnd = d, .lPixel = true}))
        b->lTransparent = true;
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    dlg->ActivateDialog(act);
    (void)combo;
    return confirmed;
}

}  // namespace

bool receiptsGridKey(int nKey, browse::TWBrowse& grid, ReceiptsMonth& m, const std::array<std::string, 4>& headers,
              const std::function<void()>& showTotal, int fromCol) {
    // Every key other than Enter, and any row outside the days, is ignored and still returns true.
    if (nKey != kit::VK_RETURN) return true;
    if (grid.nAt < 1 || grid.nAt > long(m.days.size())) return true;
    const size_t day = size_t(grid.nAt - 1);
    std::vector<int> columns = receiptEditColumns(m, headers);
    if (columns.empty()) return true;   // nothing to type on this grid
    // When the clicked column is among the editable ones, the columns before it are dropped so
    // editing starts there. Otherwise every editable column is edited.
    if (auto at = std::find(columns.begin(), columns.end(), fromCol); at != columns.end())
        columns.erase(columns.begin(), at);
    const std::string picture = programSettings().pictures.amount;
    bool abandoned = false, clickedAway = false;
    // An edit ended without confirming stops the walk and leaves that cell unstored. A confirmed
    // non-numeric value is stored as zero.
    for (int col : columns) {
        Value v(receiptAmount(m, day, col));
        if (!grid.lEditCol(v, {.nCol = col, .cPicture = picture, .lClickAway = true})) {
            abandoned = true;
            break;
        }
        (void)setReceiptAmount(m, day, col, v.isNumber() ? v.asDecimal() : Decimal());
        grid.Refresh();
        // A click on another cell kept what was typed: the editing goes on
        // where the click points, as that click's own.
        if ((clickedAway = grid.lClickedAway)) break;
    }
    if (showTotal) showTotal();
    // Resets the cursor column and, only when every column was confirmed and this is not the last
    // day, moves down and posts a fresh Enter so the next day opens for editing.
    grid.nColAct = 1;
    grid.Refresh();
    if (!abandoned && !clickedAway && day + 1 < m.days.size()) {
        grid.GoDown();
        (void)kit::PostMessage(grid.hWnd, kit::WM_KEYDOWN, kit::VK_RETURN, 0);
    }
    return true;
}

void wireReceiptsGrid(const std::shared_ptr<browse::TWBrowse>& list, ReceiptsMonth& m,
                      const std::array<std::string, 4>& headers, const std::function<void()>& showTotal) {
    // m and headers are held by reference, so they must outlive the grid. Keys other than Enter
    // return an empty value; Enter returns true.
    list->bKeyDown = [&m, &headers, showTotal, l = list.get()](int key, unsigned) {
        if (key != kit::VK_RETURN) return Value();
        (void)receiptsGridKey(key, *l, m, headers, showTotal);
        return Value(true);
    };
    // A click acts as Enter, starting at the amount clicked.  It runs once
    // the press is over, as a key would.
    list->bLClicked = [&m, &headers, showTotal, weak = std::weak_ptr<browse::TWBrowse>(list)](int, int x, unsigned,
                                                                                            core::TWindow&) {
        auto l = weak.lock();
        if (!l) return Value();
        const int col = l->nAtCol(x);
        kit::PostCallback([&m, &headers, showTotal, weak, col] {
            if (auto b = weak.lock(); b && b->hWnd && kit::IsWindow(b->hWnd))
                (void)receiptsGridKey(kit::VK_RETURN, *b, m, headers, showTotal, col);
        });
        return Value();
    };
}

// Returns false only when the first dialog is left; leaving the second without registering still
// returns true.
bool receiptsDialog() {
    ReceiptsMonth m;
    const auto [month, year] = proposedMonth(Date::today());
    m.month = month;
    m.year = year;
    (void)loadCorrispeMem(m);   // a missing or damaged file leaves the defaults
    if (!chooseMonth(m)) return false;

    // A fresh month of days, carrying over the choices made and the remembered VAT codes.
    ReceiptsMonth grid = receiptsMonth(m.month, m.year);
    grid.causale = m.causale;
    grid.causaleDes = m.causaleDes;
    grid.vatCodes = m.vatCodes;
    grid.vatDes = m.vatDes;
    // Ventilated companies use "V"; otherwise "S" (scorporo) shows the VAT code fields and names
    // the columns after them.
    grid.mode = company::current().settings().ventilation() ? "V" : "S";
    const bool scorporo = grid.mode == "S";
    // The register proposed when it can be read; else told, the field left empty.
    if (const Result<int> reg = accounts::lastReceiptsRegister(company::current());
        core::showFailure(reg, programSettings().title))
        grid.regNum = *reg;
    // In "V" mode the total starts from the days already registered; in "S" mode it starts at
    // zero.
    Decimal total = scorporo ? Decimal() : loadRegisteredDays(company::current(), grid);
    bool registered = false;

    std::array<std::string, 4> headers;
    // A column has a header only in "S" mode with a code above 0.
    for (size_t k = 0; k < 4; ++k)
        headers[k] = scorporo && grid.vatCodes[k] > 0 ? capitalizedWords(rtrim(grid.vatDes[k])) : "";

    const std::string title = programSettings().title;
    core::TDialog::NewArgs n;
    n.nWidth = 716;
    n.nHeight = 2 * kBottom;
    n.cCaption = "Registrazione Corrispettivi Mensili di " + monthName(grid.month) + " " + std::to_string(grid.year);
    n.oFont = core::TFont::New("Arial", 0, 16, true);
    n.oIcon = core::TIcon::New("CORRI_ICO");
    auto dlg = core::TDialog::New(n);
    core::TDialog* d = dlg.get();
    auto font = registers::fieldFont();
    // Labels sit two units below the row given, so they line up with the fields on that row.
    auto label = [d](int row, int col, const std::string& text, int width) {
        core::TSay::New(d, {.nRow = double(row + 2), .nCol = double(col), .cText = text, .nWidth = width,
                            .nHeight = 9, .lPixel = true});
    };

    label(4, 5, "DATA REG.", 44);
    // Refuses a nil value or an empty date.
    TGet::New({.nRow = 5, .nCol = 50, .bSetGet = registers::bindDate(grid.regDate), .oWnd = d, .nWidth = 58,
               .nHeight = 11, .bValid = [](TGet& g) { return !g.Value_().isNil() && !(g.Value_().isDate() && g.Value_().asDate().empty()); },
               .oFont = font, .lPixel = true});
    label(17, 5, "CAUSALE", 44);
    TGet::New({.nRow = 18, .nCol = 50, .bSetGet = bindInt(grid.causale), .oWnd = d, .nWidth = 30, .nHeight = 11,
               .cPicture = "@E 99999", .oFont = font, .lPixel = true, .bWhen = [](TGet&) { return false; }});
    auto causaleDes = std::make_shared<std::string>(grid.causaleDes);
    TGet::New({.nRow = 18, .nCol = 83, .bSetGet = registers::bindText(*causaleDes), .oWnd = d, .nWidth = 140,
               .nHeight = 11, .oFont = font, .lPixel = true, .bWhen = [](TGet&) { return false; }});

    std::shared_ptr<browse::TWBrowse> list;
    int top = 31;
    if (scorporo) {
        auto descs = std::make_shared<std::array<std::string, 4>>();
        for (size_t k = 0; k < 4; ++k) (*descs)[k] = grid.vatDes[k];
        for (int k = 0; k < 4; ++k) {
            // Four rows of 13 units from 31: 31, 44, 57 and 70. top then becomes 83, while in "V"
            // mode it becomes 57.
            const int row = top + 13 * k;
            label(row, 5, "Cod.IVA " + std::to_string(k + 1), 44);
            auto say = TGet::New({.nRow = double(row + 1), .nCol = 83, .bSetGet = registers::bindText((*descs)[size_t(k)]),
                                  .oWnd = d, .nWidth = 140, .nHeight = 11, .oFont = font, .lPixel = true,
                                  .bWhen = [](TGet&) { return false; }});
            TGet::New({.nRow = double(row + 1), .nCol = 50, .bSetGet = bindInt(grid.vatCodes[size_t(k)]), .oWnd = d,
                       .nWidth = 30, .nHeight = 11, .cPicture = "9999",
                       .bValid = [&, k, say, descs](TGet& g) {
                           // Codes 2-4 may be left empty (0): the row is cleared.
                           if (!accounts::ui::chooseVatCode(&g, say.get(), k > 0)) return false;
                           // Clearing a code also clears its description and header. Header i is
                           // grid column i + 2, after the date and day-total columns. list is
                           // still empty while the dialog is being built, hence the check.
                           const size_t i = size_t(k);
                           grid.vatCodes[i] = intOf(g);
                           grid.vatDes[i] = grid.vatCodes[i] > 0 ? rtrim((*descs)[i]) : std::string();
                           (*descs)[i] = grid.vatDes[i];
                           say->Refresh();
                           headers[i] = grid.vatCodes[i] > 0 ? capitalizedWords(grid.vatDes[i]) : "";
                           if (list) {
                               list->aHeaders[i + 2] = headers[i];
                               list->Refresh();
                           }
                           return true;
                       },
                       .oFont = font, .lPixel = true});
        }
        top += 13 * 4;
    } else {
        top += 26;   // the grid goes below the register number
    }
    // The month in capitals and the year, large and navy.
    auto bigFont = core::TFont::New("Arial", 0, 32, true);
    for (auto [row, text] : {std::pair{1, upper(monthName(grid.month))}, std::pair{16, std::to_string(grid.year)}}) {
        auto big = core::TSay::New(d, {.nRow = double(row), .nCol = 236, .cText = text, .nWidth = 118, .nHeight = 16,
                                       .lPixel = true, .oFont = bigFont});
        big->SetColor(kit::RGB(0, 0, 128), kit::GetSysColor(kit::COLOR_BTNFACE));
    }
    core::TSay::New(d, {.nRow = 40, .nCol = 236, .cText = "REGISTRO IVA N.", .nWidth = 70, .nHeight = 9,
                        .lPixel = true});
    TGet::New({.nRow = 39, .nCol = 310, .bSetGet = bindInt(grid.regNum), .oWnd = d, .nWidth = 22, .nHeight = 11,
               .cPicture = "@ZE 99", .bValid = [](TGet& g) { return intOf(g) > 0; }, .oFont = font,
               .lPixel = true});

    // The day grid.
    auto rows = std::make_shared<Array>();
    // Each array row holds its day index; bLine reads the day from the cursor instead.
    for (size_t k = 0; k < grid.days.size(); ++k) rows->push_back(Value(int64_t(k)));
    browse::TWBrowse::NewArgs la;
    la.oWnd = d;
    la.lPixel = true;
    la.nRow = top + 3;
    la.nCol = 5;
    la.nWidth = 344;
    // Fills down to 44 units above the bottom: in "S" mode the grid starts at 86 and is 272 - 44 -
    // 86 = 142 high.
    la.nHeight = kBottom - 44 - la.nRow;
    la.aHeaders = {"  D A T A", "Totale GIORNO", headers[0], headers[1], headers[2], headers[3]};
    la.aColSizes = {124, 110, 110, 110, 110, 110};
    list = browse::TWBrowse::New(la);
    list->SetArray(rows);
    list->aJustify = {false, true, true, true, true, true};
    const std::string zeroBlank = programSettings().pictures.amountOrBlank;
    list->bLine = [&grid, zeroBlank](browse::TWBrowse& b) {
        // Clamps the cursor into 1..days so an out-of-range position still draws a valid day.
        const long i = std::clamp<long>(b.nAt, 1, long(grid.days.size()));
        std::vector<Value> cells;
        for (auto& c : receiptDayCells(grid.days[size_t(i - 1)], zeroBlank)) cells.push_back(Value(c));
        return cells;
    };

    // 272 - 38 = 234: the total row, with the buttons 20 units lower.
    const int footer = kBottom - 38;
    core::TSay::New(d, {.nRow = double(footer + 3), .nCol = 5, .cText = "TOTALE MENSILE DEI CORRISPETTIVI",
                        .nWidth = 160, .nHeight = 10, .lPixel = true});
    auto totalGet = TGet::New({.nRow = double(footer), .nCol = 170, .bSetGet = bindDecimal(total), .oWnd = d,
                               .nWidth = 110, .nHeight = 14, .cPicture = programSettings().pictures.amount,
                               .oFont = core::TFont::New("Lucida Console", 0, 22), .lPixel = true,
                               .bWhen = [](TGet&) { return false; }});
    // Recomputes the month total from the grid and redraws its read-only field.
    const std::function<void()> showTotal = [&] {
        total = receiptsTotal(grid);
        totalGet->Refresh();
    };
    wireReceiptsGrid(list, grid, headers, showTotal);

    // REGISTRA refuses while receiptsRegistrationError returns text. A failed posting reports and
    // keeps the dialog open; success reports, sets registered and closes with IDOK.
    core::ButtonRow(d, {.nRow = double(footer + 20), .nCol = 90, .nWidth = 56, .nHeight = 14, .nGap = 64, .lPixel = true},
                    {{.cCaption = "&REGISTRA",
                      .bAction =
                          [&] {
                              if (std::string why = receiptsRegistrationError(grid); !why.empty()) {
                                  msgAlert(why, title);
                                  return false;
                              }
                              // A refused registration keeps the dialog and what was typed.
                              Result<ReceiptsPosted> done = postReceiptsMonth(company::current(), grid, true);
                              if (!done) {
                                  msgStop(done.message(), title);
                                  return false;
                              }
                              msgInfo(done->message, title);
                              registered = true;
                              return true;
                          },
                      .nResult = kit::IDOK},
                     {.cCaption = "&ESCI", .nResult = kit::IDCANCEL, .lCancel = true}});
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    // Closing without registering asks for confirmation; after registering the dialog closes
    // directly.
    act.bValid = [&](core::TWindow&) {
        return registered || msgYesNo("Uscire da Registrazione Corrispettivi ?", title);
    };
    // Focus starts on the grid, so Enter begins editing at once.
    act.bInit = [l = list.get()](core::TWindow&) {
        l->SetFocus();
        return Value(true);
    };
    dlg->ActivateDialog(act);
    return true;
}

void registerReceiptsRoutines() {
    // Arguments are ignored; the result is whether the month was chosen.
    registerRoutine("CORRISPE", [](std::span<const Value>) { return Value(receiptsDialog()); });
}

}  // namespace ctb::journal::ui
