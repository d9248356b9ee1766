// The seeded company (a context for its scratch folder, also made current
// for the windows) with
// customer 7, a collection posting reason, the discount account and the
// collection settings typed in its context, and writers of the journal
// rows the ledger and the open items read.
#pragma once

#include <gtest/gtest.h>

#include "accounts/causali.h"
#include "company/context.h"
#include "journal/pnota.h"
#include "journal/store.h"
#include "ledger/incassi.h"
#include "ledger/partite.h"
#include "support/seeded_company.h"

namespace ctb::testing {

inline Decimal D(const char* s) { return *Decimal::parse(s); }
inline Date day(int y, int m, int d) { return Date::fromYmd(y, m, d); }

inline constexpr const char* kAbbuoni = "301002";
inline constexpr int kCauIncasso = 5;

// The seeded settings with collections: reason 5, its text, the discount
// account and the cash account.
inline company::CompanySettings ledgerSettings() {
    company::CompanySettings s = seededSettings();
    s.collectionReason = kCauIncasso;
    s.collectionText = "INCASSO CLIENTI";
    s.collectionAllowanceAccount = records::AccountCode(kAbbuoni);
    s.collectionCashAccount = records::AccountCode(kCassa);
    return s;
}

// The calls below work on this company's context (here()); the windows on
// the current company, which it is too.
class LedgerCompany : public SeededCompany {
public:
    LedgerCompany() : SeededCompany("/tmp", ledgerSettings()) {
        addRecord("CLIENTI", {{"CODCLI", Value(7)}, {"DESCLI", Value("VERDI SNC")}});
        addRecord("PIACON", {{"CODCON", Value(kAbbuoni)}, {"DESCON", Value("ABBUONI PASSIVI")},
                             {"TIPCON", Value("1")}});
        addRecord("CAUCON", {{"CODCAU", Value(kCauIncasso)}, {"DESCAU", Value("INCASSO CLIENTI")}});
        accounts::registerAccountsRoutines();
        journal::registerJournalRoutines();
        EXPECT_TRUE(accounts::loadReasonList(context()));
        running() = this;
    }
    ~LedgerCompany() { running() = nullptr; }
    LedgerCompany(const LedgerCompany&) = delete;
    LedgerCompany& operator=(const LedgerCompany&) = delete;

    // The fixture of the test that runs (one at a time).
    static LedgerCompany*& running() {
        static LedgerCompany* c = nullptr;
        return c;
    }
};

// The company the ledger's calls work on: the running test's fixture's.
inline const company::Company& here() { return LedgerCompany::running()->context(); }

// A two-row entry under "GIROCONTO": `debit` and `credit` for `amount`,
// the customer or supplier code on the control-account row, the document
// reference on the header.
inline journal::EntryBuffer twoRowEntry(Date reg, const char* debit, const char* credit, const char* amount,
                                        int code = 0, Date docDel = {}, const char* docNum = "",
                                        const char* note = "") {
    journal::EntryBuffer e;
    e.APNTDEL = reg;
    e.ACODCAU = kCauGiroconto;
    e.ADESCAU = padTo("GIROCONTO", 40);
    e.ADOCDEL = docDel;
    e.ADOCNUM = padTo(docNum, 10);
    e.ACLIFOR = code;
    e.ATOTDA = D(amount);
    journal::FreeRow f;
    f.debitAccount = padTo(debit, 6);
    f.creditAccount = padTo(credit, 6);
    f.cliFor = code;
    f.amount = D(amount);
    f.note = padTo(note, 40);
    e.DA_X.push_back(f);
    return e;
}

// That entry posted; returns the entry number.
inline int post(Date reg, const char* debit, const char* credit, const char* amount, int code = 0,
                Date docDel = {}, const char* docNum = "", const char* note = "") {
    journal::EntryBuffer e = twoRowEntry(reg, debit, credit, amount, code, docDel, docNum, note);
    Status r = journal::postEntry(here(), journal::PostMode::New, e);
    EXPECT_TRUE(r.ok()) << r.message;
    return e.APNTNUM;
}

// An invoice to customer `code` (debit the control account) and a
// collection from it (credit), with the document reference.
inline int invoice(Date reg, const char* amount, int code, Date docDel, const char* docNum) {
    return post(reg, kClienti, kRicavi, amount, code, docDel, docNum);
}
inline int collection(Date reg, const char* amount, int code, Date docDel = {}, const char* docNum = "") {
    return post(reg, kCassa, kClienti, amount, code, docDel, docNum);
}

// The live rows of one entry.
inline std::vector<journal::RowRecord> entryRows(Date d, int entry) {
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

// Every live header in entry-number order.
inline std::vector<journal::HeaderRecord> allHeaders() {
    std::vector<journal::HeaderRecord> out;
    dbf::Area a = dbf::open("PRINOTA");
    EXPECT_TRUE(a.setOrder(2));
    journal::HeaderFields hf(a);
    for (a.goTop(); !a.eof(); a.skip()) out.push_back(hf.read(a));
    a.close();
    return out;
}

// The open items of a statement read as the window reads them; a journal
// that cannot be read fails the test and gives none.
inline ledger::OpenItems openItems(int kind, int code, const std::string& name, Date date) {
    Result<ledger::OpenItems> r = ledger::buildOpenItems(here(), kind, code, name, date);
    if (r) return std::move(*r);
    ADD_FAILURE() << r.message();
    return ledger::noItems(kind, code, name, date);
}

// The options of a collection the user confirms.
inline ledger::CollectionOptions confirming() {
    ledger::CollectionOptions o;
    o.confirm = [](const std::string&) { return true; };
    return o;
}

}  // namespace ctb::testing
