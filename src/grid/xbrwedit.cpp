// Cell editing: the editors opened over a cell (edit field, multi-line
// edit, drop-down list, button action, date and time pickers), the value
// posted back through the column's callbacks under the record lock, the
// move to the next cell, check columns, the row-leave notification and
// the row buffer's value access.
#include "grid/xbrwedit.h"

#include <algorithm>
#include <cctype>

#include "controls/bar.h"
#include "controls/get.h"
#include "core/controls.h"
#include "core/kitctrls.h"
#include "core/resources.h"
#include "grid/xbrowse.h"
#include "kit/gdi.h"
#include "kit/messages.h"
#include "kit/msgbox.h"
#include "kit/window.h"
#include "rt/date.h"
#include "rt/error.h"
#include "rt/picture.h"
#include "rt/text.h"
#include "rt/valhelp.h"

namespace ctb::grid {

using namespace ctb::kit;

namespace {

// Title of the messages shown when a column lacks a callback or a list.
const char* const kTitle = "Grid: Class TXBrwColumn";
// Shown by PostEdit when the write is refused for the record lock.
const char* const kLocked = "Il Record \xE8 occupato da un altro utente:\r\nla modifica non \xE8 stata salvata.";

// Types are compared first, so a number and a text are never the same value here.
bool same(const Value& a, const Value& b) { return a.type() == b.type() && a == b; }
// After these keys, a field editor's post moves on to the next cell.
bool moveKey(int k) { return k == int(VK_RETURN) || k == int(VK_DOWN) || k == int(VK_UP) || k == int(VK_TAB); }
// GetKeyState is negative while the key is down.
bool keyHeld(int vk) { return GetKeyState(vk) < 0; }
// The least width, in characters, that a variable-length text is padded to for typing.
constexpr int kTypingRoom = 64;

// Texts trimmed and without regard to case; other values of one type exactly.
bool equalish(const Value& a, const Value& b) {
    // " abc " and "ABC" match here; used to find the cell's value among an edit list's entries.
    if (a.isText() && b.isText()) return upper(alltrim(a.asText())) == upper(alltrim(b.asText()));
    return same(a, b);
}

// The formula parser: expression := term {(+|-) term}; term := factor
// {(*|/) factor}; factor := [+|-] (number | "(" expression ")") {%}.
struct Formula {
    // A recursive-descent evaluator over t. i is the cursor and only blanks are skipped. ok turns
    // false at the first error, after which the results are not used.
    std::string_view t;
    size_t i = 0;
    bool ok = true;
    void ws() {
        while (i < t.size() && t[i] == ' ') ++i;
    }
    // Evaluates left to right: "10-2-3" gives (10-2)-3 = 5.
    Decimal expr() {
        Decimal v = term();
        for (;;) {
            ws();
            if (!ok || i >= t.size() || (t[i] != '+' && t[i] != '-')) return v;
            char op = t[i++];
            Decimal r = term();
            v = op == '+' ? v + r : v - r;
        }
    }
    Decimal term() {
        Decimal v = factor();
        for (;;) {
            ws();
            if (!ok || i >= t.size() || (t[i] != '*' && t[i] != '/')) return v;
            char op = t[i++];
            Decimal r = factor();
            if (op == '*') {
                v = v * r;
            } else if (r.isZero()) {
                ok = false;
                return {};
            } else {
                v = v / r;
            }
        }
    }
    Decimal factor() {
        ws();
        // An operator with nothing after it, such as "5+", fails here.
        if (i >= t.size()) {
            ok = false;
            return {};
        }
        // Signs nest: "--5" gives 5 and "-(2+3)" gives -5.
        if (t[i] == '-' || t[i] == '+') {
            char s = t[i++];
            Decimal v = factor();
            return s == '-' ? -v : v;
        }
        Decimal v;
        if (t[i] == '(') {
            ++i;
            v = expr();
            ws();
            // A missing closing parenthesis fails.
            if (i < t.size() && t[i] == ')')
                ++i;
            else
                ok = false;
        } else {
            size_t from = i;
            while (i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '.' || t[i] == ','))
                ++i;
            // A figure written the Italian way ("1.000,50"), read as an
            // amount field reads it typed.
            const std::string n(t.substr(from, i - from));
            Result<Decimal> d = n.empty() ? Result<Decimal>::failed(Fail::Invalid, "")
                                          : readAmount(n, lookPicture(n));
            if (!d) {
                ok = false;
                return {};
            }
            v = *d;
        }
        ws();
        // Each trailing % divides by 100 and binds to its own factor: "200*10%" gives 200*0.1 =
        // 20, and "50%%" gives 0.005.
        while (ok && i < t.size() && t[i] == '%') {
            ++i;
            v = v / Decimal(100);
            ws();
        }
        return v;
    }
};

// Whether the focus is in the editor's windows.
bool focusIn(const CellEditor& st) {
    // True when the focus is the editor's field, button or list window, or a child of one. False
    // when this thread has no focus window.
    HWND f = GetFocus();
    if (!f) return false;
    for (const auto& w : {st.ctl, st.btn, st.list})
        if (w && w->hWnd && (w->hWnd == f || IsChild(w->hWnd, f))) return true;
    return false;
}

std::string timeText(const Value& v) {
    if (v.isTimestamp()) {
        // A msOfDay of 3723000 gives 3723 seconds, shown as 01:02:03.
        int64_t s = v.asTimestamp().msOfDay / 1000;
        char b[16];
        std::snprintf(b, sizeof b, "%02d:%02d:%02d", int(s / 3600), int(s / 60 % 60), int(s % 60));
        return b;
    }
    std::string t = v.isText() ? alltrim(v.asText()) : std::string();
    // A text keeps its first eight characters after trimming; a shorter text or any other type
    // starts from 00:00:00.
    return t.size() >= 8 ? t.substr(0, 8) : std::string("00:00:00");
}

// The window is hidden now and destroyed after the current message is handled. The captured
// pointer keeps the control alive until then, and IsWindow skips a window already gone.
void destroyLater(const std::shared_ptr<core::TControl>& ctl) {
    if (!ctl || !ctl->hWnd) return;
    HWND h = ctl->hWnd;
    ShowWindow(h, SW_HIDE);
    PostCallback([h, ctl] {
        if (IsWindow(h)) DestroyWindow(h);
    });
}

}  // namespace

// The whole text must be consumed: "2+3)" leaves the parenthesis and gives nullopt, as does any
// error recorded in ok.
std::optional<Decimal> evalFormula(std::string_view text) {
    Formula f{text};
    Decimal v = f.expr();
    f.ws();
    if (!f.ok || f.i != text.size()) return std::nullopt;
    return v.normalized();
}

// ---- the writer -------------------------------------------------------------------------

