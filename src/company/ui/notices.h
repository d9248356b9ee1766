// The boxes of what a domain call told (rt/result.h): each notice in its
// box (information, warning, error) with its caption, in order, then the
// failure's message in the error box.
#pragma once

#include <string>

#include "rt/result.h"

namespace ctb::company::ui {

void showNotices(const Notices& notices);
// The notices, then the failure's message (when it has one) under
// `caption`; whether the call succeeded.
bool showTold(const Told& told, const std::string& caption);

}  // namespace ctb::company::ui
