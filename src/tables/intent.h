// All or nothing across a crash: the intent log of the company folder.
//
// An operation that changes several records (a posting, a rewrite, a
// renumbering...) first describes the state it is about to give them in one
// intent, appended to "INTENTI.LOG" in the company folder and synced to disk,
// then changes the tables as usual, then marks the intent done.  Each step
// of an intent sets the records it names to a state whatever they held
// before (the live records matching some field values become the given
// records; or some fields of them take given values; or a whole operation is
// run again), so doing a step twice gives what doing it once gives, and
// replaying the log in order gives the state after its last operation.
//
// The next open of the company that finds nobody else in it (recoverCompany)
// replays what a dead process left half done, rebuilds the indexes of the
// tables it had to touch, syncs the tables and empties the log.  The table
// files themselves never hold anything but ordinary records, so other DBF
// tools read them as before.  The design is written down in README.md.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tables/locking.h"
#include "tables/record.h"
#include "dbf/engine.h"
#include "rt/result.h"
#include "rt/value.h"

namespace ctb::tables {

// A record, or part of one, as values by field name.
using FieldValues = std::vector<std::pair<std::string, Value>>;

struct IntentStep {
    enum class Kind : uint8_t { Replace = 1, Set = 2, Rerun = 3, Raise = 4 };
    Kind kind = Kind::Replace;
    std::string table;                  // bare name in the company folder ("PRINOTA")
    FieldValues match;                  // the live records with these values
    std::vector<FieldValues> records;   // Replace: what they become (none: removed)
    FieldValues fields;                 // Set: written into each of them; Raise: numbers raised to them
    std::string routine;                // Rerun: registered with registerRerun
};

// The name of the log in the company folder.
constexpr const char* kIntentLog = "INTENTI.LOG";

class Intent {
public:
    Intent() = default;
    ~Intent();
    Intent(const Intent&) = delete;
    Intent& operator=(const Intent&) = delete;

    void replace(std::string table, FieldValues match, std::vector<FieldValues> records);
    void set(std::string table, FieldValues match, FieldValues fields);
    // Like set, for counters that only go up (a register's next number):
    // a field already beyond its value keeps what it holds, so that an older
    // intent replayed never takes a counter back below what later
    // operations drew from it.
    void raise(std::string table, FieldValues match, FieldValues fields);
    void rerun(std::string routine);
    const std::vector<IntentStep>& steps() const { return steps_; }
    // What the operation is, as the user is told when the next open had to
    // finish it after a kill: a noun phrase the notice follows with
    // "completata" or "annullata" ("registrazione n. 123 del 04-05-2026"),
    // in the Windows code page.  `undoes`: the intent takes an operation
    // back (its replay leaves the company as before that operation).
    // Stored after the steps, where a reader of older records stops.
    void label(std::string text, bool undoes = false);
    const std::string& labelText() const { return label_; }

