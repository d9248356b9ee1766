// Posting-reason descriptions of a company, looked up once per code during
// one scan of the journal (the rows of an account repeat a few codes many
// times): from the list the program keeps loaded when it is the company's
// (accounts::reasonListOf), else from the company's own table of posting
// reasons (blank when that table cannot be opened).
#pragma once

#include <map>
#include <string>

#include "accounts/causali.h"
#include "company/context.h"
#include "tables/fields.h"
#include "tables/locking.h"
#include "dbf/engine.h"

namespace ctb::ledger {

class CausaleNames {
public:
    explicit CausaleNames(const company::Company& c)
        : company_(c), loaded_(accounts::reasonListOf(c)) {}
    ~CausaleNames() { table_.close(); }
    CausaleNames(const CausaleNames&) = delete;
    CausaleNames& operator=(const CausaleNames&) = delete;

    const std::string& operator()(int code) {
        if (code == lastCode_ && last_) return *last_;
        auto it = known_.find(code);
        if (it == known_.end()) it = known_.emplace(code, lookUp(code)).first;
        lastCode_ = code;
        last_ = &it->second;
        return it->second;
    }
    // Every code met, with its description.
    const std::map<int, std::string>& known() const { return known_; }

private:
    std::string lookUp(int code) {
        if (loaded_) return accounts::postingReasonText(company_, code);
        if (!opened_) {
            opened_ = true;
            table_ = company_.open("CAUCON", false, tables::quickRule(false));
            ordered_ = table_.used() && table_.setOrder(1);
            descr_ = table_.used() ? table_.fieldIndex("DESCAU") : -1;
        }
        if (!ordered_ || descr_ < 0) return {};
        return table_.seek(Value(code), false) ? tables::fText(table_, descr_) : std::string();
    }

    const company::Company& company_;
    dbf::Area table_;
    const bool loaded_;
    bool opened_ = false, ordered_ = false;
    int descr_ = -1;
    std::map<int, std::string> known_;
    int lastCode_ = 0;
    const std::string* last_ = nullptr;
};

}  // namespace ctb::ledger
