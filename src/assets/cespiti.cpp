#include "assets/cespiti.h"

#include <cstdio>

#include "company/fields.h"
#include "company/locking.h"
#include "company/register.h"
#include "rt/globals.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::assets {

using company::RecordLayout;

const RecordLayout<AssetRecord>& assetLayout() {
    static const RecordLayout<AssetRecord> layout("CESPITI", {
        {"CODCES", &AssetRecord::ACODCES}, {"DESCES", &AssetRecord::ADESCES}, {"ANNO", &AssetRecord::AANNO},
        {"PERC1", &AssetRecord::APERC1},   {"PERC2", &AssetRecord::APERC2},   {"IMPACQ", &AssetRecord::AIMPACQ},
        {"IMPVEN", &AssetRecord::AIMPVEN}, {"TOTDAM", &AssetRecord::ATOTDAM}, {"FDOAMM", &AssetRecord::AFDOAMM},
    });
    return layout;
}

namespace {

// A whole number right-aligned in `width` digits; blanks for 0 with `zeroBlank`.
std::string digits(long long n, int width, bool zeroBlank) {
    if (n == 0 && zeroBlank) return std::string(static_cast<size_t>(width), ' ');
    std::string s = std::to_string(n);
    return s.size() < static_cast<size_t>(width) ? std::string(static_cast<size_t>(width) - s.size(), ' ') + s : s;
}

// An amount with "." between thousands and "," before the cents.
std::string amount(const Decimal& d) {
    std::string s = d.round(2).toString(2);
    bool neg = !s.empty() && s[0] == '-';
    if (neg) s.erase(0, 1);
    const size_t dot = s.find('.');
    std::string whole = s.substr(0, dot), out;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) out += '.';
        out += whole[i];
    }
    out += ',' + s.substr(dot + 1);
    return neg && d.round(2).sign() != 0 ? "-" + out : out;
}

Decimal num(const dbf::Area& a, const char* f) { return company::fNum(a, a.fieldIndex(f)); }

}  // namespace

std::string rateCell(const Decimal& rate) {
    return rate.isZero() ? std::string() : digits(rate.round(0).toInt64(), 4, false) + " %";
}

const records::Register<AssetRecord>& assetRegister() {
    static const records::Register<AssetRecord> reg = [] {
        records::RegisterDef def;
        def.table = "CESPITI";
        def.singular = "Cespite";
        def.plural = "Cespiti";
        def.code = {records::CodeKind::Number, 1, "CODCES"};
        auto money = [](const char* f) {
            return [f](const dbf::Area& a) { return amount(num(a, f)); };
        };
        def.columns = {
            {.field = "CODCES", .heading = "Codice", .width = 6, .order = 1, .right = true, .listWidth = 10,
             .pickerWidth = 60,
             .text = [](const dbf::Area& a) { return digits(company::fInt(a, a.fieldIndex("CODCES")), 6, false); }},
            {.field = "DESCES", .heading = "Descrizione Cespite", .width = 39, .order = 2, .listWidth = 35,
             .pickerWidth = 220,
             .text = [](const dbf::Area& a) { return rtrim(company::fText(a, a.fieldIndex("DESCES"))); }},
            {.field = "ANNO", .heading = "Anno", .width = 4, .right = true, .listWidth = 5, .pickerWidth = 40,
             .text = [](const dbf::Area& a) { return digits(company::fInt(a, a.fieldIndex("ANNO")), 4, true); }},
            {.field = "PERC1", .heading = "Perc.", .width = 6, .right = true, .listWidth = 5, .pickerWidth = 50,
             .pickerHeading = "1^ %", .text = [](const dbf::Area& a) { return rateCell(num(a, "PERC1")); }},
            {.field = "IMPACQ", .heading = "Imp.Acq.", .width = 11, .right = true, .listWidth = 9, .pickerWidth = 80,
             .text = money("IMPACQ")},
            {.field = "TOTDAM", .heading = "Tot.da Amm.", .width = 11, .right = true, .listWidth = 9, .pickerWidth = 80,
             .text = money("TOTDAM")},
            {.field = "FDOAMM", .heading = "F.do Amm.", .width = 11, .right = true, .listWidth = 9, .pickerWidth = 80,
             .text = money("FDOAMM")},
            {.field = "IMPVEN", .heading = "Imp.Vend.", .width = 11, .right = true, .listWidth = 9, .pickerWidth = 80,
             .text = money("IMPVEN")},
            {.field = "TOTDAM", .heading = "Residuo Amm.le", .width = 12, .right = true, .listWidth = 9,
             .pickerWidth = 90,
             .text = [](const dbf::Area& a) { return amount(num(a, "TOTDAM") - num(a, "FDOAMM")); }},
        };
        return company::typedRegister<AssetRecord>(assetLayout(), std::move(def), [](const AssetRecord& r) {
            if (r.ACODCES < 0) return std::string("il codice del cespite non pu\xF2 essere negativo");
            if (isBlank(r.ADESCES)) return std::string("la descrizione del cespite \xE8 obbligatoria");
            return std::string();
        });
    }();
    return reg;
}

int nextAssetCode(dbf::Area& a) {
    Value v = records::nextCode(a, assetRegister().def.code);
    return v.isNumber() ? static_cast<int>(v.asDecimal().toInt64()) : 1;
}

bool assetCodeFree(int code) {
    if (code <= 0) return false;
    dbf::Area a = company::openTable("CESPITI", false, company::RetryRule{});
    if (!a.used()) return false;
    const uint32_t holder = records::codeHolder(a, assetRegister().def.code, Value(static_cast<int64_t>(code)), 0);
    a.close();
    return holder == 0;
}

