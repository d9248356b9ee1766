// A company folder that lost one of its tables (deleted by hand, copied
// incompletely): every reading entry point of the books, the ledger, the
// open items, the VAT settlement, the assets, the reports and the export
// answers a failure that names the missing file, never an exception, and
// changes no file of the folder; one that does not read the table works.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "assets/cespiti.h"
#include "books/journalbook.h"
#include "books/listing.h"
#include "books/vatregister.h"
#include "export/ipsoa.h"
#include "ledger/mastrino.h"
#include "ledger/partite.h"
#include "reports/allcf.h"
#include "reports/balance.h"
#include "reports/certificates.h"
#include "tables/textutil.h"
#include "reports/reports_fixture.h"
#include "vat/settle.h"

namespace ctb::testing {
namespace {

namespace fs = std::filesystem;

// Every file of the folder with its bytes.
std::map<std::string, std::string> filesOf(const fs::path& folder) {
    // Keyed by bare file name, so two snapshots compare equal only when the same names hold the
    // same bytes; a file created, deleted or rewritten in the folder shows up as a difference.
    std::map<std::string, std::string> out;
    for (auto& e : fs::directory_iterator(folder)) {
        // Binary mode keeps the bytes exact, with no newline translation, so any change in content
        // is seen.
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        out[e.path().filename().string()] = s.str();
    }
    return out;
}

// Reduces the differing result types of the entry points to a flag and a message, so all of them
// fit one table of std::function<Outcome()>.
struct Outcome {
    bool ok = true;
    std::string message;
};
template <class R>
Outcome outcomeOf(const R& r) {
    // The message is taken only on failure, so a successful outcome always carries an empty one; R
    // needs ok() and message().
    return {r.ok(), r.ok() ? std::string() : r.message()};
}

// The seeded company with a sale to customer 5, a fee of supplier 3 with
// a withholding, and an asset.
struct FullCompany : ReportsCompany {
    // Seeds two journal entries on the same date, one asset record and the export code on the
    // customers' account, then closes every open area before the test begins.
    FullCompany() {
        const Date feb = Date::fromYmd(2026, 2, 10);
        entry(feb, {{kClienti, "D", "122", "F", 5}, {kRicavi, "A", "100", "C", 0, 22, 22, "22"}, {kIvaVendite, "A", "22", "I"}},
              "1");
        entry(feb, {{kFornitori, "A", "1220", "F", 3},
                    {kAcquisti, "D", "1000", "C", 0, 22, 22, "220"},
                    {kIvaAcquisti, "D", "220", "I"},
                    {"220009", "D", "200", "D"},
                    {kCassa, "A", "200", "D"}},
              "7");
        addRecord("CESPITI", {{"CODCES", Value(1)}, {"DESCES", Value("FURGONE")}, {"ANNO", Value(2026)}});
        // The customers' account exported (the customers' export needs it).
        dbf::Area chart = dbf::open("PIACON");
        // The whole chart is scanned; lock, put and commit are chained so a refused lock skips the
        // write, while unlock runs in either case.
        for (chart.goTop(); !chart.eof(); chart.skip())
            if (ctb::rtrim(chart.get("CODCON").asText()) == kClienti) {
                EXPECT_TRUE(chart.lock() && chart.put("CONTOEXP", Value("1100")) && chart.commit());
                chart.unlock();
            }
        dbf::closeAll();
    }
};

TEST(MissingTable, EveryEntryPointNamesTheMissingFileAndChangesNothing) {
    FullCompany co;
    ProgressBoxes quiet;
    const company::Company& c = co.context();
    const Date d1 = Date::fromYmd(2026, 1, 1), d2 = Date::fromYmd(2026, 12, 31);
    // The export folder is a sibling of the company folder, so the files an export writes stay
    // outside the snapshots compared below.
    const fs::path exportFolder = co.folder().parent_path() / "EXPORT";
    // One entry point: its name for messages, the tables whose absence must make it fail naming
    // the file, and a closure running it on the fixture.
    struct Point {
        const char* name;
        std::vector<std::string> needs;   // the tables it cannot do without
        std::function<Outcome()> run;
    };
    const std::vector<std::string> journal = {"PRINOTA", "PRINOTA2"};
    // Takes its list by value and appends the journal tables, e.g. with({"FORNITO"}) gives
    // FORNITO, PRINOTA, PRINOTA2.
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.end(), journal.begin(), journal.end());
        return more;
    };
    // A point may also fail without a table outside its needs; that is accepted as long as the
    // folder is left unchanged.
    const std::vector<Point> points = {
        {"Mastrino", journal,
         [&] { return outcomeOf(ledger::buildLedger(c, {.ACODCON = kClienti, .ADESCON = "CLIENTI", .ACODCF = 5, .NPER = 1})); }},
        {"Partite Aperte", journal, [&] { return outcomeOf(ledger::buildOpenItems(c, 1, 5, "BIANCHI SRL", d2)); }},
        {"Riepilogo Partite Aperte", {"PRINOTA2", "CLIENTI"}, [&] { return outcomeOf(ledger::buildSummary(c, 1, d2)); }},
        {"Cespiti", {"CESPITI"}, [&] { return outcomeOf(assets::loadAssets(c)); }},
        {"Registro Cespiti", {"CESPITI"}, [&] { return outcomeOf(assets::fiscalRegisterFigures(c, 2026)); }},
        {"Liquidazione IVA", {"PRINOTA2", "PRGIVA", "CODIVA", "REGIVA"},
         [&] {
             vat::SettlementRun run;
             run.year = run.pageYear = 2026;
             run.period = vat::regularPeriod(2);
             return outcomeOf(vat::settlePeriod(c, run, vat::SettlementSettings::of(c.settings()),
                                                {.rule = tables::RetryRule{false, 0.0}}));
         }},
        {"Libro Giornale", with({"PIACON", "CAUCON", "CLIENTI", "FORNITO"}),
         [&] { return outcomeOf(books::computeBook(c, {.D_INI = d1, .D_FIN = d2})); }},
        {"Registro IVA", with({"PIACON", "CODIVA", "CLIENTI"}),
         [&] { return outcomeOf(books::collectRegister(c, {.D_INI = d1, .D_FIN = d2, .AREGTIP = "V", .AREGNUM = 1})); }},
        {"Stampa Prima Nota", with({"PIACON", "CAUCON", "CLIENTI", "FORNITO"}),
         [&] { return outcomeOf(books::buildListing(c, {.D_INI = d1, .D_FIN = d2})); }},
        {"Export", with({"PIACON", "CAUCON", "CODIVA"}),
         [&] { return outcomeOf(ipsoa::runIpsoaExport(c, {.folder = exportFolder, .from = d1, .to = d2})); }},
        {"Export Clienti", {"CLIENTI", "PIACON", "CAUCON", "CODIVA"},
         [&] {
             return outcomeOf(ipsoa::runIpsoaExport(c, {.folder = exportFolder, .kind = ipsoa::Kind::Customers, .from = d1, .to = d2}));
         }},
        {"Bilancio", {"PRINOTA2", "PIACON"}, [&] { return outcomeOf(reports::balanceReport(c, {.NPER = 1, .ADATA = d2})); }},
        {"Riepilogo IRPEF", {"PRINOTA2", "PIACON"},
         [&] { return outcomeOf(reports::summaryReport(c, 1, {.NPER = 1, .ADATA = d2})); }},
        {"Allegato Clienti", {"PRINOTA2", "CLIENTI"},
         [&] { return outcomeOf(reports::annualRows(c, {.D_INI = d1, .D_FIN = d2, .AALLCF = "C"})); }},
        {"Certificazioni", with({"FORNITO"}),
         [&] { return outcomeOf(reports::certificateRows(c, {.NPER = 1, .AANNO = 2026})); }},
    };
    // With every table there, each works.
    for (const Point& p : points) EXPECT_TRUE(p.run().ok) << p.name << ": " << p.run().message;
    // Closes the areas the full runs opened before any table file is moved.
    dbf::closeAll();

