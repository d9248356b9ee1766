/*
 * Builds a synthetic company for the benchmarks and checks what it holds. generateCompany creates
 * the company record and makes the new company current through WorkingIn. It then seeds the chart
 * of accounts, VAT codes, posting reasons, registers, customers and suppliers with seedTables, and
 * posts a year of invoices, credit notes, retail receipts, collections and payments through one
 * journal session that is published at the end. Every random choice comes from one mt19937 seeded
 * with opt.seed, drawn in a fixed order, so the same options draw the same sequence. checkCompany
 * reports problems as text. openGeneratedCompany is the bench's entry point: it prepares globals,
 * generates the company only when its journal file is missing, and selects company 1; the
 * remaining helpers then read or update the current company's tables.
 */
#include "gen_company.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <system_error>
#include <vector>

#include "accounts/chart.h"
#include "company/aziende.h"
#include "company/azisel.h"
#include "company/context.h"
#include "company/fiscal.h"
#include "rt/paths.h"
#include "tables/genarc.h"
#include "tables/intent.h"
#include "tables/fields.h"
#include "dbf/coherent.h"
#include "dbf/engine.h"
#include "journal/causale.h"
#include "journal/pnota.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::bench {

namespace fs = std::filesystem;
using journal::EntryBuffer;
using journal::FreeRow;
using journal::VatLine;

