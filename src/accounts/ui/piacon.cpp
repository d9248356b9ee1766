/*
 * Builds the chart-of-accounts windows: a list with groups in blue and a "Lista" button; a
 * five-tab account dialog made with DIALOG that saves through runSave and saveAccount; and an
 * account picker. chooseAccount turns chartRows into lines for pickLine, a modal list that lets
 * only account rows be chosen. acceptAccountField checks a typed code with checkAccountField and
 * opens the picker for anything it does not accept. registerChartRoutines publishes these under
 * the PIA_ names and CAU_CNTSEL.
 */
#include "accounts/ui/piacon.h"

#include <algorithm>

#include "accounts/chart.h"
#include "accounts/ui/common.h"
#include "browse/wbrowse.h"
#include "tables/locking.h"
#include "controls/bar.h"
#include "core/dialog.h"
#include "core/told.h"
#include "core/kitctrls.h"
#include "core/window.h"
#include "dbf/helpers.h"
#include "kit/messages.h"
#include "registers/dialogs.h"
#include "registers/listprint.h"
#include "registers/regwindow.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/routines.h"
#include "rt/text.h"

namespace ctb::accounts::ui {

using namespace registers;
using controls::TGet;

namespace {

constexpr const char* kCaption = "Piano dei Conti";

// A modal one-column list of lines: the row chosen by Enter or a double
// click (from 1), 0 when closed without a choice.  `choosable` says which
// rows can be chosen; `start` is the row the list starts on (from 0).
constexpr kit::COLORREF kBlue = kit::RGB(0, 0, 128);   // the program colours CLR_BLUE and CLR_RED

size_t pickLine(const std::string& caption, const std::string& header, const std::vector<std::string>& lines,
                size_t start, int width, int height, const std::function<bool(size_t)>& choosable,
                const std::function<kit::COLORREF(size_t)>& colorOf = {}) {
    // The lines are copied into an Array so the browse can hold them through SetArray.
    auto arr = std::make_shared<Array>();
    for (const std::string& l : lines) arr->push_back(Value(l));
    core::TDialog::NewArgs n;
    n.cCaption = caption;
    n.nWidth = width;
    n.nHeight = height;
    n.oFont = core::TFont::New("Arial", 0, 22);
    auto dlg = core::TDialog::New(n);
    browse::TWBrowse::NewArgs la;
    la.oWnd = dlg.get();
    la.lPixel = true;
    la.nRow = 6;
    la.nCol = 6;
    la.nWidth = width - 20;
    la.nHeight = height - 60;
    la.aHeaders = {header};
    la.aColSizes = {width - 40};
    auto list = browse::TWBrowse::New(la);
    list->SetArray(arr);
    list->bLine = [arr](browse::TWBrowse& b) {
        // nAt counts from 1; clamping keeps the array index inside the list.
        const long i = std::clamp<long>(b.nAt, 1, long(arr->size()));
        return std::vector<Value>{(*arr)[size_t(i - 1)]};
    };
    if (colorOf)
        list->bClrRow = [colorOf, n = lines.size()](browse::TWBrowse& b) {
            // Rows outside 1..n are drawn in black.
            return b.nAt >= 1 && size_t(b.nAt) <= n ? colorOf(size_t(b.nAt - 1)) : kit::RGB(0, 0, 0);
        };
    // start counts from 0 and nAt from 1: a start of 3 puts the list on row 4.
    list->nAt = long(start) + 1;
    size_t chosen = 0;
    // Records the 1-based row and ends the dialog; a row that choosable refuses leaves the dialog
    // open.
    auto choose = [&lines, &chosen, &choosable, d = dlg.get()](browse::TWBrowse& b) {
        const long i = b.nAt;
        if (i < 1 || i > long(lines.size()) || !choosable(size_t(i - 1))) return;
        chosen = size_t(i);
        d->End();
    };
    list->bKeyDown = [l = list.get(), choose](int key, unsigned) {
        if (key == kit::VK_RETURN) choose(*l);
        return Value();
    };
    list->bLDblClick = [l = list.get(), choose](int, int, unsigned, core::TWindow&) {
        choose(*l);
        return Value();
    };
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    act.bInit = [l = list.get(), dlg = dlg.get()](core::TWindow&) {
        const kit::RECT r = dlg->GetCliRect();
        // Stretches the list over the client area, 6 pixels in from each side, never under 50
        // pixels in either direction.
        l->Move(6, 6, std::max(r.width() - 12, 50), std::max(r.height() - 12, 50));
        l->SetFocus();
        return Value(true);
    };
    dlg->ActivateDialog(act);
    return chosen;
}

RegisterSpec chartSpec() {
    RegisterSpec s = registerSpec(chartRegister(company::current()).def, "PIA_", "PIA_ICO");
    s.order = 1;
    // Groups in blue, accounts in black.
    s.rowColor = [](const dbf::Area& a) {
        const Value v = a.get("TIPCON");
        // After right-trimming, a TIPCON of "0" marks a group.
        return v.isText() && rtrim(v.asText()) == "0" ? kBlue : kit::RGB(0, 0, 0);
    };
    return s;
}

}  // namespace

bool chartWindow() {
    RegisterSpec spec = chartSpec();
    spec.title = "PIANO DEI CONTI";
    spec.countWord = "Conti";
    DescPtr d = openListWindow(spec);
    if (!d) return false;
    d->cSingular = "Piano Conti";
    d->cPlural = "Piano Conti";
    if (auto* w = d->wnd()) {
        if (auto* bar = dynamic_cast<controls::TBar*>(w->oBar.get()))
            controls::TBtnBmp::NewBar({.bAction = [](controls::TBtnBmp&) { return Value(chooseAccount()); },
                                       .oBar = bar, .cToolTip = "Piano dei Conti", .cCaption = "Lista    ",
                                       .oFont = core::TFont::New("Arial", 0, 16, true), .cLayout = "LEFT"});
    }
    return true;
}

bool accountDialog(int nMode, const DescPtr& d) {
    const company::Company co = company::current();
    const records::Register<AccountRecord> reg = chartRegister(co);
    dbf::Area a = d->area();
    if (!a) return false;
    AccountRecord r;
    records::Opened opened;
    // New mode starts from an empty record; any other mode needs a current record, which is read
    // together with openedAt's state for the later save.
    if (nMode != kNew) {
        if (a.eof()) return false;
        r = reg.read(a);
        opened = records::openedAt(a);
    }
    // ATIPCON "1" marks an account; in new mode the record is empty, so this is false.
    const bool isAccount = rtrim(r.ATIPCON) == "1";
    bool groupKnown = false;   // mode 1: the group exists, its text is taken
    bool newGroup = false;     // mode 1: a new group is being made
    DialogFrame frame;
    // DIALOG gets this save for three of its actions. It does nothing once the dialog has ended,
    // and closes the dialog only when runSave reports the record written.
    auto save = [&] {
        if (!frame.oDlg || frame.oDlg->ended()) return;
        const bool ok = runSave(
            [&](const records::SaveOptions& o) { return saveAccount(co, a, nMode, r, opened, o); }, nMode, kCaption,
            [&](const records::Saved&) {
                d->refreshView();
                msgInfo(nMode == kNew ? "Nuovo Conto Creato !" : nMode == kModify ? "Modifiche Salvate !"
                                                                                   : "Conto Cancellato !",
                        kCaption);
            });
        if (ok) frame.oDlg->End();
    };
    frame = DIALOG(95, 24, modeWord(nMode) + " Conto", d->oIcon, "PIA",
                   {" Conto ", " Totali ", " Deducibilit\xE0 ", " Export ", " Ventilazione "}, nMode, save, save,
                   save);
    // Tabs count from 1; with no folder, or a number out of range, fields go on the dialog itself.
    auto page = [&frame](int n) -> core::TWindow* {
        if (frame.oFolder && n >= 1 && n <= int(frame.oFolder->aDialogs.size()))
            return frame.oFolder->aDialogs[size_t(n - 1)].get();
        return frame.oDlg.get();
    };
    const bool editable = nMode == kNew || nMode == kModify;
    // Builds a when-clause that always gives the same answer.
    auto when = [](bool on) { return [on](TGet&) { return on; }; };
    std::vector<std::shared_ptr<TGet>> gets;
    auto add = [&](int pg, double row, const std::string& label, int lw, TGet::Binding b, const std::string& pict,
                   int w, std::function<bool(TGet&)> valid, std::function<bool(TGet&)> wh, double col = 1) {
        auto g = formField({.page = page(pg), .row = row, .label = label, .labelWidth = lw, .bind = std::move(b),
                            .picture = pict, .width = w, .valid = std::move(valid), .when = std::move(wh),
                            .font = frame.oGetFont, .labelCol = col});
        gets.push_back(g);
        return g.get();
    };
    std::string desMas = categoryName(rtrim(r.ACATBIL));
    TGet* masDes = nullptr;
    TGet* gruDes = nullptr;
    TGet* sot = nullptr;
    TGet* sotDes = nullptr;
    TGet* gru = nullptr;
    add(1, 0.3, "MASTRO", 60, bindText(r.ACODMAS), "9", 12,
        [&](TGet& g) {
            std::string m = alltrim(textOf(g));
            // Accepts one digit from 1 to 5; anything else opens the category list, and the chosen
            // row becomes the digit, so row 3 ("COSTI") gives "3". Closing the list refuses the
            // field.
            if (m.size() != 1 || m[0] < '1' || m[0] > '5') {
                // MAS_SEL: the five categories to choose from; closed, the field is refused.
                const size_t row = pickLine("Seleziona Categoria Conto", "Categoria Conto",
                                            {"ATTIVITA'", "PASSIVITA'", "COSTI", "RICAVI", "CONTI D'ORDINE"}, 0, 360,
                                            260, [](size_t) { return true; });
                if (!row) return false;
                m = std::to_string(row);
                g.cText(Value(m));
            }
            // The digit picks a letter by position: "3" gives index 2, which is 'C', and
            // categoryName turns that letter into the text shown.
            static const char* cat = "APCRO";
            show(masDes, Value(categoryName(std::string(1, cat[m[0] - '1']))));
            return true;
        },
        when(nMode == kNew));
    // Display only, at column 16 on the MASTRO row.
    masDes = add(1, 0.3, "", 0, bindText(desMas), "", 150, {}, when(false), 16);
    gru = add(1, 1.5, "GRUPPO", 60, bindText(r.ACODGRU), "99", 18,
              [&](TGet& g) {
                  if (nMode != kNew) return true;
                  // Only in new mode: proposeGroup settles the group code and whether it exists.
                  // An existing group fills in its description; a new group blanks the account
                  // description. Both cases fill in the proposed sottoconto. groupKnown and
                  // newGroup then drive the when-clauses below.
                  auto p = proposeGroup(a, r.ACODMAS, textOf(g));
                  if (!p) {
                      msgStop(p.message(), kCaption);
                      return false;
                  }
                  g.cText(Value(p->group));
                  groupKnown = p->exists;
                  newGroup = !p->exists;
                  if (p->exists) show(gruDes, Value(p->text));
                  show(sot, Value(p->suffix));
                  if (newGroup) show(sotDes, Value(std::string(40, ' ')));
                  return true;
              },
              when(nMode == kNew));
    gruDes = add(1, 1.5, "", 0, bindText(r.ADESGRU), "@!", 200, {},
                 [&](TGet&) { return nMode == kNew ? !groupKnown : nMode == kModify && !isAccount; }, 16);
    sot = add(1, 2.7, "SOTTOCONTO", 60, bindText(r.ACODSOT), "999", 24,
              [&](TGet& g) {
                  // Under a new group the sottoconto stays as proposeGroup set it.
                  if (nMode != kNew || newGroup) return true;
                  auto s = proposeSuffix(a, r.ACODMAS, r.ACODGRU, textOf(g));
                  if (!s) {
                      msgStop(s.message(), kCaption);
                      return false;
                  }
                  g.cText(Value(*s));
                  return true;
              },
              [&](TGet&) { return nMode == kNew && !newGroup; });
    sotDes = add(1, 2.7, "", 0, bindText(r.ADESCON), "@!", 200, {},
                 [&](TGet&) { return nMode == kNew ? !newGroup : nMode == kModify && isAccount; }, 16);
    (void)gru;
    // The totals are copied into Values, so their read-only fields bind to the copies, not to the
    // record.
    Value dare(r.ADARE), avere(r.AAVERE);   // shown only
    add(2, 0.5, "TOTALE  D A R E", 90, bindValue(dare), "@E 999,999,999.99", 80, {}, when(false));
    add(2, 1.7, "TOTALE  A V E R E", 90, bindValue(avere), "@E 999,999,999.99", 80, {},
        when(false));
    auto pct = [](TGet& g) {
        Value v = g.Value_();
        // Unlike the VAT dialog's check, non-numbers pass here; numbers must be 0 to 100.
        return !v.isNumber() || (v.asDecimal() >= 0 && v.asDecimal() <= 100);
    };
    add(3, 0.5, "Deducibilit\xE0  I R P E F", 110, bindInt(r.AIRPEF), "@E 999", 24, pct,
        when(editable && isAccount));
    add(3, 1.7, "Deducibilit\xE0  I R A P", 110, bindInt(r.AIRAP), "@E 999", 24, pct, when(editable && isAccount));
    add(4, 0.5, "CONTO EXPORT:", 70, bindText(r.ACONTOEXP), "@!", 50, {}, when(editable && isAccount));
    core::TCheckBox::New(page(5), {.nRow = 1, .nCol = 2, .cCaption = "BENE DESTINATO ALLA RIVENDITA",
                                   .bSetGet = bindBool(r.AVENTILA), .nWidth = 220, .nHeight = 14});
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    // The first field that can be edited takes the focus.
    act.bInit = [&gets, editable](core::TWindow&) {
        for (auto& g : gets)
            if (editable && g->hWnd && (!g->bWhen || g->bWhen(*g))) {
                g->SetFocus();
                break;
            }
        return Value(false);
    };
    frame.oDlg->ActivateDialog(act);
    return true;
}

bool chooseAccount(TGet* oGet, TGet* oSay, const std::string& cCode) {
    // The table is read into rows and closed before the picker opens, so it is not held while the
    // user chooses.
    dbf::Area a = tables::openTable("PIACON", false, tables::RetryRule{});
    if (!a.used()) return false;
    const std::vector<ChartRow> rows = chartRows(a);
    a.close();
    // An empty chart gives false without showing any window.
    if (rows.empty()) return false;
    std::vector<std::string> lines;
    for (const ChartRow& r : rows) lines.push_back(r.line);
    // Enter or a double click on an account chooses it; on any other row nothing happens.
    const size_t chosen = pickLine("PIANO DEI CONTI", " ", lines, chartStartRow(rows, cCode), 620, 500,
                                   [&rows](size_t i) { return rows[i].kind == "1"; },
                                   // categories in red, groups and separators in blue, accounts in black
                                   [&rows](size_t i) {
                                       return rows[i].kind == "9"   ? kit::RGB(128, 0, 0)   // CLR_RED
                                              : rows[i].kind == "0" ? kBlue
                                                                    : kit::RGB(0, 0, 0);
                                   });
    if (!chosen) return false;
    // The chosen row counts from 1; the rows vector counts from 0.
    const ChartRow& r = rows[size_t(chosen - 1)];
    if (oGet) oGet->cText(Value(r.code));
    show(oSay, Value(r.text));
    // The chosen code and text also go into ACODCON and ADESCON for the program's texts.
    globals().set("ACODCON", Value(r.code));
    globals().set("ADESCON", Value(r.text));
    return true;
}

bool acceptAccountField(TGet* oGet, TGet* oSay, const std::string& cCode) {
    // A non-blank cCode wins over the field's text; with neither, the check runs on an empty code.
    const std::string code = !isBlank(cCode) ? alltrim(cCode) : oGet ? alltrim(textOf(*oGet)) : std::string();
    const Result<AccountField> f = checkAccountField(company::current(), code);
    // A failed check is shown in its box and refuses the field.
    if (!f) return core::showFailure(f, kCaption);   // told in its box, the field refused
    if (f->accepted) {
        show(oSay, Value(f->description));
        return true;
    }
    // Anything but a postable account must be chosen in the picker: closed
    // without a choice, the field stays refused.
    return chooseAccount(oGet, oSay, code);
}

void registerChartRoutines() {
    registerRoutine("PIA_BRW", [](std::span<const Value>) { return Value(chartWindow()); });
    registerRoutine("PIA_GET", [](std::span<const Value> a) {
        auto d = a.size() > 1 ? descOf(a[1]) : nullptr;
        return Value(d ? accountDialog(intArg(a, 0), d) : false);
    });
    registerRoutine("PIA_SRC", registerSearch);
    registerRoutine("PIA_STA", [](std::span<const Value> a) {
        auto d = a.size() > 0 ? descOf(a[0]) : nullptr;
        records::RegisterDef def = chartRegister(company::current()).def;
        // The list print keeps only the first six columns of the chart's definition.
        def.columns.resize(6);   // the list print: the first six columns
        return Value(d && printRegister(d, def, a.size() > 1 && a[1].isLogical() && a[1].asBool()));
    });
    registerRoutine("PIA_SEL", [](std::span<const Value> a) {
        // The starting code is taken only when the third argument is text; otherwise it is empty.
        const std::string code = a.size() > 2 && a[2].isText() ? a[2].asText() : std::string();
        return Value(chooseAccount(a.size() > 0 ? getOf(a[0]) : nullptr, a.size() > 1 ? getOf(a[1]) : nullptr, code));
    });
    registerRoutine("CAU_CNTSEL", [](std::span<const Value> a) {
        const std::string code = a.size() > 2 && a[2].isText() ? a[2].asText() : std::string();
        return Value(acceptAccountField(a.size() > 0 ? getOf(a[0]) : nullptr, a.size() > 1 ? getOf(a[1]) : nullptr, code));
    });
}

}  // namespace ctb::accounts::ui
