// The journal-entry dialog ("Prima Nota"): a new entry, or a stored one
// changed, deleted or shown.  A thin window over the entry buffer and the
// domain routines of entrycalc.h and pnota.h: the header fields with their
// checks, the VAT lines and the free rows edited cell by cell in their
// grids, the totals and the balance label, the notes tab and the deferred
// VAT line; saving goes through the posting engine.
// Routine codes: PNOTA_GET -> entryDialog, PNOTA_GET_KEY -> openStoredEntry; in the dialog PNOTA_MASK -> showEntryLayout, PNOTA_CAU -> chooseReason, PNOTA_CR -> showVatLayout, PNOTA_DA -> showFreeRowsLayout, PNOTA_CF -> chooseEntryParty, PNOTA_CONTO -> resolveAccount.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "dbf/engine.h"
#include "rt/date.h"

namespace ctb::journal::ui {

// Where the dialog was opened from: the PRINOTA area standing on the entry
// (modes 2-4) and what to refresh once it has closed (the list).
struct EntryDialogContext {
    dbf::Area header;
    std::function<void()> refresh;
};

// entryDialog: mode 1 new, 2 change, 3 delete, 4 show.  `title` names modes
// 2-4 (mode 1 is always "Nuova Prima Nota"); `date` is the registration
// date proposed to a new entry.  True when the posting engine wrote
// something.  Modes 2-4 without an entry to load open nothing (false).
// Opened without a context, a new entry saved asks
// "ALTRA REGISTRAZIONE IN PRIMA NOTA ?" and Yes opens the next one on the
// same date.
bool entryDialog(int mode, const std::string& title = {}, const EntryDialogContext* ctx = nullptr,
                 std::optional<Date> date = std::nullopt);

// The stored entry (registration date, entry number) in mode 2-4 (the
// ledger and the open items open an entry so); false when it is not stored.
bool openStoredEntry(int mode, Date pntdel, int pntnum, const std::string& title = {});

// Enters PNOTA_GET in the routine table.  Arguments by name: mode, title,
// the list's button (its cargo is the list's context), a context: the
// list's, a list {nil, alias of the open PRINOTA area standing on the
// entry, ...} or the entry's key {registration date, entry number}, and
// the date proposed to a new entry.
void registerEntryDialogRoutines();

}  // namespace ctb::journal::ui
