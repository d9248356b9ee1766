// The seeded company with the journal's routines registered, and readers of
// what the posting engine stored.
#pragma once

#include "support/seeded_company.h"
#include "accounts/causali.h"
#include "journal/causale.h"
#include "journal/pnota.h"
#include "journal/store.h"

namespace ctb::testing {

inline Decimal D(const char* s) { return *Decimal::parse(s); }

class JournalCompany : public SeededCompany {
public:
    explicit JournalCompany(const std::string& base = "/tmp", company::CompanySettings settings = seededSettings())
        : SeededCompany(base, std::move(settings)) {
        accounts::registerAccountsRoutines();
        journal::registerJournalRoutines();
        EXPECT_TRUE(accounts::loadReasonList(context()));
    }
};

// An entry of the transfer posting reason with one free row (the reason's
// code only: nothing is read from its table).
inline journal::EntryBuffer freeRowEntry(Date day, const char* debit, const char* credit, int cliFor,
                                         const char* amount) {
    journal::EntryBuffer e;
    e.ACODCAU = kCauGiroconto;
    e.APNTDEL = day;
    journal::FreeRow r;
    r.debitAccount = padTo(debit, 6);
    r.creditAccount = padTo(credit, 6);
    r.cliFor = cliFor;
    r.amount = D(amount);
    e.ATOTDA = r.amount;
    e.DA_X = {r};
    return e;
}

// Every live header of the journal open in `a`, in entry-number order.
inline std::vector<journal::HeaderRecord> headersOf(dbf::Area a) {
    std::vector<journal::HeaderRecord> out;
    EXPECT_TRUE(a.setOrder(2));
    journal::HeaderFields hf(a);
    for (a.goTop(); !a.eof(); a.skip()) out.push_back(hf.read(a));
    a.close();
    return out;
}
inline std::vector<journal::HeaderRecord> headers() { return headersOf(dbf::open("PRINOTA")); }
// Those of company `co`'s journal (an archived year's, another company's).
inline std::vector<journal::HeaderRecord> headers(const company::Company& co) {
    return headersOf(co.open("PRINOTA", false, tables::RetryRule{}));
}

// The live rows of one entry in the order written.
inline std::vector<journal::RowRecord> rowsOf(Date d, int entry) {
    std::vector<journal::RowRecord> out;
    dbf::Area a = dbf::open("PRINOTA2");
    EXPECT_TRUE(a.setOrder(1));
    journal::RowFields rf(a);
    for (uint32_t rec : journal::entryRecords(a, rf.PNTDEL, rf.PNTNUM, d, entry)) {
        EXPECT_TRUE(a.goTo(rec));
        out.push_back(rf.read(a));
    }
    a.close();
    return out;
}

inline uint32_t liveCount(const char* table) {
    dbf::Area a = dbf::open(table);
    uint32_t n = 0;
    for (a.goTop(); !a.eof(); a.skip()) ++n;
    a.close();
    return n;
}

// Problems found walking every tag of a table against its records.
inline std::vector<std::string> indexProblems(const char* table) {
    dbf::Area a = dbf::open(table);
    auto p = a.checkIndexes();
    a.close();
    return p;
}

// A purchase invoice of 100.00 + 22.00 VAT of which 11.00 non-deductible.
inline journal::EntryBuffer purchaseInvoice(const company::Company& co, Date day, const char* docnum = "A/1") {
    journal::EntryBuffer e;
    EXPECT_TRUE(journal::loadPostingReason(co, e, kCauAcquisto));
    accounts::Chart chart;
    e.CR_X = journal::reasonVatLines(e, chart);
    e.DA_X = journal::reasonFreeRows(e, chart);
    e.APNTDEL = day;
    e.ADOCDEL = day;
    e.ADOCNUM = docnum;
    e.ADOCTOT = D("122.00");
    e.ACLIFOR = 3;
    journal::VatLine& l = e.CR_X.at(0);
    l.vatCode = 23;
    l.vatRate = 22;
    l.taxable = D("100.00");
    l.vat = D("22.00");
    l.nonDeductPct = 50;
    l.nonDeductVat = D("11.00");
    e.ATOTIVA = D("22.00");
    return e;
}

}  // namespace ctb::testing
