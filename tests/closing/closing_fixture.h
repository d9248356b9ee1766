// A seeded company ready for the year-end closing (a context for its scratch
// folder, made current, its closing settings typed): accounts
// for the openings and the result, the journal entries E1-E3 of 2026 and
// one of 2027; readers of what a folder's journal holds.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "closing/closing.h"
#include "tables/intent.h"
#include "journal/journal_fixture.h"

namespace ctb::testing {

inline constexpr const char* kApertura = "199001";   // CNT_APECNT
inline constexpr const char* kRisultato = "299001";  // CNT_APERIS
inline constexpr const char* kBanca = "102001";
inline const Date kClosing = Date::fromYmd(2026, 12, 31);

struct Row {
    const char* debit;
    const char* credit;
    int cliFor;
    const char* amount;
};

// A free-row entry of the transfer posting reason.
inline journal::EntryBuffer freeEntry(const company::Company& co, Date day, const std::vector<Row>& rows) {
    journal::EntryBuffer e;
    EXPECT_TRUE(journal::loadPostingReason(co, e, kCauGiroconto));
    e.APNTDEL = day;
    for (const Row& r : rows) {
        journal::FreeRow f;
        f.debitAccount = padTo(r.debit, 6);
        f.creditAccount = padTo(r.credit, 6);
        f.cliFor = r.cliFor;
        f.amount = D(r.amount);
        e.ATOTDA += f.amount;
        e.DA_X.push_back(f);
    }
    return e;
}

inline void post(const company::Company& co, journal::EntryBuffer e) {
    Status r = journal::postEntry(co, journal::PostMode::New, e);
    ASSERT_TRUE(r.ok()) << r.message;
}

// The seeded settings with the closing's opening reason and accounts.
inline company::CompanySettings closingSettings() {
    company::CompanySettings s = seededSettings();
    s.openingReason = kCauGiroconto;
    s.openingAccount = records::AccountCode(kApertura);
    s.resultAccount = records::AccountCode(kRisultato);
    return s;
}

class ClosingCompany : public JournalCompany {
public:
    explicit ClosingCompany(const std::string& base = "/tmp") : JournalCompany(base, headed(closingSettings())) {
        for (const char* a : {kApertura, kRisultato, kBanca, "103001", "501001", "502001"})
            addRecord("PIACON", {{"CODCON", Value(a)}, {"DESCON", Value("CONTO")}, {"TIPCON", Value("1")}});
        addRecord("CLIENTI", {{"CODCLI", Value(7)}, {"DESCLI", Value("VERDI SNC")}});
        // The year in view as the archive switch publishes it, put back at
        // the end.
        folders_.emplace_back("PRG_GES", Value(""));
        folders_.emplace_back("PRG_ARC", Value(company().string() + "/"));
        closing::installClosingRecovery();
    }
    ~ClosingCompany() { tables::setAloneRecovery(nullptr); }

    // E1: a sale to customer 7; E2: a cost paid in cash; E3: cash to the
    // bank, memorandum accounts and an account that nets to zero; then an
    // entry of the new year.
    void postYear() const {
        post(context(), freeEntry(context(), Date::fromYmd(2026, 3, 1), {{kClienti, kRicavi, 7, "1000.00"}}));
        post(context(), freeEntry(context(), Date::fromYmd(2026, 4, 1), {{kAcquisti, kCassa, 0, "700.00"}}));
        post(context(), freeEntry(context(), Date::fromYmd(2026, 12, 31), {{kBanca, kCassa, 0, "300.00"},
                                                     {"501001", "502001", 0, "50.00"},
                                                     {"103001", "103001", 0, "200.00"}}));
        post(context(), freeEntry(context(), Date::fromYmd(2027, 1, 10), {{kCassa, kRicavi, 0, "100.00"}}));
    }

private:
    static company::CompanySettings headed(company::CompanySettings s) {
        s.name = "ROSSI SRL";
        return s;
    }
    struct Folders {
        std::vector<std::unique_ptr<ScopedGlobal>> items;
        void emplace_back(const char* n, Value v) { items.push_back(std::make_unique<ScopedGlobal>(n, std::move(v))); }
    } folders_;
};

// Every live record of a table of a folder, as text, in record order.
inline std::vector<std::string> liveRecords(const std::filesystem::path& dir, const char* table) {
    std::vector<std::string> out;
    dbf::Area a = dbf::open((dir / table).string(), {.openIndex = false});
    if (!a.used()) return out;
    const int n = a.fieldCount();
    for (uint32_t r = 1; r <= a.recCount(); ++r) {
        if (!a.goTo(r) || a.deleted()) continue;
        std::string line;
        for (int i = 0; i < n; ++i) line += tables::canonical(a.get(i)) + "|";
        out.push_back(line);
    }
    a.close();
    return out;
}

// The live headers of a folder's journal (by record order).
inline std::vector<journal::HeaderRecord> headersOf(const std::filesystem::path& dir) {
    std::vector<journal::HeaderRecord> out;
    dbf::Area a = dbf::open((dir / "PRINOTA").string(), {.openIndex = false});
    journal::HeaderFields hf(a);
    for (uint32_t r = 1; r <= a.recCount(); ++r)
        if (a.goTo(r) && !a.deleted()) out.push_back(hf.read(a));
    a.close();
    return out;
}

inline std::vector<journal::RowRecord> rowsIn(const std::filesystem::path& dir) {
    std::vector<journal::RowRecord> out;
    dbf::Area a = dbf::open((dir / "PRINOTA2").string(), {.openIndex = false});
    journal::RowFields rf(a);
    for (uint32_t r = 1; r <= a.recCount(); ++r)
        if (a.goTo(r) && !a.deleted()) out.push_back(rf.read(a));
    a.close();
    return out;
}

}  // namespace ctb::testing
