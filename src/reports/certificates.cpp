/*
 * Prints the withholding-tax certificates. certificateRows reads the period's journal rows and
 * groups them per entry. It keeps entries with a row on the withholding account and takes the
 * taxable amount, VAT and debit withholding from them, and the supplier from the suppliers'
 * account row. It adds each entry's document from the PRINOTA headers, then the suppliers' data
 * from FORNITO and the withholding agent from the companies' register. certificatePages draws one
 * form per supplier per group of rows, through form and tableWords, and places the amounts on it.
 */
#include "reports/certificates.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <unordered_map>

#include "company/aziende.h"
#include "tables/fields.h"
#include "rt/picture.h"
#include "rt/text.h"
#include "rt/value.h"

namespace ctb::reports {

namespace {

// Indexes into the fonts certificatePages sets, in the same order.
enum { kForm = 0, kTitle = 1, kData = 2 };

const char* const kNothing = "ATTENZIONE: NESSUNA CERTIFICAZIONE DA STAMPARE !";

// "10-01-26".
std::string shortDate(Date d) {
    // Drops the century from the "dd-mm-yyyy" text: "10-01-2026" gives "10-01-" + "26".
    const std::string s = d.toString();
    return s.substr(0, 6) + s.substr(8, 2);
}

Period requestPeriod(const CertificateRequest& r) {
    if (r.NPER == 2) {
        const Date first = Date::fromYmd(r.AANNO, r.AMESE, 1);
        if (first.empty()) return {Date::fromJulian(1), Date::fromJulian(1)};   // no such month: nothing
        return {first, first.endOfMonth()};
    }
    if (r.NPER == 3) return {r.AINIZ, r.AFINE};
    return {};
}

// The suppliers' records, in the order of `codes` (a code missing from
// FORNITO, or FORNITO unreadable, leaves its fields empty).
// The suppliers' data; a register that cannot be read fails (certificates
// without the supplier's name and fiscal code are never printed).
Result<std::vector<CertifiedSupplier>> supplierRecords(const company::Company& c, const std::vector<int>& codes) {
    // Every requested code is inserted first, so a code missing from FORNITO still yields a record
    // with only its code, and found.at below always finds it.
    std::map<int, CertifiedSupplier> found;
    for (int code : codes) found[code].code = code;
    auto records = [&] {
        std::vector<CertifiedSupplier> out;
        for (int code : codes) out.push_back(found.at(code));
        return out;
    };
    auto opened = openForReading(c, "FORNITO", "l'archivio Fornitori");
    if (!opened) return opened.status();
    dbf::Area& a = *opened;
    const int iCod = a.fieldIndex("CODFOR"), iDes = a.fieldIndex("DESFOR"), iAgg = a.fieldIndex("DESAGG"),
              iCit = a.fieldIndex("CITTA"), iVia = a.fieldIndex("VIA"), iCf = a.fieldIndex("CODFISC");
    std::map<int, bool> seen;
    for (a.goTop(); !a.eof(); a.skip()) {
        const int code = fInt(a, iCod);
        auto it = found.find(code);
        // Only the first FORNITO record of each code is used.
        if (it == found.end() || seen[code]) continue;
        seen[code] = true;
        // The year is left empty here and filled in by certificateRows.
        it->second = {code, alltrim(alltrim(fText(a, iDes)) + " " + alltrim(fText(a, iAgg))),
                      alltrim(fText(a, iCit)), alltrim(fText(a, iVia)), alltrim(fText(a, iCf)), ""};
    }
    a.close();
    return records();
}

}  // namespace

Result<Certificates> certificateRows(const company::Company& c, const CertificateRequest& r,
                                     const Progress& progress) {
    const std::string withholding = c.settings().withholdingAccount.text();
    // Fails before reading anything when the withholding account is not set.
    if (withholding.empty())
        return Result<Certificates>::failed(Fail::Invalid, "ATTENZIONE: CONTO RITENUTA D'ACCONTO NON IMPOSTATO !");
    const std::string suppliersAccount = c.settings().suppliersAccount.text();
    const Period period = requestPeriod(r);

    struct Entry {
        Date date;
        int number = 0;
        bool withholdingRow = false;
        int supplier = -1;
        Decimal taxable, vat, withheld;
    };
    std::unordered_map<int64_t, Entry> entries;
    // Every row of the period creates its entry, so headers and later lookups can find any entry
    // by entryId.
    Status read = readJournalRows(c, period, progress, [&](const dbf::Area& a, const JournalFields& f, Date d) {
        const int n = fInt(a, f.PNTNUM);
        Entry& e = entries[entryId(d, n)];
        e.date = d;
        e.number = n;
        const std::string conto = alltrim(fText(a, f.CONTO));
        if (sameText(fText(a, f.POS), "C") && fInt(a, f.CODIVA) != 0) {
            e.taxable += fNum(a, f.IMPORTO);
            e.vat += fNum(a, f.IMPOSTA);
        }
        // The first row on the suppliers' account names the supplier.
        if (conto == suppliersAccount && e.supplier < 0) e.supplier = fInt(a, f.CLIFOR);
        if (conto == withholding) {
            e.withholdingRow = true;
            // Any row on the withholding account lists the entry, but only debit rows add to the
            // amount withheld.
            if (sameText(fText(a, f.SEGNO), "D")) e.withheld += fNum(a, f.IMPORTO);
        }
    });
    if (!read) return read;

    // The listed entries in the journal's order (date, number).
    std::vector<const Entry*> listed;
    for (auto& [k, e] : entries)
        if (e.withholdingRow) listed.push_back(&e);
    // Fails when no entry of the period touches the withholding account.
    if (listed.empty()) return Result<Certificates>::failed(Fail::Invalid, kNothing);
    std::sort(listed.begin(), listed.end(), [](const Entry* x, const Entry* y) {
        return x->date != y->date ? x->date < y->date : x->number < y->number;
    });

    // The document of each entry from its header.
    std::unordered_map<int64_t, std::pair<Date, std::string>> documents;
    {
        auto opened = openForReading(c, "PRINOTA", "l'archivio di Prima Nota");
        if (!opened) return opened.status();
        dbf::Area& a = *opened;
        const int iDel = a.fieldIndex("PNTDEL"), iNum = a.fieldIndex("PNTNUM"), iDoc = a.fieldIndex("DOCDEL"),
                  iNdo = a.fieldIndex("DOCNUM");
        for (a.goTop(); !a.eof(); a.skip()) {
            const int64_t k = entryId(fDate(a, iDel), fInt(a, iNum));
            auto it = entries.find(k);
            // Only listed entries get a document; with duplicate headers, emplace keeps the first.
            if (it != entries.end() && it->second.withholdingRow)
                documents.emplace(k, std::pair{fDate(a, iDoc), alltrim(fText(a, iNdo))});
        }
        a.close();
    }

    Certificates out;
    std::vector<int> suppliers;   // in order of first appearance
    for (const Entry* e : listed) {
        // Entries whose withholding nets to zero at cents are skipped without a warning.
        if (e->withheld.round(2).isZero()) continue;
        if (e->supplier <= 0) {
            out.warnings.push_back(entryLabel(e->number, e->date) +
                                   ": ritenuta d'acconto senza riga sul conto fornitori, non certificata !");
            continue;
        }
        // With NSNG set, only the supplier ACODFOR is certified.
        if (r.NSNG && e->supplier != r.ACODFOR) continue;
        CertificateRow row;
        row.supplier = e->supplier;
        row.taxable = e->taxable;
        row.vat = e->vat;
        // Taxable 1000, VAT 0 and withheld 200 give a total of 1000 and 800 paid.
        row.total = e->taxable + e->vat;
        row.withheld = e->withheld;
        row.paid = row.total - e->withheld;
        if (auto d = documents.find(entryId(e->date, e->number)); d != documents.end()) {
            row.date = d->second.first;
            // Built only when the document number is present, e.g. "12 del 10-01-26".
            if (!d->second.second.empty()) row.reference = d->second.second + " del " + shortDate(row.date);
        }
        // A linear search keeps suppliers in order of first appearance in the sorted rows.
        if (std::find(suppliers.begin(), suppliers.end(), row.supplier) == suppliers.end())
            suppliers.push_back(row.supplier);
        out.rows.push_back(std::move(row));
    }
    if (progress) progress(100);
    // Fails when every entry was skipped, the single-supplier filter included.
    if (suppliers.empty()) return Result<Certificates>::failed(Fail::Invalid, kNothing);
    auto found = supplierRecords(c, suppliers);
    if (!found) return found.status();
    out.suppliers = std::move(*found);
    for (CertifiedSupplier& s : out.suppliers) {
        // "nel corso dell'anno": the year of the supplier's last document.
        const CertificateRow* last = nullptr;
        // Rows follow the sorted entries, so the last match is the supplier's latest entry.
        for (const CertificateRow& row : out.rows)
            if (row.supplier == s.code) last = &row;
        // An empty document date leaves the year blank.
        if (last && !last->date.empty()) s.year = transform(Value(last->date.year()), "@ZE 9999");
    }
    out.agent = withholdingAgent(c);
    return out;
}

WithholdingAgent withholdingAgent(const company::Company& c) {
    WithholdingAgent agent;
    const std::string file = company::aziendeFile();
    std::error_code ec;
    // A missing companies' register, or one that cannot be opened, gives an empty agent rather
    // than a failure.
    if (!std::filesystem::exists(c.path(file + ".DBF"), ec)) return agent;   // found case-blind
    auto opened = openForReading(c, file.c_str(), "l'archivio delle aziende");
    if (!opened) return agent;
    dbf::Area& a = *opened;
    for (a.goTop(); !a.eof(); a.skip()) {
        const company::AziendaRecord z = company::readAzienda(a);
        // The first record with the company's code fills the agent.
        if (z.ACODAZI != c.code()) continue;
        agent = {alltrim(z.ACRAG), alltrim(z.ACVIA), alltrim(z.ACCITTA), alltrim(z.ACCF), alltrim(z.ACPIVA)};
        break;
    }
    a.close();
    return agent;
}

namespace {

// The form's box lines are drawn, not printed: one character is one grid
// column from column 5, a line runs through the middle of its text row.
constexpr double kLeftCol = 5, kMid = 0.5;
constexpr int kBars[] = {0, 17, 26, 35, 44, 53, 62, 71};   // the vertical bars, by character

// The centre of a character cell: index 0 is column 5.5.
double charCol(double index) { return kLeftCol + index + 0.5; }

// A rule across the form's 72 columns, through the middle of the text row.
void formRule(PageWriter& w, double row) { w.line(row + kMid, kLeftCol, row + kMid, kLeftCol + 72); }

// The words of a table line, each at its own character (bars as '|').
void tableWords(PageWriter& w, double row, const std::string& line) {
    // Splits the line into words and places each at column 5 plus its character index. A single
    // space stays inside a word, while two spaces, a trailing space or a bar end it, so "RIF.
    // DOC." stays one word.
    for (size_t i = 0; i < line.size();) {
        if (line[i] == ' ' || line[i] == '|') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < line.size() && line[j] != '|' && !(line[j] == ' ' && (j + 1 >= line.size() || line[j + 1] == ' ' ||
                                                                           line[j + 1] == '|')))
            ++j;
        w.text(row, kLeftCol + double(i), line.substr(i, j - i), Align::Left, kForm);
        i = j;
    }
}

void form(PageWriter& w, const CertifiedSupplier& s, const WithholdingAgent& agent) {
    w.roundBox(2, 4, 4.6, 76, 90);
    w.text(2.35, 10, "CERTIFICAZIONE DEI COMPENSI ASSOGGETTATI A RITENUTA DI ACCONTO", Align::Left, kTitle);
    w.text(3.35, 27, "(Art. 4, comma 6-ter, D.P.R. n. 322/98)", Align::Left, kTitle);
    w.text(6.85, 5, "Si certifica di aver pagato a __________________________________________", Align::Left, kForm);
    // The data sits 0.2 rows above the underscores it fills.
    w.text(6.65, 35.5, s.name, Align::Left, kData);
    w.text(8.85, 5, "residente a ___________________________ in _____________________________", Align::Left, kForm);
    w.text(8.65, 17.5, s.town, Align::Left, kData);
    w.text(8.65, 48.5, s.street, Align::Left, kData);
    w.text(10.85, 5, "c.f. ___________________ nel corso dell'anno __________________ la somma", Align::Left, kForm);
    w.text(10.65, 11, s.fiscalCode, Align::Left, kData);
    w.text(10.65, 55, s.year, Align::Left, kData);
    w.text(12.85, 5, "sottoindicata, al netto della ritenuta operata:", Align::Left, kForm);
    formRule(w, 14.85);

    // The table: outer box, the heading's separator, the column bars.
    const double top = 16.85 + kMid, sep = 19.25 + kMid, bottom = 32.05 + kMid;
    // The table's top, heading separator and bottom, from the first bar to the last.
    for (double r : {top, sep, bottom}) w.line(r, charCol(0), r, charCol(71));
    // Each bar runs from the top line to the bottom line at its character's centre.
    for (int b : kBars) w.line(top, charCol(b), bottom, charCol(b));
    tableWords(w, 17.65, "|                | TOTALE |        |NON SOGG|IMPONIB.|        |IMPORTO |");
    tableWords(w, 18.45, "| RIF. DOC.      |COMPENSI| I.V.A. |RITENUTA|SOGG.RIT|RITENUTA|CORRISP.|");

    formRule(w, 34.05);
    // The font's code page is 850: 0x8A is the accented e.
    w.text(36.05, 5, "L'importo  delle  ritenute   \x8A   stato   versato   in  conformit\x85   alle", Align::Left,
           kForm);
    w.text(38.05, 5, "disposizioni in materia.", Align::Left, kForm);
    formRule(w, 40.05);
    w.text(42.05, 5, "DATI IDENTIFICATIVI SOSTITUTO D'IMPOSTA", Align::Left, kForm);
    double row = 44.05;
    // Name, street and town always take a row each, even when empty; the optional codes follow.
    for (const std::string& line : {agent.name, agent.street, agent.town}) w.text(row++, 5, line, Align::Left, kData);
    if (!agent.fiscalCode.empty()) w.text(row++, 5, "Codice Fiscale: " + agent.fiscalCode, Align::Left, kData);
    if (!agent.vatNumber.empty()) w.text(row++, 5, "Partita IVA: " + agent.vatNumber, Align::Left, kData);
    formRule(w, 53);
    w.text(56, 5, "DATA, _______________             FIRMA ________________________________", Align::Left, kForm);
}

}  // namespace

