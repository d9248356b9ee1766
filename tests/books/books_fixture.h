// A seeded company context in a scratch folder (made current, no directory
// change, settings typed) with hand-made journal entries for the statutory
// books, and readers of the pages they print.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "books/bookpages.h"
#include "support/company_context.h"
#include "support/page_texts.h"

namespace ctb::testing {

inline Decimal D(const char* s) { return *Decimal::parse(s); }

inline company::CompanySettings booksSettings() {
    company::CompanySettings s = seededSettings();
    s.name = "ROSSI SRL";
    return s;
}

class BooksCompany : public SeededContext {
public:
    explicit BooksCompany(company::CompanySettings s = booksSettings()) : SeededContext(std::move(s)) {}

    // The context with its settings changed by `change`.
    template <class F>
    company::Company with(F change) const {
        company::Company c = context();
        change(c.settings());
        return c;
    }

    int nextEntry = 1;
    int nextLine = 1;

    struct Head {
        Date date;
        int cau = kCauGiroconto;
        int prot = 0;
        std::string tip = " ";
        int reg = 0;
        std::string docNum;
        Date docDate;
        const char* docTot = "0";
        int clifor = 0;
        std::string note;
        std::string memo;
    };
    struct Row {
        std::string conto;
        std::string segno = "D";
        const char* amount = "0";
        int clifor = 0;
        int codiva = 0;
        int aliiva = 0;
        const char* vat = "0";
        std::string descr;
        std::string pos = "D";       // the row kind
        const char* nonDeduct = "0";   // IVANON
        int prognum = -1;   // -1: the next book line number
    };

    // One entry: its header and rows; returns its number.
    int entry(const Head& h, const std::vector<Row>& rows) {
        const int n = nextEntry++;
        addRecord("PRINOTA", {{"PNTNUM", Value(n)},
                              {"PNTDEL", Value(h.date)},
                              {"CODCAU", Value(h.cau)},
                              {"PROTNUM", Value(h.prot)},
                              {"REGTIP", Value(h.tip)},
                              {"REGNUM", Value(h.reg)},
                              {"DOCNUM", Value(h.docNum)},
                              {"DOCDEL", Value(h.docDate)},
                              {"DOCTOT", Value(D(h.docTot))},
                              {"CLIFOR", Value(h.clifor)},
                              {"NOTE", Value(h.note)},
                              {"APPUNTI", Value(h.memo)}});
        for (const Row& r : rows) {
            const int prog = r.prognum >= 0 ? r.prognum : nextLine++;
            addRecord("PRINOTA2", {{"PROGNUM", Value(prog)},
                                   {"PNTNUM", Value(n)},
                                   {"PNTDEL", Value(h.date)},
                                   {"PROTNUM", Value(h.prot)},
                                   {"CODCAU", Value(h.cau)},
                                   {"REGTIP", Value(h.tip)},
                                   {"REGNUM", Value(h.reg)},
                                   {"CONTO", Value(r.conto)},
                                   {"SEGNO", Value(r.segno)},
                                   {"CLIFOR", Value(r.clifor)},
                                   {"IMPORTO", Value(D(r.amount))},
                                   {"CODIVA", Value(r.codiva)},
                                   {"ALIIVA", Value(r.aliiva)},
                                   {"IMPOSTA", Value(D(r.vat))},
                                   {"IVANON", Value(D(r.nonDeduct))},
                                   {"POS", Value(r.pos)},
                                   {"DESCR", Value(r.descr)}});
        }
        return n;
    }

    // A sale on register 1 "V": customer 5, one row per (taxable, vat, code).
    int sale(Date d, int prot, const char* total, std::vector<std::tuple<const char*, const char*, int>> lines,
             bool credit = false) {
        std::vector<Row> rows{{.conto = kClienti, .segno = credit ? "A" : "D", .amount = total, .clifor = 5}};
        for (auto& [tx, vat, code] : lines)
            rows.push_back({.conto = kRicavi, .segno = credit ? "D" : "A", .amount = tx, .codiva = code,
                            .aliiva = code == 10 ? 10 : 22, .vat = vat});
        return entry({.date = d, .cau = kCauVendita, .prot = prot, .tip = "V", .reg = 1, .docNum = "F" + std::to_string(prot),
                      .docDate = d, .docTot = total, .clifor = 5},
                     rows);
    }
    // A purchase on register 1 "A" from supplier 3; a credit note when `credit`.
    int purchase(Date d, int prot, const char* total, const char* taxable, const char* vat, bool credit = false) {
        return entry({.date = d, .cau = kCauAcquisto, .prot = prot, .tip = "A", .reg = 1, .docNum = "A" + std::to_string(prot),
                      .docDate = d, .docTot = total, .clifor = 3},
                     {{.conto = kFornitori, .segno = credit ? "D" : "A", .amount = total, .clifor = 3},
                      {.conto = kAcquisti, .segno = credit ? "A" : "D", .amount = taxable, .codiva = 22, .aliiva = 22,
                       .vat = vat}});
    }
};

inline bool has(const std::vector<std::string>& t, const std::string& s) {
    return std::find(t.begin(), t.end(), s) != t.end();
}
// The texts printed on the row of the first item whose text is `label`.
inline std::vector<const vat::PrintItem*> rowOf(const vat::PrintPage& page, const std::string& label) {
    std::vector<const vat::PrintItem*> out;
    const vat::PrintItem* hit = nullptr;
    for (auto& it : page.items)
        if (it.kind == vat::PrintItem::Kind::Text && it.text == label && !hit) hit = &it;
    if (!hit) return out;
    for (auto& it : page.items)
        if (it.kind == vat::PrintItem::Kind::Text && it.row == hit->row) out.push_back(&it);
    return out;
}
// The text right-aligned at `col` on the row of `label`; "" when none.
inline std::string at(const vat::PrintPage& page, const std::string& label, double col) {
    for (auto* it : rowOf(page, label))
        if (it->col == col) return it->text;
    return "";
}
// The first text of a page that starts with `prefix`; "" when none.
inline std::string startingWith(const vat::PrintPage& page, const std::string& prefix) {
    for (auto& it : page.items)
        if (it.kind == vat::PrintItem::Kind::Text && it.text.rfind(prefix, 0) == 0) return it.text;
    return "";
}

}  // namespace ctb::testing