namespace {

// Seconds on the steady clock since its own epoch; only differences between two calls mean
// anything.
double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The accounts the posting reasons and the company settings name.
constexpr const char* kCassa = "101001";
// Each code is a group code of chart() followed by an account number 001 to 009, so each names an
// account that seedTables writes (for example "306001" is the first account of group "306").
constexpr const char* kBanca = "102001";
constexpr const char* kClienti = "103001";
constexpr const char* kIvaAcquisti = "104001";
constexpr const char* kFornitori = "201001";
constexpr const char* kIvaVendite = "202001";
constexpr const char* kRitenute = "202003";
constexpr const char* kUtile = "203002";
constexpr const char* kApertura = "203003";
constexpr const char* kMerci = "301001";
constexpr const char* kServizi = "302001";
constexpr const char* kRicavi = "401001";
constexpr const char* kPrestazioni = "402001";
constexpr const char* kAbbuoniPassivi = "306001";
constexpr const char* kAbbuoniAttivi = "403001";

// The values become CODCAU in CAUCON, numbered 1 to 8 in this order; the company record's AAPECAU,
// ACAUINC and ACAUPAG refer to them as well.
enum Reason { kAcquisto = 1, kVendita, kNotaCliente, kNotaFornitore, kCorrispettivi, kIncasso, kPagamento, kAperturaConti };

// One group of the chart: its code is the three-digit prefix of its accounts, and its names go to
// accounts 001 upward in order.
struct Group {
    const char* code;   // "101"
    const char* name;
    std::vector<const char*> accounts;   // named first; the rest numbered
};

// Categories 1-4, eight groups each, nine accounts per group: 288 accounts.
const std::vector<Group>& chart() {
    // Built once on first call; four categories, each with groups x01 to x08, whose first digit
    // seedTables maps to the balance category.
    static const std::vector<Group> g = {
        {"101", "CASSA E VALORI", {"CASSA CONTANTI", "CASSA ASSEGNI", "VALORI BOLLATI"}},
        {"102", "BANCHE C/C ATTIVI", {"BANCA INTESA C/C", "UNICREDIT C/C", "BANCO BPM C/C", "POSTE C/C"}},
        {"103", "CREDITI VERSO CLIENTI", {"CLIENTI ITALIA", "CLIENTI ESTERO", "EFFETTI ATTIVI", "CLIENTI C/FATTURE DA EMETTERE"}},
        {"104", "CREDITI TRIBUTARI", {"IVA SU ACQUISTI", "ERARIO C/ACCONTI IRES", "ERARIO C/ACCONTI IRAP", "ERARIO C/RITENUTE SUBITE"}},
        {"105", "IMMOBILIZZAZIONI MATERIALI", {"FABBRICATI", "IMPIANTI E MACCHINARI", "ATTREZZATURE", "AUTOMEZZI", "MOBILI E ARREDI"}},
        {"106", "IMMOBILIZZAZIONI IMMATERIALI", {"SOFTWARE", "MARCHI", "AVVIAMENTO"}},
        {"107", "RIMANENZE", {"MERCI", "MATERIE PRIME", "PRODOTTI FINITI"}},
        {"108", "RATEI E RISCONTI ATTIVI", {"RATEI ATTIVI", "RISCONTI ATTIVI"}},
        {"201", "DEBITI VERSO FORNITORI", {"FORNITORI ITALIA", "FORNITORI ESTERO", "FATTURE DA RICEVERE"}},
        {"202", "DEBITI TRIBUTARI", {"IVA SU VENDITE", "ERARIO C/IVA", "RITENUTE DA VERSARE", "DEBITI PER IRES", "DEBITI PER IRAP"}},
        {"203", "PATRIMONIO NETTO", {"CAPITALE SOCIALE", "UTILE/PERDITA D'ESERCIZIO", "BILANCIO DI APERTURA", "RISERVA LEGALE"}},
        {"204", "FONDI AMMORTAMENTO", {"F.DO AMM. FABBRICATI", "F.DO AMM. IMPIANTI", "F.DO AMM. ATTREZZATURE", "F.DO AMM. AUTOMEZZI"}},
        {"205", "DEBITI VERSO BANCHE", {"MUTUO IPOTECARIO", "FINANZIAMENTO CHIROGRAFARIO", "ANTICIPI SU FATTURE"}},
        {"206", "TRATTAMENTO DI FINE RAPPORTO", {"FONDO TFR"}},
        {"207", "DEBITI VERSO ISTITUTI PREVIDENZIALI", {"INPS C/CONTRIBUTI", "INAIL C/PREMI"}},
        {"208", "RATEI E RISCONTI PASSIVI", {"RATEI PASSIVI", "RISCONTI PASSIVI"}},
        {"301", "ACQUISTI", {"MERCI C/ACQUISTI", "MATERIE PRIME C/ACQUISTI", "IMBALLAGGI", "MATERIALE DI CONSUMO"}},
        {"302", "SERVIZI", {"CONSULENZE", "ENERGIA ELETTRICA", "TELEFONIA", "TRASPORTI", "PUBBLICITA'", "ASSICURAZIONI"}},
        {"303", "GODIMENTO BENI DI TERZI", {"AFFITTI PASSIVI", "NOLEGGI", "LEASING"}},
        {"304", "PERSONALE", {"SALARI E STIPENDI", "ONERI SOCIALI", "ACCANTONAMENTO TFR"}},
        {"305", "AMMORTAMENTI", {"AMM. FABBRICATI", "AMM. IMPIANTI", "AMM. ATTREZZATURE", "AMM. AUTOMEZZI"}},
        {"306", "ONERI DIVERSI DI GESTIONE", {"ABBUONI PASSIVI", "SPESE BANCARIE", "VALORI BOLLATI", "SANZIONI"}},
        {"307", "ONERI FINANZIARI", {"INTERESSI PASSIVI BANCARI", "INTERESSI SU MUTUI"}},
        {"308", "IMPOSTE DELL'ESERCIZIO", {"IRES", "IRAP"}},
        {"401", "RICAVI DELLE VENDITE", {"RICAVI VENDITA MERCI", "RICAVI VENDITA PRODOTTI", "RESI SU VENDITE"}},
        {"402", "PRESTAZIONI DI SERVIZI", {"PRESTAZIONI DI SERVIZI", "ASSISTENZA TECNICA"}},
        {"403", "ALTRI RICAVI E PROVENTI", {"ABBUONI ATTIVI", "RIMBORSI SPESE", "SOPRAVVENIENZE ATTIVE"}},
        {"404", "PROVENTI FINANZIARI", {"INTERESSI ATTIVI BANCARI"}},
        {"405", "CONTRIBUTI IN CONTO ESERCIZIO", {"CONTRIBUTI REGIONALI"}},
        {"406", "INCREMENTI DI IMMOBILIZZAZIONI", {"COSTRUZIONI INTERNE"}},
        {"407", "PROVENTI STRAORDINARI", {"PLUSVALENZE"}},
        {"408", "RICAVI DIVERSI", {"RICAVI DIVERSI"}},
    };
    return g;
}

// code is what the fiscal-code lookup in makeParty returns for this town, whatever name it is
// asked for.
struct Town {
    const char *name, *prov, *cap, *code;
};
const Town kTowns[] = {
    {"MILANO", "MI", "20121", "F205"},  {"ROMA", "RM", "00184", "H501"},     {"TORINO", "TO", "10121", "L219"},
    {"NAPOLI", "NA", "80133", "F839"},  {"BOLOGNA", "BO", "40121", "A944"},  {"FIRENZE", "FI", "50122", "D612"},
    {"VERONA", "VR", "37121", "L781"},  {"PADOVA", "PD", "35121", "G224"},   {"BERGAMO", "BG", "24121", "A794"},
    {"BRESCIA", "BS", "25121", "B157"}, {"PARMA", "PR", "43121", "G337"},    {"GENOVA", "GE", "16121", "D969"},
    {"BARI", "BA", "70121", "A662"},    {"PALERMO", "PA", "90133", "G273"},  {"TRENTO", "TN", "38122", "L378"},
};
// Name lists drawn uniformly by makeParty; a first name ending in 'A' makes the person female for
// the fiscal code.
const char* kSurnames[] = {"ROSSI", "RUSSO", "FERRARI", "ESPOSITO", "BIANCHI", "ROMANO", "COLOMBO", "RICCI",
                           "MARINO", "GRECO", "BRUNO", "GALLO", "CONTI", "DE LUCA", "MANCINI", "COSTA",
                           "GIORDANO", "RIZZO", "LOMBARDI", "MORETTI", "BARBIERI", "FONTANA", "SANTORO", "MARIANI"};
const char* kNames[] = {"MARIO", "GIUSEPPE", "LUCA", "MARCO", "ANNA", "GIULIA", "FRANCESCA", "PAOLO",
                        "CHIARA", "ANDREA", "ELENA", "STEFANO", "SARA", "ROBERTO", "LAURA", "DAVIDE"};
const char* kTrades[] = {"COMMERCIO", "SERVIZI", "COSTRUZIONI", "TRASPORTI", "ALIMENTARI", "INFORMATICA",
                         "IMPIANTI", "TESSILE", "ARREDAMENTI", "LOGISTICA"};
const char* kForms[] = {"SRL", "SPA", "SNC", "SAS", "SRLS"};
const char* kStreets[] = {"VIA ROMA", "VIA GARIBALDI", "CORSO ITALIA", "VIA MAZZINI", "VIA DANTE", "PIAZZA DUOMO",
                          "VIA VERDI", "VIALE EUROPA", "VIA MARCONI", "VIA CAVOUR"};

// An 11-digit VAT number with its check digit.
std::string vatNumber(std::mt19937& rng) {
    std::uniform_int_distribution<int> d(0, 9);
    std::string v = "0";   // the first digits name the office: any
    for (int i = 1; i < 10; ++i) v += char('0' + d(rng));
    // Tries each last digit from 0 up and returns the first that company::vatNumberValid accepts;
    // when none is accepted the number ends in 0 with no further check.
    for (int c = 0; c <= 9; ++c)
        if (company::vatNumberValid(v + char('0' + c))) return v + char('0' + c);
    return v + "0";
}

// cf holds a person's fiscal code, or for a company the same text as piva.
struct Party {
    std::string name, street, town, prov, cap, piva, cf;
};

// The draws differ by branch (a person takes more of them), so the party mix decides the rest of
// the generator's sequence.
Party makeParty(std::mt19937& rng, bool person, int year) {
    // Uniform index over the whole array, using std::size, so the lists can grow without changing
    // this.
    auto pick = [&rng](auto& arr) { return arr[std::uniform_int_distribution<size_t>(0, std::size(arr) - 1)(rng)]; };
    const Town& t = pick(kTowns);
    Party p;
    p.town = t.name;
    p.prov = t.prov;
    p.cap = t.cap;
    p.street = std::string(pick(kStreets)) + " " + std::to_string(std::uniform_int_distribution<int>(1, 200)(rng));
    if (person) {
        const std::string surname = pick(kSurnames), name = pick(kNames);
        p.name = surname + " " + name;
        // Only the final letter decides: "ANNA" and "ANDREA" both give "F".
        const bool female = name.back() == 'A';
        // The birth year is 25 to 70 years before `year`, and the day is capped at 28 so the date
        // exists in every month.
        Date birth = Date::fromYmd(year - std::uniform_int_distribution<int>(25, 70)(rng),
                                   std::uniform_int_distribution<int>(1, 12)(rng),
                                   std::uniform_int_distribution<int>(1, 28)(rng));
        const std::string code = t.code;
        p.cf = company::makeFiscalCode(p.name, female ? "F" : "M", birth, t.name, [code](const std::string&) { return code; });
        // One draw in three (0 of 0..2) gives a person a VAT number as well.
        if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) p.piva = vatNumber(rng);   // a professional
    } else {
        p.name = std::string(pick(kSurnames)) + " " + pick(kTrades) + " " + pick(kForms);
        p.piva = vatNumber(rng);
        p.cf = p.piva;
    }
    return p;
}

