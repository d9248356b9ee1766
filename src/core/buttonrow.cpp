#include "core/buttonrow.h"

#include <utility>

#include "kit/messages.h"

namespace ctb::core {

std::vector<std::shared_ptr<TButton>> ButtonRow(TDialog* d, const ButtonRowArgs& a, std::vector<RowButton> buttons) {
    // The first button's corner as a button given in cells has it; the
    // others follow in whole pixels, so that no rounding moves them.
    int top = a.lPixel ? int(a.nRow) : int(a.nRow * 18);
    int left = a.lPixel ? int(a.nCol) : int(a.nCol * 6);
    std::vector<std::shared_ptr<TButton>> made;
    made.reserve(buttons.size());
    for (RowButton& b : buttons) {
        auto action = [d, act = std::move(b.bAction), result = b.nResult](TControl&) {
            if (act && !act()) return Value();
            if (result) d->End(result);
            return Value();
        };
        const int width = b.nWidth ? b.nWidth : a.nWidth;
        auto button = TButton::New(d, {.nRow = double(top), .nCol = double(left), .cCaption = b.cCaption,
                                       .bAction = std::move(action), .nWidth = width, .nHeight = a.nHeight,
                                       .lPixel = true, .lDefault = b.lDefault, .lCancel = b.lCancel});
        if (a.oFont) button->SetFont(a.oFont);
        made.push_back(std::move(button));
        if (a.lVertical) top += a.nHeight + a.nGap;
        else left += width + a.nGap;
    }
    return made;
}

std::vector<std::shared_ptr<TButton>> ConfirmRow(TDialog* d, const ButtonRowArgs& a, bool& accepted,
                                                 const std::string& ok, const std::string& cancel,
                                                 std::function<bool()> check) {
    // Accepted only once the dialog has ended: a closing condition that
    // refuses keeps the dialog, and a later cancel is a cancel.
    auto confirm = [d, &accepted, check = std::move(check)] {
        if (check && !check()) return false;
        if (d->End(kit::IDOK)) accepted = true;
        return false;
    };
    return ButtonRow(d, a,
                     {{.cCaption = ok, .bAction = std::move(confirm), .lDefault = true},
                      {.cCaption = cancel, .nResult = kit::IDCANCEL, .lCancel = true}});
}

}  // namespace ctb::core
