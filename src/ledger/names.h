// Posting-reason descriptions looked up once per code during one scan of
// the journal (the rows of an account repeat a few codes many times).
#pragma once

#include <map>
#include <string>

#include "accounts/causali.h"

namespace ctb::ledger {

class CausaleNames {
public:
    const std::string& operator()(int code) {
        auto it = known_.find(code);
        if (it == known_.end()) it = known_.emplace(code, accounts::CAU_DES(code)).first;
        return it->second;
    }

private:
    std::map<int, std::string> known_;
};

}  // namespace ctb::ledger
