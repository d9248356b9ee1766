// The questions of the field checks (a wrong check digit, a code already in
// the archive) asked in the Yes/No box, No preselected: Enter keeps the
// field open.
#pragma once

#include <string>

#include "company/fiscal.h"
#include "rt/prompt.h"

namespace ctb::company {

inline Confirm askNoYes(std::string caption) {
    return [caption = std::move(caption)](const std::string& question) { return msgNoYes(question, caption); };
}
inline Confirm askFiscalCode() { return askNoYes(kFiscalCodeCheckTitle); }
inline Confirm askVatNumber() { return askNoYes(kVatNumberCheckTitle); }

}  // namespace ctb::company
