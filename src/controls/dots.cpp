// Resize handles of a control in design mode.
#include "controls/dots.h"

#include <algorithm>
#include <cstdint>

#include "core/resources.h"
#include "kit/gdi.h"
#include "kit/window.h"

namespace ctb::controls {

using namespace kit;

namespace {

// Which edges each handle moves, in the order of TDots::aDots.
struct Edges {
    bool top, left, bottom, right;
};
// Corners move two edges and side middles one: entry 2, top-right, moves the top and right edges.
constexpr Edges kEdges[8] = {{true, true, false, false},  {true, false, false, false}, {true, false, false, true},
                             {false, false, false, true}, {false, false, true, true},  {false, false, true, false},
                             {false, true, true, false},  {false, true, false, false}};

// A mouse coordinate as the message carried it: 16 bits with their sign
// (left of or above a window that holds the capture it is negative).
int signedCoord(int v) { return int(int16_t(uint16_t(v))); }

}  // namespace

// Each handle takes its edge flags from kEdges by index, so kEdges must follow the order of aDots.
// Windows are created only when the parent already has one.
std::shared_ptr<TDots> TDots::New(core::TControl& control) {
    auto d = std::make_shared<TDots>();
    d->oCtrl = control.weak_from_this();
    core::TWindow* parent = control.oWnd;
    for (size_t i = 0; i < d->aDots.size(); ++i) {
        auto dot = std::make_shared<TDot>();
        dot->oDots = d.get();
        dot->oWnd = parent;
        dot->lTop = kEdges[i].top;
        dot->lLeft = kEdges[i].left;
        dot->lBottom = kEdges[i].bottom;
        dot->lRight = kEdges[i].right;
        dot->nStyle = WS_CHILD | WS_VISIBLE;
        // A handle that moves one horizontal and one vertical edge is a corner and gets the
        // four-way cursor. The top and bottom middles get the vertical cursor, the others the
        // horizontal one.
        const bool corner = (dot->lTop || dot->lBottom) && (dot->lLeft || dot->lRight);
        dot->oCursor = std::make_shared<core::TCursor>();
        dot->oCursor->hCursor = LoadCursor(corner             ? StdCursor::SizeAll
                                           : dot->lTop || dot->lBottom ? StdCursor::SizeNS
                                                                       : StdCursor::SizeWE);
        d->aDots[i] = dot;
    }
    d->Place();
    if (parent && parent->hWnd)
        for (auto& dot : d->aDots) {
            dot->Register(CS_VREDRAW | CS_HREDRAW);
            dot->Create();
            // Each handle is raised to the top so that it stays above the control and its
            // siblings.
            if (dot->hWnd) SetWindowPos(dot->hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        }
    return d;
}

TDots::~TDots() { End(); }

core::TWindow* TDots::control() const {
    auto c = oCtrl.lock();
    return c && c->hWnd ? c.get() : nullptr;   // the registry keeps a live window's object
}

void TDots::Place() {
    core::TWindow* c = control();
    if (!c) return;
    c->CoorsUpdate();
    const int t = c->nTop, l = c->nLeft, b = c->nBottom, r = c->nRight;
    const int half = TDot::kSize / 2;
    for (auto& dot : aDots) {
        if (!dot) continue;
        // For example, with top 10, bottom 30, left 20 and right 60, the top-middle handle is
        // centred on (10, 40) and placed at (7, 37), 6 pixels square.
        const int row = dot->lTop ? t : dot->lBottom ? b : (t + b) / 2;
        const int col = dot->lLeft ? l : dot->lRight ? r : (l + r) / 2;
        dot->Move(row - half, col - half, TDot::kSize, TDot::kSize);
    }
}

// Also run by the destructor. A second call does nothing, since the handles and oCtrl are already
// reset.
void TDots::End() {
    for (auto& dot : aDots) {
        if (dot && dot->hWnd) DestroyWindow(dot->hWnd);
        dot.reset();
    }
    oCtrl.reset();
}

Value TDot::Paint() {
    if (!hDC || !hWnd) return Value(0);
    RECT rc{};
    GetClientRect(hWnd, &rc);
    FillRect(hDC, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    return Value(0);
}

Value TDot::LButtonDown(int row, int col, unsigned) {
    core::TWindow* c = oDots ? oDots->control() : nullptr;
    if (!c || !hWnd) return Value(0);
    CoorsUpdate();
    c->CoorsUpdate();
    dragging_ = true;
    // The start is kept in parent coordinates, adding the handle's own place, so the offset stays
    // right while the handle moves with the control.
    startRow_ = nTop + signedCoord(row);
    startCol_ = nLeft + signedCoord(col);
    // Every move is computed from the edges at drag start, not from the last move, so offsets
    // never add up.
    top_ = c->nTop, left_ = c->nLeft, bottom_ = c->nBottom, right_ = c->nRight;
    SetCapture(hWnd);
    return Value(0);
}

Value TDot::MouseMove(int row, int col, unsigned flags) {
    if (!dragging_) return TControl::MouseMove(row, col, flags);
    core::TWindow* c = oDots ? oDots->control() : nullptr;
    if (!c) return Value(0);
    CoorsUpdate();
    const int dy = nTop + signedCoord(row) - startRow_, dx = nLeft + signedCoord(col) - startCol_;
    int t = top_, l = left_, b = bottom_, r = right_;
    // The edges are inclusive, so least is 7 for a size of 8: with the right edge at 50, dragging
    // the left edge to 48 stops it at 43.
    const int least = TDots::kMinSize - 1;
    if (lTop) t = std::min(top_ + dy, b - least);
    if (lBottom) b = std::max(bottom_ + dy, t + least);
    if (lLeft) l = std::min(left_ + dx, r - least);
    if (lRight) r = std::max(right_ + dx, l + least);
    c->Move(t, l, r - l + 1, b - t + 1);
    // The handles follow the resized control.
    oDots->Place();
    return Value(0);
}

Value TDot::LButtonUp(int, int, unsigned) {
    // The capture is released only if this handle still holds it.
    if (dragging_ && GetCapture() == hWnd) ReleaseCapture();
    dragging_ = false;
    return Value(0);
}

}  // namespace ctb::controls
