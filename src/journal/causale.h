// Filling an entry buffer from a posting reason: the posting-reason part
// (CAU_SEL) and the initial VAT lines and free rows of its template (CAU_PNT).
#pragma once

#include <optional>
#include <vector>

#include "accounts/causali.h"
#include "accounts/chart.h"
#include "journal/entry.h"

namespace ctb::journal {

// Copies a posting reason into the posting-reason part of the buffer.
void applyPostingReason(EntryBuffer& e, const accounts::PostingReason& r);
// Loads posting reason `code` into the buffer; false (buffer unchanged) when
// no posting reason has that code.  The picker of the dialogs is theirs.
[[nodiscard]] bool CAU_SEL(EntryBuffer& e, int code);

// The template rows of the loaded posting reason followed by 30 empty rows:
// CAU_PNT("CR") and CAU_PNT("DA").  The chart describes the accounts.
std::vector<VatLine> CAU_PNT_CR(const EntryBuffer& e, const accounts::Chart& chart);
std::vector<FreeRow> CAU_PNT_DA(const EntryBuffer& e, const accounts::Chart& chart);

// A blank entry buffer loaded with posting reason `code` and its template
// rows, as a generator starts an entry: CR_X from the VAT template when the
// posting reason has a VAT register (empty otherwise), DA_X from the free
// rows' template.  nullopt when no posting reason has that code.
[[nodiscard]] std::optional<EntryBuffer> entryFromReason(int code, const accounts::Chart& chart);

}  // namespace ctb::journal
