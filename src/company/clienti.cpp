/*
 * Builds the customer and supplier registers from one set of functions keyed by Party. partyInfo
 * gives each party's table and field names, partyLayout binds them to PartyBuffer, and
 * partyRegister assembles the columns, the required name and two journal hooks. Both hooks use
 * journalCodes, which walks the party codes in PRINOTA2 rows on the control account and then in
 * PRINOTA entries of the party's types, stopping when its callback returns false. The VAT number
 * and fiscal code checks run the check digit first, then ask about other records holding the same
 * value.
 */
#include "company/clienti.h"

#include <algorithm>

#include "tables/fields.h"
#include "company/fiscal.h"
#include "tables/locking.h"
#include "tables/register.h"
#include "rt/codepage.h"
#include "rt/error.h"
#include "rt/picture.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::company {

// Function-local statics built once on first use; any Party other than Customer gets the supplier
// set.
const PartyInfo& partyInfo(Party p) {
    static const PartyInfo customers{"CLIENTI", "CLI_", "CODCLI", "DESCLI", "Cliente", "Clienti",
                                     &CompanySettings::customersAccount, 16};
    static const PartyInfo suppliers{"FORNITO", "FOR_", "CODFOR", "DESFOR", "Fornitore", "Fornitori",
                                     &CompanySettings::suppliersAccount, 11};
    return p == Party::Customer ? customers : suppliers;
}

namespace {

// The code and name fields differ per party; the other twelve pairs bind the same table field
// names to the same members.
tables::RecordLayout<PartyBuffer> makeLayout(Party p) {
    const PartyInfo& i = partyInfo(p);
    using B = PartyBuffer;
    return tables::RecordLayout<B>(i.table, {
        {i.codeField, &B::ACOD}, {i.nameField, &B::ADES}, {"DESAGG", &B::ADESAGG}, {"VIA", &B::AVIA},
        {"CITTA", &B::ACITTA}, {"PROV", &B::APROV}, {"CAP", &B::ACAP}, {"PIVA", &B::APIVA},
        {"CODFISC", &B::ACODFISC}, {"TELEFONO", &B::ATELEFONO}, {"FAX", &B::AFAX}, {"CELL", &B::ACELL},
        {"EMAIL", &B::AEMAIL}, {"WEB", &B::AWEB},
    });
}

std::string textOf(const dbf::Area& a, const char* f) {
    const Value v = a.get(f);
    // A value that is not text reads as empty, so callers can trim and join without testing.
    return v.isText() ? v.asText() : std::string();
}

// The types of journal entry that name a party: sales and receipts name a
// customer, purchases a supplier.
bool entryOfParty(Party p, const std::string& regtip) {
    // Trimmed first, so a padded type such as "V " still matches.
    const std::string t = alltrim(regtip);
    return p == Party::Customer ? (t == "V" || t == "C") : t == "A";
}

// Why the journal's `table` could not be opened (the open just failed).
Status journalUnreadable(const char* table) {
    return tables::openFailed(std::string("la Prima Nota non si legge (l'archivio ") + table + " ", ")");
}

// Walks the codes the journal names as the party; `f` returns false to stop.
// A journal that cannot be opened or read fails with its cause: a code the
// journal may hold is never taken as free.
template <class F>
Status journalCodes(const Company& co, Party p, F&& f) {
    try {
        // The party's control account, read through the member pointer; when it is empty the row
        // scan is skipped and only entry heads are read.
        const std::string control = (co.settings().*partyInfo(p).controlAccount).text();
        if (!control.empty()) {
            dbf::Area rows = co.open("PRINOTA2", false, tables::RetryRule{});
            if (!rows.used()) return journalUnreadable("PRINOTA2");
            const int conto = rows.fieldIndex("CONTO"), clifor = rows.fieldIndex("CLIFOR");
            bool go = true;
            // Rows are read only in order 2 and only when both fields exist; otherwise the heads
            // below are still read.
            if (rows.setOrder(2) && conto >= 0 && clifor >= 0) {
                (void)rows.seek(Value(control), true);
                // The soft seek lands on the first row of the account; CONTO is right-trimmed
                // because the field is padded.
                for (; go && !rows.eof() && rtrim(tables::fText(rows, conto)) == control; rows.skip())
                    if (int c = tables::fInt(rows, clifor); c > 0) go = f(c);
            }
            rows.close();
            // A callback that stopped already has its answer, so PRINOTA is not opened.
            if (!go) return Status::done();
        }
        dbf::Area head = co.open("PRINOTA", false, tables::RetryRule{});
        if (!head.used()) return journalUnreadable("PRINOTA");
        const int tip = head.fieldIndex("REGTIP"), clifor = head.fieldIndex("CLIFOR");
        // Heads are read whole from the top, keeping entries whose type names this party.
        if (tip >= 0 && clifor >= 0)
            for (head.goTop(); !head.eof(); head.skip())
                if (int c = tables::fInt(head, clifor); c > 0 && entryOfParty(p, tables::fText(head, tip)))
                    if (!f(c)) break;
        head.close();
    } catch (const std::exception& e) {
        // An exception while reading becomes an Io failure, so a journal broken midway is never
        // read as naming no code.
        return Status::failed(Fail::Io, cp1252("la Prima Nota non si legge (" + failureText(e) + ")"));
    }
    return Status::done();
}

}  // namespace

