// The one way the windows show what a domain call answered (rt/result.h):
// each notice in its box (information, warning, error) with its caption, in
// order, then a failure's message in the error box.  A failure whose message
// is empty was already explained by its notices (or by a question the user
// answered) and shows nothing more.
#pragma once

#include <string>

#include "rt/result.h"

namespace ctb::core {

void showNotices(const Notices& notices);
// The failure's message under `caption` (nothing when `s` is done or has no
// message); whether `s` is done.
bool showFailure(const Status& s, const std::string& caption);
template <class T>
bool showFailure(const Result<T>& r, const std::string& caption) {
    return r.ok() || showFailure(r.status(), caption);
}
// The notices, then the failure's message; whether the call succeeded.
bool showTold(const Told& told, const std::string& caption);

}  // namespace ctb::core
