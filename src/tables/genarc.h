// Creation of missing tables, index rebuild and journal row numbering, for
// the program folder group (COMUNI, AZIENDE, IMPEGNI) and the company group
// (the ten tables of a company's folder, which every call names).  Nothing here needs a window: the
// "Verifica Archivi" progress box, the closing of the open windows and the
// repair question go through maintenanceUi(), which the window layer fills
// in; the check's confirmation is a callback of its options; messages are
// returned (Notices, a failure's message) for the window to show.
// Routine codes: GEN_DBF -> prepareProgramTables, GEN_AZIDBF -> prepareCompanyTables, GEN_CDX -> rebuildProgramIndexes, GEN_AZICDX -> rebuildCompanyIndexes, VER_PNOTA -> numberJournalRows, IND_DBF -> verifyArchives.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tables/schema.h"
#include "dbf/helpers.h"
#include "rt/result.h"

namespace ctb::tables {

// ---- one table ---------------------------------------------------------

// Path of a table's file (without extension): program-folder tables live in
// PRG_DIR, company tables in `folder`, the company's (the calls below take
// it for a company table and leave it aside for a program table).
std::string tablePath(const TableDef& t, const std::filesystem::path& folder);
// The engine's field list of a table (dates 8 wide, logicals 1, memos 10).
std::vector<dbf::FieldInfo> engineFields(const TableDef& t);
// Creates the table when its .DBF is missing (wait box unless `quiet`).
// Returns 1 when created, plus 1 when its .CDX is missing.
int createTable(const TableDef& t, const std::filesystem::path& folder, bool quiet = false);
// How rebuildIndex works.  `pack`: the deleted records go (the rebuild of
// the register routines and of "Verifica Archivi"); without, the table's
// file stays as it is and only its index is replaced (a damaged index put
// right at the open while other stations may be inside: no record changes
// its number).  `ask`: a busy table asks Retry/Cancel; otherwise its open
// is retried quietly for `wait` seconds.
struct RebuildMode {
    bool pack = true;
    bool ask = true;
    double wait = 5.0;
};
// Rebuilds the index file: exclusive use first, pack, erase the old index,
// the tags in order.  The record count after the pack, or why nothing was
// rebuilt: Fail::Busy while somebody else has the table (a refusal touches
// nothing), Fail::Io for a folder or file that cannot be written, a damaged
// table or a write refused; the cause is also noted among the problems of
// a running check.  Inside "Verifica Archivi" the old index is first
// checked against the records (keys, order, every record's key in every
// tag) and what it shows is told (verifyArchives).
[[nodiscard]] Result<long> rebuildIndex(const TableDef& t, const std::filesystem::path& folder,
                                        const dbf::Progress& progress = {}, const RebuildMode& mode = {});

// ---- the register routines, by prefix ("CLI", "PNOTA", ...) -------------
// `folder`: the company's folder of its tables (left aside for the
// program folder's).
// prefix + "_DB": sum of createTable over the prefix's tables.
int runCreate(std::string_view prefix, const std::filesystem::path& folder, bool quiet = false);
// prefix + "_IDX": rebuilds the prefix's tables; the count of the first.
[[nodiscard]] long runRebuild(std::string_view prefix, const std::filesystem::path& folder,
                              const dbf::Progress& progress = {});

// ---- the groups -----------------------------------------------------------

// Record counts gathered by a rebuild (-1 = not rebuilt).
struct ArchiveCounts {
    long aziende = -1, comuni = -1, impegni = -1;
    long clienti = -1, fornitori = -1, pianoConti = -1, causali = -1, codiciIva = -1,
         registriIva = -1, progressiviIva = -1, cespiti = -1, primaNota = -1;
    // Tables that could not be rebuilt, each "NAME: cause" (left untouched).
    std::vector<std::string> problems;
    // Indexes whose check before the rebuild found them unlike their
    // records, each "NAME.CDX: what" (rebuilt).
    std::vector<std::string> indexFindings;
};

// ---- a damaged table -------------------------------------------------------

// A table of a group whose file does not open.
struct TableDamage {
    const TableDef* table = nullptr;
    std::string problem;       // what the engine says of the file
    // The header counts more records than the file holds, and nothing
    // else is wrong: the repair can bring the count back.
    bool repairable = false;
    uint32_t stated = 0, whole = 0;
    bool partial = false;      // a last record cut short, dropped by the repair
    std::string copyName;      // the copy of the original the repair keeps beside it
    std::filesystem::path folder;   // the company's, for a company table
};

// The tables of the group (in the program folder or the company's `folder`)
// whose file is there but does not open.
// `longer`, when given, gets the tables that open but whose file is longer
// than their records and end byte (looked at again by hiddenRecords).
std::vector<TableDamage> damagedTables(Group g, const std::filesystem::path& folder,
                                       std::vector<const TableDef*>* longer = nullptr);

// Of `tables` (found longer than their count), those whose count is short
// of whole records past it (dbf::countShort, with the table held) get the
// count brought up, the original kept beside as a repair keeps it, the
// index rebuilt; each told.  Fails when one could not be brought up (the
// table is not to be used: its next append would overwrite a record).
// `journal`, when given, is set when PRINOTA or PRINOTA2 was among them.
[[nodiscard]] Told hiddenRecords(const std::vector<const TableDef*>& tables, const std::filesystem::path& folder,
                                 bool* journal);

// Repairs a table whose record count runs past the end of its file: the
// original kept beside it as `copyName` (synced before anything changes),
// the count brought back to the whole records, the index rebuilt and
// checked.  Needs the table to itself: Fail::Busy, with nothing changed,
// while anybody else has it open.
[[nodiscard]] Status repairTable(const TableDamage& d);

// ---- a damaged index -------------------------------------------------------

// A table of a group whose index file is damaged.
struct IndexDamage {
    const TableDef* table = nullptr;
    std::string problem;       // what the engine says of the index
};

// The tables of the group (in the program folder or the company's `folder`)
// whose index is damaged: what a glance at it shows (its header, tag list,
// tag headers, the tags' roots inside the file, a length of whole pages),
// confirmed by the engine's own open and the ends of every order, or what a
// read of this process met (dbf::indexFoundDamaged).
std::vector<IndexDamage> damagedIndexes(Group g, const std::filesystem::path& folder);

// At the start and the open of a company: every damaged index of the group
// is built again from its table, which stays as it is (RebuildMode without
// pack), when the table can be had alone; the user is told.  An index the
// rebuild cannot replace (the table in use at another station, a folder
// nobody may write) is named with what to do, and the call fails: the
// company is not to be entered.
[[nodiscard]] Told rebuildDamagedIndexes(Group g, const std::filesystem::path& folder);

// The window side of a rebuild (all optional).
struct MaintenanceUi {
    std::function<void()> show;                          // opens "Verifica Archivi"
    std::function<void(const std::string&)> say;          // its label
    std::function<void(double)> tableMeter;               // first meter, 0..100
    std::function<void(double)> runMeter;                 // second meter, 0..100
    std::function<void()> hide;
    std::function<void()> closeAllWindows;                // every window inside the frame
    // Offers the repair of a damaged table ("Ripara"): true to repair it.
    // Without it nothing is repaired.
    std::function<bool(const TableDamage&)> askRepair;
    // Offers to set aside an intent log with damaged records (the text
    // says which operation may be half done): true to set it aside and
    // enter the company.  Without it the company is not entered.
    std::function<bool(const std::string&)> askSetAsideLog;
};

// The caption of the table maintenance's boxes.
inline constexpr const char* kArchivesCaption = "Verifica Archivi";

// At the start and the open of a company: the damaged tables of the group
// are named, the repair offered for those it can mend (askRepair) and done.
// Fails (the notices say why) when a damaged table is left as it is (repair
// refused or failed, or damage it cannot mend): the group is not to be used.
// The notices, under the program's title: each table the repair cannot
// mend (`others`: the program folder's are told by the start itself), a
// repair that failed, a repair done.
[[nodiscard]] Told offerRepairs(Group g, const std::filesystem::path& folder, bool others = true);
MaintenanceUi& maintenanceUi();

int prepareProgramTables(bool atStart = false);
// The open of the tables of the company in `folder`: the missing ones made, the
// repairs offered (offerRepairs), the intent log recovered, the indexes
// rebuilt when one is missing or incomplete.  Fails when the company is not
// to be entered: a damaged table of it was left as it is.  The notices: the
// repairs', the recovery's (a warning of what it finished or undid, an
// error when it could not), the rows not numbered.
[[nodiscard]] Told prepareCompanyTables(const std::filesystem::path& folder);
[[nodiscard]] bool rebuildProgramIndexes(ArchiveCounts* counts = nullptr);
// The index rebuild of the tables of the company in `folder`, then the rows
// numbered (numberJournalRows): fails with the numbering's message, or with
// none when a table could not be rebuilt (named among the problems of a
// running check).
[[nodiscard]] Status rebuildCompanyIndexes(const std::filesystem::path& folder, ArchiveCounts* counts = nullptr);
// The same through the boxes and meters of `ui` rather than the maintenance
// box's (a rebuild inside another operation: its own meter, no box).
[[nodiscard]] Status rebuildCompanyIndexes(const std::filesystem::path& folder, ArchiveCounts* counts,
                                           const MaintenanceUi& ui);
// Numbers the journal rows of the company in `folder` 1..n in date order
// for the general journal book.
// Every row is locked before the first number is written: when one cannot
// be locked nothing is renumbered and the call fails (Fail::Busy).  More
// rows than the row number field holds (journalRowCapacity) are not
// numbered at all: refused with the field and its limit.  A failure's
// message is the whole text of its box ("Numerazione righe di Prima Nota
// non eseguita:\r..."; caption kArchivesCaption), except for a cause noted
// among the problems of a running check (verifyArchives), which has none.
[[nodiscard]] Status numberJournalRows(const std::filesystem::path& folder, const dbf::Progress& progress = {});
// The most journal rows the numbering can number: the largest PROGNUM of
// PRINOTA2 (999,999 for its N 6).
uint32_t journalRowCapacity();
// Whether a journal of `rows` rows can be numbered: Fail::Invalid naming
// the field and its limit when not.
[[nodiscard]] Status journalRowsFit(uint64_t rows);
// "Verifica Archivi": asks `confirm` "Confermi Verifica Archivi e
// Ricostruzione Indici ?" (No when absent: nothing done, nothing told), then
// rebuilds the program folder's and the company's tables (in `folder`).  Fails
// with the tables it could not rebuild ("Verifica Archivi non completata
// ..."); done, its last notice is the final report (archiveReport).
struct ArchiveCheckOptions {
    std::function<bool(const std::string& question)> confirm;
};
// `companyCode`: the company's (0: none, the program folder alone).
[[nodiscard]] Told verifyArchives(const std::filesystem::path& folder, long companyCode,
                                  const ArchiveCheckOptions& options = {});

// The text of the final "Verifica Archivi" box.
std::string archiveReport(const ArchiveCounts& c, long seconds, long companyCode);

// Enters GEN_DBF, GEN_CDX and every prefix + "_DB" / "_IDX" routine in the
// routine table (a company prefix's routines take the company's folder as
// their first argument; GEN_AZIDBF, GEN_AZICDX, VER_PNOTA and IND_DBF, which
// have something to tell, are entered by the window layer: app/ui/indici.h).
void registerArchiveRoutines();

}  // namespace ctb::tables
