// The nesting menu builder over TMenu and TMenuItem.
#include "core/menubuild.h"

#include <vector>

namespace ctb::core {

namespace {
struct Level {
    std::shared_ptr<TMenu> menu;
    std::shared_ptr<TMenuItem> last;   // the item a nested MENUBEGIN hangs from
};
// One stack is shared by every builder call and kept between calls; the outermost menu sits at the
// bottom and each open submenu above it, so each MENUBEGIN needs its MENUEND or the next menu
// starts out of step.
std::vector<Level>& stack() {
    static std::vector<Level> s;
    return s;
}
}  // namespace

std::shared_ptr<TMenu> MENUBEGIN(bool popup, TWindow* wnd, bool l2007, bool l2010) {
    auto& s = stack();
    // With nothing open this is the outermost menu; nested calls ignore popup, wnd, l2007 and
    // l2010 and copy the parent's settings instead.
    if (s.empty()) {
        auto m = TMenu::New(popup, wnd, l2007, l2010);
        s.push_back({m, nullptr});
        return m;
    }
    auto& parent = s.back();
    auto sub = std::make_shared<TMenu>();
    sub->lPopup = true;
    sub->l2007 = parent.menu->l2007;
    sub->l2010 = parent.menu->l2010;
    sub->oWnd = parent.menu->oWnd;
    // The submenu hangs from the item added last in the parent, replacing any submenu that item
    // already had.
    if (parent.last) {
        parent.last->oSubMenu = sub;
    } else {
        // a submenu with no prompt before it: it hangs from an empty item
        auto it = TMenuItem::New("");
        it->oSubMenu = sub;
        parent.menu->Add(it);
        parent.last = it;
    }
    s.push_back({sub, nullptr});
    return sub;
}

std::shared_ptr<TMenuItem> MENUADDITEM(const std::string& prompt, const std::string& msg, bool checked, bool active,
                                       std::function<Value(TMenuItem&)> action, const std::string& bitmap,
                                       std::function<Value()> when, int accelFlags, int accelKey, bool help,
                                       bool lBreak) {
    auto& s = stack();
    // Without an open MENUBEGIN nothing is added and the answer is nullptr.
    if (s.empty()) return nullptr;
    std::shared_ptr<TMenuItem> it;
    // An empty prompt with no bitmap and no action makes a separator, so checked, active,
    // accelerator, help and break are dropped.
    if (prompt.empty() && bitmap.empty() && !action) {
        it = TMenuItem::Separator();
    } else {
        it = TMenuItem::New(prompt, std::move(action), std::move(when), bitmap, msg);
        it->lChecked = checked;
        it->lActive = active;
        it->nAccelFlags = accelFlags;
        it->nAccelKey = accelKey;
        it->lHelp = help;
        it->lBreak = lBreak;
    }
    // Items are added with root set only when the outermost menu is the one open.
    s.back().menu->Add(it, s.size() == 1);
    // A following MENUBEGIN hangs its submenu from this item, even when it is a separator.
    s.back().last = it;
    return it;
}

std::shared_ptr<TMenu> MENUEND() {
    auto& s = stack();
    if (s.empty()) return nullptr;
    auto m = s.back().menu;
    s.pop_back();
    // Only closing the outermost menu refreshes it, and only when it has a window.
    if (s.empty() && m->oWnd) m->Refresh();
    return m;
}

}  // namespace ctb::core
