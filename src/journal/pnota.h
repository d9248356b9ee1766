// The journal: loading a stored entry into an entry buffer, the texts the
// lists show, and the posting engine postEntry, the only code that writes
// journal entries (headers in PRINOTA, rows in PRINOTA2).
// Routine codes: PNOTA_RIE -> loadEntry, PNOTA_INF -> entryListText, PNOTA_DBCF -> partyKind (with the company's settings), PNOTA_DESCF -> entryPartyName, PNOTA_NOTE -> entryNote, PNOTA_REG -> postEntry.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "accounts/chart.h"
#include "accounts/regiva.h"
#include "company/context.h"
#include "tables/intent.h"
#include "tables/locking.h"
#include "dbf/engine.h"
#include "journal/entry.h"
#include "journal/records.h"
#include "journal/store.h"
#include "rt/result.h"

namespace ctb::journal {

// ---- loading and texts ----------------------------------------------------

// Loads the entry whose header is the current record of the open PRINOTA
// area of `company` into the buffer (rows read from its PRINOTA2, accounts
// described from its chart).  Fails at end of table (Fail::Gone) and when
// the rows or the chart cannot be read, with the cause (the buffer is then
// not to be saved).  Give `chart` when loading many entries, so it is read
// once.
[[nodiscard]] Status loadEntry(const company::Company& company, const dbf::Area& header, EntryBuffer& e,
                             const accounts::Chart* chart = nullptr);
// The list text of the current header of an open PRINOTA area.
std::string entryListText(const dbf::Area& header);
// "CLI", "FOR" or "NOP" for two accounts, from the company's control accounts.
std::string partyKind(const company::CompanySettings& s, const std::string& a1, const std::string& a2);
// Trimmed name of customer or supplier `code` of `company`, the register
// chosen by the buffer's ACFDA/ACFAV; "" when none.
std::string entryPartyName(const company::Company& company, const EntryBuffer& e, int code);
// The header description (ANOTE, or built from document and party).
std::string entryNote(const company::Company& company, const EntryBuffer& e);

// What a posting of entry `number` of `date` is called where the user is
// told that an interrupted one was finished at the open of the company
// ("registrazione n. 123 del 04-05-2026").
std::string entryLabel(Date date, int number);

// The entry number a new entry of `company` would get now (last entry + 1),
// as the entry dialog shows it; the number written is drawn again when it is
// posted.
int nextEntryNumber(const company::Company& company);

// ---- the posting engine -----------------------------------------------------

// The journal tables kept open across many postings (a generator posting a
// month, the benchmark).  Without one, each posting opens and closes them.
// An exclusive session (the year-end closing) keeps every other station out
// of the journal while it lasts and needs no record locks.
class JournalSession {
public:
    // The journal of `company`, opened in its folder.
    explicit JournalSession(const company::Company& company, const tables::RetryRule& rule = tables::quickRule(false),
                            bool exclusive = false);
    ~JournalSession();
    JournalSession(const JournalSession&) = delete;
    JournalSession& operator=(const JournalSession&) = delete;

    bool ok() const { return head.used() && rows.used(); }
    // Publishes the open group and lets the tables go; the session posts
    // nothing more afterwards: a posting handed it is refused (a session
    // that could not open has the posting open its own instead).
    void close();
    bool closed() const { return closed_; }
    // Why the journal could not be opened (the first table refused:
    // Fail::Busy while another user holds it, Fail::Io otherwise), or why it
    // is not open any more (closed, Fail::Failed); done while both tables
    // are open.
    Status opened;

