// The register of a company's fixed assets (CESPITI): for each asset its
// year, depreciation rate and the amounts the user types (purchase, amount
// to depreciate, depreciation fund, sale); the residual to depreciate is
// computed, never stored.  Nothing here computes depreciation or posts.
//
// Besides the register (list, dialog, picker and list print, all from one
// column list), the fiscal register of fixed assets: its figures computed
// first (every asset line and the totals), then laid out as pages on the
// shared page pattern, produced here as print items and drawn by the window
// side.
// Routine codes: CES_RGS -> fiscalRegisterPages.
#pragma once

#include <string>
#include <vector>

#include "company/context.h"
#include "tables/record.h"
#include "dbf/engine.h"
#include "records/register.h"
#include "rt/decimal.h"
#include "vat/pages.h"

namespace ctb::assets {

// The edit buffer ("A" + field).  PERC2 is never edited: a modified asset
// keeps it, a new one has 0.
struct AssetRecord {
    int ACODCES = 0;
    std::string ADESCES = std::string(50, ' ');
    int AANNO = 0;
    Decimal APERC1, APERC2, AIMPACQ, AIMPVEN, ATOTDAM, AFDOAMM;
};
const tables::RecordLayout<AssetRecord>& assetLayout();

// The residual to depreciate: TOTDAM - FDOAMM (negative when the fund is
// larger).
inline Decimal residual(const AssetRecord& r) { return r.ATOTDAM - r.AFDOAMM; }

// The register: CESPITI of the current company, the code drawn by the
// program (last + 1, drawn again under the append lock at the save), never
// 0 and never shared; the code shown and typed with six digits.
const records::Register<AssetRecord>& assetRegister();

// The code a new asset is proposed: the highest code + 1, 1 for an empty
// table, wherever the table stands (it keeps its order and record).
int nextAssetCode(dbf::Area& a);
// CES_CHK: a new code is accepted when it is above 0 and no live asset of
// the company has it (looked up on a handle of its own, without soft seek).
bool assetCodeFree(const company::Company& c, int code);

// The rate as the list shows it: "9999 %" when not 0, else "".
std::string rateCell(const Decimal& rate);

// ---- the fiscal register (fiscalRegisterPages) ----------------------------------------------------
// Drawn on the shared page pattern of the self-drawn reports (a grid of 60
// rows by 80 columns, the page triple): its print items use the fonts
// below, in this order.

using vat::Align;
using vat::PrintItem;
using vat::PrintPage;
enum RegisterFont { kBodyFont = 0, kHeaderFont = 1, kFooterFont = 2 };   // Arial 9, Arial 12 bold, Arial 10

// Every figure the fiscal register's pages show.
struct FiscalRegisterFigures {
    std::string title = "REGISTRO CESPITI FISCALE";
    std::vector<std::string> company;   // the heading lines
    int year = 0;                       // after the page numbers (none when 0)
    std::vector<AssetRecord> assets;    // one line each, in this order
    Decimal totals[5];                  // purchase, to depreciate, fund, sale, residual
};
// The figures of `assets` (in the order given): the totals summed.
FiscalRegisterFigures fiscalRegisterFigures(std::vector<AssetRecord> assets, int year,
                                            std::vector<std::string> company);
// The figures of the company's assets in code order, under its heading.
[[nodiscard]] Result<FiscalRegisterFigures> fiscalRegisterFigures(const company::Company& c, int year);

struct FiscalRegister {
    std::string title;
    std::vector<PrintPage> pages;
};

// The description's room: from its column to the year's.
inline constexpr double kDescriptionCols = 22;

// The pages of the fiscal register, laid out from its figures: the page
// numbers from 1.
FiscalRegister fiscalRegisterPages(const FiscalRegisterFigures& f);
// The assets of the company's table in code order.
[[nodiscard]] Result<std::vector<AssetRecord>> loadAssets(const company::Company& c);

}  // namespace ctb::assets
