// Editing one cell of a browse: the modal editor over the cell
// (lEditCol), the editor placed on the browse (EditCol) and the table cell
// written back to its record (Edit).
#include <algorithm>
#include <optional>

#include "browse/wbrowse.h"
#include "controls/combo.h"
#include "controls/get.h"
#include "core/dialog.h"
#include "core/resources.h"
#include "kit/messages.h"
#include "kit/msgbox.h"
#include "kit/window.h"
#include "rt/picture.h"
#include "rt/date.h"
#include "rt/text.h"
#include "rt/valhelp.h"

namespace ctb::browse {

using namespace ctb::kit;

namespace {

// The items of a list editor: the given ones, for a logical ".T." and ".F.".
std::vector<std::string> listItems(const Value& v, const std::vector<std::string>& items) {
    if (!items.empty()) return items;
    if (v.isLogical()) return {".T.", ".F."};
    return {};
}

std::string shownItem(const Value& v, const std::vector<std::string>& items) {
    if (v.isLogical()) return v.asBool() ? items[0] : (items.size() > 1 ? items[1] : std::string());
    return CVALTOCHAR(v);
}

// The value a list's choice stands for: a logical is true when the first
// item was chosen.
Value chosenValue(const Value& start, const std::string& chosen, const std::vector<std::string>& items) {
    if (start.isLogical()) return Value(!items.empty() && chosen == items[0]);
    return Value(chosen);
}

}  // namespace

RECT TWBrowse::CellRect(int col) {
    const int h = nRowHeight();
    RECT r;
    r.left = colLeft(col);
    r.top = nRowPos * h + 1;
    r.right = r.left + (col >= 1 && col <= int(aColSizes.size()) ? aColSizes[col - 1] : 0);
    r.bottom = (nRowPos + 1) * h;
    return r;
}

bool TWBrowse::lEditCol(Value& value, const EditArgs& a) {
    const int col = a.nCol > 0 ? a.nCol : nColAct;
    if (!hWnd || col < 1 || col > int(aColSizes.size())) return false;
    const Value start = value;
    lClickedAway = false;
    if (lCellStyle && col != nColAct) {
        nColAct = col;
        Display();
    }
    const RECT cell = CellRect(col);
    const int width = cell.right - cell.left, height = cell.bottom - cell.top;
    // The editor is a modal child of the browse, placed in its client
    // coordinates: no window manager frames it or moves it off its cell.
    const POINT origin{cell.left, cell.top};

    core::TDialog::NewArgs da;
    da.nStyle = DWORD(WS_VISIBLE) | DWORD(WS_CHILD);
    da.nWidth = std::max(width, 1);
    da.nHeight = std::max(height, 1);
    da.oWnd = this;
    // The editor's dialog releases its font when it closes: it gets a use of
    // the browse's own, so the browse keeps its font after any number of edits.
    da.oFont = oFont ? oFont->Raise() : nullptr;
    auto d = core::TDialog::New(da);

    const std::vector<std::string> items = listItems(value, a.aItems);
    Value edited = value;
    std::string chosen = items.empty() ? std::string() : shownItem(value, items);
    bool accepted = false, started = false;
    std::shared_ptr<controls::TComboBox> list;
    std::shared_ptr<controls::TGet> get;
    std::shared_ptr<core::TButton> action;

    if (!items.empty()) {
        list = controls::TComboBox::New(
            {.bSetGet = [&](const Value* v) {
                 if (v) chosen = CVALTOCHAR(*v);
                 return Value(chosen);
             },
             .aItems = items, .nWidth = std::max(width / 2, 20), .nHeight = 50, .oWnd = d.get(),
             .bChange = [&](controls::TComboBox&, const Value& t) {
                 // Choosing an item confirms (not the selection made when the list opens).
                 if (!started) return Value();
                 chosen = CVALTOCHAR(t);
                 accepted = true;
                 d->End(1);
                 return Value();
             },
             .lPixel = true, .oFont = oFont});
    } else {
        controls::TGet::NewArgs ga;
        ga.bSetGet = [&](const Value* v) {
            if (v) edited = *v;
            return edited;
        };
        ga.oWnd = d.get();
        ga.nWidth = std::max(width - (a.bAction ? 12 : 0), 10);
        ga.nHeight = std::max(height, 10);
        ga.cPicture = a.cPicture;
        if (a.bValid) ga.bValid = [&](controls::TGet&) { return a.bValid(edited); };
        ga.nClrFore = a.nClrText;
        ga.nClrBack = a.nClrBack;
        ga.oFont = oFont;
        ga.lPixel = true;
        get = controls::TGet::New(ga);
        if (a.bAction)
            action = core::TButton::New(d.get(), {.cCaption = "...",
                                                  .bAction = [&](core::TControl&) {
                                                      get->Assign();
                                                      edited = a.bAction(edited, *this);
                                                      get->cText(edited);
                                                      accepted = true;
                                                      d->End(1);
                                                      return Value();
                                                  },
                                                  .nWidth = 12, .nHeight = height, .lPixel = true});
    }
    // Enter presses the hidden default button: confirmed once the editor's
    // validation accepts the value.  Escape or closing cancels.
    auto confirm = [&]() {
        if (get && !get->ValidCheck()) return false;
        if (get) get->Assign();
        if (list && list->hWnd) chosen = GetWindowText(list->hWnd);
        accepted = true;
        d->End(1);
        return true;
    };
    auto enter = core::TButton::New(d.get(), {.cCaption = "OK",
                                              .bAction = [&](core::TControl&) {
                                                  (void)confirm();
                                                  return Value();
                                              },
                                              .nWidth = 1, .nHeight = 1, .lPixel = true, .lDefault = true});
    // A click on the browse outside the editor, when asked for: confirmed as
    // by Enter, and the click is handed on once the editor is gone.
    std::optional<LPARAM> clickAt;
    WNDPROC dialogProc;
    // The field answers Enter and Escape itself as well.
    if (get)
        get->bKeyDown = [&](int key, unsigned) -> Value {
            if (key == VK_RETURN) {
                if (!get->ValidCheck()) return Value(0);
                get->Assign();
                accepted = true;
                d->End(1);
                return Value(0);
            }
            if (key == VK_ESCAPE) {
                d->End(2);
                return Value(0);
            }
            return Value();
        };
    core::TDialog::DlgActivateArgs act;
    act.bInit = [&](core::TWindow&) {
        if (a.lClickAway)
            dialogProc = SetWindowProc(d->hWnd, makeWndProc([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                           if (m != KM_CLICKAWAY) return CallWindowProc(dialogProc, h, m, w, l);
                                           if (!confirm()) return 0;
                                           clickAt = l;
                                           return 1;
                                       }));
        MoveWindow(d->hWnd, origin.x + 1, origin.y + 1, width, height);
        if (enter->hWnd) ShowWindow(enter->hWnd, SW_HIDE);
        if (list && list->hWnd) {
            MoveWindow(list->hWnd, -3, -1, width + 3, 50);
        } else if (get && get->hWnd && action) {
            MoveWindow(get->hWnd, -3, -1, width - 14, height + 6);
            if (action->hWnd) MoveWindow(action->hWnd, width - 15, 0, 15, height);
        } else if (get && get->hWnd) {
            MoveWindow(get->hWnd, -2, 0, width, height);
        }
        if (get && get->hWnd) kit::SetFocus(get->hWnd);
        started = true;
        return Value();
    };
    d->ActivateDialog(act);
    if (dialogProc && d->hWnd && IsWindow(d->hWnd)) (void)SetWindowProc(d->hWnd, dialogProc);

    if (!accepted) {
        value = start;
        return false;
    }
    value = list ? chosenValue(start, chosen, items) : edited;
    if (clickAt && hWnd && IsWindow(hWnd)) {
        lClickedAway = true;
        (void)PostMessage(hWnd, WM_LBUTTONDOWN, MK_LBUTTON, *clickAt);
        (void)PostMessage(hWnd, WM_LBUTTONUP, 0, *clickAt);
    }
    return true;
}

// ---- the editor placed on the browse ---------------------------------------------------------

bool TWBrowse::EditCol(const Value& value, const EditArgs& a, EditEndFn onEnd) {
    const int col = a.nCol > 0 ? a.nCol : nColAct;
    if (!hWnd || col < 1 || col > int(aColSizes.size())) return false;
    if (lCellStyle && col != nColAct) {
        nColAct = col;
        Display();
    }
    EndEditCol();
    const RECT cell = CellRect(col);
    const int width = cell.right - cell.left, height = cell.bottom - cell.top;
    const std::vector<std::string> items = listItems(value, a.aItems);

    // Shared with the editor's callbacks, which may run after this returns.
    struct State {
        Value value, start;
        std::vector<std::string> items;
        std::string chosen;
        bool escaped = false, ended = false;
        int lastKey = 0;
        EditEndFn onEnd;
    };
    auto st = std::make_shared<State>();
    st->value = st->start = value;
    st->items = items;
    st->chosen = items.empty() ? std::string() : shownItem(value, items);
    st->onEnd = std::move(onEnd);
    TWBrowse* self = this;
    // Ends the editor once: stores the value, runs the callback, destroys it.
    auto finish = [st, self] {
        if (st->ended) return;
        st->ended = true;
        auto editor = self->oGet;
        self->oGet.reset();
        if (!st->escaped)
            if (auto g = std::dynamic_pointer_cast<controls::TGet>(editor)) g->Assign();
        if (st->onEnd) {
            if (st->escaped) st->onEnd(Value(), VK_ESCAPE, *self);
            else st->onEnd(st->items.empty() ? st->value : chosenValue(st->start, st->chosen, st->items), st->lastKey,
                           *self);
        }
        if (editor && editor->hWnd) {
            HWND h = editor->hWnd;
            PostCallback([h, editor] {
                if (IsWindow(h)) DestroyWindow(h);
            });
        }
        if (self->hWnd) kit::SetFocus(self->hWnd);
    };
    auto keys = [st, finish](int key, unsigned) -> Value {
        if (key == VK_RETURN || key == VK_ESCAPE) {
            st->lastKey = key;
            st->escaped = key == VK_ESCAPE;
            PostCallback(finish);
            return Value(0);
        }
        return Value();
    };

    std::shared_ptr<core::TControl> editor;
    if (!items.empty()) {
        const int w = value.isLogical() ? std::min(100, std::max(width, 50)) : width;
        const int h = value.isLogical() ? 100 : std::max(200, 25 * int(items.size()));
        auto list = controls::TComboBox::New({.bSetGet = [st](const Value* v) {
                                                  if (v) st->chosen = CVALTOCHAR(*v);
                                                  return Value(st->chosen);
                                              },
                                              .aItems = items, .nWidth = w, .nHeight = h, .oWnd = this,
                                              .lPixel = true, .oFont = oFont});
        if (list->hWnd) MoveWindow(list->hWnd, cell.left, cell.top, w, h);
        editor = list;
    } else {
        controls::TGet::NewArgs ga;
        ga.bSetGet = [st](const Value* v) {
            if (v) st->value = *v;
            return st->value;
        };
        ga.oWnd = this;
        ga.nRow = cell.top;
        ga.nCol = cell.left;
        ga.nWidth = width;
        ga.nHeight = height;
        ga.cPicture = a.cPicture;
        ga.nClrFore = a.nClrText;
        ga.nClrBack = a.nClrBack;
        ga.oFont = oFont;
        ga.lPixel = true;
        auto get = controls::TGet::New(ga);
        editor = get;
    }
    editor->bKeyDown = keys;
    editor->bLostFocus = [st, finish, editor = std::weak_ptr<core::TControl>(editor)](core::TWindow&, HWND) {
        if (auto e = editor.lock())
            if (auto g = std::dynamic_pointer_cast<controls::TGet>(e)) g->Assign();
        PostCallback(finish);
        return Value();
    };
    oGet = editor;
    if (editor->hWnd) kit::SetFocus(editor->hWnd);
    return false;
}

void TWBrowse::EndEditCol() {
    if (!oGet) return;
    auto editor = oGet;
    oGet.reset();
    if (editor->hWnd) DestroyWindow(editor->hWnd);
}

// ---- a table cell written back to its record -------------------------------------------------

namespace {

// A confirmed text converted to the type of the field it goes to; nothing
// when the text is no date or number (a blank text is the empty value).
std::optional<Value> toFieldType(const Value& v, const dbf::FieldInfo& f) {
    const std::string t = alltrim(v.isText() ? v.asText() : CVALTOCHAR(v));
    switch (f.type) {
    case 'D': {
        if (v.isDate()) return v;
        if (t.empty()) return Value(Date());
        auto d = Date::parse(t);
        return d ? std::optional<Value>(Value(*d)) : std::nullopt;
    }
    case 'L': return v.isLogical() ? v : Value(upper(t) == ".T.");
    case 'N':
    case 'F': {
        if (v.isNumber()) return v;
        // Read as the field's edit field reads an amount typed into it.
        Result<Decimal> d = readAmount(t, amountPicture(f.len, f.dec));
        return d ? std::optional<Value>(Value(*d)) : std::nullopt;
    }
    default: return Value(v.isText() ? v.asText() : CVALTOCHAR(v));
    }
}

}  // namespace

void TWBrowse::Edit(int col) {
    bool again = true;
    while (again) {
        again = false;
        if (col < 1) col = 1;
        std::vector<Value> cells = bLine ? bLine(*this) : std::vector<Value>{};
        if (col > int(cells.size())) return;
        Value cell = cells[size_t(col) - 1];
        bool confirmed = false;
        if (oArea.used()) {
            // The cell shows its record's own field when field number col
            // has the same text form.
            const auto fields = oArea.structure();
            bool own = false;
            if (col <= int(fields.size())) {
                Value fv = oArea.get(col - 1);
                std::string shown = cell.isText() ? cell.asText() : CVALTOCHAR(cell);
                std::string form = fields[size_t(col) - 1].type == 'N' && fv.isNumber()
                                       ? fv.asDecimal().toField(fields[size_t(col) - 1].len, fields[size_t(col) - 1].dec)
                                       : CVALTOCHAR(fv);
                own = shown == form;
            }
            if (!oArea.lock()) {
                MSGSTOP("Record locked!", "Please, try again");
            } else {
                Value v = cell.isText() ? Value(cell.asText()) : Value(CVALTOCHAR(cell));
                // A numeric field of the record is edited as an amount, in
                // its own width: typed as in every amount field.
                std::string picture;
                const bool amount = own && (fields[size_t(col) - 1].type == 'N' || fields[size_t(col) - 1].type == 'F');
                if (amount) {
                    v = oArea.get(col - 1);
                    picture = amountPicture(fields[size_t(col) - 1].len, fields[size_t(col) - 1].dec);
                }
                confirmed = lEditCol(v, {.nCol = col, .cPicture = picture});
                if (confirmed && own) {
                    const auto& f = fields[size_t(col) - 1];
                    if (auto typed = toFieldType(v, f)) {
                        if (oArea.put(col - 1, *typed)) DrawSelect();
                    } else {
                        MSGALERT("Valore non valido per il campo " + f.name + ": " + alltrim(v.asText()));
                        confirmed = false;
                    }
                }
                oArea.unlock();
            }
        } else {
            Value v = cell;
            confirmed = lEditCol(v, {.nCol = col});
        }
        if (lAutoSkip && confirmed) {
            if (col < int(aColSizes.size())) {
                GoRight();
                ++col;
            } else {
                nColPos = 1;
                nColAct = 1;
                col = 1;
                GoDown();
            }
            again = true;
        }
    }
}

}  // namespace ctb::browse