    // A silent session (entries not synced one by one), on the shared
    // journal as on the journal held exclusively, posts its new entries in
    // groups: one batch of the table engine on both journal tables, opened
    // under the numbering lock, which the group holds until it is published
    // (held exclusively, the batch leaves the index pages to the publishing).  A group is published after
    // kGroupEntries entries or kGroupSeconds, as soon as another station
    // waits for the journal (once the group has held it kGroupFairSeconds),
    // before any other operation of this session or of another session of
    // the process, and when the session closes; until then other stations
    // (and other areas of this process) see the journal as before the
    // group.  Each entry's intent is in the log before its records are
    // written, so a process killed before the publishing leaves the group's
    // entries to the recovery, which writes them whole; their intents are
    // marked done once published.  False when the publishing failed (the
    // entries are then left to the recovery).
    [[nodiscard]] bool publish();
    bool grouping = true;   // false: every entry published when it is posted
    static constexpr int kGroupEntries = 5000;
    static constexpr double kGroupSeconds = 0.5;
    static constexpr double kGroupFairSeconds = 0.005;
    // A group yields to a waiting station only once it has held the journal
    // for twice what its last opening and publishing took (at least
    // kGroupFairSeconds, at most kGroupFairMost): on a share, where they
    // cost many round trips to the server, most of the hold still goes on
    // entries, and the others still have their turn soon.
    static constexpr double kGroupFairMost = 0.05;
    double fairSeconds() const;

    company::Company co;            // whose journal it is
    std::filesystem::path folder;   // co's folder: its tables and its intent log
    dbf::Area head, rows;
    dbf::Area regiva;     // opened at the first protocol drawn
    dbf::Area customers, suppliers;   // opened at the first name a description needs
    HeaderFields hf;
    RowFields rf;
    tables::NumberingLock numbering;