// Appends one record to `table`. The && chain stops putting fields after the first failure, the
// area is closed either way, and false comes back when the table does not open or any step fails.
bool add(const char* table, std::initializer_list<std::pair<const char*, Value>> fields) {
    dbf::Area a = dbf::open(table);
    bool ok = a.used() && a.append();
    for (auto& [name, v] : fields) ok = ok && a.put(name, v);
    ok = ok && a.commit();
    a.close();
    return ok;
}

// Writes PIACON, CODIVA, CAUCON, REGIVA, CLIENTI and FORNITO in that order and stops at the first
// failure with a message naming the table; tables already written stay as written. `accounts`
// grows by one per non-group account, so 288 on success.
Status seedTables(const GenOptions& opt, std::mt19937& rng, int& accounts) {
    auto failed = [](const char* what) { return Status::failed(Fail::Io, std::string("Scrittura di ") + what + " non riuscita"); };
    {
        dbf::Area a = dbf::open("PIACON");
        // PIACON is written inside one batch, closed by commit and endBatch at the end, rather
        // than record by record.
        if (!a.used() || !a.beginBatch()) return failed("PIACON");
        static const char* kCat = "APCR";
        // CATBIL takes a letter from kCat by the code's first digit: "1..." gives 'A', "2..." 'P',
        // "3..." 'C', "4..." 'R'; a code starting outside 1-4 would index past it. TIPCON is "0"
        // for a group record and "1" for an account.
        auto put = [&a](const std::string& code, const std::string& des, const std::string& gru, bool group) {
            return a.append() && a.put("CODCON", Value(code)) && a.put("DESCON", Value(des)) &&
                   a.put("DESGRU", Value(gru)) && a.put("TIPCON", Value(group ? "0" : "1")) &&
                   a.put("CATBIL", Value(std::string(1, kCat[code[0] - '1']))) && a.put("IRPEF", Value(100)) &&
                   a.put("IRAP", Value(100));
        };
        for (const Group& g : chart()) {
            // The group's own record: code "xxx000", empty description, with the group name in
            // DESGRU.
            if (!put(std::string(g.code) + "000", "", g.name, true)) return failed("PIACON");
            for (int k = 1; k <= 9; ++k) {
                char code[8];
                std::snprintf(code, sizeof code, "%s%03d", g.code, k);
                // Named slots take the listed names and the rest are numbered: group "106" lists
                // three names, so account 4 becomes "IMMOBILIZZAZIONI IMMATERIALI - VOCE 4", cut
                // to 40 characters below.
                const std::string des = size_t(k) <= g.accounts.size() ? std::string(g.accounts[size_t(k - 1)])
                                                                      : std::string(g.name) + " - VOCE " + std::to_string(k);
                if (!put(code, des.substr(0, 40), g.name, false)) return failed("PIACON");
                ++accounts;
            }
        }
        if (!a.commit() || !a.endBatch()) return failed("PIACON");
        a.close();
    }
    // rate is the percentage applied and indedu the non-deductible share in percent.
    struct Vat {
        int code, rate, indedu;
        const char* des;
    };
    // These five codes are the ones the Rate tables in invoice() use, and they must stay in step
    // with them; code 8 carries rate 0 and code 23 rate 22 with half non-deductible.
    for (const Vat& v : {Vat{22, 22, 0, "IVA 22%"}, Vat{10, 10, 0, "IVA 10%"}, Vat{4, 4, 0, "IVA 4%"},
                         Vat{8, 0, 0, "ESENTE ART.10 DPR 633/72"}, Vat{23, 22, 50, "IVA 22% INDETRAIBILE 50%"}})
        if (!add("CODIVA", {{"CODIVA", Value(v.code)}, {"ALIQUOTA", Value(v.rate)}, {"DESIVA", Value(v.des)},
                            {"INDEDU", Value(v.indedu)}}))
            return failed("CODIVA");
    using F = std::pair<const char*, Value>;
    // One CAUCON record per reason, given as field/value pairs. Those with REGNUM and REGTIP point
    // at a register seeded below (1 A, 1 V, 2 C); the collection, payment and opening reasons name
    // no register.
    const std::vector<std::vector<F>> reasons = {
        {{"CODCAU", Value(int(kAcquisto))}, {"DESCAU", Value("FATTURA DI ACQUISTO")}, {"REGNUM", Value(1)}, {"REGTIP", Value("A")},
         {"COS1", Value(kMerci)}, {"COS2", Value(kServizi)}, {"IVADA", Value(kIvaAcquisti)}, {"CFAV", Value(kFornitori)}},
        {{"CODCAU", Value(int(kVendita))}, {"DESCAU", Value("FATTURA DI VENDITA")}, {"REGNUM", Value(1)}, {"REGTIP", Value("V")},
         {"RIC1", Value(kRicavi)}, {"RIC2", Value(kPrestazioni)}, {"IVAAV", Value(kIvaVendite)}, {"CFDA", Value(kClienti)}},
        {{"CODCAU", Value(int(kNotaCliente))}, {"DESCAU", Value("NOTA DI CREDITO A CLIENTE")}, {"REGNUM", Value(1)},
         {"REGTIP", Value("V")}, {"RIC1", Value(kRicavi)}, {"IVAAV", Value(kIvaVendite)}, {"CFDA", Value(kClienti)}},
        {{"CODCAU", Value(int(kNotaFornitore))}, {"DESCAU", Value("NOTA DI CREDITO DA FORNITORE")}, {"REGNUM", Value(1)},
         {"REGTIP", Value("A")}, {"COS1", Value(kMerci)}, {"IVADA", Value(kIvaAcquisti)}, {"CFAV", Value(kFornitori)}},
        {{"CODCAU", Value(int(kCorrispettivi))}, {"DESCAU", Value("CORRISPETTIVI DEL MESE")}, {"REGNUM", Value(2)},
         {"REGTIP", Value("C")}, {"RIC1", Value(kRicavi)}, {"IVAAV", Value(kIvaVendite)}, {"CNTDA1", Value(kCassa)}},
        {{"CODCAU", Value(int(kIncasso))}, {"DESCAU", Value("INCASSO DA CLIENTE")}, {"CNTDA1", Value(kBanca)},
         {"CNTAV1", Value(kClienti)}},
        {{"CODCAU", Value(int(kPagamento))}, {"DESCAU", Value("PAGAMENTO A FORNITORE")}, {"CNTDA1", Value(kFornitori)},
         {"CNTAV1", Value(kBanca)}},
        {{"CODCAU", Value(int(kAperturaConti))}, {"DESCAU", Value("APERTURA CONTI")}, {"CNTDA1", Value(kApertura)}},
    };
    // Each reason opens, appends, commits and closes on its own, like add() but with a field list
    // built at run time.
    for (const auto& r : reasons) {
        dbf::Area a = dbf::open("CAUCON");
        bool ok = a.used() && a.append();
        for (const F& f : r) ok = ok && a.put(f.first, f.second);
        ok = ok && a.commit();
        a.close();
        if (!ok) return failed("CAUCON");
    }
    // One register per number and type for the year, each with REGPROT starting at 1.
    for (auto [num, tip] : {std::pair{1, "A"}, {1, "V"}, {2, "C"}})
        if (!add("REGIVA", {{"REGANNO", Value(opt.year)}, {"REGNUM", Value(num)}, {"REGTIP", Value(tip)},
                            {"REGPROT", Value(1)}}))
            return failed("REGIVA");
    // Party codes are numbered 1 to n, so the party numbers drawn uniformly from 1..n during
    // posting always exist.
    for (auto [table, code, des, n] : {std::tuple{"CLIENTI", "CODCLI", "DESCLI", opt.customers},
                                      {"FORNITO", "CODFOR", "DESFOR", opt.suppliers}}) {
        dbf::Area a = dbf::open(table);
        if (!a.used() || !a.beginBatch()) return failed(table);
        const bool customers = std::string(table) == "CLIENTI";
        for (int i = 1; i <= n; ++i) {
            // Every fifth customer is a person (100 customers give 20 persons); suppliers are
            // always companies.
            Party p = makeParty(rng, customers && i % 5 == 0, opt.year);
            bool ok = a.append() && a.put(code, Value(i)) && a.put(des, Value(p.name)) && a.put("VIA", Value(p.street)) &&
                      a.put("CITTA", Value(p.town)) && a.put("PROV", Value(p.prov)) && a.put("CAP", Value(p.cap)) &&
                      a.put("PIVA", Value(p.piva)) && a.put("CODFISC", Value(p.cf)) &&
                      a.put("TELEFONO", Value("02 " + std::to_string(1000000 + i * 37)));
            if (!ok) return failed(table);
        }
        if (!a.commit() || !a.endBatch()) return failed(table);
        a.close();
    }
    return Status::done();
}

