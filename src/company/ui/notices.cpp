/*
 * Shows each notice of a domain call in the message box of its kind, then the failure's message,
 * and reports whether the call succeeded.
 */
#include "company/ui/notices.h"

#include "rt/prompt.h"

namespace ctb::company::ui {

void showNotices(const Notices& notices) {
    for (const Notice& n : notices) {
        switch (n.kind) {
            case Notice::Kind::Info: msgInfo(n.text, n.caption); break;
            case Notice::Kind::Alert: msgAlert(n.text, n.caption); break;
            case Notice::Kind::Stop: msgStop(n.text, n.caption); break;
        }
    }
}

bool showTold(const Told& told, const std::string& caption) {
    showNotices(told.notices);
    // A failure with an empty message adds no box, but the result is still false.
    if (!told.ok() && !told.status.message.empty()) msgStop(told.status.message, caption);
    return told.ok();
}

}  // namespace ctb::company::ui
