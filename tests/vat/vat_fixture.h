// A seeded company for the VAT settlement (a context for its scratch folder,
// made current, its heading typed in its settings): journal rows written as the
// posting engine stores them, the settings of the run, and readers of the
// printed pages.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "accounts/causali.h"
#include "rt/paths.h"
#include "tables/intent.h"
#include "journal/pnota.h"
#include "journal/store.h"
#include "support/page_texts.h"
#include "support/seeded_company.h"
#include "vat/prgiva.h"
#include "vat/settle.h"

namespace ctb::testing {

inline Decimal D(const char* s) { return *Decimal::parse(s); }

// Kills the child `pid` after `micros` microseconds, then runs the recovery
// of the next start: its report.
inline tables::RecoveryReport killThenRecover(pid_t pid, int micros) {
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    return tables::recoverCompany(ctb::absolutePath("."));
}

inline constexpr const char* kResale = "301002";      // goods for resale (ventilation)
inline constexpr const char* kReceipts = "401009";    // gross receipts to ventilate

// The seeded settings with the heading "ROSSI SRL", "VIA ROMA 1".
inline company::CompanySettings vatSettings() {
    company::CompanySettings s = seededSettings();
    s.name = "ROSSI SRL";
    s.street = "VIA ROMA 1";
    return s;
}

class VatCompany : public SeededCompany {
public:
    VatCompany() : SeededCompany("/tmp", vatSettings()) {
        accounts::registerAccountsRoutines();
        journal::registerJournalRoutines();
        EXPECT_TRUE(accounts::loadReasonList(context()));
        addRecord("PIACON", {{"CODCON", Value(kResale)}, {"DESCON", Value("MERCI RIVENDITA")},
                             {"TIPCON", Value("1")}, {"VENTILA", Value(true)}});
        addRecord("PIACON", {{"CODCON", Value(kReceipts)}, {"DESCON", Value("CORRISPETTIVI")}, {"TIPCON", Value("1")}});
        addRecord("REGIVA", {{"REGANNO", Value(2025)}, {"REGNUM", Value(1)}, {"REGTIP", Value("V")},
                             {"REGPROT", Value(1)}});
        s.quarterly = false;
        s.salesVatAccount = kIvaVendite;
        run.year = run.pageYear = 2026;
    }

    vat::SettlementSettings s;
    vat::SettlementRun run;
    // The company the runs work on.
    const company::Company& ctx() const { return context(); }
    int nextEntry = 1;

    // One journal row (and its header the first time the entry is met).
    struct Row {
        Date date;
        std::string tip = " ";
        int reg = 0;
        int code = 0;
        std::string segno = "A";
        Decimal taxable, vat;
        std::string conto = "000000";
        int clifor = 0;
        bool sosp = false;
        Date inca;
        std::string pos = "C";
    };
    void row(const Row& r) {
        const int n = nextEntry++;
        addRecord("PRINOTA", {{"PNTNUM", Value(n)}, {"PNTDEL", Value(r.date)}, {"REGNUM", Value(r.reg)},
                              {"REGTIP", Value(r.tip)}});
        addRecord("PRINOTA2", {{"PNTNUM", Value(n)},      {"PNTDEL", Value(r.date)}, {"REGNUM", Value(r.reg)},
                               {"REGTIP", Value(r.tip)},  {"POS", Value(r.pos)},     {"CONTO", Value(r.conto)},
                               {"SEGNO", Value(r.segno)}, {"CLIFOR", Value(r.clifor)}, {"IMPORTO", Value(r.taxable)},
                               {"CODIVA", Value(r.code)}, {"IMPOSTA", Value(r.vat)}, {"IVASOSP", Value(r.sosp)},
                               {"IVAINCA", Value(r.inca)}});
    }
    void sale(Date d, const char* taxable, const char* vat, int code = 22) {
        row({.date = d, .tip = "V", .reg = 1, .code = code, .segno = "A", .taxable = D(taxable), .vat = D(vat)});
    }
    void purchase(Date d, const char* taxable, const char* vat, int code = 22, const char* conto = "000000") {
        row({.date = d, .tip = "A", .reg = 1, .code = code, .segno = "D", .taxable = D(taxable), .vat = D(vat),
             .conto = conto});
    }
    void progressives(int year, const std::vector<std::pair<std::string, const char*>>& values) {
        vat::VatProgressives b;
        for (auto& [f, v] : values) *vat::fieldOf(b, f) = D(v);
        auto r = vat::storeProgressives(ctx(), year, b, {}, true);
        ASSERT_TRUE(r.ok()) << r.message();
    }
    vat::VatProgressives stored(int year) const {
        auto r = vat::loadProgressives(ctx(), year);
        EXPECT_TRUE(r.ok());
        return r.ok() ? r->buffer : vat::VatProgressives{};
    }
};

// The amount printed on the row of a label (right-aligned at `col`, the
// column of the settlement's summary lines unless told); "" when none.
inline std::string amountOf(const std::vector<vat::PrintPage>& pages, const std::string& label, double col = 48) {
    for (auto& p : pages)
        for (auto& it : p.items)
            if (it.kind == vat::PrintItem::Kind::Text && it.text == label)
                for (auto& a : p.items)
                    if (a.kind == vat::PrintItem::Kind::Text && a.row == it.row && a.col == col &&
                        a.align == vat::Align::Right)
                        return a.text;
    return "";
}

}  // namespace ctb::testing
