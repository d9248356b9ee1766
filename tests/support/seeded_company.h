// A company folder with its tables created and a small chart of accounts,
// posting reasons, VAT codes, VAT registers, one customer and one supplier.
#pragma once

#include "tables/genarc.h"
#include "support/temp_company.h"

namespace ctb::testing {

// Accounts of the seeded chart.
inline constexpr const char* kCassa = "101001";
inline constexpr const char* kIvaAcquisti = "104001";
inline constexpr const char* kClienti = "110001";
inline constexpr const char* kFornitori = "201001";
inline constexpr const char* kIvaVendite = "204001";
inline constexpr const char* kAcquisti = "301001";
inline constexpr const char* kRicavi = "401001";

// Posting reasons.
inline constexpr int kCauAcquisto = 1;      // purchases, register 1 "A"
inline constexpr int kCauVendita = 2;       // sales, register 1 "V"
inline constexpr int kCauCorrisp = 3;       // retail receipts, register 2 "C"
inline constexpr int kCauGiroconto = 4;     // no VAT register

// The seeded company's settings: control accounts, receipts by separation.
inline company::CompanySettings seededSettings() {
    company::CompanySettings s;
    s.customersAccount = records::AccountCode(kClienti);
    s.suppliersAccount = records::AccountCode(kFornitori);
    s.receiptsMode = company::ReceiptsMode::Separation;
    return s;
}

// Opens a company with every table created and its indexes rebuilt, then fills it. The steps must
// run in this order, since the records go into the tables that the loop creates.
class SeededCompany : public TempCompany {
public:
    explicit SeededCompany(const std::string& base = "/tmp", company::CompanySettings settings = seededSettings())
        : TempCompany(base, std::move(settings)) {
        for (const char* p : {"CLI", "FOR", "PIA", "CAU", "IVA", "REGIVA", "PRGIVA", "CES", "PNOTA"})
            tables::runCreate(p, company(), true);
        // EXPECT_TRUE marks a failed rebuild as a test failure, but the fixture still goes on to
        // seed and set the date.
        EXPECT_TRUE(tables::rebuildCompanyIndexes(company()));   // a fresh company's indexes, every table rebuilt
        seed();
        // The working date is set only after seeding, and it is held in workDate_ for the
        // fixture's lifetime.
        workDate_.emplace(Date::fromYmd(2026, 6, 15));   // the program's working date
    }

    static void seed() {
        // The pairs are account code and description. "101000" is the one entry with an empty
        // description.
        const std::pair<const char*, const char*> accounts[] = {
            {"101000", ""},           {kCassa, "CASSA"},         {kIvaAcquisti, "IVA SU ACQUISTI"},
            {kClienti, "CLIENTI"},    {kFornitori, "FORNITORI"}, {kIvaVendite, "IVA SU VENDITE"},
            {kAcquisti, "MERCI C/ACQUISTI"}, {kRicavi, "RICAVI DI VENDITA"}};
        // TIPCON comes from the code's ending. "101000" ends in "000" and gets "0"; kCassa
        // "101001" gets "1", as does every other listed account.
        for (auto& [code, des] : accounts)
            addRecord("PIACON", {{"CODCON", Value(code)},
                                 {"DESCON", Value(des)},
                                 {"TIPCON", Value(std::string(code).ends_with("000") ? "0" : "1")}});
        // Each reason names its VAT register by REGNUM and REGTIP, matching the REGIVA records
        // below. The purchase reason pairs register 1 with "A".
        addRecord("CAUCON", {{"CODCAU", Value(kCauAcquisto)}, {"DESCAU", Value("FATTURA ACQUISTO")},
                             {"REGNUM", Value(1)}, {"REGTIP", Value("A")}, {"COS1", Value(kAcquisti)},
                             {"IVADA", Value(kIvaAcquisti)}, {"CFAV", Value(kFornitori)}});
        addRecord("CAUCON", {{"CODCAU", Value(kCauVendita)}, {"DESCAU", Value("FATTURA VENDITA")},
                             {"REGNUM", Value(1)}, {"REGTIP", Value("V")}, {"RIC1", Value(kRicavi)},
                             {"IVAAV", Value(kIvaVendite)}, {"CFDA", Value(kClienti)}});
        addRecord("CAUCON", {{"CODCAU", Value(kCauCorrisp)}, {"DESCAU", Value("CORRISPETTIVI")},
                             {"REGNUM", Value(2)}, {"REGTIP", Value("C")}, {"RIC1", Value(kRicavi)},
                             {"IVAAV", Value(kIvaVendite)}, {"CNTDA1", Value(kCassa)}});
        // The transfer reason sets no REGNUM or REGTIP, so it uses no register; it moves from
        // kCassa to kRicavi.
        addRecord("CAUCON", {{"CODCAU", Value(kCauGiroconto)}, {"DESCAU", Value("GIROCONTO")},
                             {"CNTDA1", Value(kCassa)}, {"CNTAV1", Value(kRicavi)}});
        addRecord("CODIVA", {{"CODIVA", Value(22)}, {"ALIQUOTA", Value(22)}, {"DESIVA", Value("IVA 22%")}});
        addRecord("CODIVA", {{"CODIVA", Value(10)}, {"ALIQUOTA", Value(10)}, {"DESIVA", Value("IVA 10%")}});
        // Code 23 keeps the 22 rate and adds INDEDU 50, so a code number need not equal its rate.
        addRecord("CODIVA", {{"CODIVA", Value(23)}, {"ALIQUOTA", Value(22)},
                             {"DESIVA", Value("IVA 22% INDETRAIBILE 50%")}, {"INDEDU", Value(50)}});
        // Only the purchases register starts at REGPROT 7; the other two start at 1. nextProtocol
        // can tell them apart this way.
        addRecord("REGIVA", {{"REGANNO", Value(2026)}, {"REGNUM", Value(1)}, {"REGTIP", Value("A")},
                             {"REGPROT", Value(7)}});
        addRecord("REGIVA", {{"REGANNO", Value(2026)}, {"REGNUM", Value(1)}, {"REGTIP", Value("V")},
                             {"REGPROT", Value(1)}});
        addRecord("REGIVA", {{"REGANNO", Value(2026)}, {"REGNUM", Value(2)}, {"REGTIP", Value("C")},
                             {"REGPROT", Value(1)}});
        addRecord("CLIENTI", {{"CODCLI", Value(5)}, {"DESCLI", Value("BIANCHI SRL")}});
        addRecord("FORNITO", {{"CODFOR", Value(3)}, {"DESFOR", Value("ROSSI SPA")}});
    }

    // REGPROT of a register record.
    static int nextProtocol(int year, int reg, const char* tip) {
        dbf::Area a = dbf::open("REGIVA");
        int out = -1;
        // The scan reads the whole table, so if several records match, the last one wins. If none
        // matches, the result stays -1.
        for (a.goTop(); !a.eof(); a.skip())
            if (a.get("REGANNO").asDecimal() == Decimal(year) && a.get("REGNUM").asDecimal() == Decimal(reg) &&
                a.get("REGTIP").asText() == tip)
                out = static_cast<int>(a.get("REGPROT").asDecimal().toInt64());
        // The area is closed before returning, so no handle is left open when the REGPROT value is
        // returned.
        a.close();
        return out;
    }

private:
    // Members are built before the constructor body runs, so quiet_ already exists while the
    // tables are created and indexed.
    ProgressBoxes quiet_;   // the wait boxes of the creation
    std::optional<ScopedWorkDate> workDate_;
};

}  // namespace ctb::testing
