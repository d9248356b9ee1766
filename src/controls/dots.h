// The resize handles of a control in design mode: eight small black
// squares in the control's parent, on its corners and the middles of its
// sides.  Dragging one resizes the control from that side or corner (never
// below kMinSize either way) and the handles follow it.
#pragma once

#include <array>
#include <memory>

#include "core/controls.h"

namespace ctb::controls {

class TDots;

// One handle: its place says which edges of the control it moves.
class TDot : public core::TControl {
public:
    std::string className() const override { return "TDOT"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TDOT" || TControl::isKindOf(cls); }

    static constexpr int kSize = 6;
    TDots* oDots = nullptr;
    bool lTop = false, lLeft = false, lBottom = false, lRight = false;

    Value Paint() override;
    Value LButtonDown(int row, int col, unsigned flags) override;
    Value MouseMove(int row, int col, unsigned flags) override;
    Value LButtonUp(int row, int col, unsigned flags) override;

private:
    bool dragging_ = false;
    int startRow_ = 0, startCol_ = 0;               // where the drag began, in the parent
    int top_ = 0, left_ = 0, bottom_ = 0, right_ = 0;   // the control's edges then
};

class TDots {
public:
    static constexpr int kMinSize = 8;
    // Handles for the control, shown at once when its parent has a window.
    static std::shared_ptr<TDots> New(core::TControl& control);
    ~TDots();
    TDots(const TDots&) = delete;
    TDots& operator=(const TDots&) = delete;

    std::weak_ptr<core::TWindow> oCtrl;   // the control (handles outliving it do nothing)
    // Top-left, top, top-right, right, bottom-right, bottom, bottom-left, left.
    std::array<std::shared_ptr<TDot>, 8> aDots;

    // Puts the handles around the control where it is now.
    void Place();
    // Takes the handles away.
    void End();

    TDots() = default;

    // The control while it still has its window, else null.
    core::TWindow* control() const;
};

}  // namespace ctb::controls