Report certificatePages(const Certificates& c) {
    Report rep;
    rep.title = "Certificazione Ritenuta d'Acconto";
    rep.fonts = {{"Lucida Console", 12, false}, {"Arial", 14, true}, {"Lucida Console", 10, true}};
    int noPage = 0;
    // Pages are opened directly with emplace_back, one per form.
    PageWriter w(noPage, 0, PageWriter::Triple{});
    for (const CertifiedSupplier& s : c.suppliers) {
        std::vector<const CertificateRow*> rows;
        for (const CertificateRow& r : c.rows)
            if (r.supplier == s.code) rows.push_back(&r);
        for (size_t i = 0; i < rows.size(); ++i) {
            // A new page and form start every kCertificateRowsPerForm rows of the same supplier.
            const int slot = int(i % kCertificateRowsPerForm);
            if (slot == 0) {
                w.pages.emplace_back();
                form(w, s, c.agent);
            }
            const CertificateRow& r = *rows[i];
            // Table rows start at 20.05, one row per slot.
            const double row = 20.05 + slot;
            w.text(row, 6.4, r.reference, Align::Left, kData);
            const Decimal amounts[6] = {r.taxable, r.vat, r.notSubject, r.taxable, r.withheld, r.paid};
            // The six amounts are right-aligned every 9 columns, from 30.7 to 75.7, in the order
            // of the table's headings.
            for (int k = 0; k < 6; ++k) w.text(row, 30.7 + 9 * k, vat::amountText(amounts[k]), Align::Right, kData);
        }
    }
    rep.pages = std::move(w.pages);
    // Warnings about entries left uncertified travel with the report.
    rep.warnings = c.warnings;
    return rep;
}

Result<Report> computeCertificatePages(const company::Company& c, const CertificateRequest& r, const Progress& progress) {
    auto certificates = certificateRows(c, r, progress);
    if (!certificates) return certificates.status();
    return certificatePages(*certificates);
}

}  // namespace ctb::reports
