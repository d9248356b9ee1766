/*
 * Turns an entry buffer into the journal's header and posting rows, stamps the drawn numbers on
 * them, measures their balance and field widths, and composes the texts that describe an entry.
 * buildContext gathers the company settings that buildRows reads. buildHeader and buildRows each
 * read the buffer on their own, and setNumbers then overwrites the entry and protocol numbers on
 * records already built. entryImbalance rebuilds the rows and sums them through rowsBalance, so
 * the figure it gives comes from the same rows that would be written. fieldsFit checks both kinds
 * of record against the static layouts, and extractVat splits a gross amount into taxable and VAT.
 */
#include "journal/records.h"

#include "tables/schema.h"
#include "records/vocabulary.h"

namespace ctb::journal {


using records::AccountCode;
using records::Side;

namespace {

// Base for the percentages in extractVat.
const Decimal kHundred(100);

// Tests the value at the cent rather than its full precision, so a residue such as 0.004 counts as
// zero and adds no "Z" row.
bool nonZero2(const Decimal& d) { return !d.round(2).isZero(); }

}  // namespace

// Only the settings-derived fields are filled; idReg, partyName and note keep their defaults for
// the caller to set.
BuildContext buildContext(const company::CompanySettings& s) {
    BuildContext bc;
    bc.ventilation = s.ventilation();
    bc.customersAccount = s.customersAccount;
    bc.suppliersAccount = s.suppliersAccount;
    return bc;
}

// The comparison is done as AccountCode values, so it follows AccountCode's equality rather than
// raw text. Customers are tested first: with one customers' and one suppliers' account the result
// is "CLI". buildRows passes the same account twice to test a single one.
std::string partyKind(const std::string& a1, const std::string& a2, const records::AccountCode& customers,
                      const records::AccountCode& suppliers) {
    const records::AccountCode first(a1), second(a2);
    if (first == customers || second == customers) return "CLI";
    if (first == suppliers || second == suppliers) return "FOR";
    return "NOP";
}

// For a VAT entry (AREGNUM not 0), IMPORTO is the document total, falling back to ATOTDA when that
// total is zero: DOCTOT 0 with ATOTDA 150 gives 150. For other entries the register fields keep
// their blank defaults and IMPORTO is ATOTDA.
HeaderRecord buildHeader(const EntryBuffer& e, const BuildContext& ctx) {
    HeaderRecord h;
    h.IDREG = ctx.idReg.value_or(0);
    h.PROTNUM = e.APROTNUM;
    h.PNTNUM = e.APNTNUM;
    h.PNTDEL = e.APNTDEL;
    h.CODCAU = e.ACODCAU;
    h.DOCDEL = e.ADOCDEL;
    h.DOCNUM = padTo(e.ADOCNUM, 10);
    h.NOTE = padTo(ctx.note, 50);
    h.APPUNTI = e.AAPPUNTI;
    if (e.AREGNUM != 0) {
        h.REGNUM = e.AREGNUM;
        h.REGTIP = padTo(e.AREGTIP, 1);
        h.DOCTOT = e.ADOCTOT;
        h.CLIFOR = e.ACLIFOR;
        h.IMPORTO = (e.ADOCTOT.isZero() && !e.ATOTDA.isZero()) ? e.ATOTDA : e.ADOCTOT;
    } else {
        h.IMPORTO = e.ATOTDA;
    }
    return h;
}

std::vector<RowRecord> buildRows(const EntryBuffer& e, const BuildContext& ctx) {
    std::vector<RowRecord> rows;
    // Fields shared by every row; vatKind adds the protocol and register numbers, which "D" rows
    // do not get here.
    auto base = [&](const char* pos, const std::string& conto, Side side, bool vatKind) {
        RowRecord r;
        r.PNTNUM = e.APNTNUM;
        r.PNTDEL = e.APNTDEL;
        r.CODCAU = e.ACODCAU;
        r.IVASOSP = e.AIVASOSP;
        r.IVAINCA = e.AIVAINCA;
        r.POS = pos;
        r.CONTO = AccountCode(conto).padded(records::kAccountCodeWidth);
        r.SEGNO = records::sideText(side);
        if (vatKind) {
            r.PROTNUM = e.APROTNUM;
            r.REGNUM = e.AREGNUM;
            r.REGTIP = padTo(e.AREGTIP, 1);
        }
        return r;
    };

    // "F": the document total on the customer or supplier side(s).
    if (!e.ADOCTOT.isZero()) {
        // Each non-blank side gives its own row of the full document total, so a buffer with both
        // accounts filled writes two "F" rows.
        for (auto [conto, side] : {std::pair{&e.ACFDA, Side::Debit}, std::pair{&e.ACFAV, Side::Credit}}) {
            if (isBlank(*conto)) continue;
            RowRecord r = base("F", *conto, side, true);
            r.CLIFOR = e.ACLIFOR;
            r.IMPORTO = e.ADOCTOT;
            r.DESCR = padTo(ctx.partyName, 40);
            rows.push_back(std::move(r));
        }
    }

    // "C" rows, each followed by its "Z" when the line has non-deductible VAT.
    int n = 0;
    Decimal nd, na;
    for (const VatLine& l : e.CR_X) {
        // A line with no VAT code writes nothing, whatever its amounts.
        if (l.vatCode == 0) continue;
        for (auto [conto, side] :
             {std::pair{&l.costAccount, Side::Debit}, std::pair{&l.revenueAccount, Side::Credit}}) {
            if (isBlank(*conto)) continue;
            RowRecord c = base("C", *conto, side, true);
            c.IMPORTO = l.taxable;
            c.DESCR = padTo(e.ADESCAU, 40);
            c.CODIVA = l.vatCode;
            c.ALIIVA = l.vatRate;
            c.IMPOSTA = l.vat;
            c.INDEDU = l.nonDeductPct;
            c.IVANON = l.nonDeductVat;
            rows.push_back(c);
            ++n;
            // The "Z" row goes on the same account and side as its "C" row. nd and na add up the
            // non-deductible VAT by side for the "I" rows below: a debit line with 22 of it adds
            // 22 to nd.
            if (nonZero2(l.nonDeductVat)) {
                RowRecord z = base("Z", *conto, side, true);
                z.IMPORTO = l.nonDeductVat;
                z.DESCR = padTo("IVA Indetraibile", 40);
                z.CODIVA = l.vatCode;
                z.ALIIVA = l.vatRate;
                z.INDEDU = l.nonDeductPct;
                z.IMPOSTA = -l.nonDeductVat;
                (side == Side::Debit ? nd : na) += l.nonDeductVat;
                rows.push_back(z);
                ++n;
            }
        }
    }

    // "I": the entry's VAT on the VAT accounts, less the non-deductible part.
    if (n > 0) {
        // Pairs each VAT account with its side and with the non-deductible total gathered on that
        // side.
        struct VatSide {
            const std::string* conto;
            Side side;   // the non-deductible part is taken off on the other side
            const Decimal* nonDeduct;
        };
        // "I" rows are written only when at least one "C" row was. Each one carries the whole
        // ATOTIVA. Its "Z" takes the non-deductible part back on the opposite side: ATOTIVA 220
        // with nd 22 gives "I" debit 220 and "Z" credit 22, so 198 stays as VAT while the 22 sits
        // on the cost account.
        for (const VatSide& v : {VatSide{&e.AIVADA, Side::Debit, &nd}, VatSide{&e.AIVAAV, Side::Credit, &na}}) {
            if (isBlank(*v.conto)) continue;
            RowRecord i = base("I", *v.conto, v.side, true);
            i.IMPORTO = e.ATOTIVA;
            i.DESCR = padTo(e.ADESCAU, 40);
            rows.push_back(i);
            if (nonZero2(*v.nonDeduct)) {
                RowRecord z = base("Z", *v.conto, records::opposite(v.side), true);
                z.IMPORTO = *v.nonDeduct;
                z.DESCR = padTo("IVA Indetraibile", 40);
                rows.push_back(z);
            }
        }
    }

    // "D": the free rows.
    const bool ventilated = sameText(e.AREGTIP, "C") && ctx.ventilation;
    // Free rows of zero amount are skipped. The party code is kept only on the customers' or
    // suppliers' control account. The register goes on the row only for type "C" registers of a
    // ventilated company.
    for (const FreeRow& f : e.DA_X) {
        if (f.amount.isZero()) continue;
        for (auto [conto, side] :
             {std::pair{&f.debitAccount, Side::Debit}, std::pair{&f.creditAccount, Side::Credit}}) {
            if (isBlank(*conto)) continue;
            RowRecord d = base("D", *conto, side, false);
            d.IMPORTO = f.amount;
            d.DESCR = padTo(f.note, 40);
            if (partyKind(*conto, *conto, ctx.customersAccount, ctx.suppliersAccount) != "NOP")
                d.CLIFOR = f.cliFor;
            if (ventilated) {
                d.REGNUM = e.AREGNUM;
                d.REGTIP = padTo(e.AREGTIP, 1);
            }
            rows.push_back(std::move(d));
        }
    }
    return rows;
}

// "D" rows keep PROTNUM 0, as base gave them none.
void setNumbers(HeaderRecord& h, std::vector<RowRecord>& rows, int pntnum, int protnum) {
    h.PNTNUM = pntnum;
    h.PROTNUM = protnum;
    for (RowRecord& r : rows) {
        r.PNTNUM = pntnum;
        if (!sameText(r.POS, "D")) r.PROTNUM = protnum;
    }
}

// Rows whose SEGNO sideOf does not recognise are left out of the sum.
Decimal rowsBalance(const std::vector<RowRecord>& rows) {
    Decimal balance;
    for (const RowRecord& r : rows)
        if (auto side = records::sideOf(r.SEGNO)) balance += records::signedAmount(*side, r.IMPORTO);
    return balance;
}

Decimal entryImbalance(const EntryBuffer& e, const BuildContext& ctx) {
    // Builds the rows afresh on each call and rounds the sum to the cent.
    return rowsBalance(buildRows(e, ctx)).round(2);
}

// Built once on first call and returned by reference. The DC fields carry kLink as their note.
const tables::RecordLayout<HeaderRecord>& headerLayout() {
    using H = HeaderRecord;
    static const char* kLink = "reserved document link: loaded into the entry buffer, never written";
    static const tables::RecordLayout<H> layout("PRINOTA", {
        {"IDREG", &H::IDREG},     {"PROTNUM", &H::PROTNUM},   {"PNTNUM", &H::PNTNUM},
        {"PNTDEL", &H::PNTDEL},   {"CODCAU", &H::CODCAU},     {"REGNUM", &H::REGNUM},
        {"REGTIP", &H::REGTIP},   {"DOCDEL", &H::DOCDEL},     {"DOCNUM", &H::DOCNUM},
        {"DOCTOT", &H::DOCTOT},   {"CLIFOR", &H::CLIFOR},     {"IMPORTO", &H::IMPORTO},
        {"NOTE", &H::NOTE},       {"DCTIP", &H::DCTIP, kLink}, {"DCNUM", &H::DCNUM, kLink},
        {"DCDEL", &H::DCDEL, kLink}, {"DCCF", &H::DCCF, kLink}, {"APPUNTI", &H::APPUNTI},
    });
    return layout;
}

const tables::RecordLayout<RowRecord>& rowLayout() {
    using R = RowRecord;
    static const tables::RecordLayout<R> layout("PRINOTA2", {
        {"PROGNUM", &R::PROGNUM}, {"PROTNUM", &R::PROTNUM}, {"PNTNUM", &R::PNTNUM},
        {"PNTDEL", &R::PNTDEL},   {"CODCAU", &R::CODCAU},   {"REGNUM", &R::REGNUM},
        {"REGTIP", &R::REGTIP},   {"POS", &R::POS},         {"CONTO", &R::CONTO},
        {"SEGNO", &R::SEGNO},     {"CLIFOR", &R::CLIFOR},   {"IMPORTO", &R::IMPORTO},
        {"DESCR", &R::DESCR},     {"CODIVA", &R::CODIVA},   {"ALIIVA", &R::ALIIVA},
        {"IMPOSTA", &R::IMPOSTA}, {"INDEDU", &R::INDEDU},   {"IVANON", &R::IVANON},
        {"IVASOSP", &R::IVASOSP}, {"IVAINCA", &R::IVAINCA},
    });
    return layout;
}

Status fieldsFit(const HeaderRecord& h, const std::vector<RowRecord>& rows) {
    // Checks the header before the rows and stops at the first field that does not fit.
    if (Status fit = headerLayout().fits(h); !fit) return fit;
    for (const RowRecord& r : rows)
        if (Status fit = rowLayout().fits(r); !fit) return fit;
    return Status::done();
}

// Example: document "123" with a date and party code 5 gives "Doc. 123 del <date> - <name>".
// Without a header party, the first free row with a code is used. The loop stops there even if
// nameOf gives an empty name.
std::string buildNote(const EntryBuffer& e, const PartyNameFn& nameOf) {
    std::string note = alltrim(e.ANOTE);
    // The user's note stays; the program's own is composed again, from the
    // document and the party as they are now.
    if (!note.empty() && note != alltrim(e.ONOTE)) return note;
    // The document part appears when either the number or the date is present; an empty name adds
    // nothing, not even the separator.
    std::string text;
    if (!isBlank(e.ADOCNUM) || !e.ADOCDEL.empty()) {
        text = "Doc.";
        if (!isBlank(e.ADOCNUM)) text += " " + alltrim(e.ADOCNUM);
        if (!e.ADOCDEL.empty()) text += " del " + e.ADOCDEL.toString();
    }
    auto append = [&](const std::string& name) {
        if (name.empty()) return;
        if (!text.empty()) text += " - ";
        text += name;
    };
    if (e.ACLIFOR != 0) {
        append(nameOf(e.ACLIFOR, e.ACFDA, e.ACFAV));
    } else {
        for (const FreeRow& f : e.DA_X) {
            if (f.cliFor == 0) continue;
            append(nameOf(f.cliFor, f.debitAccount, f.creditAccount));
            break;
        }
    }
    return text;
}

std::string headerInfo(const std::string& note, const std::string& docNum, Date docDate) {
    // A stored non-blank note wins, trimmed; with neither note nor document data the result is
    // empty.
    if (!isBlank(note)) return alltrim(note);
    if (isBlank(docNum) && docDate.empty()) return {};
    std::string text = "Doc.";
    if (!isBlank(docNum)) text += " " + alltrim(docNum);
    if (!docDate.empty()) text += " del " + docDate.toString();
    return text;
}

VatSplit extractVat(const Decimal& gross, int ratePct, int nonDeductPct) {
    VatSplit s;
    // Example: gross 0.14 at 22% gives taxable 0.11475, rounded to 0.11, and VAT 0.0242, rounded
    // to 0.02. The sum 0.13 misses the gross, so taxable becomes 0.12 and the VAT is kept.
    s.taxable = (gross / (kHundred + Decimal(ratePct)) * kHundred).round(2);
    s.vat = (s.taxable * Decimal(ratePct) / kHundred).round(2);
    if (s.taxable + s.vat != gross) s.taxable = gross - s.vat;
    // Worked on the final VAT: 22.00 at 50% gives 11.00.
    s.nonDeductVat = (s.vat * Decimal(nonDeductPct) / kHundred).round(2);
    return s;
}

}  // namespace ctb::journal