    // Appends the intent to the log of `folder` (the company's folder whose
    // tables its steps name); with `sync` (an operation the user confirmed)
    // it is on disk when this returns.  A failure (Fail::Io, or Fail::Busy
    // while a recovery runs elsewhere) says why the log cannot be written:
    // nothing may change then.
    [[nodiscard]] Status begin(const std::filesystem::path& folder, bool sync = true);
    // The tables hold the intent's state.
    void done();
    // Everything was taken back: the intent must never be replayed.
    void cancel();
    // Left for the recovery to finish (the process goes on without it).
    void leavePending();
    bool begun() const { return offset_ >= 0; }

private:
    void mark(char status, bool sync);
    void disown();
    std::vector<IntentStep> steps_;
    std::string label_;
    std::string folder_;   // where it was begun: its log and its tables
    bool undoes_ = false;
    long long offset_ = -1;
    long long owner_ = -1;   // the owner byte held (the record's offset)
    bool synced_ = false;    // begun with sync: its tables are synced before done
    bool open_ = false;
};

// The log of `folder` entered ahead of an operation's intent (a recovery
// under way elsewhere waited for here): the intent begun inside needs no
// lock of its own on the company's marker, and none is taken where its
// numbers are drawn (on a share each lock is a round trip).  Left when the
// scope ends; nothing when the log cannot be entered (begin says why).
class LogEntered {
public:
    explicit LogEntered(const std::filesystem::path& folder);
    ~LogEntered();
    LogEntered(const LogEntered&) = delete;
    LogEntered& operator=(const LogEntered&) = delete;

private:
    bool in_ = false;
};

class IntentRun;

// One operation's steps (replace and raise), written straight into the
// compact form of a run's chunk: field names once per run, numbers, dates
// and texts in binary, the trailing blanks of character fields left out.
// Built for one IntentRun and added to it (or dropped) before the next.
class IntentChunk {
public:
    explicit IntentChunk(IntentRun& run);
    // A replace step whose `records` records follow (record() each).
    void replace(std::string_view table, const FieldValues& match, size_t records);
    // One record of the replace step: the fields the layout writes.
    template <class R>
    void record(const RecordLayout<R>& layout, const R& r) {
        R& rec = const_cast<R&>(r);   // the accessors only read here
        size_t n = 0;
        for (const auto& f : layout.fields()) n += f.readOnly ? 0 : 1;
        count(n);
        for (const auto& f : layout.fields()) {
            if (f.readOnly) continue;
            std::visit([&](auto& acc) { field(*f.def, acc(rec)); }, f.member);
        }
    }
    void raise(std::string_view table, const FieldValues& match, const FieldValues& fields);
    // What the operation is (Intent::label); written after the steps.
    void label(std::string text) { label_ = std::move(text); }
    const std::string& bytes() const { return out_; }

private:
    friend class IntentRun;
    void count(size_t n);
    void name(std::string_view n);
    void fieldName(const FieldDef& d);
    void field(const FieldDef& d, int v);
    void field(const FieldDef& d, const Decimal& v);
    void field(const FieldDef& d, const std::string& v);
    void field(const FieldDef& d, Date v);
    void field(const FieldDef& d, bool v);
    void fields(const FieldValues& f);
    uint32_t nameId(std::string_view n);
    IntentRun& run_;
    std::string out_;
    std::string label_;
    std::vector<std::string> newNames_;   // defined by this chunk, in order
    std::vector<std::pair<const FieldDef*, uint32_t>> newDefs_;
    size_t hint_ = 0;   // where the next field is likely to be in the run's sequence
};

// The intents of a run of operations that follow one another (the entries
// of a posting group) in one record of the log, reserved when the run
// opens: each operation's intent is one chunk of it, written with one
// write and no lock before the operation changes anything, and the run is
// marked done once, when its changes are published; the part of the
// reservation left unused is then given back when nothing follows it in
// the log.  A run left pending is replayed chunk by chunk, in order, as
// the single intents are.
class IntentRun {
public:
    IntentRun() = default;
    ~IntentRun();
    IntentRun(const IntentRun&) = delete;
    IntentRun& operator=(const IntentRun&) = delete;