bool TXBrowse::writeCell(TXBrwColumn& c, const Value& v, int lastKey) {
    // Escape writes nothing and reports false.
    if (lastKey == int(VK_ESCAPE)) return false;
    if (same(c.VarGet(), v)) return true;   // nothing to write: no lock taken
    bool own = false;
    // A lock is taken only when a lock callback exists and the row is not already locked. A
    // refusal sets lockRefused_, which PostEdit reads after its post callback returns.
    if (bLock && !rowLocked_) {
        if (!bLock()) {
            lockRefused_ = true;
            return false;
        }
        own = true;
    }
    c.SetValue(v);
    // The record is not kept locked while the user sits on the row: other
    // stations may write it as soon as the value is stored.
    if (own && bUnLock) bUnLock();
    return true;
}

// ---- opening ----------------------------------------------------------------------------

TXBrwColumn::~TXBrwColumn() {
    // The bitmaps are freed. An open editor is marked closing so its pending callbacks do nothing,
    // and its windows are destroyed at once, not deferred, because the column itself is being
    // destroyed.
    for (auto h : aBitmaps) DeleteObject(h);
    if (edit_) {
        edit_->closing = true;
        for (const auto& w : {edit_->ctl, edit_->btn, edit_->list})
            if (w && w->hWnd && IsWindow(w->hWnd)) DestroyWindow(w->hWnd);
    }
}

void TXBrwColumn::closeEditor() {
    // edit_ is cleared first, so callbacks that compare edit_ with their captured state see the
    // editor gone. The windows go through destroyLater, so a window handling a message at the
    // moment is not destroyed under it.
    auto st = edit_;
    edit_.reset();
    oEditGet.reset();
    oEditLbx.reset();
    if (!st) return;
    st->closing = true;
    destroyLater(st->list);
    destroyLater(st->btn);
    destroyLater(st->ctl);
}

bool TXBrwColumn::skipPaint(int row) const {
    // Only the selected row's cell is skipped while an editor is open. A list editor, opened below
    // the cell, leaves the cell painted, except for type 2.
    if (!edit_ || row != oBrw->nRowSel) return false;
    return edit_->kind != CellEditor::List || nEditType == 2;
}

namespace {

// The editor's focus went elsewhere (run once the focus change is over).
void editorLeft(TXBrwColumn& c, const std::shared_ptr<CellEditor>& st) {
    // Runs from a posted callback, so GetFocus already names the new owner. Nothing happens when
    // the editor was replaced or closed, a post is running, or the focus stayed inside the
    // editor's windows.
    if (st->closing || c.edit_ != st || c.lOnPostEdit) return;
    if (focusIn(*st)) return;
    TXBrowse& b = *c.oBrw;
    HWND now = GetFocus();
    if (!now) {   // another program
        // With no focus window in this thread, lAutoSave decides between posting and cancelling.
        if (c.lAutoSave)
            c.PostEdit();
        else
            b.CancelEdit();
        return;
    }
    core::WindowPtr w = core::OWNDFROMHWND(now);
    bool field = w && w->isKindOf("TGET");
    // Focus on a window that is neither the grid nor a TGet cancels the edit. Focus on the grid or
    // a TGet posts it, unless the grid is validating.
    if (now != b.hWnd && !field) {
        b.CancelEdit();   // that window keeps the focus
        return;
    }
    if (b.lValidating) return;
    c.PostEdit();
}

// Keys of an edit field, a multi-line edit or a picker.
Value editorKey(TXBrwColumn& c, const std::shared_ptr<CellEditor>& st, int key) {
    // Returning Value(0) swallows the key; nil lets it through. Escape records its key before
    // CancelEdit, so an auto-saving column does not keep the typing.
    if (st->closing) return Value();
    bool multi = st->kind == CellEditor::Multi;
    if (key == int(VK_ESCAPE)) {
        st->lastKey = key;
        TXBrowse& b = *c.oBrw;
        b.CancelEdit();
        if (b.hWnd) b.SetFocus();
        return Value(0);
    }
    if (key == int(VK_RETURN)) {
        // Ctrl+Enter is let through in a multi-line edit.
        if (multi && keyHeld(VK_CONTROL)) return Value();   // a new line
        c.endEditor(key);
        return Value(0);
    }
    // Up, Down and Tab end a one-line editor; a multi-line edit keeps them for moving in its text.
    if ((key == int(VK_UP) || key == int(VK_DOWN) || key == int(VK_TAB)) && !multi) {
        c.endEditor(key);
        return Value(0);
    }
    return Value();
}

}  // namespace

