/*
 * Maps the CESPITI table to AssetRecord, defines its register (code, list columns, validation),
 * loads every asset and lays out the fiscal register. assetLayout and assetRegister are
 * function-local statics built on first use. loadAssets reads all records through the layout's
 * binding. fiscalRegisterFigures sums five amounts over the assets. fiscalRegisterPages writes one
 * line per asset through a PageWriter whose header, footer and overflow callbacks are set before
 * it is built, then the totals block.
 */
#include "assets/cespiti.h"

#include <cstdio>

#include "tables/fields.h"
#include "tables/locking.h"
#include "tables/register.h"
#include "rt/codepage.h"
#include "reports/report.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::assets {

using tables::RecordLayout;

const RecordLayout<AssetRecord>& assetLayout() {
    // Pairs each field name with its AssetRecord member; built once.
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
    // With zeroBlank, 0 gives width spaces: digits(0, 4, true) is four blanks. Longer numbers are
    // not cut: digits(1234567, 4, false) keeps all seven digits.
    if (n == 0 && zeroBlank) return std::string(static_cast<size_t>(width), ' ');
    std::string s = std::to_string(n);
    return s.size() < static_cast<size_t>(width) ? std::string(static_cast<size_t>(width) - s.size(), ' ') + s : s;
}

// An amount with "." between thousands and "," before the cents.
std::string amount(const Decimal& d) {
    // For -1234567.891 the rounded text is "-1234567.89"; the sign is set aside while the whole
    // part is grouped.
    std::string s = d.round(2).toString(2);
    bool neg = !s.empty() && s[0] == '-';
    if (neg) s.erase(0, 1);
    const size_t dot = s.find('.');
    std::string whole = s.substr(0, dot), out;
    for (size_t i = 0; i < whole.size(); ++i) {
        // A dot goes before position i when the digits left are a multiple of three: "1234567"
        // gets dots before i=1 (6 left) and i=4 (3 left), giving "1.234.567", then ",89".
        if (i > 0 && (whole.size() - i) % 3 == 0) out += '.';
        out += whole[i];
    }
    out += ',' + s.substr(dot + 1);
    // The minus comes back only when the rounded value is nonzero, so -0.004 prints "0,00", not
    // "-0,00".
    return neg && d.round(2).sign() != 0 ? "-" + out : out;
}

Decimal num(const dbf::Area& a, const char* f) { return tables::fNum(a, a.fieldIndex(f)); }

}  // namespace

std::string rateCell(const Decimal& rate) {
    // A zero rate leaves the cell empty; otherwise the rate is rounded to a whole percent,
    // right-aligned in four places: 20.4 gives "  20 %".
    return rate.isZero() ? std::string() : digits(rate.round(0).toInt64(), 4, false) + " %";
}

