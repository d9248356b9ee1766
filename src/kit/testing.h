// The test harness of the kit, for every GUI test: scripted answers for
// message boxes and modal dialogs queued before the code under test runs,
// a record of every box shown, and input injected as Qt events so that it
// travels the real path (Qt event -> messages -> window procedures).
// Run under QT_QPA_PLATFORM=offscreen.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/window.h"
#include "rt/date.h"

namespace ctb::kit::testing {

struct ShownBox {
    std::string text;
    std::string caption;
    UINT type = 0;        // MB_* (buttons, icon, default button)
    int answer = 0;       // IDOK, IDYES ...
    bool scripted = true; // false: nobody expected it
};

struct ShownDialog {
    std::string caption;
    bool scripted = true;
};

// One at a time.  While it lives, message boxes and modal dialogs never
// wait for a person: each takes the next scripted answer; one that finds
// none is recorded as unexpected (and answered Cancel / No / OK) and the
// failure reporter runs.
class Harness {
public:
    using Reporter = std::function<void(const std::string&)>;
    explicit Harness(Reporter onUnexpected = {});
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // Answers for the next boxes, in order.
    Harness& answer(int id);
    Harness& ok() { return answer(IDOK); }
    Harness& yes() { return answer(IDYES); }
    Harness& no() { return answer(IDNO); }
    Harness& retry() { return answer(IDRETRY); }
    Harness& cancel() { return answer(IDCANCEL); }

    // The next modal dialog: `act` runs once it is up, inside its loop (it
    // may type, click, open further dialogs, end it ...).
    Harness& onDialog(std::function<void(HWND dlg)> act);
    // The next popup menu tracked: `choose` answers the item id (0: dismissed).
    Harness& onPopup(std::function<UINT(HMENU)> choose);
    // The next common dialog of that kind ("open", "save", "color", "font",
    // "printer") answers `choice` (its text form; nothing = Cancel).
    Harness& onCommonDialog(const std::string& kind, std::optional<std::string> choice);
    // The next modal dialog ends at once with `result`, never shown.
    Harness& dialogResult(INT_PTR result);

    // Let message boxes really run as dialogs (each then needs an onDialog
    // entry, which drives it by keys or clicks); the box is still recorded.
    Harness& realBoxes(bool on) {
        realBoxes_ = on;
        return *this;
    }

    const std::vector<ShownBox>& boxes() const { return boxes_; }
    const std::vector<ShownDialog>& dialogs() const { return dialogs_; }
    std::vector<std::string> unexpected() const { return unexpected_; }
    // Scripted answers and dialog actions not used yet.
    size_t pending() const { return answers_.size() + dialogActs_.size() + popups_.size() + commons_.size(); }
    void clearRecord();

private:
    struct DialogAct {
        std::function<void(HWND)> act;
        bool immediate = false;
        INT_PTR result = 0;
    };
    Reporter report_;
    bool realBoxes_ = false;
    std::deque<int> answers_;
    std::deque<DialogAct> dialogActs_;
    std::deque<std::function<UINT(HMENU)>> popups_;
    std::deque<std::pair<std::string, std::optional<std::string>>> commons_;
    std::vector<ShownBox> boxes_;
    std::vector<ShownDialog> dialogs_;
    std::vector<std::string> unexpected_;
};

// Modifier flags for the injected input (Qt's values).
enum Mod : unsigned { None = 0, Shift = 0x02000000, Ctrl = 0x04000000, Alt = 0x08000000 };

// A key pressed and released on the window with the focus (or `target`).
void pressKey(UINT vk, unsigned mods = None, HWND target = nullptr);
// Types the text (cp1252 bytes), one key per character.
void typeText(std::string_view text, HWND target = nullptr);
// Mouse clicks at a point of the window's client area.
void click(HWND hwnd, int x, int y, bool right = false, unsigned mods = None);
void doubleClick(HWND hwnd, int x, int y);
// A click at a point of the screen, on whatever is shown there (a menu bar,
// an open popup menu ...).
void clickScreen(POINT pt, bool right = false);
void mouseMove(HWND hwnd, int x, int y);
// Delivers pending messages.
void pump();
// The window's own bar (SB_VERT / SB_HORZ) exists and is not hidden.
bool scrollBarShown(HWND hwnd, int bar);

// The runtime's clock.
void setToday(Date d);
void resetClock();

}  // namespace ctb::kit::testing
