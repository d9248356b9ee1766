// The company's last year-end closing: the journal up to its date lives in
// the year's archive, so nothing may be posted, changed or deleted on or
// before it in the company folder (an entry there would be in neither the
// archived year nor its opening balances).
//
// The date is kept in "GESTIONE.MEM" of the company folder (value
// G_CHIUSA), written by the closing into the company's new files before they
// are put in place, so it arrives with them, whole or not at all.  A company
// closed before the file existed has archive folders without it: the date is
// then taken as the later of the last day of the year before the newest
// archive and the last registration date of that archive's journal (every
// date up to it is surely archived), read once per process.
#pragma once

#include <filesystem>
#include <string>

#include "rt/date.h"
#include "rt/result.h"

namespace ctb::journal {

constexpr const char* kClosingFile = "GESTIONE.MEM";

// The last closing date of the company whose journal is in `folder`; an
// empty date when it was never closed.  Fails (Fail::Io) only when the file
// is there but cannot be read.
[[nodiscard]] Result<Date> lastClosingDate(const std::filesystem::path& folder);

// Writes the closing date into `folder` (the closing's new company files).
[[nodiscard]] Status writeClosingDate(const std::filesystem::path& folder, Date closing);

// The refusal of a registration dated `day` when the books are closed at
// `closing` (UTF-8, without the "Registrazione non eseguita" heading); ""
// when the date is open.
std::string closedYearRefusal(Date closing, Date day);

}  // namespace ctb::journal
