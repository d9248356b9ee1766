/*
 * METERBAR builds a modeless dialog holding a label above a meter, shows it centered, fits the
 * label to its text, and processes pending messages so the box is drawn before it returns. SetText
 * and Set update the controls. Like METERBAR, both then pass the box to the single process-wide
 * watcher set through setMeterBarWatch. fitText grows the label, the meter and the dialog
 * together, keeping the margins, and recenters the dialog on the screen. installMeterBar connects
 * the prompt hooks to one static box, and showing a box first ends the previous one.
 */
#include "core/meterbar.h"

#include <algorithm>

#include "core/controls.h"
#include "core/dialog.h"
#include "core/resources.h"
#include "kit/gdi.h"
#include "kit/messages.h"
#include "kit/window.h"
#include "rt/prompt.h"

namespace ctb::core {

namespace {

// The lines `text` takes wrapped at `width` pixels, a word at a time (a
// word wider than the line takes a line of its own).
int wrappedLines(kit::HDC dc, const std::string& text, int width) {
    // lines starts at 1, so empty text still counts as one line; used is the pixel width already
    // taken on the current line.
    int lines = 1, used = 0;
    const int space = kit::GetTextExtent(dc, " ").cx;
    size_t at = 0;
    while (at < text.size()) {
        // find gives npos when no space is left, and min turns that into text.size(), so the last
        // word runs to the end.
        const size_t end = std::min(text.find(' ', at), text.size());
        // end == at means a space right after another space (or at the start); that empty word
        // adds no width.
        if (end > at) {
            const int w = kit::GetTextExtent(dc, std::string_view(text).substr(at, end - at)).cx;
            // A word opens a new line only when the current line already holds something, so an
            // overlong word sits alone on its line. Example: width 100, space 4, words 60 then 50:
            // 60+4+50 = 114 > 100, so lines becomes 2 and used becomes 50.
            if (used > 0 && used + space + w > width) {
                ++lines;
                used = w;
            } else {
                used += (used > 0 ? space : 0) + w;
            }
        }
        // This steps over the space; after the last word end+1 passes size() and the loop stops.
        at = end + 1;
    }
    return lines;
}

// The label shows its whole text at the box's font: the box widens with
// it up to nine tenths of the screen, and a text wider still wraps onto
// more lines, the box growing downwards; the meter stays under the label,
// as wide as it.  The box never shrinks while it is up.
void fitText(MeterBar& m) {
    // If any part or window handle is missing, the layout is left as it is.
    if (!m.oSay || !m.oDialog || !m.oMeter) return;
    const kit::HWND say = m.oSay->hWnd, dlg = m.oDialog->hWnd, bar = m.oMeter->hWnd;
    if (!say || !dlg || !bar) return;
    const std::string text = kit::GetWindowText(say);
    kit::HDC dc = kit::GetDC(say);
    if (!dc) return;
    // The label's own font is selected so the measurements match what the label draws; the old
    // font is put back before the DC is released.
    auto font = kit::HGDIOBJ(kit::SendMessage(say, kit::WM_GETFONT, 0, 0));
    kit::HGDIOBJ old = font ? kit::SelectObject(dc, font) : nullptr;
    kit::TEXTMETRIC tm{};
    kit::GetTextMetrics(dc, &tm);
    const int lineH = tm.tmHeight + tm.tmExternalLeading;
    // The extra 4 pixels give the text some room inside the label; wrapping takes them off again.
    const int need = kit::GetTextExtent(dc, text).cx + 4;

    // This converts a child's screen rectangle to the dialog's client coordinates, which is what
    // MoveWindow on a child expects.
    auto inDialog = [dlg](kit::HWND h) {
        kit::RECT r{};
        kit::GetWindowRect(h, &r);
        kit::POINT a{r.left, r.top}, b{r.right, r.bottom};
        kit::ScreenToClient(dlg, &a);
        kit::ScreenToClient(dlg, &b);
        return kit::RECT{a.x, a.y, b.x, b.y};
    };
    const kit::RECT sr = inDialog(say), mr = inDialog(bar);
    kit::RECT frame{}, client{};
    kit::GetWindowRect(dlg, &frame);
    kit::GetClientRect(dlg, &client);
    // chromeW and chromeH are the frame's extra size beyond the client area (borders, caption);
    // they are added back when the whole dialog is sized.
    const int chromeW = (frame.right - frame.left) - client.width();
    const int chromeH = (frame.bottom - frame.top) - client.height();
    // This is the space to the right of the label, kept when the box widens.
    const int rightMargin = std::max(0, int(client.width() - sr.right));
    // The label may widen only while the whole dialog stays within 9/10 of the screen. Example:
    // screen 1920, chrome 16, left 10, margin 10: 1728-16-10-10 = 1692.
    const int widest = kit::GetSystemMetrics(kit::SM_CXSCREEN) * 9 / 10 - chromeW - sr.left - rightMargin;
    // The width never drops below the label's current width; otherwise it is the text's width
    // capped at widest.
    const int labelW = std::max(int(sr.right - sr.left), std::min(need, widest));
    // The text wraps only when it still doesn't fit. Example: need 1500 and widest 1200 give
    // labelW 1200, wrapped at 1196 pixels.
    const int lines = need > labelW ? wrappedLines(dc, text, labelW - 4) : 1;
    const int labelH = std::max(int(sr.bottom - sr.top), lines * lineH + 2);
    if (old) kit::SelectObject(dc, old);
    kit::ReleaseDC(say, dc);

    const int widen = labelW - (sr.right - sr.left), grow = labelH - (sr.bottom - sr.top);
    // When nothing needs to grow, nothing moves; together with the max() calls above, this means
    // the box never shrinks.
    if (widen <= 0 && grow <= 0) return;
    kit::MoveWindow(say, sr.left, sr.top, labelW, labelH);
    // The meter moves down by the label's growth and widens by the same amount as the label.
    kit::MoveWindow(bar, mr.left, mr.top + grow, (mr.right - mr.left) + widen, mr.bottom - mr.top);
    const int w = client.width() + widen + chromeW, h = client.height() + grow + chromeH;
    // The dialog is recentered; the clamp to 0 keeps a box larger than the screen at its top-left
    // corner.
    const int x = std::max(0, (kit::GetSystemMetrics(kit::SM_CXSCREEN) - w) / 2);
    const int y = std::max(0, (kit::GetSystemMetrics(kit::SM_CYSCREEN) - h) / 2);
    kit::MoveWindow(dlg, x, y, w, h);
}

// A function-local static gives one watcher for the whole process, created on first use.
std::function<void(const MeterBar&)>& watcher() {
    static std::function<void(const MeterBar&)> w;
    return w;
}

void watch(const MeterBar& m) {
    if (watcher()) watcher()(m);
}

}  // namespace

// This replaces any previous watcher; passing an empty function stops the watching.
void setMeterBarWatch(std::function<void(const MeterBar&)> w) { watcher() = std::move(w); }

MeterBar METERBAR(const std::string& title, const std::string& text) {
    MeterBar m;
    TDialog::NewArgs a;
    a.nBottom = 8;
    a.nRight = 55;
    a.cCaption = title;
    a.oFont = TFont::New("Arial", 0, 20);
    m.oDialog = TDialog::New(a);
    m.oSay = TSay::New(m.oDialog.get(), {.nRow = 0.5, .nCol = 1.5, .cText = text, .nWidth = 200, .nHeight = 10});
    m.oMeter = TMeter::New(m.oDialog.get(), {.nRow = 2, .nCol = 1, .nWidth = 200, .nHeight = 20});
    m.oMeter->nValue = 1;
    TDialog::DlgActivateArgs act;
    act.lCentered = true;
    act.lModal = false;
    // fitText needs the window handles and does nothing without them, so the dialog is activated
    // first.
    m.oDialog->ActivateDialog(act);
    fitText(m);
    m.oMeter->Set(1);
    // This draws the box before the caller starts its long work, which may not process messages
    // itself.
    kit::ProcessPendingMessages();
    watch(m);
    return m;
}

void MeterBar::SetText(const std::string& text) {
    if (!oSay) return;
    oSay->SetText(text);
    // The box is refitted after every text change; it can only grow.
    fitText(*this);
    watch(*this);
}

void MeterBar::Set(int value) {
    if (!oMeter) return;
    oMeter->Set(value);
    watch(*this);
}

void MeterBar::End() {
    // End is called only when the window exists; the messages are then processed so the box
    // disappears from the screen.
    if (oDialog && oDialog->hWnd) oDialog->End(1);
    kit::ProcessPendingMessages();
}

void installMeterBar() {
    // One static box is shared by the three hooks. last is the percentage last drawn, and -1 means
    // none since the box was shown.
    static MeterBar shown;
    static int last = -1;   // the box is drawn again only when its percentage changes
    Prompts& p = prompts();
    p.meterShow = [](const std::string& text, const std::string& caption) {
        // Any box already up is closed first, so at most one is shown.
        shown.End();
        shown = METERBAR(caption, text);
        // This reset makes the first meterSet after a show always draw, even if it repeats the old
        // percentage.
        last = -1;
    };
    p.meterSet = [](int percent) {
        // With no box shown, or an unchanged percentage, nothing is redrawn.
        if (!shown.oMeter || percent == last) return;
        last = percent;
        shown.Set(percent);
        kit::ProcessPendingMessages();
    };
    p.meterHide = [] {
        shown.End();
        // An empty MeterBar drops the shared pointers; with oMeter null, meterSet does nothing
        // until the next show.
        shown = {};
    };
}

}  // namespace ctb::core