// A uniform amount in cents between lo and hi units inclusive: money(rng, 20, 500) yields 20.00 to
// 500.00 in steps of 0.01.
Decimal money(std::mt19937& rng, int lo, int hi) {
    return Decimal(std::uniform_int_distribution<int64_t>(int64_t(lo) * 100, int64_t(hi) * 100)(rng)) / Decimal(100);
}

// One invoice or credit note with one or two VAT lines.
EntryBuffer invoice(const EntryBuffer& reason, std::mt19937& rng, Date day, int party, int doc, bool purchase,
                    bool credit) {
    // Starts from a copy of the loaded posting reason, so the reason's accounts and register come
    // along and only the document's fields are set here.
    EntryBuffer e = reason;
    struct Rate {
        int code, rate, indedu;
    };
    // Each table must hold six entries, since the index below is drawn from 0..5; sales land on
    // 22% about half the time (three of six), purchases on code 23 one time in six.
    static const Rate kSales[] = {{22, 22, 0}, {22, 22, 0}, {22, 22, 0}, {10, 10, 0}, {4, 4, 0}, {8, 0, 0}};
    static const Rate kPurchases[] = {{22, 22, 0}, {22, 22, 0}, {10, 10, 0}, {4, 4, 0}, {8, 0, 0}, {23, 22, 50}};
    const int lines = std::uniform_int_distribution<int>(1, 2)(rng);
    Decimal total, vatTotal;
    for (int i = 0; i < lines; ++i) {
        const Rate& r = (purchase ? kPurchases : kSales)[std::uniform_int_distribution<size_t>(0, 5)(rng)];
        VatLine l;
        // The first line goes to goods (purchases) or sales revenue, the second to services or
        // service revenue.
        const std::string account = purchase ? (i == 0 ? kMerci : kServizi) : (i == 0 ? kRicavi : kPrestazioni);
        (purchase ? l.costAccount : l.revenueAccount) = account;
        l.vatCode = r.code;
        l.vatRate = r.rate;
        l.taxable = money(rng, 20, credit ? 500 : 5000);
        // Taxable 100.00 at 22% gives 22.00; on code 23 the non-deductible VAT is then 11.00.
        l.vat = (l.taxable * Decimal(r.rate) / Decimal(100)).round(2);
        l.nonDeductPct = r.indedu;
        l.nonDeductVat = (l.vat * Decimal(r.indedu) / Decimal(100)).round(2);
        if (credit) {   // a credit note: the same register, amounts negative
            l.taxable = -l.taxable;
            l.vat = -l.vat;
            l.nonDeductVat = -l.nonDeductVat;
        }
        // The document total is gross (taxable plus VAT over all lines), so credit notes carry
        // negative totals.
        total = total + l.taxable + l.vat;
        vatTotal = vatTotal + l.vat;
        e.CR_X.push_back(l);
    }
    e.ATOTIVA = vatTotal;
    e.ADOCTOT = total;
    e.ACLIFOR = party;
    e.APNTDEL = day;
    // A purchase's document date falls 0 to 10 days before posting; a sale's is the posting day.
    e.ADOCDEL = purchase ? day.addDays(-std::uniform_int_distribution<int>(0, 10)(rng)) : day;
    // Purchase credit note 7 becomes "NC7/F"; sale invoice 12 becomes "12".
    e.ADOCNUM = (credit ? "NC" : "") + std::to_string(doc) + (purchase ? "/F" : "");
    return e;
}