Result<std::vector<AssetRecord>> loadAssets() {
    dbf::Area a = company::openTable("CESPITI", false, company::RetryRule{});
    if (!a.used())
        return Result<std::vector<AssetRecord>>::failed(Fail::Io, "Impossibile aprire l'archivio dei cespiti");
    (void)a.setOrder(1);   // without its index the record order: every asset still printed
    std::vector<AssetRecord> out;
    const auto f = assetLayout().bind(a);
    for (a.goTop(); !a.eof(); a.skip()) out.push_back(f.read(a));
    a.close();
    return out;
}

// ---- the fiscal register ------------------------------------------------------------------

std::vector<std::string> companyLines() {
    std::vector<std::string> out;
    for (const char* g : {"AZI_DES", "AZI_VIA", "AZI_CIT", "AZI_PIVA", "AZI_CF"}) {
        std::string s = rtrim(globals().text(g));
        if (!isBlank(s)) out.push_back(s);
    }
    return out;
}

std::string pageNumberText(int page, int year) {
    std::string s = (page < 10 ? "0" : "") + std::to_string(page);
    if (year != 0) s += "/" + std::to_string(year);
    return s;
}

namespace {

struct Pages {
    FiscalRegister& out;
    const std::vector<std::string>& company;
    int page = 1;
    int year = 0;

    PrintPage& cur() { return out.pages.back(); }
    void text(double row, double col, std::string s, Align al = Align::Left, PrintItem::Font f = PrintItem::Body,
              double clip = 0) {
        PrintItem i;
        i.row = row;
        i.col = col;
        i.text = std::move(s);
        i.align = al;
        i.font = f;
        i.clip = clip;
        cur().items.push_back(std::move(i));
    }
    void shape(PrintItem::Kind k, double row, double col, double row2, double col2) {
        PrintItem i;
        i.kind = k;
        i.row = row;
        i.col = col;
        i.row2 = row2;
        i.col2 = col2;
        cur().items.push_back(std::move(i));
    }

    // INT_RGCES: starts a page with its header; the first free line.
    double header() {
        out.pages.emplace_back();
        text(1, 77, "Pagina: " + pageNumberText(page, year), Align::Right, PrintItem::Header);
        ++page;
        double row = 1;
        for (const std::string& l : company) text(row++, 2, l, Align::Left, PrintItem::Header);
        text(row, kGridCols / 2.0, out.title, Align::Center, PrintItem::Header);
        double line = row + 1.5;
        shape(PrintItem::Kind::Box, line, 2, line + 1.5, 78);
        line += 0.5;
        text(line, 2.8, "Cod.");
        text(line, 6.5, "Descrizione Cespite");
        text(line, 29, "Anno");
        text(line, 33.5, "Perc.");
        text(line, 44, "Imp.Acquisto", Align::Right);
        text(line, 52, "Tot.da Amm.", Align::Right);
        text(line, 60, "Fondo Amm.", Align::Right);
        text(line, 68, "Imp.Vendita", Align::Right);
        text(line, 77.5, "Residuo amm.le", Align::Right);
        return line + 1.4;
    }
    // PIE_RGCES: the closing stroke on the last page, the "=" rule.
    void footer(double line, bool stroke) {
        if (stroke) shape(PrintItem::Kind::Stroke, line, 2.5, 58, 78);
        text(58, 2, std::string(107, '='), Align::Left, PrintItem::Footer);
    }
    // PAG_RGCES: a new page when the line (with `reserve` more rows) would
    // pass the page.
    double breakTest(double line, double reserve = 0) {
        if (line + 2 + reserve <= kGridRows) return line;
        footer(line, false);
        return header();
    }
};

const double kAmountCols[5] = {44, 52, 60, 68, 77.5};

}  // namespace

FiscalRegister CES_RGS(const std::vector<AssetRecord>& assets, int year, const std::vector<std::string>& company) {
    FiscalRegister reg;
    Pages p{reg, company, 1, year};
    double line = p.header();
    for (const AssetRecord& a : assets) {
        p.text(line, 4.8, digits(a.ACODCES, 6, true), Align::Right);
        p.text(line, 6.5, rtrim(a.ADESCES), Align::Left, PrintItem::Body, kDescriptionCols);
        p.text(line, 31.5, digits(a.AANNO, 4, true), Align::Right);
        p.text(line, 36, digits(a.APERC1.round(0).toInt64(), 4, false) + " %", Align::Right);
        const Decimal v[5] = {a.AIMPACQ, a.ATOTDAM, a.AFDOAMM, a.AIMPVEN, residual(a)};
        for (int i = 0; i < 5; ++i) {
            p.text(line, kAmountCols[i], amount(v[i]), Align::Right);
            reg.totals[i] += v[i];
        }
        line = p.breakTest(line + 1);
    }
    // The totals stay on one page with the rules around them.
    line = p.breakTest(line, 1.6);
    line += 0.2;
    p.shape(PrintItem::Kind::Rule, line, 2, line, 78);
    line += 0.2;
    p.text(line, 3, "TOTALI GENERALI:");
    for (int i = 0; i < 5; ++i) p.text(line, kAmountCols[i], amount(reg.totals[i]), Align::Right);
    line += 1;
    p.shape(PrintItem::Kind::Rule, line, 2, line, 78);
    line += 0.2;
    p.footer(line, true);
    return reg;
}

}  // namespace ctb::assets