    // The tables removed in turn are the .DBF files the fixture folder holds at run time, sorted
    // so failures come out in a stable order; the extension check is case-sensitive.
    std::vector<std::string> tables;
    for (auto& e : fs::directory_iterator(co.folder()))
        if (e.path().extension() == ".DBF") tables.push_back(e.path().stem().string());
    std::sort(tables.begin(), tables.end());
    for (const std::string& t : tables) {
        // The table is moved to the parent folder, not deleted, so it can be put back byte for
        // byte and stays out of the snapshots.
        const fs::path file = co.folder() / (t + ".DBF"), aside = co.folder().parent_path() / (t + ".DBF");
        fs::rename(file, aside);
        for (const Point& p : points) {
            const std::string what = std::string(p.name) + " without " + t;
            // A fresh snapshot before each run compares every point with the state just before it,
            // not with the folder at the start.
            const auto before = filesOf(co.folder());
            Outcome o;
            // If the call throws, o keeps its default ok = true, so for a needed table the failure
            // check below fails as well.
            EXPECT_NO_THROW(o = p.run()) << what;
            dbf::closeAll();
            if (std::find(p.needs.begin(), p.needs.end(), t) != p.needs.end()) {
                EXPECT_FALSE(o.ok) << what;
                // For PIACON the message must contain "manca il file PIACON.DBF".
                EXPECT_NE(o.message.find("manca il file " + t + ".DBF"), std::string::npos) << what << ": " << o.message;
            }
            // Only a failing run must leave the folder byte-identical; a successful one may write
            // to it.
            if (!o.ok) EXPECT_EQ(filesOf(co.folder()), before) << what << ": " << o.message;
        }
        // Put back before the next table is moved, so exactly one table is missing at a time.
        fs::rename(aside, file);
    }
}

}  // namespace
}  // namespace ctb::testing