// A month of retail receipts: one entry per VAT rate.
EntryBuffer receipts(const EntryBuffer& reason, std::mt19937& rng, Date day, int rate, int code) {
    // One VAT line and one cash debit row for the gross amount, so the entry balances without
    // further rows.
    EntryBuffer e = reason;
    VatLine l;
    l.revenueAccount = kRicavi;
    l.vatCode = code;
    l.vatRate = rate;
    l.taxable = money(rng, 2000, 30000);
    l.vat = (l.taxable * Decimal(rate) / Decimal(100)).round(2);
    e.CR_X.push_back(l);
    e.ATOTIVA = l.vat;
    FreeRow f;
    f.debitAccount = kCassa;
    f.amount = l.taxable + l.vat;
    f.note = "INCASSI DEL MESE";
    e.DA_X.push_back(f);
    e.APNTDEL = day;
    // For example "Corrispettivi 3/2026 aliquota 22%".
    e.ANOTE = "Corrispettivi " + std::to_string(day.month()) + "/" + std::to_string(day.year()) + " aliquota " +
              std::to_string(rate) + "%";
    return e;
}

// A collection or payment of a document, with a small discount now and then.
EntryBuffer settlement(const EntryBuffer& reason, std::mt19937& rng, Date day, int party, int doc, bool collection) {
    // The amount is drawn on its own and not matched to the document's total; the document
    // reference is number `doc`, dated 30 days before `day`.
    EntryBuffer e = reason;
    const Decimal amount = money(rng, 50, 6000);
    FreeRow f;
    f.debitAccount = collection ? kBanca : kFornitori;
    f.creditAccount = collection ? kClienti : kBanca;
    f.cliFor = party;
    f.amount = amount;
    f.note = std::string(collection ? "INCASSO FT. " : "PAGAMENTO FT. ") + std::to_string(doc);
    e.DA_X.push_back(f);
    // One time in ten (a draw of 0 from 0..9) a discount of 1 to 5 units is added.
    if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) {
        FreeRow d;   // the discount: one more row on the party
        d.debitAccount = collection ? kAbbuoniPassivi : kFornitori;
        d.creditAccount = collection ? kClienti : kAbbuoniAttivi;
        d.cliFor = party;
        d.amount = money(rng, 1, 5);
        d.note = "ABBUONO";
        e.DA_X.push_back(d);
    }
    e.APNTDEL = day;
    // The referenced document is always an invoice ("F").
    e.ADCTIP = "F";
    e.ADCNUM = std::to_string(doc);
    e.ADCDEL = day.addDays(-30);
    e.ADCCF = party;
    e.ANOTE = f.note;
    return e;
}

// For the scope, `c` is the company the work is about (names without a
// folder are its tables); the one before is put back at its end.
struct WorkingIn {
    // Initialised before the constructor body runs, so it captures the company current before the
    // switch.
    company::Company before = company::current();
    explicit WorkingIn(company::Company c) {
        setDataFolder(c.folder());
        company::makeCurrent(std::move(c));
    }
    // Puts the previous company back first and then its data folder, the reverse of the
    // constructor's order.
    ~WorkingIn() {
        company::makeCurrent(before);
        setDataFolder(before.folder());
    }
    // Not copyable, so the previous company is put back exactly once.
    WorkingIn(const WorkingIn&) = delete;
    WorkingIn& operator=(const WorkingIn&) = delete;
};

