/*
 * Fills a journal entry buffer from a stored posting reason and builds the entry's two row lists
 * from it. loadPostingReason looks the reason up by code and copies it in with applyPostingReason,
 * which brings each text field to a fixed width. reasonVatLines and reasonFreeRows then turn the
 * buffer's cost/revenue and debit/credit account pairs into rows with chart descriptions.
 * entryFromReason runs these in that order, since the row builders read the buffer's fields.
 */
#include "journal/causale.h"

#include "tables/textutil.h"

namespace ctb::journal {


// Each text field is brought to a fixed width before it is stored: description 40, register type
// 1, every account code 6.
void applyPostingReason(EntryBuffer& e, const accounts::PostingReason& r) {
    e.ACODCAU = r.CODCAU;
    e.ADESCAU = padTo(r.DESCAU, 40);
    for (int i = 0; i < 10; ++i) {
        e.ACNTDA[i] = padTo(r.CNTDA[i], 6);
        e.ACNTAV[i] = padTo(r.CNTAV[i], 6);
    }
    e.AREGNUM = r.REGNUM;
    e.AREGTIP = padTo(r.REGTIP, 1);
    for (int i = 0; i < 5; ++i) {
        e.ACOS[i] = padTo(r.COS[i], 6);
        e.ARIC[i] = padTo(r.RIC[i], 6);
    }
    e.AIVADA = padTo(r.IVADA, 6);
    e.AIVAAV = padTo(r.IVAAV, 6);
    e.ACFDA = padTo(r.CFDA, 6);
    e.ACFAV = padTo(r.CFAV, 6);
}

bool loadPostingReason(const company::Company& co, EntryBuffer& e, int code) {
    const Result<std::optional<accounts::PostingReason>> r = accounts::findPostingReason(co, code);
    // A failed lookup and an absent reason both answer false, and e is left untouched.
    if (!r || !*r) return false;
    applyPostingReason(e, **r);
    return true;
}

std::vector<VatLine> reasonVatLines(const EntryBuffer& e, const accounts::Chart& chart) {
    std::vector<VatLine> rows;
    for (int i = 0; i < 5; ++i) {
        // A pair is skipped only when both codes are blank; one blank side still makes a row.
        if (isBlank(e.ACOS[i]) && isBlank(e.ARIC[i])) continue;
        VatLine l;
        l.costAccount = padTo(e.ACOS[i], 6);
        l.costDescr = accounts::chartDescription(chart, e.ACOS[i]);
        l.revenueAccount = padTo(e.ARIC[i], 6);
        l.revenueDescr = accounts::chartDescription(chart, e.ARIC[i]);
        rows.push_back(std::move(l));
    }
    // Thirty default rows follow the filled ones, so two filled pairs give 32 rows.
    rows.resize(rows.size() + 30);
    return rows;
}

std::vector<FreeRow> reasonFreeRows(const EntryBuffer& e, const accounts::Chart& chart) {
    std::vector<FreeRow> rows;
    for (int i = 0; i < 10; ++i) {
        if (isBlank(e.ACNTDA[i]) && isBlank(e.ACNTAV[i])) continue;
        FreeRow r;
        r.debitAccount = padTo(e.ACNTDA[i], 6);
        r.debitDescr = accounts::chartDescription(chart, e.ACNTDA[i]);
        r.creditAccount = padTo(e.ACNTAV[i], 6);
        r.creditDescr = accounts::chartDescription(chart, e.ACNTAV[i]);
        rows.push_back(std::move(r));
    }
    rows.resize(rows.size() + 30);
    return rows;
}

std::optional<EntryBuffer> entryFromReason(const company::Company& co, int code, const accounts::Chart& chart) {
    EntryBuffer e;
    if (!loadPostingReason(co, e, code)) return std::nullopt;
    // VAT lines are built only for a positive register number, otherwise CR_X keeps its default;
    // free rows are always built.
    if (e.AREGNUM > 0) e.CR_X = reasonVatLines(e, chart);
    e.DA_X = reasonFreeRows(e, chart);
    return e;
}

}  // namespace ctb::journal