const tables::RecordLayout<PartyBuffer>& partyLayout(Party p) {
    static const tables::RecordLayout<PartyBuffer> customers = makeLayout(Party::Customer);
    static const tables::RecordLayout<PartyBuffer> suppliers = makeLayout(Party::Supplier);
    return p == Party::Customer ? customers : suppliers;
}

PartyBuffer blankParty(Party p) {
    PartyBuffer b;
    // PIVA blanked to the party's own width, 16 for customers and 11 for suppliers.
    b.APIVA = std::string(size_t(partyInfo(p).vatWidth), ' ');
    return b;
}

Result<bool> journalHolds(const Company& co, Party p, int code) {
    bool held = false;
    Status read = journalCodes(co, p, [&](int c) {
        // held is set on every code seen and the walk stops at the first equal one, so it ends
        // true only when a match stopped it.
        held = c == code;
        return !held;
    });
    // A read failure is returned as the failure, never as false.
    if (!read) return read;
    return held;
}

Result<int> highestJournalCode(const Company& co, Party p) {
    // Starts at 0, so a journal naming no code answers 0; codes 3, 12, 7 give 12.
    int high = 0;
    Status read = journalCodes(co, p, [&](int c) {
        high = std::max(high, c);
        return true;
    });
    if (!read) return read;
    return high;
}

