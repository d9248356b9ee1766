// Monthly retail receipts: one journal entry per day with a non-zero total,
// under "S" with the VAT extracted per VAT code, under "V" (ventilation)
// with the day totals only, replacing the month's earlier entries.  The two
// dialogs that collect the amounts drive exactly this code.
// Routine codes: CORR_GEN -> postReceiptsMonth.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "accounts/codiva.h"
#include "company/context.h"
#include "journal/entry.h"
#include "rt/result.h"

namespace ctb::journal {

struct ReceiptDay {
    Date date;
    Decimal total;                      // the day total
    std::array<Decimal, 4> amounts;     // amounts of VAT codes 1-4 ("S")
};

// The choices of a registration (the dialogs' values).
struct ReceiptsMonth {
    int month = 0;
    int year = 0;
    int causale = 0;                     // posting reason
    std::string causaleDes;
    std::array<int, 4> vatCodes{};       // ACIV1 .. ACIV4, 0 = none
    std::array<std::string, 4> vatDes;   // ADIV1 .. ADIV4
    int regNum = 0;                      // VAT register of the receipts
    Date regDate;                        // N_DATA (kept, read by nothing else)
    std::string mode;                    // CNT_TPCOR: "S" or "V"
    std::vector<ReceiptDay> days;        // the month's days in date order
};

// The month proposed when the receipts are opened: the one before `today`
// ({month, year}; January proposes December of the year before).
std::pair<int, int> proposedMonth(Date today);
// A blank month: one day row per day, register date the last day.
ReceiptsMonth receiptsMonth(int month, int year);
// The day totals already registered under "V" (headers of the posting
// reason with a document date in the month); returns the month total.
Decimal loadRegisteredDays(const company::Company& company, ReceiptsMonth& m);

// The file of the receipts choices in the current folder.
constexpr const char* kCorrispeMem = "CORRISPE.MEM";
// Reads the remembered posting reason and VAT codes into `m` (false when
// the file is missing or damaged; what was read before a fault is kept).
[[nodiscard]] bool loadCorrispeMem(ReceiptsMonth& m, const std::string& path = kCorrispeMem);
[[nodiscard]] bool saveCorrispeMem(const ReceiptsMonth& m, const std::string& path = kCorrispeMem);

// The entry of one day, built from a blank buffer loaded with the posting
// reason (loadPostingReason, reasonFreeRows) — pure: no table is touched.
EntryBuffer buildReceiptEntry(const EntryBuffer& loaded, bool hasVatRegister,
                              const std::vector<VatLine>& crTemplate,
                              const std::vector<FreeRow>& daTemplate, const ReceiptDay& day,
                              const ReceiptsMonth& m,
                              const std::vector<accounts::VatCode>& codes);

struct ReceiptsPosted {
    int posted = 0;            // entries written
    int replaced = 0;          // old entries removed ("V")
    std::string message;       // "CORRISPETTIVI MESE DI ... REGISTRATI !"
};
// Posts the month.  A refusal carries the whole text of the error box
// (Fail::Invalid for a posting reason that cannot take the month, Fail::Busy
// for the journal or an entry of the month held by another station,
// Fail::Io for a damaged journal index, the posting's own for the posting);
// nothing is written then.  The month is `company`'s.  With `interactive` a busy table or record gets
// the Retry/Cancel box after the usual wait; the result is shown by the
// caller.
[[nodiscard]] Result<ReceiptsPosted> postReceiptsMonth(const company::Company& company, const ReceiptsMonth& m,
                                                       bool interactive = true);

}  // namespace ctb::journal