const records::Register<AssetRecord>& assetRegister() {
    // The lambda runs once, on the first call, and its result is kept.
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
            {.field = "CODCES", .heading = "Codice", .width = 6, .order = 1, .right = true, .listWidth = 7,
             .pickerWidth = 60,
             .text = [](const dbf::Area& a) { return digits(tables::fInt(a, a.fieldIndex("CODCES")), 6, false); }},
            {.field = "DESCES", .heading = "Descrizione Cespite", .width = 39, .order = 2, .listWidth = 27,
             .pickerWidth = 220,
             .text = [](const dbf::Area& a) { return rtrim(tables::fText(a, a.fieldIndex("DESCES"))); }},
            {.field = "ANNO", .heading = "Anno", .width = 4, .right = true, .listWidth = 5, .pickerWidth = 40,
             .text = [](const dbf::Area& a) { return digits(tables::fInt(a, a.fieldIndex("ANNO")), 4, true); }},
            {.field = "PERC1", .heading = "Perc.", .width = 6, .right = true, .listWidth = 5, .pickerWidth = 50,
             .pickerHeading = "1^ %", .text = [](const dbf::Area& a) { return rateCell(num(a, "PERC1")); }},
            {.field = "IMPACQ", .heading = "Imp.Acq.", .width = 11, .right = true, .listWidth = 9, .pickerWidth = 80,
             .text = money("IMPACQ")},
            {.field = "TOTDAM", .heading = "Tot.da Amm.", .width = 11, .right = true, .listWidth = 10, .pickerWidth = 80,
             .text = money("TOTDAM")},
            {.field = "FDOAMM", .heading = "F.do Amm.", .width = 11, .right = true, .listWidth = 10, .pickerWidth = 80,
             .text = money("FDOAMM")},
            {.field = "IMPVEN", .heading = "Imp.Vend.", .width = 11, .right = true, .listWidth = 10, .pickerWidth = 80,
             .text = money("IMPVEN")},
            {.field = "TOTDAM", .heading = "Residuo Amm.le", .width = 12, .right = true, .listWidth = 12,
             .pickerWidth = 90,
             .text = [](const dbf::Area& a) { return amount(num(a, "TOTDAM") - num(a, "FDOAMM")); }},
        };
        // Records with a negative code or a blank description are rejected; a zero code passes
        // this check.
        return tables::typedRegister<AssetRecord>(assetLayout(), std::move(def), [](const AssetRecord& r) {
            if (r.ACODCES < 0) return Status::failed(Fail::Invalid, "il codice del cespite non pu\xF2 essere negativo");
            if (isBlank(r.ADESCES)) return Status::failed(Fail::Invalid, "la descrizione del cespite \xE8 obbligatoria");
            return Status::done();
        });
    }();
    return reg;
}

int nextAssetCode(dbf::Area& a) {
    Value v = records::nextCode(a, assetRegister().def.code);
    // Falls back to 1 when nextCode gives no number.
    return v.isNumber() ? static_cast<int>(v.asDecimal().toInt64()) : 1;
}

bool assetCodeFree(const company::Company& c, int code) {
    // Codes of 0 or less are never free. A table that cannot be opened also returns false, so the
    // code reads as taken.
    if (code <= 0) return false;
    dbf::Area a = c.open("CESPITI", false, tables::RetryRule{});
    if (!a.used()) return false;
    const uint32_t holder = records::codeHolder(a, assetRegister().def.code, Value(static_cast<int64_t>(code)), 0);
    a.close();
    // A holder of 0 means no record has this code.
    return holder == 0;
}

Result<std::vector<AssetRecord>> loadAssets(const company::Company& c) {
    dbf::Area a = c.open("CESPITI", false, tables::RetryRule{});
    if (!a.used()) return tables::openFailed("Impossibile aprire l'archivio dei cespiti: ");
    (void)a.setOrder(1);   // without its index the record order: every asset still printed
    std::vector<AssetRecord> out;
    const auto f = assetLayout().bind(a);
    // Every record is read from the top in the order set above.
    for (a.goTop(); !a.eof(); a.skip()) out.push_back(f.read(a));
    a.close();
    return out;
}

// ---- the fiscal register ------------------------------------------------------------------

namespace {

// The right edges of the five amount columns, used by the headings, the rows and the totals so
// that all three line up.
const double kAmountCols[5] = {44, 52, 60, 68, 77.5};
// The page grid: overflows tests against 60 rows, and the title is centred on column 40.
constexpr double kGridRows = 60, kGridCols = 80;

}  // namespace

FiscalRegisterFigures fiscalRegisterFigures(std::vector<AssetRecord> assets, int year,
                                            std::vector<std::string> company) {
    FiscalRegisterFigures f;
    f.company = std::move(company);
    f.year = year;
    f.assets = std::move(assets);
    for (const AssetRecord& a : f.assets) {
        // The sums follow the same column order as kAmountCols and the headings.
        const Decimal v[5] = {a.AIMPACQ, a.ATOTDAM, a.AFDOAMM, a.AIMPVEN, residual(a)};
        for (int i = 0; i < 5; ++i) f.totals[i] += v[i];
    }
    return f;
}

