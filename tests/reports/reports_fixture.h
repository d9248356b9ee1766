// A seeded company context in a scratch folder (current, its heading
// "ROSSI SRL", withholding account 220009) with a chart whose records carry
// their balance categories, journal rows written as the posting engine
// stores them, and readers of the printed pages.
#pragma once

#include <gtest/gtest.h>

#include "reports/report.h"
#include "support/company_context.h"
#include "support/guards.h"
#include "support/page_texts.h"
#include "support/seeded_company.h"

namespace ctb::testing {

inline Decimal D(const char* s) { return *Decimal::parse(s); }

// Categories by group: 12 assets, 22 liabilities, 32 costs, 42 revenues, 52 memorandum.
inline company::CompanySettings reportsSettings() {
    company::CompanySettings s = seededSettings();
    s.name = "ROSSI SRL";
    s.withholdingAccount = records::AccountCode("220009");
    return s;
}

class ReportsCompany : public SeededContext {
public:
    explicit ReportsCompany(company::CompanySettings settings = reportsSettings(), long code = 1)
        : SeededContext(std::move(settings), code) {
        for (const char* g : {"120000", "220000", "320000", "420000", "520000"}) account(g, "GRUPPO");
    }

    static std::string categoryOf(const std::string& code) {
        switch (code[0]) {
        case '1': return "A";
        case '2': return "P";
        case '3': return "C";
        case '4': return "R";
        default: return "O";
        }
    }
    static void account(const std::string& code, const std::string& text, int irpef = 100, int irap = 100) {
        const bool group = code.ends_with("000");
        addRecord("PIACON", {{"CODCON", Value(code)},
                             {"CATBIL", Value(categoryOf(code))},
                             {"TIPCON", Value(group ? "0" : "1")},
                             {group ? "DESGRU" : "DESCON", Value(text)},
                             {"IRPEF", Value(irpef)},
                             {"IRAP", Value(irap)}});
    }

    struct Row {
        std::string conto;
        std::string segno = "D";
        const char* amount = "0";
        std::string pos = "D";
        int clifor = 0;
        int codiva = 0, aliiva = 0;
        const char* vat = "0";
    };
    // One entry: its header and its rows, in the order given.
    void entry(Date d, const std::vector<Row>& rows, const std::string& docnum = "", Date docdel = Date()) {
        const int n = next++;
        addRecord("PRINOTA", {{"PNTNUM", Value(n)}, {"PNTDEL", Value(d)}, {"DOCNUM", Value(docnum)},
                              {"DOCDEL", Value(docdel.empty() ? d : docdel)}});
        for (const Row& r : rows)
            addRecord("PRINOTA2", {{"PNTNUM", Value(n)},         {"PNTDEL", Value(d)},
                                   {"POS", Value(r.pos)},        {"CONTO", Value(r.conto)},
                                   {"SEGNO", Value(r.segno)},    {"CLIFOR", Value(r.clifor)},
                                   {"IMPORTO", Value(D(r.amount))}, {"CODIVA", Value(r.codiva)},
                                   {"ALIIVA", Value(r.aliiva)},  {"IMPOSTA", Value(D(r.vat))}});
    }
    int next = 1;
};

inline const vat::PrintItem* find(const vat::PrintPage& p, const std::string& text) {
    for (auto& it : p.items)
        if (it.kind == vat::PrintItem::Kind::Text && it.text == text) return &it;
    return nullptr;
}
inline bool printedOn(const std::vector<vat::PrintPage>& pages, const std::string& text) {
    for (auto& p : pages)
        if (find(p, text)) return true;
    return false;
}
// The text right-aligned at `col` on the row of `label` ("" when none).
inline std::string at(const vat::PrintPage& p, const std::string& label, double col) {
    const vat::PrintItem* l = find(p, label);
    if (!l) return "";
    for (auto& it : p.items)
        if (it.kind == vat::PrintItem::Kind::Text && it.row == l->row && it.col == col && &it != l) return it.text;
    return "";
}

// The texts of a report's pages that run into one another, each measured
// in the face of its font (a fixed-pitch face for "Lucida Console").
inline std::vector<std::string> collisions(const reports::Report& r) {
    return collisions(r.pages, [&r](int font) {
        if (font < 0 || size_t(font) >= r.fonts.size()) return PrintFace{};
        const auto& f = r.fonts[size_t(font)];
        return PrintFace{f.points, f.bold, f.face.find("Console") != std::string::npos};
    });
}

}  // namespace ctb::testing