    static constexpr size_t kReserve = 4u << 20;
    // Reserves the run's record in the log of `folder`; fails with the cause
    // when the log cannot be written (Fail::Busy while it stays taken).
    [[nodiscard]] Status open(const std::filesystem::path& folder, size_t reserve = kReserve);
    bool isOpen() const { return open_; }
    int chunks() const { return chunks_; }
    // Bytes still free in the reservation.
    size_t room() const;
    // Writes the chunk (not synced); fails with the cause when it could not
    // be written or there is no room left: nothing of it is then replayed.
    [[nodiscard]] Status add(const IntentChunk& c);
    // The last chunk's operation was taken back: it is never replayed.
    void voidLast();
    // The last chunk's operation is left for the recovery to finish, even
    // once the run is done.
    void keepLast();
    // Every operation of the run is in the tables.
    void done();
    // Left for the recovery to finish (the process goes on without it).
    void leavePending();

private:
    friend class IntentChunk;
    void markChunk(char status);
    void finish();
    std::vector<std::string> names_;   // field and table names written so far
    std::unordered_map<std::string, uint32_t> nameAt_;   // their ids
    // The catalogue fields among them, in the order first written (records
    // of a layout visit them in that order again) and by address.
    std::vector<std::pair<const FieldDef*, uint32_t>> defSeq_;
    std::unordered_map<const FieldDef*, size_t> defAt_;
    long long start_ = -1;             // offset of the record in the log
    long long owner_ = -1;             // the owner byte held (start_)
    size_t reserved_ = 0, used_ = 0;
    long long lastChunk_ = -1;
    int chunks_ = 0;
    bool open_ = false;
    bool passive_ = false;   // during the recovery: nothing is written
};

// The records of this process's runs that end the log (done, nothing
// after them) are dropped once the tables they change are synced to disk:
// the end of a silent session, whose log would otherwise keep every
// entry until the next recovery.  `folder`: the one the runs were opened in
// (another folder's log holds none of them: nothing is dropped).
void dropDoneRuns(const std::filesystem::path& folder, const std::vector<std::string>& tables);

// Whether the current record of `a` holds these values (fields the table
// lacks are passed over).
bool recordHolds(dbf::Area& a, const FieldValues& fields);

// After a write failed part-way (the disk refused it): the indexes of these
// tables of `folder` are checked, and rebuilt when needed, by the next
// recovery of that folder.
void markForCheck(const std::filesystem::path& folder, const std::vector<std::string>& tables);

// Syncs the log of `folder` once (the end of a silent batch whose intents
// were begun without sync).
void syncIntents(const std::filesystem::path& folder);

// An operation that is done again whole when its intent was left pending:
// run by the recovery with the folder it recovers.
void registerRerun(const std::string& name, std::function<bool(const std::filesystem::path& folder)> fn);

// Intents that nobody carries on with (their process died, or left them
// to the recovery) are finished in the tables the other stations have
// open by the first station that takes the journal's numbering lock,
// before it draws a number: so no number a dead station drew is drawn
// again (src/journal/README.md).  Operations run again whole wait for the
// recovery at an open with nobody else in the company.  The number of
// intents finished; a failure (a record stayed busy, a write failed)
// leaves them pending, and no number may be drawn then.  `folder`: the
// company's, whose log and tables these are.
[[nodiscard]] Result<int> finishAbandoned(const std::filesystem::path& folder, const RetryRule& rule);
// What dead stations left in the log of `folder` is finished under the
// numbering lock of `journal` (the journal of that folder; waited for half
// a second at most), before the caller reads and
// locks the stored entries it replaces: a replacement of them killed
// part-way is completed first (the caller's own locks would keep the
// posting from finishing it).  What is left refuses the posting, which
// says why.
void finishAbandonedFirst(const std::filesystem::path& folder, dbf::Area& journal, const RetryRule& rule);

// An operation a kill interrupted, as the recovery left it.
struct RecoveredOperation {
    std::string label;       // Intent::label; empty: a record without one (an older log)
    bool completed = true;   // finished; false: undone, the company as before it
};

// A record of the log whose bytes are all there and do not read (damaged
// after it was written, not torn by its write): the operation it describes
// may be half done.
struct DamagedIntent {
    long long offset = 0;   // where it starts in the log
    std::string label;      // its operation as its bytes still read; empty: none does
};

struct RecoveryReport {
    bool alone = false;          // the company was free: the log was looked at
    int pending = 0;             // intents left half done by a dead process
    int replayed = 0;            // intents whose records were put right
    std::vector<std::string> rebuilt;   // tables whose index was rebuilt
    Status status;               // done, or why recovery could not run to the end (Fail::Io, UTF-8)
    // The interrupted operations finished or undone, in the order they
    // began (one that was taken back after it began: once, as undone).
    std::vector<RecoveredOperation> operations;
    // Records that do not read: nothing was replayed, unless the log was
    // set aside (keptAs: the name of its copy in the company folder) and
    // the records that read were replayed without them.
    std::vector<DamagedIntent> damaged;
    std::string keptAs;
};

// The text of the box that tells the user, at the open, which operations
// were interrupted and what became of them (Windows code page); empty when
// there is nothing to tell or the recovery did not run to the end.
std::string recoveryNotice(const RecoveryReport& rep);

// At the open of the company in `folder`: with nobody else in the
// company, finishes what dead processes left, rebuilds what they left
// half indexed, and empties the log.  Afterwards (and when others are in it)
// this process holds the company open, so that nobody recovers under it.
// A log with a damaged record (`damaged`) changes nothing and stays as it
// is, unless `setAsideDamaged`: then it is copied whole beside itself and
// the records that read are replayed without the damaged ones.
RecoveryReport recoverCompany(const std::filesystem::path& folder, bool setAsideDamaged = false);

// What the user is told of a log with damaged records (Windows code page):
// which operation may be half done and how to check it; `asked`: as the
// question whether to set the log aside, else as the refusal of the
// company (nothing changed).  Empty when no record is damaged.
std::string damagedLogText(const RecoveryReport& rep, bool asked);
// Once the log was set aside: where its copy is and what to check.
std::string setAsideNotice(const RecoveryReport& rep);

// Lets the company go (another company is opened, the program ends).
void leaveCompany();

// Run by recoverCompany while it has the company to itself, before the log
// is replayed, with the company's folder: an operation across several
// folders (the year-end closing) finishes or undoes there what a kill left.
// One at a time; empty: none.
void setAloneRecovery(std::function<void(const std::filesystem::path&)> fn);
// Said by that operation while recoverCompany runs it: what it finished
// (`completed`) or undid, for the report (nothing outside a recovery).
void noteRecovered(std::string label, bool completed);

// Tests: the machine's boot as this process sees it (a new one: as after
// a power cut and a reboot).
void setBootIdForTests(const std::string& id);

// Serialising values (exposed for the tests).
std::string canonical(const Value& v);

}  // namespace ctb::tables
