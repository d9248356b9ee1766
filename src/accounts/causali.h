// Posting reasons (CAUCON): the look-up by code that the entry loaders copy
// into an entry buffer, and the in-memory code/description list CAU_M of
// the company last loaded with its reader postingReasonText.
// Routine codes: LOAD_CAUCON -> loadReasonList, CAU_DES -> postingReasonText.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "company/context.h"
#include "tables/record.h"
#include "records/register.h"
#include "rt/result.h"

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
const tables::RecordLayout<PostingReason>& postingReasonLayout();

// The posting reason of company `c` with exactly that code (nullopt: none
// has it); a table that cannot be opened or read fails with its cause.
[[nodiscard]] Result<std::optional<PostingReason>> findPostingReason(const company::Company& c, int code);

// Rebuilds the global list CAU_M ({CODCAU, DESCAU} pairs in code order)
// from the company's CAUCON, and keeps whose list it is; a table that
// cannot be opened or read fails with its cause, the list left empty and
// no company's.
Status loadReasonList(const company::Company& co);
// Whether CAU_M holds the list of company `co` (loaded from its folder).
bool reasonListOf(const company::Company& co);
// The description of posting reason `code` of company `co`: from CAU_M
// when it is co's list, else read from co's CAUCON; "" when the company
// has no such reason (or its table cannot be read).
std::string postingReasonText(const company::Company& co, int code);

// ---- the register of posting reasons (CAU_) ---------------------------------------------

// The fields of CAUCON written by the register (the look-up's layout above
// only reads them).
const tables::RecordLayout<PostingReason>& postingReasonRegisterLayout();

// The 34 account fields of a template, in the dialog's order (CNTDA1..10,
// CNTAV1..10, COS1..5, RIC1..5, IVADA, IVAAV, CFDA, CFAV): name and member.
struct TemplateAccount {
    std::string field;
    std::string PostingReason::*member = nullptr;   // the single ones
    std::array<std::string, 10> PostingReason::*list10 = nullptr;
    std::array<std::string, 5> PostingReason::*list5 = nullptr;
    size_t index = 0;
    std::string& of(PostingReason& r) const;
};
const std::vector<TemplateAccount>& templateAccounts();
// Whether the account field belongs to the VAT section.
bool vatSectionField(const std::string& field);

// Without a VAT register (REGNUM 0) the VAT section is blank: REGTIP and
// its fifteen account fields cleared, whatever was typed.
void clearVatSection(PostingReason& r);

// The register: CAUCON of company `co`; the code drawn by the program
// (last + 1, drawn again under the append lock), never 0; the description
// required; with a VAT register its type "A", "V" or "C"; each account of
// the template empty or an existing postable account of co's chart (a
// chart that cannot be read refuses the save with its cause); a posting
// reason the journal uses not deleted.
records::Register<PostingReason> postingReasonRegister(const company::Company& co);

// CAU_CHK: a new code is accepted when it is above 0 and no posting reason
// holds it (the table keeps its order and record).
bool postingReasonCodeFree(dbf::Area& a, int code);

// Enters loadReasonList, the list's descriptions, categoryName, levelName, registerCaption and
// registerTypeWord in the routine table under their routine codes (the column expressions call them by
// name).  LOAD_CAUCON takes the folder of the company whose list it loads and answers "" when loaded, else
// why not; CAU_DES answers from the list loaded (the windows' company's).
void registerAccountsRoutines();

}  // namespace ctb::accounts