bool TXBrwColumn::Edit(int key) {
    TXBrowse& b = *oBrw;
    // Columns of type "P" or "F" and negative edit types are never edited, and every kind of
    // editor needs bOnPostEdit to hand the value to.
    if (cDataType == "P" || cDataType == "F" || nEditType < 0) return false;
    if (!bOnPostEdit) {
        MSGINFO("oCol:bOnPostEdit not defined", kTitle);
        return false;
    }
    // Types 2 and 3 go to the list and the button action before the window check below.
    if (nEditType == 2) return ShowBtnList(key);
    if (nEditType == 3) return RunBtnAction(key);
    if (!b.hWnd || nPos <= 0) return false;
    // Every open editor in the grid, this column's included, is closed before a new one opens.
    for (auto& c : b.aCols)
        if (c->edit_) c->closeEditor();
    Value v = VarGet();
    if (v.isNil()) v = BlankValue();
    if (v.isArray() || v.isObject()) {
        (void)b.BrowseCellValue(*this, true);   // edited in a browse of its own, not in the cell
        // Reports false, because no editor was opened over the cell.
        return false;
    }
    if (v.isCallable()) return false;
    // Types 6 and above are the date and time pickers.
    if (nEditType >= 6) return EditDateTime(key);
    std::string pic = cEditPicture;
    // A date gets @D unless its picture starts with '@' and is not @T: "@E" is kept, while
    // "99/99/99" and "@T" become "@D".
    if (v.isDate() && (pic.empty() || pic[0] != '@' || upper(pic) == "@T")) pic = "@D";
    int lines = nDataLines ? nDataLines : b.nDataLines;
    // A text with more than one data line (the column's count, else the grid's) and no picture
    // uses the multi-line edit.
    bool multi = v.isText() && lines > 1 && pic.empty();
    auto st = std::make_shared<CellEditor>();
    st->start = v;
    st->held = v;
    // Typing '=' on a number starts a formula.
    st->formula = key == '=' && v.isNumber();
    if (v.isText() && !multi && pic.empty() && !(b.nDataType & kTable)) {
        // A text of its own length (an array cell) gets room to type, and
        // gives the blanks back; a fixed-width text (a field) keeps its width.
        std::string t = v.asText();
        // A text ending in a blank is taken as fixed width and is not padded. Otherwise "abc" with
        // nDataLen 0 and a 10-character width is padded to max(3, 0, 10, 64) = 64 characters, and
        // trimBack has editorValue strip the blanks again.
        if (t.empty() || t.back() != ' ') {
            size_t room = std::max({t.size(), size_t(std::max(nDataLen, 0)), size_t(std::max(nWidthChr(), 0)),
                                    size_t(kTypingRoom)});
            st->trimBack = true;
            st->held = Value(t + std::string(room - t.size(), ' '));
        }
    }

    int rowH = std::max(b.nRowHeight, 8);
    // Rows are 1-based below the header: row 3 with height 20 under a 24-pixel header starts at
    // 64.
    int top = (b.nRowSel - 1) * rowH + b.HeaderHeight();
    int left = b.colLeft(nPos);
    Colors clr = bClrEdit ? bClrEdit() : (bClrStd ? bClrStd() : b.StdColors());
    {
        // The cell is filled in the edit colour, clipped to the grid's width, before the control
        // covers it.
        HDC dc = b.GetDC();
        HBRUSH br = CreateSolidBrush(clr.back);
        RECT r{left, top, std::min(left + nWidth, b.BrwWidth()), top + rowH};
        FillRect(dc, &r, br);
        DeleteObject(br);
        b.ReleaseDC();
    }
    bool withBtn = nEditType == 4 || nEditType == 5;
    // Types 4 and 5 leave 13 more pixels for their button; the field is at least 10 pixels wide
    // and 8 high.
    int width = std::max(nWidth - 4 - (withBtn ? 13 : 0), 10);
    int height = std::max(rowH - 4, 8);
    TXBrwColumn* self = this;
    std::shared_ptr<core::TControl> ctl;
    if (multi) {
        st->kind = CellEditor::Multi;
        ctl = core::TMultiGet::New(&b, {.nTop = top + 2, .nLeft = left, .nWidth = width, .nHeight = height,
                                        .cText = v.asText()});
        ctl->bKeyChar = [](int k, unsigned) -> Value {
            // Escape and plain Enter are swallowed as characters; Ctrl+Enter reaches the edit and
            // breaks the line.
            if (k == int(VK_ESCAPE) || (k == int(VK_RETURN) && !keyHeld(VK_CONTROL))) return Value(0);
            return Value();
        };
    } else {
        controls::TGet::NewArgs ga;
        ga.oWnd = &b;
        ga.lPixel = true;
        ga.nRow = top + 2;
        ga.nCol = left;
        ga.nWidth = width;
        ga.nHeight = height;
        if (st->formula) {
            // A formula: a scrolling text cleared by the first key.
            st->held = Value(std::string(128, ' '));
            ga.cPicture = "@KS" + std::to_string(nWidthChr());
        } else {
            ga.cPicture = pic;
        }
        // The field reads and writes st->held, so the typing stays in the shared state that
        // editorValue reads after Assign.
        ga.bSetGet = [st](const Value* x) {
            if (x) st->held = *x;
            return st->held;
        };
        ga.nClrFore = Value(int64_t(clr.text));
        ga.nClrBack = Value(int64_t(clr.back));
        ga.oFont = oEditFont ? oEditFont : oDataFont;
        ga.lCenter = DataAlign() == 2;
        ga.lRight = DataAlign() == 1;
        // Each key is recorded as the grid's last key, and bGetChange, when set, decides whether
        // the change is taken.
        ga.bChange = [self](int k, unsigned flags, controls::TGet& g) -> Value {
            self->oBrw->nLastKey = k;
            if (self->bGetChange) return Value(self->bGetChange(k, flags, g, *self));
            return Value(true);
        };
        auto g = controls::TGet::New(ga);
        g->lFocusCheck = false;   // the grid decides what leaving the cell means
        // Leaving a full field by typing on (blank or 0-9 : ; < = > ? @ A-Z [ \ ] ^ _).
        g->bKeyChar = [self, st, g = std::weak_ptr<controls::TGet>(g)](int k, unsigned) -> Value {
            // The keys that ended the editor are its own: never passed on.
            if (k == int(VK_ESCAPE) || k == int(VK_RETURN) || k == int(VK_TAB)) return Value(0);
            if (st->closing) return Value();
            TXBrowse& gb = *self->oBrw;
            auto get = g.lock();
            // Ends as with Enter when all of these hold: lExitGetOnTypeOut is set, TGet::lConfirm
            // is off, the key is in the listed range, and the cursor stands past the buffer's end.
            // With lFastEdit, the same character is then posted to the grid so typing goes on in
            // the next cell.
            if (get && gb.lExitGetOnTypeOut && !controls::TGet::lConfirm && (k == ' ' || (k >= 48 && k <= 95)) &&
                get->oGet->HasFocus && get->oGet->Pos > int(get->oGet->Buffer.size())) {
                self->endEditor(VK_RETURN);
                if (gb.lFastEdit && gb.hWnd) PostMessage(gb.hWnd, WM_CHAR, WPARAM(k), 0);
                return Value(0);
            }
            return Value();
        };
        ctl = g;
    }
    // Ending keys go to editorKey. A lost focus is handled by a posted editorLeft once the focus
    // change is over, unless the editor is closing by then.
    ctl->bKeyDown = [self, st](int k, unsigned) { return editorKey(*self, st, k); };
    ctl->bLostFocus = [self, st](core::TWindow&, HWND) -> Value {
        if (!st->closing) PostCallback([self, st] { editorLeft(*self, st); });
        return Value();
    };
    st->ctl = ctl;
    // Types 4 and 5 get a 15-pixel button at the cell's right edge: type 4 opens the list, and
    // type 5 runs the action.
    if (withBtn && b.hWnd) {
        controls::TBtnBmp::NewArgs ba;
        ba.oWnd = &b;
        ba.nTop = top + 1;
        ba.nLeft = left + nWidth - 15;
        ba.nWidth = 15;
        ba.nHeight = rowH - 2;
        ba.cCaption = nEditType == 4 ? "v" : "...";
        ba.oFont = oDataFont;
        ba.bAction = [self](controls::TBtnBmp&) -> Value {
            if (self->nEditType == 4)
                self->ShowBtnList();
            else
                self->RunBtnAction();
            return Value();
        };
        st->btn = controls::TBtnBmp::New(ba);
    }
    // The state is published only once the controls exist; oEditGet mirrors the field.
    edit_ = st;
    oEditGet = ctl;
    st->lastKey = 0;
    b.lEditMode = true;
    if (ctl->hWnd) {
        kit::SetFocus(ctl->hWnd);
        if (auto g = std::dynamic_pointer_cast<controls::TGet>(ctl)) {
            // The text selected, the caret at its start (the field shows its beginning).
            std::string t = GetWindowText(g->hWnd);
            // len counts up to the last non-blank, so "ab   " gives 2; an all-blank text puts the
            // position at 1.
            size_t len = t.find_last_not_of(' ');
            len = len == std::string::npos ? 0 : len + 1;
            SendMessage(g->hWnd, EM_SETSEL, WPARAM(len), 0);
            if (len == 0) g->SetPos(1);
        }
    }
    if (lEditBorder) {
        HDC dc = b.GetDC();
        RECT r{left - 1, top, std::min(left + nWidth, b.BrwWidth()), top + rowH};
        DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
        b.ReleaseDC();
    }
    // The key that opened the editor arrives as its first typed character.
    if (key > 0 && ctl->hWnd) SendMessage(ctl->hWnd, WM_CHAR, WPARAM(key), 0);
    // Recorded so that GoNextCtrl moves only while the selection is still on this column.
    b.nLastEditCol = nPos;
    if (bOnPreEdit) bOnPreEdit(*this);
    return true;
}

