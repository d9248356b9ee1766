// The archived years of a company and the year-end closing, without
// windows.
//
// A year archive is a sub-folder of the company folder named by the four
// digits of the year: a full copy of the company's tables and settings
// files as they were at the closing, with the journal cut at the closing
// date.  Choosing one makes it the data set of the whole program (every
// company table opened by bare name is then the archive's copy).
//
// The closing is one operation across both folders, whole or absent after
// a kill: the archive and the company's new tables are built aside, in
// "CHIUSURA.ARC" and "CHIUSURA.NEW" inside the company folder, synced, and
// only then put in place, under a state file "CHIUSURA.LOG" that tells the
// next open of the company whether to throw the work away (the company as
// before) or to finish putting it in place (the closing done).  README.md
// describes the steps and their recovery.
// Routine codes: CMB_SEL -> useArchive, CMB_COPIA -> closingFiles, CMB_ELAB -> tablesCutAtClosing.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "accounts/causali.h"
#include "company/context.h"
#include "journal/entry.h"
#include "rt/date.h"
#include "rt/decimal.h"
#include "rt/result.h"

namespace ctb::closing {

// ---- archived years ----------------------------------------------------------------

struct ArchiveChoice {
    std::string caption;   // "GESTIONE IN CORSO", "GESTIONE 2012"
    int number = 0;        // 9999 for the current year, else the year
};
constexpr int kCurrentYear = 9999;

// The choice list of chooseArchive for a company folder: "GESTIONE IN CORSO" and
// one entry per sub-folder whose name has a numeric value above 1900,
// highest number first.
std::vector<ArchiveChoice> archiveChoices(const std::string& companyFolder);

// The folder of a year's archive inside a company folder ("<folder>2012/"),
// as it exists on disk in any case, else the name to create.
std::string archiveFolder(const std::string& companyFolder, int year);
// Whether the year is archived already: its folder holds tables.
bool yearArchived(const std::string& companyFolder, int year);

// What the switch of the data set tells the windows: close every window
// inside the frame (before the switch and after it), show the company now
// in use (its caption and folder).
struct ArchiveSwitchUi {
    std::function<void()> closeAllWindows;
    std::function<void(const std::string& caption, const std::string& folder)> showCompany;
    // The folder now in use: the windows' tables named without a folder are read there.
    std::function<void(const std::filesystem::path& folder)> useFolder;
};

// useArchive without windows: the windows (`ui`) and tables closed, the
// company `in` made current again in the chosen year's folder (inside
// its home; PRG_ARC and PRG_GES published for the stored files and the
// column expressions),
// the missing program tables and (with a company open) the missing company
// tables created there (what their open tells among the notices: a damaged
// table, the recovery), the status bar told (`ui`).  A folder that cannot be
// made current leaves the current year in use and says why.
[[nodiscard]] Told useArchive(const company::Company& in, const ArchiveChoice& choice, const ArchiveSwitchUi& ui = {});

// ---- the closing ---------------------------------------------------------------------

// closingFiles: the names of the company folder's files matching "*.dbf",
// "*.fpt", "*.cdx", "*.mem", "*.emf", in that order of patterns (any case).
std::vector<std::string> closingFiles(const company::Company& c);
// tablesCutAtClosing: the tables the closing cuts and their date field.
std::vector<std::pair<std::string, std::string>> tablesCutAtClosing();

// The settings of the closing and the lines of those missing, each ended
// by "\r" ("Causale Apertura Conti non impostata" ...); empty when all set.
struct ClosingSettings {
    int reason = 0;                // CNT_APECAU
    records::AccountCode openingAccount;    // CNT_APECNT
    records::AccountCode resultAccount;     // CNT_APERIS
    records::AccountCode customersAccount;  // CNT_CONCLI
    records::AccountCode suppliersAccount;  // CNT_CONFOR
    static ClosingSettings of(const company::CompanySettings& c);
    std::string missing() const;
};
// The stop box of company `c`'s missing settings, as the closing shows it.
std::string missingSettingsText(const company::Company& c, const std::string& lines);

// One accumulator of the opening balances: an account and a customer or
// supplier code, the debit and credit sums of the archived rows.
struct OpeningBalance {
    std::string account;
    int cliFor = 0;
    Decimal debit, credit;
};
// The balances of the journal rows of company `journal` (its PRINOTA2, in
// its folder), read in journal order (date, entry, then record order), in
// order of first appearance.
[[nodiscard]] Result<std::vector<OpeningBalance>> openingBalances(const company::Company& journal);

// The opening entries of the balances (without entry numbers: the posting
// engine draws them): one per balance-sheet balance ("1", "2") that is not
// zero to the cent, then the result of costs and revenues ("3", "4") when
// not zero; memorandum accounts give nothing.  Dated the day after the
// closing; the posting reason's part of the buffer is `reason`'s (without
// it, its code alone: `s.reason`).
std::vector<journal::EntryBuffer> openingEntries(const std::vector<OpeningBalance>& balances,
                                                 const ClosingSettings& s, Date closing,
                                                 const std::optional<accounts::PostingReason>& reason);

// What the closing shows while it runs.
struct ClosingProgress {
    std::function<void(const std::string&)> say;   // the text line
    std::function<void(int)> step;                  // lower meter: the step, 1..7
    std::function<void(double)> meter;              // upper meter: inside the step, 0..100
};

// The closing at `date` of company `c`, from the current year, in its folder
// (steps 1 to 7 without the questions): refused
// (nothing changed) when an archived year is in use, the year is archived
// already, somebody else is inside the company (Fail::Busy, saying who), the
// posting reason does not exist, or any setting is missing; otherwise the
// archive is made, the journal cut in both folders, the opening entries
// posted and the indexes rebuilt, all of it or none of it.  The company is
// held by this process alone meanwhile and entered again at the end.  The
// archive and the work folders are worked through contexts of their own
// (the same company in another folder).
[[nodiscard]] Status closeYear(const company::Company& c, Date date, const ClosingProgress& progress = {});

// What stops the closing of company `c` before any question about
// the date: the company folder (or one of its tables) cannot be written
// (Fail::Io, naming it and the system's cause), the opening posting reason
// cannot be read (its table's cause) or does not exist (Fail::Invalid).
// closeYear checks it again.
[[nodiscard]] Status closingObstacle(const company::Company& c);

// What a closing killed part-way left in the company folder `company`: the
// work thrown away before the point of no return, put in place after it.
// Needs the company to itself (run by recoverCompany, and by closeYear).
// True when something was found.
bool recoverClosing(const std::filesystem::path& company);
// Makes recoverCompany run recoverClosing (the program does it at start).
void installClosingRecovery();

// The work files of the closing in the company folder.
constexpr const char* kStateFile = "CHIUSURA.LOG";
constexpr const char* kArchiveWork = "CHIUSURA.ARC";
constexpr const char* kCompanyWork = "CHIUSURA.NEW";

// ---- the closing password ------------------------------------------------------------

// Kept as a salted slow hash (like the start and administrator passwords)
// in "CHIUSURA.MEM" of the program folder; compared upper-cased.
std::string closingPasswordFile();
// The stored form; nullopt when none was set yet (or the file is damaged).
std::optional<std::string> storedClosingPassword();
// Stores the hash of a new password; false (nothing written) for an empty
// one or a file that cannot be written.
bool setClosingPassword(const std::string& plain);

}  // namespace ctb::closing
