// The VAT progressive totals (PRGIVA): one record per company year with the
// credit at the start of the year, the December advance and, per period
// (month, or quarter 1..4), the credit or debit its settlement left, the
// interest of quarterly payers and the credit offset against other taxes.
// The in-memory buffer, its load, and the store that changes only what a
// run computed.
// Routine codes: PRGIVA_RIE -> readProgressives, PRGIVA_REPL -> writeProgressives, PRGIVA_RIC -> loadProgressives, PRGIVA_AGG -> storeProgressives.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "company/context.h"
#include "tables/intent.h"
#include "tables/locking.h"
#include "tables/record.h"
#include "records/register.h"
#include "dbf/engine.h"
#include "rt/decimal.h"
#include "rt/result.h"

namespace ctb::vat {

// A year's VAT progressive totals, one member per field of its record
// (progressivesLayout() pairs them with the table's fields).
struct VatProgressives {
    int year = 0;
    Decimal openingCredit;     // VAT credit at the start of the year
    Decimal decemberAdvance;   // VAT advance paid in December (the fourth quarter's, quarterly)
    Decimal totalCredit, totalDebit;   // the year's total credit and debit: no run computes them
    // The annual settlement's own: 1 while the last period's slot holds the
    // annual result, and that period's own debit the result replaced.
    Decimal annualMark, replacedDebit;
    // By period, [n - 1] = month n (quarter n, quarterly): the VAT credit or
    // debit its settlement left, the interest a quarterly payer owes on the
    // debit, and the credit offset against other taxes.
    std::array<Decimal, 12> credit{}, debit{}, interest{}, creditOffset{};

    bool operator==(const VatProgressives&) const = default;
};

// The yearly amount fields with their members, in table order (the
// period fields follow them in the table: periodField, fieldOf).
std::vector<std::pair<std::string, Decimal VatProgressives::*>> scalarFields();
// The name of a period field: periodField("CRE", 3) = "CRE3".
std::string periodField(const char* prefix, int period);
// The member of a field by name (CREINI, CRE3 ...); nullptr when unknown.
Decimal* fieldOf(VatProgressives& b, const std::string& name);
const Decimal* fieldOf(const VatProgressives& b, const std::string& name);

// readProgressives: the buffer from the current record of an open PRGIVA area.
VatProgressives readProgressives(const dbf::Area& a);
// writeProgressives: the buffer into the current record (locked or just appended).
[[nodiscard]] bool writeProgressives(dbf::Area& a, const VatProgressives& b);

// loadProgressives: the record of `year`, or a buffer of zeros when the year has
// none (found tells which).  Fails when the table cannot be opened.
struct LoadedProgressives {
    VatProgressives buffer;
    bool found = false;
};
[[nodiscard]] Result<LoadedProgressives> loadProgressives(const company::Company& c, int year);

// How a store ended.
enum class Stored {
    Updated,     // the year's record was changed
    Appended,    // the year had no record: one was added with the buffer
    NoRecord,    // the year had no record and the store may not add one
};

// storeProgressives: stores a run's result for `year`.  The year's record is
// locked, read again under the lock, and only the fields named in `fields`
// take the buffer's values (another station's settlement of another period,
// stored since the buffer was loaded, stays).  A year without record gets
// one with the whole buffer when `append`, else nothing (NoRecord).  Adding
// the record is serialised between stations, so a year never gets two.
// Fails with Busy when the record (or the table) stayed locked: nothing is
// written then.
[[nodiscard]] Result<Stored> storeProgressives(const company::Company& c, int year, const VatProgressives& b,
                                               const std::vector<std::string>& fields,
                                        bool append,
                                        const tables::RetryRule& rule = tables::RetryRule{true, 5.0, 0.1, 1.0},
                                        const std::string& label = {});

// A store made ready: the year's record locked and read again (or, for a
// year without one, the adding of it serialised between stations) and the
// record it will hold worked out; nothing written yet.  Its steps go into
// the intent of the operation that writes it (the periodic settlement puts
// them in one intent with its ventilation entry), then write() changes the
// table; the destructor lets the record go.
class ProgressivesStore {
public:
    ProgressivesStore() = default;
    ~ProgressivesStore() { release(); }
    ProgressivesStore(const ProgressivesStore&) = delete;
    ProgressivesStore& operator=(const ProgressivesStore&) = delete;

    Stored kind() const { return kind_; }
    // Updated: the fields the run computed set on the year's record;
    // Appended: the year's records become this one.  NoRecord: none.
    void addSteps(tables::Intent& in) const;
    // Writes the record (locked, or appended now); false when the write failed.
    [[nodiscard]] bool write();
    // The steps that put back what the record held (after a failed write).
    void addUndo(tables::Intent& in) const;
    void release();
    // The operation the store belongs to, as the user is told when a kill
    // interrupted it ("liquidazione IVA periodica del mese di marzo 2026"):
    // it names the whole intent, the entries it carries included.
    void label(std::string what) { label_ = std::move(what); }
    // The folder of the company whose record it is (its intent log).
    const std::filesystem::path& folder() const { return folder_; }

private:
    friend Status prepareStore(const company::Company&, ProgressivesStore&, int, const VatProgressives&,
                               const std::vector<std::string>&, bool, const tables::RetryRule&);
    dbf::Area area_;
    std::filesystem::path folder_;
    tables::NumberingLock adding_;
    VatProgressives before_, now_;
    std::vector<std::string> fields_;
    tables::RetryRule rule_{true, 5.0, 0.1, 1.0};
    uint32_t rec_ = 0;
    int year_ = 0;
    Stored kind_ = Stored::NoRecord;
    std::string label_;
};

// Makes the store of storeProgressives ready (the same arguments, below): Busy when
// the record (or the table) stayed locked, Invalid when an amount does not
// fit its field; nothing is written.  The store works in `c`'s folder: its
// table and its intent log.
[[nodiscard]] Status prepareStore(const company::Company& c, ProgressivesStore& st, int year, const VatProgressives& b,
                                  const std::vector<std::string>& fields, bool append,
                                  const tables::RetryRule& rule = tables::RetryRule{true, 5.0, 0.1, 1.0});
// A prepared store as an operation of its own: its intent on disk, the
// record written, the table on disk before it is done.
[[nodiscard]] Result<Stored> commitStore(ProgressivesStore& st);

// Whether the year already has a record other than `exceptRecno` (the
// register refuses a second one).
bool yearHasRecord(const company::Company& c, int year, uint32_t exceptRecno = 0);

// ---- the register "Progressivi IVA" (PRGIVA_) ----------------------------------

const tables::RecordLayout<VatProgressives>& progressivesLayout();
// The register of `co`: its PRGIVA by bare name (the windows' folder), no
// code; the year above 1999.  Figures of a period on or before the
// company's last closing are not changed by hand (new, modify, delete):
// they are the archived year's.  The checks read `co`'s closing and stored
// record, and a save's intent goes into `co`'s log.  `quarterly` tells
// which period a slot is (quarter 1..4, else month).
records::Register<VatProgressives> progressivesRegister(const company::Company& co, bool quarterly = false);

}  // namespace ctb::vat