// Follows the same rules as Edit for posting, focus and the starting key. Type 6 opens a date
// picker, and any higher type a 99:99:99 time field.
bool TXBrwColumn::EditDateTime(int key) {
    TXBrowse& b = *oBrw;
    if (!bOnPostEdit) {
        MSGINFO("oCol:bOnPostEdit not defined", kTitle);
        return false;
    }
    if (!b.hWnd || nPos <= 0) return false;
    for (auto& c : b.aCols)
        if (c->edit_) c->closeEditor();
    Value v = VarGet();
    auto st = std::make_shared<CellEditor>();
    st->start = v;
    int rowH = std::max(b.nRowHeight, 8);
    int top = (b.nRowSel - 1) * rowH + b.HeaderHeight();
    int left = b.colLeft(nPos);
    TXBrwColumn* self = this;
    std::shared_ptr<core::TControl> ctl;
    if (nEditType == 6) {
        st->kind = CellEditor::Date;
        // A value that is not a date starts the picker from an empty Date().
        st->held = v.isDate() ? v : Value(Date());
        auto d = core::TDatePick::New(&b, {.nRow = double(top + 2), .nCol = double(left + 3),
                                           .bSetGet = [st](const Value* x) {
                                               if (x) st->held = *x;
                                               return st->held;
                                           },
                                           .nWidth = std::max(nWidth - 4, 10), .nHeight = std::max(rowH - 4, 8),
                                           .lPixel = true});
        // The ending keys are swallowed as characters, so the picker does not act on them itself.
        d->bKeyChar = [](int k, unsigned) -> Value {
            if (k == int(VK_ESCAPE) || k == int(VK_RETURN) || k == int(VK_TAB)) return Value(0);
            return Value();
        };
        // A date picker posts directly.
        d->bKeyDown = [self, st](int k, unsigned) -> Value {
            if (st->closing) return Value();
            if (k == int(VK_ESCAPE)) return editorKey(*self, st, k);
            if (k == int(VK_RETURN) || k == int(VK_TAB)) {
                self->endEditor(k);
                return Value(0);
            }
            return Value();
        };
        ctl = d;
    } else {
        st->kind = CellEditor::Time;
        // The time field holds text; editorValue rebuilds a timestamp from it when the cell held
        // one.
        st->held = Value(timeText(v));
        controls::TGet::NewArgs ga;
        ga.oWnd = &b;
        ga.lPixel = true;
        ga.nRow = top + 2;
        ga.nCol = left + 3;
        ga.nWidth = std::max(nWidth - 4, 10);
        ga.nHeight = std::max(rowH - 4, 8);
        ga.cPicture = "99:99:99";
        ga.oFont = oEditFont ? oEditFont : oDataFont;
        ga.bSetGet = [st](const Value* x) {
            if (x) st->held = *x;
            return st->held;
        };
        auto g = controls::TGet::New(ga);
        g->lFocusCheck = false;
        g->bKeyChar = [](int k, unsigned) -> Value {
            if (k == int(VK_ESCAPE) || k == int(VK_RETURN) || k == int(VK_TAB)) return Value(0);
            return Value();
        };
        g->bKeyDown = [self, st](int k, unsigned) { return editorKey(*self, st, k); };
        // Leaving the time field goes through the same posted check as in Edit.
        g->bLostFocus = [self, st](core::TWindow&, HWND) -> Value {
            if (!st->closing) PostCallback([self, st] { editorLeft(*self, st); });
            return Value();
        };
        ctl = g;
    }
    st->ctl = ctl;
    edit_ = st;
    oEditGet = ctl;
    b.lEditMode = true;
    if (ctl->hWnd) kit::SetFocus(ctl->hWnd);
    if (key > 0 && ctl->hWnd) SendMessage(ctl->hWnd, WM_CHAR, WPARAM(key), 0);
    b.nLastEditCol = nPos;
    if (bOnPreEdit) bOnPreEdit(*this);
    return true;
}

// ---- the list and the button -------------------------------------------------------------