// Message text for an error number as reported by company::folderUnusable.
std::string unusableText(int err) { return std::generic_category().message(err); }

}  // namespace

// Fails before writing anything else when the company record cannot be created; on success it
// reports the code, the accounts seeded, the entries posted and both timings.
Result<GenReport> generateCompany(const GenOptions& opt) {
    const double t0 = now();
    GenReport rep;
    std::mt19937 rng(opt.seed);
    company::AziendaRecord rec;
    // Text fields are padded to their record widths.
    rec.ADESAZI = padTo(opt.name, 50);
    rec.AVIA = padTo("VIA DEL LAVORO 12", 50);
    rec.ACITTA = padTo("BOLOGNA", 30);
    rec.APROV = "BO";
    rec.ACAP = "40121";
    rec.APIVA = vatNumber(rng);
    rec.ACODFISC = padTo(rec.APIVA, 16);
    rec.AGESIVA = "S";
    rec.ATIPCNT = "O";
    rec.ATIPLIQ = "M";
    rec.ATIPCOR = "S";
    rec.APRORAT = "N";
    rec.AIVAMIN = Decimal(25);
    rec.ACONCLI = kClienti;
    rec.ACONFOR = kFornitori;
    rec.ACONIVA = kIvaAcquisti;
    rec.ACONIVV = kIvaVendite;
    rec.ACONRIT = kRitenute;
    rec.AMASCAS = "101";
    rec.AMASBAN = "102";
    rec.AAPERIS = kUtile;
    rec.AAPECNT = kApertura;
    rec.AAPECAU = kAperturaConti;
    rec.AAPEDCA = padTo("APERTURA CONTI", 40);
    rec.ACAUINC = kIncasso;
    rec.ADESINC = padTo("INCASSO DA CLIENTE", 40);
    rec.ACONACL = kAbbuoniPassivi;
    rec.ACONCCL = kBanca;
    rec.ACAUPAG = kPagamento;
    rec.ADESPAG = padTo("PAGAMENTO A FORNITORE", 40);
    rec.ACONAFR = kAbbuoniAttivi;
    rec.ACONCFR = kBanca;
    auto created = company::createCompany(rec, 0);
    if (!created) return created.status();
    rep.code = created->code;

    // The company's handle: its code, its folder and the settings derived from the record just
    // stored.
    const company::Company co(rep.code, company::companyFolder(rep.code), company::settingsOf(rec));
    // Checked before switching to the folder, so an unreachable folder fails with the reason
    // rather than at the first table.
    if (int err = company::folderUnusable(co.folder()))
        return Result<GenReport>::failed(Fail::Io, "Cartella dell'azienda non raggiungibile: " + unusableText(err));
    // From here until the function returns, the new company and its folder are current; every
    // return path restores the previous ones.
    WorkingIn in(co);
    // The company's settings, as its selection loads them, for the posting.
    struct Saved {
        std::vector<std::pair<std::string, Value>> values;
        Saved() {
            for (const auto& n : globals().names())
                if (n.rfind("AZI_", 0) == 0 || n.rfind("CNT_", 0) == 0 || n.rfind("PAP_", 0) == 0)
                    values.emplace_back(n, globals().get(n));
        }
        ~Saved() {
            for (auto& [n, v] : values) globals().set(n, v);
        }
    } saved;
    company::loadCompanyGlobals(rec);
    if (Status s = seedTables(opt, rng, rep.accounts); !s) return s;

    // The entries, in date order over the year.
    std::map<int, EntryBuffer> reasons;
    // Only the seven reasons used in posting are loaded; the opening reason is seeded but never
    // posted here.
    for (int code : {kAcquisto, kVendita, kNotaCliente, kNotaFornitore, kCorrispettivi, kIncasso, kPagamento}) {
        EntryBuffer e;
        if (!journal::loadPostingReason(co, e, code))
            return Result<GenReport>::failed(Fail::Failed, "Causale mancante");
        reasons[code] = e;
    }
    const double tp = now();
    int sales = 0, purchases = 0, failed = 0;
    std::string firstFailure;
    {
        // All entries go through one session; publish at its end decides whether they count, and a
        // failed publish counts as a failure.
        journal::JournalSession session(company::current());
        journal::PostOptions po;
        po.session = &session;
        const Date first = Date::fromYmd(opt.year, 1, 1);
        // 365, or 366 in a leap year.
        const int days = Date::fromYmd(opt.year, 12, 31).julian() - first.julian() + 1;
        // Counts successes and keeps only the first refusal's message.
        auto post = [&](EntryBuffer e) {
            Status r = journal::postEntry(company::current(), journal::PostMode::New, e, po);
            if (r.ok()) ++rep.posted;
            else if (++failed == 1) firstFailure = r.message;
        };
        // With entries = 100000: 24 receipts (two per month) and 99976 other entries. With entries
        // = 11: 11 receipts, five months of pairs plus one 4% receipt on 31 December, and no other
        // entries.
        const int monthly = std::min(opt.entries, 24);   // receipts: two rates a month
        const int others = opt.entries - monthly;
        int month = 0;
        // The first refusal (a field's limit reached, say) stops the run.
        for (int i = 0; i < others && !failed; ++i) {
            // Spreads entries evenly over the year in 64-bit arithmetic: with 730 entries in 365
            // days, entry 2 falls on day index 1, so two a day.
            const Date day = first.addDays(int(int64_t(i) * days / std::max(others, 1)));
            // Before the first entry of a new month, each month already past gets its two
            // receipts, dated the 28th, until monthly/2 months are done.
            while (month < monthly / 2 && day.month() > month + 1) {   // the month just ended
                const Date end = Date::fromYmd(opt.year, month + 1, 28);
                post(receipts(reasons[kCorrispettivi], rng, end, 22, 22));
                post(receipts(reasons[kCorrispettivi], rng, end, 10, 10));
                ++month;
            }
            // Thresholds on 0..99: sales 42%, purchases 24%, customer credit notes 2%, supplier
            // credit notes 1%, collections 19%, payments 12%. A customer and a supplier are drawn
            // on every pass, whichever kind is chosen.
            const int kind = std::uniform_int_distribution<int>(0, 99)(rng);
            const int customer = std::uniform_int_distribution<int>(1, opt.customers)(rng);
            const int supplier = std::uniform_int_distribution<int>(1, opt.suppliers)(rng);
            if (kind < 42) post(invoice(reasons[kVendita], rng, day, customer, ++sales, false, false));
            else if (kind < 66) post(invoice(reasons[kAcquisto], rng, day, supplier, ++purchases, true, false));
            else if (kind < 68) post(invoice(reasons[kNotaCliente], rng, day, customer, ++sales, false, true));
            else if (kind < 69) post(invoice(reasons[kNotaFornitore], rng, day, supplier, ++purchases, true, true));
            else if (kind < 88) post(settlement(reasons[kIncasso], rng, day, customer, std::max(sales, 1), true));
            else post(settlement(reasons[kPagamento], rng, day, supplier, std::max(purchases, 1), false));
        }
        // Months not yet reached when the other entries ran out still get their receipts.
        for (; month < monthly / 2 && !failed; ++month) {
            const Date end = Date::fromYmd(opt.year, month + 1, 28);
            post(receipts(reasons[kCorrispettivi], rng, end, 22, 22));
            post(receipts(reasons[kCorrispettivi], rng, end, 10, 10));
        }
        // Only when monthly is odd: one 4% receipt on 31 December.
        for (int i = 2 * (monthly / 2); i < monthly && !failed; ++i)
            post(receipts(reasons[kCorrispettivi], rng, Date::fromYmd(opt.year, 12, 31), 4, 4));
        if (!session.publish()) ++failed;
    }
    rep.postingSeconds = now() - tp;
    // Leaves the company and closes every table before the counts are reported.
    tables::leaveCompany();
    dbf::closeAll();
    if (failed)
        return Result<GenReport>::failed(Fail::Failed, "generazione interrotta dopo " + std::to_string(rep.posted) +
                                                           " registrazioni: " + firstFailure);
    rep.seconds = now() - t0;
    return rep;
}

