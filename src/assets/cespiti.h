// The register of a company's fixed assets (CESPITI): for each asset its
// year, depreciation rate and the amounts the user types (purchase, amount
// to depreciate, depreciation fund, sale); the residual to depreciate is
// computed, never stored.  Nothing here computes depreciation or posts.
//
// Besides the register (list, dialog, picker and list print, all from one
// column list), the fiscal register of fixed assets: a report of pages on a
// grid of 60 rows by 80 columns, produced here as print items and drawn by
// the window side.
#pragma once

#include <string>
#include <vector>

#include "company/record.h"
#include "dbf/engine.h"
#include "records/register.h"
#include "rt/decimal.h"

namespace ctb::assets {

// The edit buffer ("A" + field).  PERC2 is never edited: a modified asset
// keeps it, a new one has 0.
struct AssetRecord {
    int ACODCES = 0;
    std::string ADESCES = std::string(50, ' ');
    int AANNO = 0;
    Decimal APERC1, APERC2, AIMPACQ, AIMPVEN, ATOTDAM, AFDOAMM;
};
const company::RecordLayout<AssetRecord>& assetLayout();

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
// CES_CHK: a new code is accepted when it is above 0 and no live asset has
// it (looked up on a handle of its own, without soft seek).
bool assetCodeFree(int code);

// The rate as the list shows it: "9999 %" when not 0, else "".
std::string rateCell(const Decimal& rate);

// ---- the fiscal register (CES_RGS) ----------------------------------------------------

enum class Align { Left, Right, Center };

// One thing on a page, in grid units (60 rows x 80 columns; fractional
// positions allowed).  A text right-aligned at `col` ends there; centred,
// `col` is its middle; `clip`, when above 0, is the width in grid columns
// the text may take (cut by the renderer to what fits there).  A box spans
// row..row2 x col..col2; a rule runs along `row` from col to col2; a stroke
// is the line from (row, col) to (row2, col2).
struct PrintItem {
    enum class Kind { Text, Box, Rule, Stroke };
    Kind kind = Kind::Text;
    double row = 0, col = 0, row2 = 0, col2 = 0;
    std::string text;
    Align align = Align::Left;
    enum Font { Body, Header, Footer } font = Body;   // Arial 9, Arial 12 bold, Arial 10
    double clip = 0;
};
struct PrintPage {
    std::vector<PrintItem> items;
};

struct FiscalRegister {
    std::string title = "REGISTRO CESPITI FISCALE";
    std::vector<PrintPage> pages;
    Decimal totals[5];   // purchase, to depreciate, fund, sale, residual
};

inline constexpr int kGridRows = 60;
inline constexpr int kGridCols = 80;
// The description's room: from its column to the year's.
inline constexpr double kDescriptionCols = 22;

// The company lines of the page header, empty ones left out: AZI_DES,
// AZI_VIA, AZI_CIT, AZI_PIVA, AZI_CF of the current company.
std::vector<std::string> companyLines();
// The page label after "Pagina: ": "0" below page 10, the number, "/" and
// the year when not 0 ("01/2026", "10/2026").
std::string pageNumberText(int page, int year);

// The pages of the fiscal register of `assets` (in the order given), the
// page numbers from 1 followed by `year`.
FiscalRegister CES_RGS(const std::vector<AssetRecord>& assets, int year,
                       const std::vector<std::string>& company = companyLines());
// The assets of the current company's table in code order.
[[nodiscard]] Result<std::vector<AssetRecord>> loadAssets();

}  // namespace ctb::assets