bool TXBrwColumn::ShowBtnList(int key) {
    TXBrowse& b = *oBrw;
    // The list needs both its texts and bOnPostEdit.
    if (aEditListTxt.empty()) {
        MSGINFO("oCol:aEditListTxt not defined", kTitle);
        return false;
    }
    if (!bOnPostEdit) {
        MSGINFO("oCol:bOnPostEdit not defined", kTitle);
        return false;
    }
    if (!b.hWnd || nPos <= 0) return false;
    // The list's column becomes the selected one, and the row is redrawn.
    if (b.nColSel != nPos) {
        b.nColSel = nPos;
        b.DrawLine(true);
    }
    // With no bEditValue, one is made from bStrData; it ignores its argument and returns the shown
    // text.
    if (!bEditValue && bStrData) {
        auto text = bStrData;
        bEditValue = [text](const Value*) { return text(); };
    }
    Value cur = VarGet();
    // The value behind entry i is aEditListBound[i] when given, else its text, so entries can show
    // one thing and post another.
    auto bound = [this](size_t i) {
        return i < aEditListBound.size() ? aEditListBound[i] : Value(aEditListTxt[i]);
    };
    int at = 0;
    // at is 1-based, and 0 when the current value matches no entry.
    for (size_t i = 0; i < aEditListTxt.size() && !at; ++i)
        if (equalish(bound(i), cur)) at = int(i) + 1;
    // An open edit field closes; the list takes its place.
    auto st = edit_;
    if (st && st->kind != CellEditor::List) {
        closeEditor();
        st.reset();
    }
    if (!st) st = std::make_shared<CellEditor>();
    st->kind = CellEditor::List;
    st->start = cur;
    st->listAt = at;
    int rowH = std::max(b.nRowHeight, 8);
    auto l = std::make_shared<core::TControl>();
    l->cNativeClass = "LISTBOX";
    // Placed at the origin, then moved once its height is known.
    l->Place(&b, 0, 0, nWidth + 3, rowH, "", WS_VSCROLL | WS_BORDER | WS_TABSTOP);
    if (l->hWnd) {
        if (oDataFont && oDataFont->hFont) SendMessage(l->hWnd, WM_SETFONT, WPARAM(oDataFont->hFont), 1);
        for (const auto& t : aEditListTxt) SendMessage(l->hWnd, LB_ADDSTRING, 0, LPARAM(&t));
        if (at > 0) SendMessage(l->hWnd, LB_SETCURSEL, WPARAM(at - 1), 0);
    }
    // Under the cell; cut to the space left, or above the cell when less
    // than a row is left (shortened by one entry at a time until it fits).
    int itemH = std::max(b.fontHeightOf(oDataFont), 8);
    if (l->hWnd) itemH = std::max(itemH, int(SendMessage(l->hWnd, LB_GETITEMHEIGHT, 0, 0)));
    int frame = 4;
    int entries = int(aEditListTxt.size());
    // top is the first pixel under the selected row.
    int top = b.nRowSel * rowH + b.HeaderHeight() - 1;
    int left = b.colLeft(nPos) - 2;
    int width = nWidth + 3;
    int height = entries * itemH + frame;
    int bottom = b.BrwHeight() - b.FooterHeight();
    // Worked example: rowH 20, a 20-pixel header and row 10 give top 219. A 250-pixel grid with a
    // 10-pixel footer gives bottom 240, and five 16-pixel entries need 84. Since 21 pixels are
    // left, at least one row, the list is cut to 21 pixels and scrolls.
    if (top + height > bottom) {
        if (bottom - top >= rowH) {
            height = bottom - top;
        } else {
            // With less than a row left, the list goes above the cell, whose top is cellTop.
            // Entries are dropped until the list clears the header, and the list never starts
            // above 0.
            int cellTop = top - rowH + 1;
            while (entries > 1 && cellTop - (entries * itemH + frame) < b.HeaderHeight()) --entries;
            height = entries * itemH + frame;
            top = std::max(0, cellTop - height);
        }
    }
    if (l->hWnd) MoveWindow(l->hWnd, left, top, width, height);
    TXBrwColumn* self = this;
    auto chosen = [self, st, bound]() -> Value {
        // LB_GETCURSEL's -1 for no selection gives 0, which falls back to the entry matched on
        // opening or else the first. The index is capped at the list's length.
        int i = st->list && st->list->hWnd ? int(SendMessage(st->list->hWnd, LB_GETCURSEL, 0, 0)) + 1 : st->listAt;
        if (i < 1) i = std::max(st->listAt, 1);   // at least the first
        return bound(size_t(std::min(i, int(self->aEditListTxt.size())) - 1));
    };
    // Enter posts the chosen value. Escape posts no value, so nothing is written and the list
    // closes. Any other key marks the next selection change as a key move.
    l->bKeyDown = [self, st, chosen](int k, unsigned) -> Value {
        if (st->closing) return Value();
        if (k == int(VK_RETURN)) {
            st->lastKey = k;
            self->PostEdit(chosen());
            return Value(0);
        }
        if (k == int(VK_ESCAPE)) {
            st->lastKey = k;
            self->PostEdit();   // nothing posted; the list closes
            if (self->oBrw->hWnd) self->oBrw->SetFocus();
            return Value(0);
        }
        st->keyMove = true;
        return Value();
    };
    l->bKeyChar = [](int k, unsigned) -> Value {
        if (k == int(VK_ESCAPE) || k == int(VK_RETURN)) return Value(0);
        return Value();
    };
    // A click picks the entry under the pointer (a key moves the selection only).
    l->bChange = [self, st, chosen](core::TControl&) -> Value {
        // Changes before listReady, made while the list is filled and focused, are ignored. A
        // change from a key only clears the mark; a change from a click posts the entry once the
        // click is over.
        if (st->closing || !st->listReady) return Value();
        if (st->keyMove) {
            st->keyMove = false;
            return Value();
        }
        st->lastKey = VK_RETURN;
        PostCallback([self, st, chosen] {
            if (!st->closing && self->edit_ == st) self->PostEdit(chosen());
        });
        return Value();
    };
    // Losing the focus outside the editor's windows posts the entry selected at that moment, as if
    // Enter were pressed unless a key was recorded.
    l->bLostFocus = [self, st, chosen](core::TWindow&, HWND) -> Value {
        if (st->closing) return Value();
        PostCallback([self, st, chosen] {
            if (st->closing || self->edit_ != st || self->lOnPostEdit || focusIn(*st)) return;
            if (!st->lastKey) st->lastKey = VK_RETURN;
            self->PostEdit(chosen());
        });
        return Value();
    };
    st->list = l;
    // The list serves as the editor's control when no field is open, so focusIn and closeEditor
    // reach it.
    if (!st->ctl) st->ctl = l;
    edit_ = st;
    oEditLbx = l;
    b.lEditMode = true;
    if (l->hWnd) kit::SetFocus(l->hWnd);
    // Set only now, so the initial selection and focus changes post nothing.
    st->listReady = true;
    if (key > 0 && l->hWnd) {
        // The starting key is marked as a key move, so the selection it makes is not taken as a
        // choice.
        st->keyMove = true;
        SendMessage(l->hWnd, WM_CHAR, WPARAM(key), 0);
    }
    b.nLastEditCol = nPos;
    return true;
}

// bEditBlock gets a pixel row three above the selected row's bottom and the column's left edge.
// Its result is posted as coming from the button: for type 3 with a move to the next cell, for
// type 5 with key 0 and no move.
bool TXBrwColumn::RunBtnAction(int key) {
    TXBrowse& b = *oBrw;
    if (!bEditBlock) {
        MSGINFO("oCol:bEditBlock not defined", kTitle);
        return false;
    }
    if (nPos > 0 && b.nColSel != nPos) {
        b.nColSel = nPos;
        b.DrawLine(true);
    }
    if (edit_) closeEditor();
    b.lEditMode = true;
    int rowH = std::max(b.nRowHeight, 8);
    int bottom = b.nRowSel * rowH + b.HeaderHeight();
    Value v = bEditBlock(bottom - 3, nPos > 0 ? b.colLeft(nPos) : 0, *this, key);
    PostEdit(std::optional<Value>(v), true);
    return true;
}

int TXBrwColumn::SetEditType(int n) {
    // An open editor is closed first, because its kind was chosen for the old type.
    if (edit_) closeEditor();
    nEditType = n;
    if (oBrw->lCreated) oBrw->Refresh();
    return nEditType;
}

