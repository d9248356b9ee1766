/*
 * Builds register descriptors and list columns from a register definition, opens the register list
 * window and runs record dialogs and pickers on a descriptor. A RegisterSpec becomes a descriptor
 * in makeDesc. openListWindow then adds the table alias, a toolbar whose buttons go to callGet,
 * listKey and callSearch, and a list from makeRegisterList. The list's line, header and colour
 * closures look the area up by alias on every call, so they always show the table's current state.
 * The descriptor is the shared state: oWnd, oBrw, session and lChosen are written here and read by
 * the key, menu and save routines. A RecordDialog must be opened with Open, filled with field
 * calls, then shown with Run.
 */
#include "registers/regwindow.h"

#include "browse/wbrowse.h"
#include "controls/bar.h"
#include "core/controls.h"
#include "core/resources.h"
#include "dbf/helpers.h"
#include "kit/messages.h"
#include "rt/globals.h"
#include "rt/text.h"

namespace ctb::registers {

using browse::TWBrowse;
using controls::TGet;

// Print and search routine names are prefix + "STA" and prefix + "SRC" only when the spec asks for
// them. Otherwise they stay empty, meaning the list's own report and no search. The alias and
// window are set later by the caller.
DescPtr makeDesc(const RegisterSpec& spec) {
    auto d = std::make_shared<RegisterDesc>();
    d->oIcon = core::TIcon::New(spec.icon);
    d->cPrefix = spec.prefix;
    d->cPrint = spec.print ? spec.prefix + "STA" : "";
    d->cSearch = spec.search ? spec.prefix + "SRC" : "";
    d->cSingular = spec.singular;
    d->cPlural = spec.plural;
    d->lFeminine = spec.feminine;
    d->code = spec.code;
    return d;
}

// A picker uses pickerHeading when it is non-empty and pickerWidth. A list uses listWidth when it
// is positive, else width. The lead text goes only before list cells. The cell closure holds its
// own copy of the column.
ListColumn listColumn(const records::Column& c, bool picker) {
    ListColumn l;
    l.header = picker && !c.pickerHeading.empty() ? c.pickerHeading : c.heading;
    l.width = picker ? c.pickerWidth : c.listWidth > 0 ? c.listWidth : c.width;
    l.right = c.right;
    l.order = c.order;
    const std::string lead = picker ? std::string() : c.listLead;
    l.cell = [c, lead](const dbf::Area& a) { return lead + records::cellText(c, a); };
    return l;
}

std::vector<ListColumn> listColumns(const records::RegisterDef& def) {
    std::vector<ListColumn> out;
    for (const records::Column& c : def.columns) out.push_back(listColumn(c, false));
    return out;
}

// Only columns with a positive pickerWidth appear in a picker, so a zero width hides a column
// there but not in the list.
std::vector<ListColumn> pickerColumns(const records::RegisterDef& def) {
    std::vector<ListColumn> out;
    for (const records::Column& c : def.columns)
        if (c.pickerWidth > 0) out.push_back(listColumn(c, true));
    return out;
}

// The spec gets the list columns, not the picker ones; fields not set here, such as order and
// title, keep their defaults.
RegisterSpec registerSpec(const records::RegisterDef& def, const std::string& prefix, const std::string& icon) {
    RegisterSpec s;
    s.table = def.table;
    s.prefix = prefix;
    s.singular = def.singular;
    s.plural = def.plural;
    s.feminine = def.feminine;
    s.icon = icon;
    s.code = def.code;
    s.columns = listColumns(def);
    return s;
}

// Groups digits by thousands with dots: 1234567 has 7 digits, so dots go before index 1 and 4 (6
// and 3 digits remain), giving "1.234.567". The sign is put back after grouping.
std::string countText(long n) {
    std::string digits = std::to_string(n < 0 ? -n : n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

// For example "Clienti" and 1234 give "ARCHIVIO CLIENTI - [ 1.234 Clienti ]".
std::string listTitle(const std::string& plural, long count) {
    return "ARCHIVIO " + upper(plural) + " - [ " + countText(count) + " " + plural + " ]";
}

// The closures capture the alias, not an Area, and resolve it on every call. With percentWidths
// each column width is a percent of the main window's client width; otherwise it is pixels. Only a
// weak reference goes into d->oBrw, so the caller must keep the returned list alive.
std::shared_ptr<TWBrowse> makeRegisterList(core::TWindow* parent, const DescPtr& d,
                                           const std::vector<ListColumn>& columns, bool percentWidths, int top,
                                           int left, int width, int height, const RowColor& rowColor) {
    TWBrowse::NewArgs a;
    a.oWnd = parent;
    a.lPixel = true;
    a.nRow = top;
    a.nCol = left;
    a.nWidth = width;
    a.nHeight = height;
    a.cAlias = d->cAlias;
    const std::string alias = d->cAlias;
    a.bLine = [columns, alias](TWBrowse&) {
        dbf::Area area = dbf::area(alias);
        std::vector<Value> cells;
        for (const ListColumn& c : columns) cells.emplace_back(c.cell ? c.cell(area) : std::string());
        return cells;
    };
    for (const ListColumn& c : columns) {
        a.aHeaders.push_back(c.header);
        a.aColSizes.push_back(percentWidths ? listColumnWidth(c.width) : int(c.width));
        const int order = c.order;
        // Clicking a header switches to that column's order only when the order is positive, then
        // repositions and redraws the list.
        a.aActions.push_back([alias, order](TWBrowse& b, int, int) {
            if (order <= 0) return;
            dbf::Area area = dbf::area(alias);
            (void)area.setOrder(order);   // an order the index lacks keeps the current one
            b.UpStable();
            b.Display();
        });
    }
    auto b = TWBrowse::New(a);
    // Justification is rebuilt after New so it matches the columns one for one.
    b->aJustify.clear();
    for (const ListColumn& c : columns) b->aJustify.push_back(c.right);
    b->nLineStyle = 3;
    if (rowColor)
        b->bClrRow = [rowColor, alias](TWBrowse&) {
            const dbf::Area area = dbf::area(alias);
            return rowColor(area);
        };
    d->oBrw = b;
    return b;
}

namespace {
// A weak reference, so remembering the last window never keeps its descriptor alive.
std::weak_ptr<RegisterDesc>& lastWindow() {
    static std::weak_ptr<RegisterDesc> d;
    return d;
}
}  // namespace

DescPtr lastListWindow() {
    DescPtr d = lastWindow().lock();
    // Gives nullptr when the descriptor is gone or wnd() no longer finds its window.
    return d && d->wnd() ? d : nullptr;
}

DescPtr openListWindow(const RegisterSpec& spec) {
    DescPtr d = makeDesc(spec);
    d->cAlias = dbf::openTableAlias(spec.table);
    dbf::Area area = dbf::area(d->cAlias);
    // A table that did not open yields nullptr and no window. The order and top are set before the
    // title is made, so the count in it matches.
    if (!area) return nullptr;
    (void)area.setOrder(spec.order);
    (void)area.goTop();

    core::TWindow::NewArgs w;
    w.nTop = 1;
    w.nLeft = 1;
    w.nBottom = 30;
    w.nRight = 110;
    // Defaults: the title "ARCHIVIO " + the upper-cased plural, and the plural as count word.
    d->cTitle = spec.title.empty() ? "ARCHIVIO " + upper(spec.plural) : spec.title;
    d->cCountWord = spec.countWord.empty() ? spec.plural : spec.countWord;
    w.cTitle = d->countTitle();
    w.oIcon = d->oIcon;
    std::shared_ptr<core::TWindow> win = mdiChildOrWindow(w);
    d->oWnd = win;
    // A child of the main window takes the width of its client area, less
    // the margin at its left on either side: the columns are parts of the
    // main window's width, and the bar holds every button.
    if (auto* child = dynamic_cast<core::TMdiChild*>(win.get());
        child && child->oFrame && child->oFrame->oWndClient && child->oFrame->oWndClient->hWnd) {
        win->CoorsUpdate();
        const int room = child->oFrame->oWndClient->GetCliRect().width() - 2 * std::max(win->nLeft, 0);
        if (room > win->nWidth()) win->Move({}, {}, room, {});
    }

    auto bar = controls::TBar::New({.oWnd = win.get(), .nBtnWidth = 110, .nBtnHeight = 40, .cMode = "TOP"});
    auto btnFont = core::TFont::New("Arial", 0, 16, true);
    const char* captions[] = {"Nuovo    ", "Modifica ", "Cancella ", "Mostra   ", "Anteprima", "Stampa   ",
                              "Ricerca  "};
    // Buttons 1-4 open the record dialog in modes 1-4 (new, modify, delete, show). Buttons 5 and 6
    // send F5 and F6 to listKey. Button 7, the last one, exists only when the register has a
    // search routine, hence the break. Bitmaps are resources 321 to 327.
    for (int i = 0; i < 7; ++i) {
        if (i == 6 && d->cSearch.empty()) break;
        std::function<Value(controls::TBtnBmp&)> act;
        if (i < 4) act = [d, i](controls::TBtnBmp&) { return callGet(d, i + 1); };
        else if (i < 6)
            act = [d, i](controls::TBtnBmp&) {
                listKey(d, i == 4 ? kit::VK_F5 : kit::VK_F6);
                return Value();
            };
        else act = [d](controls::TBtnBmp&) { return callSearch(d); };
        controls::TBtnBmp::NewBar({.cResName1 = std::to_string(321 + i), .bAction = act, .oBar = bar.get(),
                                   .cToolTip = TIPS(i + 1, *d), .cCaption = captions[i], .oFont = btnFont,
                                   .cLayout = "LEFT"});
    }
    kit::RECT r = win->GetCliRect();
    // The list fills the client area under the bar, with a height of at least 50.
    auto list = makeRegisterList(win.get(), d, spec.columns, true, bar->nHeight(), 0, r.width(),
                                 std::max(r.height() - bar->nHeight(), 50), spec.rowColor);
    list->SetFont(core::TFont::New("Arial", 0, spec.listFont));
    win->oClient = list;
    // Handlers hold the descriptor weakly, so a closed window's descriptor is not kept alive by
    // its list.
    list->bKeyDown = [wd = std::weak_ptr<RegisterDesc>(d)](int key, unsigned) {
        if (auto dd = wd.lock()) listKey(dd, key);
        return Value();
    };
    list->bRClicked = [wd = std::weak_ptr<RegisterDesc>(d)](int row, int col, unsigned, core::TWindow&) {
        if (auto dd = wd.lock()) listMenu(dd, row, col);
        return Value();
    };
    list->bLDblClick = [wd = std::weak_ptr<RegisterDesc>(d)](int, int, unsigned, core::TWindow&) {
        if (auto dd = wd.lock()) (void)callGet(dd, kModify);   // no current record: nothing to open
        return Value();
    };
    // The window holds the descriptor for as long as it lives; closing it
    // closes the table.
    win->Cargo = descValue(d);
    // Always allows the close and closes the list's table on the way.
    win->bValid = [l = std::weak_ptr<TWBrowse>(list)](core::TWindow&) {
        if (auto b = l.lock()) (void)b->lCloseArea();   // the window is going: nothing to tell
        return true;
    };
    showChild(*win);
    (void)win->ReSize(0, r.width(), r.height());
    list->SetFocus();
    lastWindow() = d;
    return d;
}

// ---- record dialog ----------------------------------------------------------------------

bool RecordDialog::Open(const Args& a) {
    // The table's order and record are noted as they stand when the dialog opens.
    args_ = a;
    const DescPtr& d = a.desc;
    dbf::Area area = d->area();
    order_ = area.order();
    recNo_ = area.recNo();
    session_.nMode = a.nMode;
    session_.buffer = a.buffer;
    if (a.nMode == kNew) {
        // A new record gets a proposed code only for numeric codes and only when there is a
        // buffer.
        if (a.buffer && d->code.kind == CodeKind::Number) a.buffer->setCode(proposeCode(d));
    } else {
        // A read mode needs a current record. The record number and field values read here let the
        // save notice a change made by another station meanwhile.
        if (!area || area.eof()) return false;
        if (a.read) a.read(area);
        session_.recNo = area.recNo();
        session_.original = recordValues(area);
    }
    std::string prefix = d->cPrefix;
    // A trailing underscore is dropped: "CLI_" becomes "CLI".
    if (!prefix.empty() && prefix.back() == '_') prefix.pop_back();
    auto save = [this] {
        // The field being edited has stored and checked its value (a check
        // may have closed the dialog: the name cleared).
        if (!frame_.oDlg || frame_.oDlg->ended()) return;
        // The dialog closes only when the save wrote (or deleted) the record; otherwise it stays
        // open with its values.
        if (saveDialogRecord(args_.nMode, args_.desc)) {
            saved_ = true;
            frame_.oDlg->End();
        }
    };
    // Without an explicit title, for example new mode on a feminine "Azienda" gives "Nuova
    // Azienda".
    const std::string title = a.title.empty() ? modeWord(a.nMode, d->lFeminine) + " " + d->cSingular : a.title;
    frame_ = DIALOG(a.nRight, a.nBottom, title, a.icon.empty() ? d->oIcon : core::TIcon::New(a.icon), prefix,
                    a.tabs, a.nMode, save, save, save);
    return true;
}

RecordDialog::~RecordDialog() {
    // Clears the session only if it is still this dialog's, so another open dialog's session
    // survives.
    if (args_.desc && args_.desc->session == &session_) args_.desc->session = nullptr;
}

// Pages are numbered from 1. With no folder, or a number out of range, fields go on the dialog
// itself.
core::TWindow* RecordDialog::page(int n) {
    if (frame_.oFolder && n >= 1 && n <= int(frame_.oFolder->aDialogs.size()))
        return frame_.oFolder->aDialogs[size_t(n - 1)].get();
    return frame_.oDlg.get();
}

std::shared_ptr<TGet> formField(const FormField& f) {
    // Labels sit at labelCol * 6 units. For example labelCol 2 and labelWidth 60 put the field at
    // column (12 + 60 + 4) / 8 = 9.5.
    const double labelUnits = f.labelCol * 6;
    if (!f.label.empty())
        core::TSay::New(f.page, {.nRow = formLabelRow(f.row), .nCol = f.labelCol, .cText = f.label, .nWidth = f.labelWidth,
                                 .nHeight = 10, .oFont = labelFont()});
    // Edit cells are 8 units wide: the field starts just after its label.
    return TGet::New({.nRow = formFieldRow(f.row + 0.1), .nCol = (labelUnits + f.labelWidth + 4) / 8, .bSetGet = f.bind,
                      .oWnd = f.page, .nWidth = f.width, .nHeight = 12, .cPicture = f.picture, .bValid = f.valid,
                      .oFont = f.font, .bWhen = f.when});
}

std::shared_ptr<TGet> RecordDialog::field(int pageNo, double row, const std::string& label, int labelWidth,
                                          TGet::Binding bind, const std::string& picture, int width,
                                          std::function<bool(TGet&)> valid) {
    // Every field is editable only when editable() says so. The first editable field is remembered
    // to take focus when the dialog shows, and fields_ keeps the controls alive.
    auto g = formField({.page = page(pageNo), .row = row, .label = label, .labelWidth = labelWidth,
                        .bind = std::move(bind), .picture = picture, .width = width, .valid = std::move(valid),
                        .when = [this](TGet&) { return editable(); }, .font = frame_.oGetFont});
    if (!first_ && editable()) first_ = g.get();
    fields_.push_back(g);
    return g;
}

bool RecordDialog::Run() {
    // The session is published only while the dialog is modal, and it is cleared as soon as it
    // returns.
    args_.desc->session = &session_;
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    act.bInit = [this](core::TWindow&) {
        if (first_ && first_->hWnd) first_->SetFocus();
        return Value(false);
    };
    frame_.oDlg->ActivateDialog(act);
    args_.desc->session = nullptr;
    return true;
}

// ---- picker -------------------------------------------------------------------------------

bool runPicker(const PickerArgs& a) {
    const DescPtr& d = a.desc;
    core::TDialog::NewArgs n;
    // The descriptor's window becomes this dialog, and lChosen starts false so only a choice made
    // in this run counts.
    n.cCaption = "Archivio " + d->cPlural + " - F1=Ins - F2=Mod - F3=Can";
    n.nWidth = a.nWidth;
    n.nHeight = a.nHeight;
    n.oIcon = d->oIcon;
    n.oFont = core::TFont::New("Arial", 0, a.fontSize);
    auto dlg = core::TDialog::New(n);
    d->oWnd = dlg;
    d->lChosen = false;
    // Widths here are pixels, not percents.
    auto list = makeRegisterList(dlg.get(), d, a.columns, false, 6, 6, a.listWidth, a.listHeight, a.rowColor);
    list->bKeyDown = [d](int key, unsigned) {
        pickerKey(d, key);
        return Value();
    };
    list->bRClicked = [d](int row, int col, unsigned, core::TWindow&) {
        pickerMenu(d, row, col);
        return Value();
    };
    list->bLDblClick = [d, dlg = dlg.get()](int, int, unsigned, core::TWindow&) {
        // A double-click chooses the current record and closes the picker.
        d->lChosen = true;
        dlg->End();
        return Value();
    };
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    // The list fills the dialog's client area, a small margin around it:
    // the dialog's size counts its frame and caption, which the list must
    // leave free to show its last row and its scroll bar whole.
    act.bInit = [l = list.get(), dlg = dlg.get()](core::TWindow&) {
        const kit::RECT r = dlg->GetCliRect();
        const int m = 6;
        l->Move(m, m, std::max(r.width() - 2 * m, 50), std::max(r.height() - 2 * m, 50));
        return Value(true);
    };
    dlg->ActivateDialog(act);
    const bool chosen = d->lChosen;
    // The dialog is gone once ActivateDialog returns, so the descriptor drops its list and window
    // before the result is returned.
    d->oBrw.reset();
    d->oWnd.reset();
    return chosen;
}

}  // namespace ctb::registers