records::Register<PartyBuffer> partyRegister(const Company& co, Party p) {
    const PartyInfo& info = partyInfo(p);
    records::RegisterDef def;
    def.table = info.table;
    def.singular = info.singular;
    def.plural = info.plural;
    def.code = {records::CodeKind::Number, 1, info.codeField};
    // co and p are captured by copy so the register can call this after partyRegister returns; a
    // drawn code then lands above every code the journal names.
    def.code.heldElsewhere = [co, p]() -> Result<int64_t> {
        const Result<int> high = highestJournalCode(co, p);
        if (!high) return high.status();
        return int64_t(*high);
    };
    const std::string nameField = info.nameField;
    const std::string pcCod = programSettings().pictures.code;
    def.columns = {
        {.field = nameField, .heading = "Nominativo", .width = 40, .order = 2, .listWidth = 40, .pickerWidth = 240,
         .text = [nameField](const dbf::Area& a) {
             // Name and DESAGG trimmed and joined by one space; rtrim drops that space when DESAGG
             // is blank, so "ROSSI" and "" give "ROSSI".
             return rtrim(alltrim(textOf(a, nameField.c_str())) + " " + alltrim(textOf(a, "DESAGG")));
         }},
        {.field = info.codeField, .heading = "Codice", .width = 8, .picture = pcCod, .order = 1, .right = true,
         .listWidth = 8, .pickerWidth = 60},
        {.field = "VIA", .heading = "Indirizzo", .width = 28, .order = 3, .listWidth = 28, .pickerWidth = 180,
         .listLead = " "},
        {.field = "CITTA", .heading = "Citta'", .width = 24, .order = 4, .listWidth = 24, .pickerWidth = 140},
        {.field = "PROV", .heading = "Prov.", .width = 5, .order = 5, .listWidth = 5, .pickerWidth = 40},
        {.field = "CAP", .heading = "CAP", .width = 5, .order = 6, .listWidth = 5, .pickerWidth = 50},
        {.field = "PIVA", .heading = "Partita IVA", .width = 16, .order = 7, .listWidth = 11, .pickerWidth = 110},
        {.field = "CODFISC", .heading = "Codice Fiscale", .width = 16, .order = 8, .listWidth = 16,
         .pickerWidth = 140},
        {.field = "TELEFONO", .heading = "Telefono", .width = 20, .order = 9, .listWidth = 40, .pickerWidth = 120},
        {.field = "FAX", .heading = "Fax", .width = 20, .order = 10, .listWidth = 40, .pickerWidth = 120},
        {.field = "CELL", .heading = "Cellulare", .width = 20, .order = 11, .listWidth = 40, .pickerWidth = 120},
        {.field = "EMAIL", .heading = "e-mail", .width = 30, .order = 12, .listWidth = 40, .pickerWidth = 160},
        {.field = "WEB", .heading = "Sito Web", .width = 30, .order = 13, .listWidth = 40, .pickerWidth = 160},
    };
    auto reg = tables::typedRegister<PartyBuffer>(partyLayout(p), std::move(def), [](const PartyBuffer& b) {
        // Save-time check: a blank name refuses the record.
        return isBlank(b.ADES) ? Status::failed(Fail::Invalid, "la ragione sociale \xE8 obbligatoria") : Status::done();
    });
    const std::string singular = info.singular;
    reg.inUse = [co, p, singular](const PartyBuffer& b) {
        // A record with no code above 0 has nothing the journal could name.
        if (b.ACOD <= 0) return Status::done();
        const Result<bool> held = journalHolds(co, p, b.ACOD);
        // A journal that cannot be read refuses the deletion as well, with its cause.
        if (!held) return held.status();
        if (*held)
            return Status::failed(Fail::Invalid,
                                  "il codice " + std::to_string(b.ACOD) + " \xE8 usato da registrazioni di prima nota");
        return Status::done();
    };
    return reg;
}

std::vector<Holder> duplicateHolders(const Company& co, Party p, IdField f, const std::string& text, int ownCode) {
    std::vector<Holder> out;
    const std::string t = alltrim(text);
    // An empty value has no duplicates, and the table is not opened.
    if (t.empty()) return out;
    const PartyInfo& info = partyInfo(p);
    const char* field = f == IdField::VatNumber ? "PIVA" : "CODFISC";
    dbf::Area a = co.open(info.table, false, tables::RetryRule{});
    // A table that cannot be opened gives no holders, so no duplicate question is asked.
    if (!a.used()) return out;
    const int fi = a.fieldIndex(field), ci = a.fieldIndex(info.codeField);
    auto take = [&] {
        if (alltrim(tables::fText(a, fi)) != t) return;
        const int code = tables::fInt(a, ci);
        // The record being edited is left out by its own code.
        if (code == ownCode) return;
        out.push_back({code, rtrim(alltrim(textOf(a, info.nameField)) + " " + alltrim(textOf(a, "DESAGG"))),
                       alltrim(textOf(a, "VIA")), alltrim(textOf(a, "CAP")), alltrim(textOf(a, "CITTA")),
                       alltrim(textOf(a, "PROV"))});
    };
    // The value's order: every record with the value, not only the first
    // the seek finds.  Without the order the whole table is read.
    if (fi >= 0 && ci >= 0) {
        // Order 7 for PIVA, 8 for CODFISC; a failed soft seek takes nothing.
        if (a.setOrder(f == IdField::VatNumber ? 7 : 8)) {
            if (a.seek(Value(t), true))
                for (; !a.eof() && alltrim(tables::fText(a, fi)) == t; a.skip()) take();
        } else {
            for (a.goTop(); !a.eof(); a.skip()) take();
        }
    }
    a.close();
    // Sorted by code, since the full scan returns records in table order.
    std::sort(out.begin(), out.end(), [](const Holder& x, const Holder& y) { return x.code < y.code; });
    return out;
}

