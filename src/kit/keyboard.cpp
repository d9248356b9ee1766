// Keyboard indicators: Caps Lock, Num Lock and the program's insert mode.
#include <QTimer>
#include <Qt>

#include <utility>

#include "kit/internal.h"

namespace ctb::kit {

namespace {

struct KeyboardState {
    bool caps = false, num = false;   // followed from the keys where X cannot be asked
    bool insert = false;              // the kit's own toggle
    std::function<bool()> insertQuery;
    std::vector<std::pair<int, std::function<void()>>> listeners;
    int nextId = 1;
    bool notifyPending = false;
};

KeyboardState& ks() {
    static KeyboardState s;
    return s;
}

// Listeners hear once the current event has been handled (an edit field
// flips its insert mode while handling the key).
void notifySoon() {
    KeyboardState& s = ks();
    if (s.notifyPending) return;
    s.notifyPending = true;
    QTimer::singleShot(0, [] {
        ks().notifyPending = false;
        auto copy = ks().listeners;   // a listener may remove itself
        for (auto& [id, fn] : copy)
            if (fn) fn();
    });
}

}  // namespace

KeyboardIndicators GetKeyboardIndicators() {
    KeyboardState& s = ks();
    KeyboardIndicators k;
    if (!detail::readX11Locks(k.caps, k.num)) {
        k.caps = s.caps;
        k.num = s.num;
    }
    k.insert = s.insertQuery ? s.insertQuery() : s.insert;
    return k;
}

void SetInsertModeQuery(std::function<bool()> query) { ks().insertQuery = std::move(query); }

int AddKeyboardListener(std::function<void()> fn) {
    KeyboardState& s = ks();
    const int id = s.nextId++;
    s.listeners.emplace_back(id, std::move(fn));
    return id;
}

void RemoveKeyboardListener(int id) {
    auto& l = ks().listeners;
    std::erase_if(l, [id](const auto& e) { return e.first == id; });
}

namespace detail {

void keyboardKeySeen(int vk, bool press, bool autoRepeat, unsigned modifiers) {
    if (vk != VK_CAPITAL && vk != VK_NUMLOCK && vk != VK_INSERT) return;
    KeyboardState& s = ks();
    if (press && !autoRepeat) {
        if (vk == VK_CAPITAL) s.caps = !s.caps;
        if (vk == VK_NUMLOCK) s.num = !s.num;
        const unsigned mods = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
        if (vk == VK_INSERT && !(modifiers & mods)) s.insert = !s.insert;
    }
    notifySoon();
}

void keyboardActivated() { notifySoon(); }

}  // namespace detail
}  // namespace ctb::kit
