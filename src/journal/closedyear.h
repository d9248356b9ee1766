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

#include "company/context.h"
#include "journal/entry.h"
#include "rt/date.h"
#include "rt/result.h"

namespace ctb::journal {

enum class PostMode;

constexpr const char* kClosingFile = "GESTIONE.MEM";

// The last closing date of the company whose journal is in `folder`; an
// empty date when it was never closed.  Fails (Fail::Io) only when the file
// is there but cannot be read.
[[nodiscard]] Result<Date> lastClosingDate(const std::filesystem::path& folder);

// Writes the closing date into `folder` (the closing's new company files).
[[nodiscard]] Status writeClosingDate(const std::filesystem::path& folder, Date closing);

// Whether a registration dated `day` may be made when the books are closed
// at `closing`: refused (Fail::Invalid, Windows code page, without the
// "Registrazione non eseguita" heading) on or before the closing; done when
// the date is open.
[[nodiscard]] Status checkDateOpen(Date closing, Date day);

// Whether figures of a period that begins on `first` (a VAT settlement, the
// progressive totals of a period) may be stored when the books are closed
// at `closing`: refused (Fail::Invalid, Windows code page) when the
// period's journal, or part of it, is in the archived year, and so are its
// stored figures.  `what` names the figures, UTF-8 ("la liquidazione IVA
// del mese di DICEMBRE 2026").  Done when the period begins after the
// closing.
[[nodiscard]] Status checkPeriodOpen(Date closing, Date first, const std::string& what);

// An archived year ("Selezione Gestione") is a closed year: its balances are
// what the closing carried into the opening entries of the year after.  The
// question asked before the entry dialog saves (mode New, Update, Delete)
// entry `e` in archived year `c`: the year is closed, and what no longer
// matches once the entry moves its balances: the opening entries of the
// balance-sheet accounts it moves (named), and the year's result entry when
// it moves costs or revenues.  "" when `c` is the current year, or the entry
// moves no account the openings come from (memorandum accounts only).
// Windows code page.
std::string archivedYearQuestion(const company::Company& c, PostMode mode, const EntryBuffer& e);

}  // namespace ctb::journal