// ---- the button area of types 2 to 5 ------------------------------------------------------

int TXBrwColumn::editButtonWidth() const { return nEditType >= 2 && nEditType <= 5 ? 15 : 0; }

// Drawn over the rightmost 15 pixels of the cell, clipped to the grid's width. Nothing is drawn
// when no more than 15 pixels of the cell are visible.
void TXBrwColumn::paintEditButton(HDC dc, int top, int left, int height) {
    if (editButtonWidth() == 0) return;
    TXBrowse& b = *oBrw;
    int right = std::min(left + nWidth, b.BrwWidth());
    RECT r{right - editButtonWidth(), top, right, top + height};
    if (r.left <= left) return;
    HBRUSH br = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    FillRect(dc, &r, br);
    DeleteObject(br);
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0);
    if (oDataFont && oDataFont->hFont) SelectObject(dc, oDataFont->hFont);
    // List types 2 and 4 get a centred downward arrow, 8 pixels wide and 4 high; types 3 and 5 get
    // "...".
    if (nEditType == 2 || nEditType == 4) {
        // The list button's arrow.
        int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        POINT pts[3] = {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}};
        fillTriangle(dc, pts, 0);
    } else {
        DrawText(dc, "...", &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
}

// Hit-tests the same strip that paintEditButton draws: right - 15 <= x < right.
bool TXBrwColumn::editButtonAt(int x) const {
    if (editButtonWidth() == 0 || nPos <= 0) return false;
    int right = std::min(oBrw->colLeft(nPos) + nWidth, oBrw->BrwWidth());
    return x >= right - editButtonWidth() && x < right;
}

// ---- posting ----------------------------------------------------------------------------

Value TXBrwColumn::editorValue() {
    // Without an editor, the cell's current data is returned. dropTyping means held already
    // carries the value to post: the cell's data after a cancel, or a formula's result.
    auto st = edit_;
    if (!st) return VarGet();
    if (st->dropTyping) return st->held;
    switch (st->kind) {
    case CellEditor::Field:
        // Assign pushes the typed text through bSetGet into held.
        if (auto g = std::dynamic_pointer_cast<controls::TGet>(st->ctl); g && g->hWnd) g->Assign();
        if (st->trimBack && st->held.isText()) return Value(rtrim(st->held.asText()));
        return st->held;
    case CellEditor::Multi:
        // A multi-line edit is read from its window text.
        return st->ctl && st->ctl->hWnd ? Value(GetWindowText(st->ctl->hWnd)) : st->held;
    case CellEditor::Date:
        if (auto d = std::dynamic_pointer_cast<core::TDatePick>(st->ctl); d && d->hWnd) return Value(d->GetDate());
        return st->held;
    case CellEditor::Time: {
        if (auto g = std::dynamic_pointer_cast<controls::TGet>(st->ctl); g && g->hWnd) g->Assign();
        std::string t = st->held.isText() ? st->held.asText() : std::string();
        // In a timestamp cell only the time of day changes: "13:05:30" gives msOfDay (13*3600 +
        // 5*60 + 30)*1000 = 47130000. Otherwise the text itself is the value.
        if (st->start.isTimestamp() && t.size() >= 8) {
            Timestamp ts = st->start.asTimestamp();
            int h = std::atoi(t.substr(0, 2).c_str()), m = std::atoi(t.substr(3, 2).c_str()),
                s = std::atoi(t.substr(6, 2).c_str());
            ts.msOfDay = (int64_t(h) * 3600 + m * 60 + s) * 1000;
            return Value(ts);
        }
        return Value(t);
    }
    // A list's choice is passed to PostEdit directly, so here the list gives its starting value.
    case CellEditor::List: return st->start;
    }
    return st->held;
}

Status TXBrwColumn::fitsColumn(const Decimal& amount) const {
    // The result typed into the column's field: refused as the field
    // refuses an amount wider than it holds.
    const std::string pic = italianPicture(cEditPicture);
    // dec counts the digits after the template's point, 2 for a "999.99" template. The amount is
    // rounded to dec digits, shown with a 40-wide amount picture and read back under the converted
    // picture; a failure of that reading is returned.
    const std::string tmpl = PictureMask::parse(pic).tmpl;
    const size_t point = tmpl.find('.');
    const int dec = point == std::string::npos ? 0 : int(tmpl.size() - point - 1);
    const Value v = Value::number(amount.round(dec), -1, dec);
    Result<Decimal> typed = readAmount(alltrim(transform(v, amountPicture(40, dec))), pic);
    return typed ? Status::done() : typed.status();
}

void TXBrwColumn::endEditor(int key) {
    auto st = edit_;
    // Ignored once the editor is closing or while a post runs.
    if (!st || st->closing || lOnPostEdit) return;
    st->lastKey = key;
    Value v = editorValue();
    if (st->formula) {
        std::string t = v.isText() ? alltrim(v.asText()) : std::string();
        std::optional<Decimal> r;
        // A leading '=' is dropped; an empty text leaves r empty and is refused.
        if (!t.empty() && t[0] == '=') r = evalFormula(t.substr(1));
        else if (!t.empty()) r = evalFormula(t);
        auto g = std::dynamic_pointer_cast<controls::TGet>(st->ctl);
        Status why;
        if (!r) why = Status::failed(Fail::Invalid, "\"" + t + "\" non \xE8 un importo n\xE9 una formula.");
        else why = fitsColumn(*r);
        // lastKey is cleared so no move follows; the message shows the text that was refused.
        if (!why.ok()) {   // the editor stays, with what was typed
            st->lastKey = 0;
            MessageBeep(0);
            MsgStop(why.message, kAmountRefusalTitle);
            return;
        }
        st->held = Value(*r);
        st->formula = false;
        // If validation refuses the result, the typed formula and formula mode come back so it can
        // be corrected.
        if (bEditValid && st->ctl && !bEditValid(*st->ctl, *this)) {
            st->formula = true;
            st->held = Value(t);
            if (g) g->Refresh();
            st->lastKey = 0;
            return;
        }
        st->dropTyping = true;   // the result is the value
    } else if (bEditValid && st->ctl && !bEditValid(*st->ctl, *this)) {
        st->lastKey = 0;
        return;
    }
    PostEdit();
}

void TXBrwColumn::PostEdit(std::optional<Value> value, bool fromButton, bool direct) {
    TXBrowse& b = *oBrw;
    // Guarded against re-entry. The guard clears the flag on every way out, the early return below
    // included.
    if (lOnPostEdit) return;
    lOnPostEdit = true;
    struct Guard {
        bool& f;
        ~Guard() { f = false; }
    } guard{lOnPostEdit};
    // The value before posting, used for re-sorting, totals and bOnChange.
    Value old = VarGet();
    auto st = edit_;
    // Taken before the editor closes, to decide whether the grid takes the focus back.
    bool hadFocus = st && focusIn(*st);
    int key = 0;
    bool moveOn = false;
    // Cleared so that only a refusal during this post counts.
    b.lockRefused_ = false;
    auto post = [this](const Value& v, int k) {
        if (bOnPostEdit) bOnPostEdit(*this, v, k);
    };
    bool fieldOpen = st && st->kind != CellEditor::List && st->ctl;
    // An explicit value on type 1, or a direct write through VarPut or PostEdit(v, key), is posted
    // with directKey_ or Enter and never moves on.
    if (value && (nEditType == 1 || direct)) {
        post(*value, direct && directKey_ ? directKey_ : int(VK_RETURN));
    } else if ((nEditType == 1 || nEditType >= 6) && fieldOpen) {
        key = st->lastKey;
        post(editorValue(), key);
        moveOn = moveKey(key);
    } else if (nEditType == 2) {
        if (value) {
            key = st && st->lastKey ? st->lastKey : int(VK_RETURN);
            post(*value, key);
            moveOn = key == int(VK_RETURN);
        }
    } else if (nEditType == 3) {
        if (value) {
            post(*value, 0);
            moveOn = true;
            key = VK_RETURN;
        }
    } else if (nEditType == 4 || nEditType == 5) {
        // For type 4, an open list posts its choice. A button action posts with key 0 and no move.
        // An open field posts its typing and moves on only after Enter.
        if (st && st->list && nEditType == 4) {
            // The list of the button: its choice is the value.
            if (value) {
                key = st->lastKey ? st->lastKey : int(VK_RETURN);
                post(*value, key);
                moveOn = key == int(VK_RETURN);
            }
        } else if (fromButton) {
            if (value) post(*value, 0);
        } else if (fieldOpen) {
            key = st->lastKey;
            post(editorValue(), key);
            moveOn = key == int(VK_RETURN);
        }
    }
    // The refusal message is shown. An open field that is neither being cancelled nor carrying a
    // set value stays open, with the focus back in it.
    if (b.lockRefused_) {
        b.lockRefused_ = false;
        moveOn = false;
        bool keep = st && edit_ == st && fieldOpen && !st->cancelling && !st->dropTyping;
        if (keep) st->lastKey = 0;
        MSGSTOP(kLocked, "Attenzione");
        if (keep && st->ctl->hWnd) {
            // The typing stays in the field: the user may try again or leave with Esc.
            kit::SetFocus(st->ctl->hWnd);
            return;
        }
    }
    closeEditor();
    // The grid takes the focus back from its editor.
    if (b.hWnd && (hadFocus || !GetFocus() || GetFocus() == b.hWnd)) b.SetFocus();
    // For a column sorted ascending or descending, a changed non-nil value re-sorts array data or
    // refreshes the whole grid, since the row may move; otherwise only the row is redrawn.
    if ((cOrder == "A" || cOrder == "D") && old.type() != Value().type() && !same(old, VarGet())) {
        if ((b.nDataType & kArray) && b.aArrayData) {
            cOrder = cOrder == "A" ? "D" : "A";   // sorted again the same way
            SortArrayData();
        } else {
            b.Refresh();
        }
    } else {
        b.DrawLine(true);
    }
    Value now = VarGet();
    // Totals and the footer are updated for a footer type, or for a numeric value when the column
    // has a footer text, a footer block or a numeric total.
    if (nFooterType || (now.isNumber() && (!cFooter.empty() || bFooter || nTotal.isNumber()))) {
        RecalcTotal(old, now);
        RefreshFooter();
    }
    bool others = false;
    // Edit mode ends only when no other column still has an editor open.
    for (auto& c : b.aCols) others = others || (c.get() != this && c->edit_);
    b.lEditMode = others;
    // bOnChange gets the old value and runs only when the value changed, type included.
    if (bOnChange && !same(old, now)) bOnChange(*this, old);
    // The move comes last, after the editor has closed and the row has been redrawn.
    if (moveOn) {
        b.nLastKey = key;
        b.GoNextCtrl();
    }
}

// ---- check columns ------------------------------------------------------------------------

void TXBrwColumn::SetCheck(const std::vector<std::string>& bitmaps, const Value& xEdit,
                           const std::vector<std::string>& prompts,
                           std::function<void(TXBrwColumn&, const Value&, int)> postEdit) {
    lCheck = true;
    // At most three prompts and three bitmaps are kept.
    aCheckPrompts.assign(prompts.begin(), prompts.begin() + long(std::min<size_t>(prompts.size(), 3)));
    // A post callback makes the column editable as type 1. Otherwise a number sets the edit type,
    // a logical sets 1 or 0, and anything else leaves the type as it is.
    if (postEdit) {
        bOnPostEdit = std::move(postEdit);
        nEditType = 1;
    } else if (xEdit.isNumber()) {
        nEditType = int(xEdit.asDecimal().toInt64());
    } else if (xEdit.isLogical()) {
        nEditType = xEdit.asBool() ? 1 : 0;
    }
    std::vector<std::string> names(bitmaps.begin(), bitmaps.begin() + long(std::min<size_t>(bitmaps.size(), 3)));
    // With one bitmap or none, ON and OFF are added as needed. The third slot, for values that are
    // not logical, stays 0 unless a third name is given.
    if (names.empty()) names.push_back("ON");
    if (names.size() == 1) names.push_back("OFF");
    for (size_t i = 0; i < 3; ++i) checkBmp_[i] = i < names.size() ? AddBitmap(std::vector<std::string>{names[i]}) : 0;
    bBmpData = [this](const Value& v) {
        // .T. picks slot 0, .F. slot 1, and nil or any other type slot 2.
        return checkBmp_[v.isLogical() ? (v.asBool() ? 0 : 1) : 2];
    };
    nDataStrAlign = 2;
    bStrData = [this]() -> Value {
        // Prompts are picked by the same three slots; a missing prompt gives an empty text.
        if (aCheckPrompts.empty()) return Value("");
        Value v = VarGet();
        size_t i = v.isLogical() ? (v.asBool() ? 0 : 1) : 2;
        return Value(i < aCheckPrompts.size() ? aCheckPrompts[i] : std::string());
    };
}

void TXBrwColumn::CheckToggle() {
    Value v = VarGet();
    // A value that is not a logical counts as off, so it becomes .T.
    bool on = v.isLogical() && v.asBool();
    // Goes through PostEdit as a direct write, so bOnPostEdit, totals and bOnChange all run.
    VarPut(Value(!on));
}

void TXBrwColumn::VarPut(const Value& v) { PostEdit(std::optional<Value>(v), false, true); }

void TXBrwColumn::PostEdit(const Value& v, int lastKey) {
    // Set only for the duration of this post.
    directKey_ = lastKey;
    PostEdit(std::optional<Value>(v), false, true);
    directKey_ = 0;
}

// ---- the grid's side ----------------------------------------------------------------------

void TXBrowse::CancelEdit() {
    if (lEditMode) {
        for (auto& c : aCols) {
            auto st = c->edit_;
            if (!st) continue;
            // Each open editor is marked cancelling, so a refused lock does not keep it open.
            st->cancelling = true;
            if (st->kind != CellEditor::List) {
                bool keep = false;
                // An auto-saving column keeps its typing unless Escape ended it or validation
                // refuses it. A picker without auto-save keeps its value. Otherwise held is set
                // back to the cell's data, so the post below posts the unchanged value.
                if (c->lAutoSave && st->lastKey != int(VK_ESCAPE)) {
                    keep = !c->bEditValid || !st->ctl || c->bEditValid(*st->ctl, *c);
                } else if (c->nEditType >= 6 && !c->lAutoSave) {
                    keep = true;   // a picker keeps its value
                }
                if (!keep) {
                    st->held = c->VarGet();
                    st->dropTyping = true;
                }
            }
            c->PostEdit();
            // Closed here if the post left it open, as when a post was already running.
            if (c->edit_ == st) c->closeEditor();
        }
        lEditMode = false;
    }
    // The row-leave callback runs once per edited row, when lEdited is set.
    if (lEdited) {
        lEdited = false;
        if (bOnRowLeave) bOnRowLeave(*this);
    }
}

void TXBrowse::GoNextCtrl(HWND h) {
    // With a window handle, only Tab acts, turned into an Enter key-down for that window.
    if (h) {
        if (nLastKey == int(VK_TAB)) PostMessage(h, WM_KEYDOWN, VK_RETURN, 0);
        return;
    }
    // Only a move right after an edit in the selected column counts, and only once.
    if (nColSel != nLastEditCol) return;
    nLastEditCol = 0;
    int key = nLastKey;
    // Down and Up change rows and keep the column.
    if (key == int(VK_DOWN)) {
        Select(0);
        GoDown();
        Select(1);
        return;
    }
    if (key == int(VK_UP)) {
        Select(0);
        GoUp();
        Select(1);
        return;
    }
    int shown = int(aDisplay.size());
    auto editable = [this](int pos) {
        auto* c = ColAtPos(pos);
        return c && c->lEditable();
    };
    // Past the last row, the cursor moves on only with lAutoAppend.
    bool lastRow = KeyNo() >= nLen;
    if (lFastEdit) {
        switch (nMoveType) {
        // Goes right to the next editable column one step at a time, stopping when a step changes
        // nothing. When the view scrolls, the target is shifted back, so 5 becomes 4 after a
        // one-column scroll. With no editable column left, it goes to the next row's first
        // editable column, if the row changed.
        case 6: {
            int next = 0;
            for (int p = nColSel + 1; p <= shown && !next; ++p)
                if (editable(p)) next = p;
            if (next) {
                while (nColSel < next) {
                    int before = nColSel, off = nColOffset;
                    GoRight();
                    if (nColSel == before && nColOffset == off) break;
                    if (nColOffset != off) next -= nColOffset - off;   // the view scrolled
                }
            } else if (!lastRow || lAutoAppend) {
                long k = KeyNo();
                GoDown();
                if (KeyNo() != k) {
                    GoLeftMost();
                    for (int p = 1; p <= shown; ++p)
                        if (editable(p)) {
                            while (nColSel < p) {
                                int before = nColSel, off = nColOffset;
                                GoRight();
                                if (nColSel == before && nColOffset == off) break;
                                if (nColOffset != off) p -= nColOffset - off;
                            }
                            break;
                        }
                }
            }
            break;
        }
        // Goes right when the next position is visible, else to the first column of the next row.
        case 1:
            if (nColSel < shown && IsDisplayPosVisible(nColSel + 1)) {
                GoRight();
            } else if (!lastRow || lAutoAppend) {
                GoDown();
                GoLeftMost();
            }
            break;
        // The mirror of case 6 leftward: the previous editable column, else the last editable
        // column of the row above.
        case 7: {
            int prev = 0;
            for (int p = nColSel - 1; p >= 1 && !prev; --p)
                if (editable(p)) prev = p;
            if (prev) {
                while (nColSel > prev) {
                    int before = nColSel;
                    GoLeft();
                    if (nColSel == before) break;
                }
            } else if (KeyNo() > 1) {
                GoUp();
                GoRightMost();
                for (int p = int(aDisplay.size()); p >= 1; --p)
                    if (editable(p)) {
                        while (nColSel > p) {
                            int before = nColSel;
                            GoLeft();
                            if (nColSel == before) break;
                        }
                        break;
                    }
            }
            break;
        }
        // Goes left, or from the first column to the last column of the row above.
        case 2:
            if (nColSel > 1) {
                GoLeft();
            } else if (KeyNo() > 1) {
                GoUp();
                GoRightMost();
            }
            break;
        case 4:
            if (!lastRow || lAutoAppend) GoDown();
            break;
        // Goes up, with a full refresh.
        case 3:
            GoUp();
            Refresh();
            break;
        default: break;
        }
        return;
    }
    // Without fast editing, only types 1 to 4 move, each followed by a refresh.
    switch (nMoveType) {
    case 1: GoRight(); break;
    case 2: GoLeft(); break;
    case 4: GoDown(); break;
    case 3: GoUp(); break;
    default: return;   // 5, 6 and 7 stay
    }
    Refresh();
}

// ---- the row buffer's value access ----------------------------------------------------------

namespace {

// The error carries the no-method code and the upper-cased name, as TXBRROW:NAME.
[[noreturn]] void noMessage(const std::string& name, int code) {
    ErrorObject e;
    e.genCode = gencode::kNoMethod;
    e.subSystem = "BASE";
    e.subCode = code;
    e.description = "Message not found";
    e.operation = "TXBRROW:" + upper(name);
    raiseError(e);
    throw RuntimeError(e);   // a handler that let it pass: the access still fails
}

}  // namespace

// Field's pointer reaches the buffer's value for the header; an unknown header raises error 1004.
Value TXbrRow::Get(const std::string& header) {
    if (Value* v = Field(header)) return *v;
    noMessage(header, 1004);
}

// The value is written through the pointer; an unknown header raises error 1005 with the name
// prefixed by '_'.
void TXbrRow::Set(const std::string& header, const Value& v) {
    if (Value* f = Field(header)) {
        *f = v;
        return;
    }
    noMessage("_" + header, 1005);
}

}  // namespace ctb::grid