// Works on the company in `folder` and puts the current one back; an empty `problems` means
// nothing was found.
Consistency checkCompany(const std::string& folder) {
    Consistency c;
    if (int err = company::folderUnusable(folder)) {
        c.problems = "cartella " + folder + " non raggiungibile: " + unusableText(err);
        return c;
    }
    WorkingIn in(company::current().inFolder(folder));
    // "Verifica Archivi" of the company: every index rebuilt, the counts.
    tables::ArchiveCounts n;
    (void)tables::rebuildCompanyIndexes(company::current().folder(), &n);   // always true; a table it could not rebuild counts -1
    c.customers = n.clienti;
    c.suppliers = n.fornitori;
    c.accounts = n.pianoConti;
    c.reasons = n.causali;
    c.vatCodes = n.codiciIva;
    c.entries = n.primaNota;
    // A count of -1 marks a table whose index was not rebuilt; only those are reported.
    for (auto [name, count] : {std::pair{"CLIENTI", n.clienti}, {"FORNITO", n.fornitori}, {"PIACON", n.pianoConti},
                              {"CAUCON", n.causali}, {"CODIVA", n.codiciIva}, {"REGIVA", n.registriIva},
                              {"PRGIVA", n.progressiviIva}, {"CESPITI", n.cespiti}, {"PRINOTA", n.primaNota}})
        if (count < 0) c.problems += std::string(name) + ": indice non ricostruito\n";
    // Each table must open, and every problem its index check finds is reported with the table's
    // name.
    for (const char* t : {"CLIENTI", "FORNITO", "PIACON", "CAUCON", "CODIVA", "REGIVA", "PRINOTA", "PRINOTA2"}) {
        dbf::Area a = dbf::open(t);
        if (!a.used()) {
            c.problems += std::string(t) + ": non si apre\n";
            continue;
        }
        for (auto& p : a.checkIndexes()) c.problems += std::string(t) + ": " + p + "\n";
        a.close();
    }
    // Every fiscal code and VAT number of the customers and suppliers valid.
    for (const char* t : {"CLIENTI", "FORNITO"}) {
        dbf::Area a = dbf::open(t);
        int bad = 0;
        // Walks record numbers directly, skipping deleted records; a table that does not open
        // gives zero records.
        for (uint32_t r = 1, n = a.used() ? a.recCount() : 0; r <= n; ++r) {
            if (!a.goTo(r) || a.deleted()) continue;
            const std::string piva = alltrim(a.get("PIVA").asText()), cf = alltrim(a.get("CODFISC").asText());
            if (!piva.empty() && !company::vatNumberValid(piva)) ++bad;
            // A 16-character code is checked as a fiscal code and anything else as a VAT number,
            // which is what companies carry in CODFISC; a blank code is therefore checked as a VAT
            // number.
            if (cf.size() == 16 ? !company::fiscalCodeValid(cf) : !company::vatNumberValid(cf)) ++bad;
        }
        a.close();
        if (bad) c.problems += std::string(t) + ": " + std::to_string(bad) + " codici fiscali o partite IVA non validi\n";
    }
    // Every entry balanced, every row's entry has its header.
    std::map<int64_t, Decimal> balance;
    dbf::Area rows = dbf::open("PRINOTA2");
    if (rows.used()) {
        const int num = rows.fieldIndex("PNTNUM"), sign = rows.fieldIndex("SEGNO"), amount = rows.fieldIndex("IMPORTO");
        for (uint32_t r = 1, cnt = rows.recCount(); r <= cnt; ++r) {
            if (!rows.goTo(r) || rows.deleted()) continue;
            const Decimal v = rows.get(amount).asDecimal();
            Decimal& b = balance[rows.get(num).asDecimal().toInt64()];
            b = rtrim(rows.get(sign).asText()) == "D" ? b + v : b - v;
        }
        rows.close();
    }
    int unbalanced = 0;
    // Every unbalanced entry is counted, but only the first five are listed.
    for (auto& [entry, b] : balance)
        if (!b.round(2).isZero() && ++unbalanced <= 5)
            c.problems += "registrazione " + std::to_string(entry) + " non quadra (" + b.toString(2) + ")\n";
    // Distinct entry numbers among the rows must equal the headers counted; skipped when that
    // count is -1.
    if (c.entries >= 0 && long(balance.size()) != c.entries)
        c.problems += "righe di " + std::to_string(balance.size()) + " registrazioni per " + std::to_string(c.entries) +
                      " testate\n";
    dbf::closeAll();
    return c;
}

