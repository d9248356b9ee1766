// Filling an entry buffer from a posting reason: the posting-reason part
// (loadPostingReason) and the initial VAT lines and free rows of its template.
// Routine codes: CAU_SEL -> loadPostingReason, CAU_PNT -> reasonVatLines ("CR"), reasonFreeRows ("DA").
#pragma once

#include <optional>
#include <vector>

#include "accounts/causali.h"
#include "accounts/chart.h"
#include "company/context.h"
#include "journal/entry.h"

namespace ctb::journal {

// Copies a posting reason into the posting-reason part of the buffer.
void applyPostingReason(EntryBuffer& e, const accounts::PostingReason& r);
// Loads posting reason `code` of company `co` into the buffer; false (buffer
// unchanged) when no posting reason has that code.  The picker of the
// dialogs is theirs.
[[nodiscard]] bool loadPostingReason(const company::Company& co, EntryBuffer& e, int code);

// The template rows of the loaded posting reason followed by 30 empty rows:
// its VAT lines, and its free rows.  The chart describes the accounts.
std::vector<VatLine> reasonVatLines(const EntryBuffer& e, const accounts::Chart& chart);
std::vector<FreeRow> reasonFreeRows(const EntryBuffer& e, const accounts::Chart& chart);

// A blank entry buffer loaded with posting reason `code` of company `co`
// and its template rows, as a generator starts an entry: CR_X from the VAT
// template when the posting reason has a VAT register (empty otherwise),
// DA_X from the free rows' template.  nullopt when no posting reason has that code.
[[nodiscard]] std::optional<EntryBuffer> entryFromReason(const company::Company& co, int code,
                                                        const accounts::Chart& chart);

}  // namespace ctb::journal