std::string duplicateTitle(IdField f) {
    return f == IdField::VatNumber ? kVatNumberCheckTitle : kFiscalCodeCheckTitle;
}

std::string duplicateQuestion(Party p, IdField f, const std::string& text, const std::vector<Holder>& holders) {
    std::string q = std::string("Attenzione: ") + (f == IdField::VatNumber ? "Partita IVA " : "Codice Fiscale ") +
                    alltrim(text) + " gi\xE0 presente in archivio !";
    // One block per holder; street and city lines are left out when empty, and the city line is
    // right-trimmed so a blank province leaves no trailing spaces.
    for (const Holder& h : holders) {
        q += "\rCodice " + std::string(partyInfo(p).singular) + ": " + std::to_string(h.code);
        q += "\r" + h.name;
        if (!h.street.empty()) q += "\r" + h.street;
        if (!h.city.empty()) q += "\r" + rtrim(h.cap + "  " + h.city + "  " + h.prov);
    }
    return q + "\rConfermi ugualmente ?";
}

namespace {
bool checkDuplicate(const Company& co, Party p, IdField f, const std::string& text, int ownCode, bool accepted, const Confirm& confirm) {
    // A wrong check digit the user did not confirm is final: a Yes to the
    // duplicate question that follows must not let it through.
    if (!accepted || alltrim(text).empty()) return accepted;
    const std::vector<Holder> holders = duplicateHolders(co, p, f, text, ownCode);
    // No other holder: the check-digit answer stands.
    if (holders.empty()) return accepted;
    // Without a confirm callback a duplicate is refused.
    return confirm && confirm(duplicateQuestion(p, f, text, holders));
}
}  // namespace

bool checkVatNumber(const Company& co, Party p, const std::string& text, int ownCode, const Confirm& confirm) {
    // An empty field skips both checks and is accepted.
    if (alltrim(text).empty()) return true;
    // The check digit is evaluated first as an argument, so its question comes before the
    // duplicate one.
    return checkDuplicate(co, p, IdField::VatNumber, text, ownCode, checkVatNumberDigit(text, confirm), confirm);
}

bool checkFiscalCode(const Company& co, Party p, const std::string& text, int ownCode, const Confirm& confirm) {
    if (alltrim(text).empty()) return true;
    return checkDuplicate(co, p, IdField::FiscalCode, text, ownCode, checkFiscalCodeDigit(text, confirm), confirm);
}

bool seekParty(dbf::Area& a, const std::string& text) {
    const std::string t = alltrim(text);
    const bool digits = !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Only one to nine digits are tried as a code, well inside stoll's range: "0042" seeks code
    // 42, while "0" or a ten-digit text is sought as a name.
    const long long n = digits && t.size() < 10 ? std::stoll(t) : 0;
    // When order 1 cannot be set, a numeric text is sought as a name.
    if (n > 0 && a.setOrder(1)) {
        // The code is the first field.
        if (a.seek(Value(int64_t(n)), true) && !a.eof() && a.get(0).isNumber() && a.get(0).asDecimal() == Decimal(n))
            return true;
        // Past the end, the picker opens on the last record.
        if (a.eof()) (void)a.goBottom();
        return false;
    }
    (void)a.setOrder(2);
    (void)a.seek(Value(upperText(t)), true);
    if (a.eof()) (void)a.goBottom();
    return false;
}

}  // namespace ctb::company
