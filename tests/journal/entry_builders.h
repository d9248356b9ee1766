// Small entries for the tests of the entry dialog's computations.
#pragma once

#include "journal_fixture.h"

namespace ctb::testing {

// A transfer without VAT register: cash debited, revenue credited.
inline journal::EntryBuffer transfer(const company::Company& co, Date day, const char* amount,
                                     bool withReason = true) {
    journal::EntryBuffer e;
    if (withReason) EXPECT_TRUE(journal::loadPostingReason(co, e, kCauGiroconto));
    e.APNTDEL = day;
    journal::FreeRow r;
    r.debitAccount = kCassa;
    r.creditAccount = kRicavi;
    r.amount = D(amount);
    e.DA_X = {r};
    return e;
}

}  // namespace ctb::testing