// Rows per account, and, on the control account only, rows per customer code; the maps come back
// sorted by key.
JournalRowCounts journalRowCounts(const std::string& control) {
    JournalRowCounts out;
    const dbf::ReadView view;   // on a share: one view for the whole pass
    dbf::Area rows = dbf::open("PRINOTA2");
    const int c = rows.fieldIndex("CONTO"), cf = rows.fieldIndex("CLIFOR");
    for (rows.goTop(); !rows.eof(); rows.skip()) {
        const std::string acc = alltrim(tables::fText(rows, c));
        ++out.perAccount[acc];
        if (acc == control) ++out.perCustomer[tables::fInt(rows, cf)];
    }
    rows.close();
    return out;
}

// Line buffering makes progress lines show as printed even through a pipe. Entries default to
// 100000 and a non-numeric argument gives 0; a given folder is made absolute, while the default is
// used as written.
CompanyArgs companyArgs(int argc, char** argv, const char* defaultFolder) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return {argc > 1 ? std::atoi(argv[1]) : 100000,
            argc > 2 ? std::filesystem::absolute(argv[2]) : std::filesystem::path(defaultFolder)};
}

// Exits with "<who>: <what> failed" at the first step that fails. The company is generated only
// when AZ1/PRINOTA.DBF is missing, with default options apart from the entry count, and company 1
// is then selected by its default name.
void openGeneratedCompany(const std::filesystem::path& programFolder, int entries, const char* who) {
    namespace fs = std::filesystem;
    auto need = [who](bool ok, const std::string& what) {
        if (ok) return;
        std::fprintf(stderr, "%s: %s failed\n", who, what.c_str());
        std::exit(1);
    };
    const fs::path dir = fs::absolute(programFolder);
    fs::create_directories(dir);
    // Alerts, notices and stops print to stderr and return at once, so nothing waits for a reply.
    prompts().alert = prompts().info = prompts().stop = [](const std::string& t, const std::string&) {
        std::fprintf(stderr, "%s\n", t.c_str());
    };
    declareGlobals();
    setProgramSettings({dir.string() + "/", programSettings().title});
    // The program folder with a trailing slash, as the companies' data root.
    globals().set("AZI_DBF", Value(dir.string() + "/"));
    // Some benches read tables by name, as the program's windows do: the data
    // folder follows the company selected.
    company::companyUi().useFolder = [](const fs::path& f) { setDataFolder(f); };
    need(company::restoreLastCompany().ok(), "AZI_CHK");
    if (!fs::exists(dir / "AZ1" / "PRINOTA.DBF")) {
        GenOptions opt;
        opt.entries = entries;
        auto r = generateCompany(opt);
        need(r.ok(), "generating the company: " + r.message());
    }
    Status st = company::selectCompany(1, GenOptions{}.name).status;
    need(st.ok(), "selecting the company: " + st.message);
    journal::registerJournalRoutines();
}

// Walks order 2 from its last record backwards and returns the date and number of the first row
// with a register number above 0; empty when that order cannot be set or no row has one.
std::optional<std::pair<Date, int>> lastVatEntry() {
    dbf::Area a = dbf::open("PRINOTA");
    std::optional<std::pair<Date, int>> found;
    if (a.setOrder(2))
        for (a.goBottom(); !a.bof() && !a.eof(); a.skip(-1))
            if (tables::fInt(a, a.fieldIndex("REGNUM")) > 0) {
                found = {tables::fDate(a, a.fieldIndex("PNTDEL")), tables::fInt(a, a.fieldIndex("PNTNUM"))};
                break;
            }
    a.close();
    return found;
}

// Fills each blank export field with prefix plus the record's code; a numeric code is written as
// an integer, so customer 7 with prefix "C" becomes "C7". Each record is locked and unlocked on
// its own, and the walk stops at the first failure, returning false.
bool giveExportCodes(const char* table, const char* codeField, const char* expField, const char* prefix) {
    dbf::Area a = dbf::open(table);
    const int c = a.fieldIndex(codeField), e = a.fieldIndex(expField);
    bool ok = true;
    for (a.goTop(); ok && !a.eof(); a.skip()) {
        if (!isBlank(tables::fText(a, e))) continue;
        const std::string code = a.fieldInfo(c).type == 'N' ? std::to_string(tables::fInt(a, c))
                                                             : alltrim(tables::fText(a, c));
        ok = a.lockRecord(a.recNo()) && a.put(e, Value(prefix + code)) && a.commit();
        a.unlock();
    }
    a.close();
    return ok;
}

}  // namespace ctb::bench