    // The open group (kept by the posting engine).
    struct Group {
        bool open = false;
        int entries = 0;
        int next = 0;               // the next entry number
        double started = 0;
        double probed = 0;          // when others' waiting was last looked at
        bool yield = false;         // published for others: let them in first
        double overhead = 0;        // seconds the last opening and publishing took
        double openedIn = 0;        // seconds the opening of this group took
        Date closing;               // the company's last closing, read at the opening
        tables::IntentRun run;     // the entries' intents, one chunk each
        // The VAT registers the group draws protocols from: each record is
        // held (locked) from its first protocol and moves on when the group
        // is published.
        struct Register {
            int reg = 0;
            std::string tip;
            accounts::ProtocolHold hold;   // number: the first handed out
            int drawn = 0;
        };
        std::vector<Register> registers;
        // The customers' and suppliers' names the entries' descriptions
        // took since the group was last published ('C' or 'F' and the
        // code): read once while it holds the journal.
        std::vector<std::pair<std::string, std::string>> names;
    } group;
    tables::LockWaiters waiters;   // who waits for the journal's tables
    // The VAT registers of a year found by the postings' check
    // ("2026/1/V"): looked up once a session.
    std::vector<std::string> registersFound;

private:
    bool closed_ = false;
};

// Publishes the open groups of every session of this process (before a
// read-only pass that must see the journal whole).  False when one failed.
bool publishOpenGroups();

struct PostOptions {
    bool silent = true;                 // no question, no dialog refresh; an unbalanced entry is refused
    // Not silent: the question on an entry that does not balance
    // ("... FUORI QUADRATURA !\rCONFERMI UGUALMENTE ?"); true goes on.
    // Absent: No.  The result of the posting is told by the caller
    // (the failure's message, or postedMessage).
    std::function<bool(const std::string& question)> confirm;
    std::optional<int> idReg;           // written to IDREG when given
    std::string partyName;              // interactive: the name the dialog shows ("F" rows)
    std::function<void(int)> protocolDrawn;   // interactive: refresh the protocol field
    JournalSession* session = nullptr;
    // The intent of an entry is synced to disk before the tables change when
    // the user confirmed it (interactive) or it is posted alone; the entries
    // of a silent session are synced once, when it closes.  `syncEach` syncs
    // every entry of a session too (what a confirmed posting costs).
    bool syncEach = false;
    // An entry one-sided by its nature: the retail receipts of a month
    // under ventilation hold the cash row alone (their revenue and VAT are
    // split at the settlement).  Only such an entry is written silently
    // without balancing.
    bool oneSided = false;
};

// What the posting engine is asked to do (the numbers are the stored
// program's mode numbers).
enum class PostMode {
    New = 1,      // post a new entry
    Update = 2,   // rewrite the stored entry OPNTDEL / OPNTNUM with the buffer
    Delete = 3,   // delete the stored entry OPNTDEL / OPNTNUM
};

// What postEntry and postEntries answer (the entry flag NOK follows it):
// done once written, saved, updated or deleted (NOK = 2); Fail::Refused
// when the user answered No to the unbalanced entry's question (NOK = 0,
// nothing written, nothing more to tell); otherwise the failure, its kind
// and message, nothing changed (NOK = 0): a table or record stayed busy,
// the stored entry is not there any more, a silent entry does not balance,
// a write failed.
// New posts a new entry (drawing the protocol when the entry has a VAT
// register, then the entry number), Update rewrites the stored entry
// OPNTDEL / OPNTNUM with the buffer, Delete deletes it.  An entry whose
// rows do not balance (entryImbalance) is asked about when interactive
// (as is one whose dialog shows a difference; never a delete) and refused when silent
// (Fail::Invalid, nothing written).  A rewrite or delete of an entry no
// longer stored is refused (Fail::Gone).  All or nothing: every lock is
// taken before anything is written, new records are written before old ones
// are hidden, and a failure part-way takes back what was written.
// The entry is posted in `company`'s journal, with its settings (receipts
// mode, control accounts).
// What the entry dialog says once an entry is written: "PRIMA NOTA SALVATA !",
// "PRIMA NOTA AGGIORNATA !", "PRIMA NOTA CANCELLATA !".
const char* postedMessage(PostMode mode);
[[nodiscard]] Status postEntry(const company::Company& company, PostMode mode, EntryBuffer& e, const PostOptions& opt = {});

// What a generator's run (postEntries) adds to its entries.
struct RunOptions {
    // The stored entries the run replaces, by date and number: their removal
    // is in the run's intent, and `removeStored` hides them (locked by the
    // caller) once the new ones are written.  Read once `underLock` has run:
    // the caller may find there again the entries it replaces (and lock what
    // appeared; what was finished may have been some of them).
    const std::vector<std::pair<Date, int>>* remove = nullptr;
    std::function<bool()> removeStored;
    // Entries one-sided by their nature (PostOptions::oneSided).
    bool oneSided = false;
    // Written to IDREG of every new entry (a generated entry that a later
    // run of its generator finds and replaces).
    std::optional<int> idReg;
    // Adds to the run's intent the steps of what the caller changes in other
    // tables with the entries (written by `removeStored`, under locks the
    // caller holds): the VAT settlement's progressive totals.
    std::function<void(tables::Intent&)> moreSteps;
    // Runs once the numbering lock is taken (and what a dead station left
    // is finished), before any number is drawn or anything written: a
    // caller re-reads there what its entries rest on, knowing that no other
    // station can post meanwhile; a failure it returns refuses the whole
    // run with its reason and kind, nothing written, no number used up.
    std::function<Status()> underLock;
    // The records written as one batch of each journal table (locks taken
    // once; records, index pages and counts written together, before the
    // numbering lock is let go), as a silent entry's are: for a short run a
    // user waits for.  Refused batches leave the records to go one by one.
    bool batch = false;
};

// Posts several new entries (a generator's run) as one operation: one intent
// holds all of them and the removal of the stored entries the run replaces,
// so that after a crash the run is there whole or not at all.  Every number
// is drawn before anything is written, under the journal's numbering lock
// held to the end.  On a failure everything written is taken back.  Every
// entry must balance, unless `run.oneSided`.  The session's journal is
// `company`'s.
[[nodiscard]] Status postEntries(const company::Company& company, std::vector<EntryBuffer>& entries, JournalSession& session,
                                 const RunOptions& run = {});

// Enters PNOTA_INF (argument: the alias) in the routine table, together with
// the routines of the accounts (LOAD_CAUCON, CAU_DES, REGIVA_INF, REGIVA_TIP)
// and of the table maintenance (GEN_*, VER_PNOTA, IND_DBF, prefix + _DB/_IDX):
// the program calls this once at start-up.
void registerJournalRoutines();

}  // namespace ctb::journal
