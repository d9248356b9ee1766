// Posting reasons (CAUCON): the look-up by code that the entry loaders copy
// into an entry buffer, and the in-memory code/description list CAU_M with
// its reader CAU_DES.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "company/record.h"

namespace ctb::accounts {

struct PostingReason {
    std::string CAUEXP;
    int CODCAU = 0;
    std::string DESCAU;
    std::array<std::string, 10> CNTDA;   // CNTDA1 .. CNTDA10
    std::array<std::string, 10> CNTAV;   // CNTAV1 .. CNTAV10
    int REGNUM = 0;
    std::string REGTIP;
    std::array<std::string, 5> COS;      // COS1 .. COS5
    std::array<std::string, 5> RIC;      // RIC1 .. RIC5
    std::string IVADA, IVAAV, CFDA, CFAV;
};

// The layout of CAUCON.
const company::RecordLayout<PostingReason>& postingReasonLayout();

// The posting reason with exactly that code.
std::optional<PostingReason> findPostingReason(int code);

// Rebuilds the global list CAU_M ({CODCAU, DESCAU} pairs in code order).
bool LOAD_CAUCON();
// The description of a posting reason from CAU_M; "" when not listed.
std::string CAU_DES(int code);

// Enters LOAD_CAUCON, CAU_DES, PIA_CAT, PIA_LIV, REGIVA_INF and REGIVA_TIP in
// the routine table.
void registerAccountsRoutines();

}  // namespace ctb::accounts
