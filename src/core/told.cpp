/*
 * Turns a domain call's answer into message boxes: showTold shows every notice in order through
 * showNotices, then hands the status to showFailure, which adds an error box only for a failure
 * that carries a message.
 */
#include "core/told.h"

#include "rt/prompt.h"

namespace ctb::core {

void showNotices(const Notices& notices) {
    for (const Notice& n : notices) {
        switch (n.kind) {
            case Notice::Kind::Info: msgInfo(n.text, n.caption); break;
            case Notice::Kind::Alert: msgAlert(n.text, n.caption); break;
            case Notice::Kind::Stop: msgStop(n.text, n.caption); break;
        }
    }
}

bool showFailure(const Status& s, const std::string& caption) {
    if (!s.ok() && !s.message.empty()) msgStop(s.message, caption);
    return s.ok();
}

bool showTold(const Told& told, const std::string& caption) {
    showNotices(told.notices);
    return showFailure(told.status, caption);
}

}  // namespace ctb::core