Result<FiscalRegisterFigures> fiscalRegisterFigures(const company::Company& c, int year) {
    auto assets = loadAssets(c);
    if (!assets) return assets.status();
    return fiscalRegisterFigures(std::move(*assets), year, reports::companyLines(c.settings()));
}

FiscalRegister fiscalRegisterPages(const FiscalRegisterFigures& f) {
    FiscalRegister reg;
    reg.title = f.title;
    int page = 1;
    double line = 0;   // the current line, which the last page's stroke starts from
    vat::PageWriter::Triple t;
    // INT_RGCES: the page label, the company block, the title and the column box.
    t.header = [&](vat::PageWriter& w) {
        // The label uses w.page and then advances it, so the next header prints the next number.
        w.text(1, 77, "Pagina: " + vat::pageText(w.page, w.year), Align::Right, kHeaderFont);
        ++w.page;
        double row = 1;
        for (const std::string& l : f.company) w.text(row++, 2, l, Align::Left, kHeaderFont);
        w.text(row, kGridCols / 2.0, reg.title, Align::Center, kHeaderFont);
        std::vector<vat::Heading> heads{{2.8, "Cod."}, {6.5, "Descrizione Cespite"}, {29, "Anno"}, {33.5, "Perc."}};
        const char* amounts[5] = {"Imp.Acquisto", "Tot.da Amm.", "Fondo Amm.", "Imp.Vendita", "Residuo amm.le"};
        for (int i = 0; i < 5; ++i) heads.push_back({kAmountCols[i], amounts[i], Align::Right});
        // The header returns whatever columnHeadings returns for the row below the title.
        return vat::columnHeadings(w, row + 1.5, heads);
    };
    // PIE_RGCES: the last page's stroke over its empty rest, the rule of "=".
    t.footer = [&](vat::PageWriter& w, bool last) {
        // line is captured by reference, so the stroke starts from wherever writing stopped, after
        // the totals.
        if (last) w.line(line, 2.5, 58, 78);
        w.text(58, 2, std::string(107, '='), Align::Left, kFooterFont);
    };
    // PAG_RGCES: a new page when the line (with `reserve` more rows) would pass row 60.
    t.overflows = [](double row, double reserve) { return row + 2 + reserve > kGridRows; };
    vat::PageWriter w(page, f.year, t);

    line = w.start();
    for (const AssetRecord& a : f.assets) {
        w.text(line, 4.8, digits(a.ACODCES, 6, true), Align::Right);
        w.text(line, 6.5, rtrim(a.ADESCES));
        // The clip applies to the item just written, the description, which is cut to
        // kDescriptionCols.
        w.pages.back().items.back().clip = kDescriptionCols;
        w.text(line, 31.5, digits(a.AANNO, 4, true), Align::Right);
        // Unlike rateCell, a zero rate here still prints as "   0 %".
        w.text(line, 36, digits(a.APERC1.round(0).toInt64(), 4, false) + " %", Align::Right);
        const Decimal v[5] = {a.AIMPACQ, a.ATOTDAM, a.AFDOAMM, a.AIMPVEN, residual(a)};
        for (int i = 0; i < 5; ++i) w.text(line, kAmountCols[i], amount(v[i]), Align::Right);
        // breakTest takes the next row and may move it onto a new page.
        line = w.breakTest(line + 1);
    }
    // The totals stay on one page with the rules around them.
    line = w.breakTest(line, 1.6);
    line += 0.2;
    w.rule(line, 2, 78);
    line += 0.2;
    w.text(line, 3, "TOTALI GENERALI:");
    for (int i = 0; i < 5; ++i) w.text(line, kAmountCols[i], amount(f.totals[i]), Align::Right);
    line += 1;
    w.rule(line, 2, 78);
    line += 0.2;
    w.finish();
    // finish runs first, then the writer's pages are moved into the result.
    reg.pages = std::move(w.pages);
    return reg;
}

}  // namespace ctb::assets
