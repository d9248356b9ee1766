// The generic table window: one call (openTableWindow) opens a table in a column
// grid inside an MDI child with a bar of standard buttons (new, modify,
// delete, show, list print, search, filter, export) and optional extra
// buttons, and reaches the owning module's routines by name: prefix +
// "_GET" (the record dialog), prefix + "_REPL" (its writer), prefix + the
// search name, prefix + "_BUT" + k (an extra button).
//
// Invariants:
//  - What the user types in the search or the filter is data: it is
//    compared with field and column values inside a predicate, never put
//    into an expression text.  Only the program's own texts (column
//    expressions, the base filter) are compiled.
//  - The base filter given to openTableWindow stays in force under every search
//    and filter: an empty search or filter brings back the base filter
//    alone.
//  - A save writes under its lock only (saveDialogRecord): a refused lock writes
//    nothing and the dialog stays open.
// Routine codes: XBRW_DB -> openTableWindow, XBRW_REG -> xbrwSave, XBRW_SRC -> xbrwSearch, XBRW_FILTRO -> xbrwFilter, XBRW_REPORT -> xbrwPrint, XBRW_SALDO -> xbrwBalanceText, XBRW_KEY -> xbrwKey, XBRW_POP -> xbrwMenu, XBRW_ACOL -> xbrwAvailableWidth, XBRW_LARG -> xbrwColumnWidth, XBRW_CMPFILTRO -> xbrwSearchableColumns, XBRW_DATA -> xbrwCellText, XBRW_CREA -> xbrwCreateGrid, XBRW_TTXX -> xbrwTotalPicture.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbf/engine.h"
#include "registers/register.h"
#include "rt/value.h"

namespace ctb::grid {
class TXBrowse;
}
namespace ctb::controls {
class TBtnBmp;
class TBar;
}  // namespace ctb::controls
namespace ctb::core {
class TSay;
}

namespace ctb::registers {

// One grid column: header, field name or expression ("#" is the table:
// "#DES1" reads its field DES1, "(#)" passes its alias), width (positive:
// percent of the available width; negative: a share among the negative
// ones), right alignment and the order a header click selects.
struct XbrwCol {
    std::string header;
    std::string expr;
    double width = 10;
    bool right = false;
    int order = 0;
};

// The grid columns of a typed register's column list: the column's
// expression, or its field; width `listWidth`, else `width`.
std::vector<XbrwCol> xbrwColumns(const records::RegisterDef& def);

// An extra button: caption, bar and menu bitmaps, tooltip, action (empty:
// prefix + "_BUT" + k by name).
struct XbrwButton {
    std::string caption, barBitmap, menuBitmap, tooltip;
    std::function<Value(controls::TBtnBmp&)> action;
};

// The balance line: label, debit field, credit field.
struct XbrwSaldo {
    std::string label, debit, credit;
};

// The window context (pARG), carried by the window and the buttons.  It is
// a register descriptor, so the record dialog and its save run on the
// register machinery (the singular and plural name the messages).
class XbrwArg : public RegisterDesc {
public:
    std::string className() const override { return "XBRWARG"; }

    std::weak_ptr<grid::TXBrowse> oGrid;        // 3
    std::string cIcon;                          // 4: the icon's resource
    std::string cSearchMode;                    // 8: "_" + name, "AUTO", or a seek description
    std::vector<XbrwCol> aCols;                 // 9
    Value x10;                                  // 10: kept
    std::string cIconPrefix;                    // 11
    std::string cFile;                          // 12
    std::optional<XbrwSaldo> aSaldo;            // 13
    std::weak_ptr<core::TSay> oSaldo;           // 14
    bool lTagMode = false;                      // 15
    std::string cBaseFilter;                    // the base condition (program text)
    std::vector<int> aRptCols;
    std::string cTitle;                         // the window's title (the plural)
    std::array<std::weak_ptr<controls::TBtnBmp>, 10> aButtons;   // by digit 1-9 (0 unused)
    std::vector<std::weak_ptr<controls::TBtnBmp>> aExtra;
    // The column expressions and the base condition, compiled once.
    std::vector<std::shared_ptr<dbf::CompiledExpr>> compiledCols;
    std::shared_ptr<dbf::CompiledExpr> compiledBase;

    // The routine prefix without its underscore ("AGIM").
    std::string prefix() const;
    grid::TXBrowse* grid() const;
    controls::TBtnBmp* button(int digit) const;
    void refreshView() override;
};
using XbrwPtr = std::shared_ptr<XbrwArg>;

// The context a routine received (an argument value, or a button's cargo);
// nullptr when the value holds none.
XbrwPtr xbrwOf(const Value& v);

struct XbrwArgs {
    std::string cFile;
    std::vector<XbrwCol> aCols;
    std::string cPrefix;                      // without underscore: "AGIM"
    std::string cTitle;                       // "Registrazione/i" or a plain title
    std::string cSearch;                      // "_" + name, "AUTO", "N1/C2" ...
    std::vector<int> aRptCols;                // empty: every column
    std::string cFilter;                      // base condition (program text)
    std::optional<std::string> cButtons;      // digits of the standard buttons; nothing: all
    std::vector<XbrwButton> aExtraBtns;       // up to nine
    Value x10;
    std::string cIconPrefix;
    std::optional<XbrwSaldo> aSaldo;
    bool lTagMode = false;
    bool lFeminine = false;                   // the singular is feminine: "Nuova Agenda Impegni"
};

// Opens the window; the context, or nullptr when the table could not be opened.
XbrwPtr openTableWindow(const XbrwArgs& a);

// Save of a record dialog (modes 1-3); true when written.
bool xbrwSave(int nMode, const XbrwPtr& p);
// The search (search button, F8, letters and digits); true, or the module
// search's result.
Value xbrwSearch(const XbrwPtr& p, int nKey = 0);
// The column filter; true when a filter was set (or removed).
bool xbrwFilter(const XbrwPtr& p, const std::string& cBaseFilter);
// The list print; false when no print device could be opened.
bool xbrwPrint(const XbrwPtr& p, bool lPreview, const std::vector<int>& aRptCols);
// The balance text (empty without a balance), shown in the balance label.
std::string xbrwBalanceText(const XbrwPtr& p);
// Keys and the right-click menu of the grid; true.
bool xbrwKey(int nKey, const XbrwPtr& p);
bool xbrwMenu(int nRow, int nCol, const XbrwPtr& p);

// ---- the parts, for the window and its tests --------------------------------------------

// Singular and plural of a title ("Registrazione/i": Registrazione,
// Registrazioni); double quotes removed.
void xbrwNames(const std::string& cTitle, std::string& singular, std::string& plural);
// Whether standard button `digit` is wanted.
bool xbrwWanted(const std::optional<std::string>& cButtons, int digit);
// Available width for the columns (main window's client width less 65).
int xbrwAvailableWidth();
// Pixel width of column i (0-based) of aCols.
int xbrwColumnWidth(const std::vector<XbrwCol>& aCols, size_t i, int available);
// The two orders of the Space toggle and the seek dialog, and their kinds
// ('N' numeric, anything else text).
struct XbrwOrders {
    int first = 1, second = 2;
    char firstKind = 'N', secondKind = 'C';
};
XbrwOrders xbrwOrders(const std::string& cSearch);

// A column that reads a field of the table: its column number (from 1),
// header, field name and index, field type.
struct XbrwField {
    int col = 0;
    std::string header, name;
    int field = -1;
    char type = 'C';
};
// The searchable columns (fields of type C, N or D).
std::vector<XbrwField> xbrwSearchableColumns(const std::vector<XbrwCol>& aCols, const dbf::Area& a);

using RowTest = std::function<bool(dbf::Area&)>;
// The condition of a text search over the searchable columns; empty when
// every record is shown.
RowTest xbrwSearchTest(const std::vector<XbrwField>& cols, const std::string& text);
// The condition of a column filter on column `col` with text T (quotes
// removed and trimmed by the caller); nullopt when a numeric text reads as
// 0 or a date text is not a date (nothing changes then).
std::optional<RowTest> xbrwFilterTest(const XbrwPtr& p, const XbrwField& col, const std::string& text);
// Installs `test` joined with the base filter as the table's filter, goes
// to the first record and refreshes the grid.
void xbrwApplyFilter(const XbrwPtr& p, RowTest test);

// The cell text of column i (0-based) on the current record.
std::string xbrwCellText(const XbrwPtr& p, size_t i);

// The export of the grid (calc: LibreOffice Calc): the grid's ToExcel or
// ToCalc unless another export is installed (tests).
using XbrwExporter = std::function<void(grid::TXBrowse&, bool calc)>;
XbrwExporter setXbrwExporter(XbrwExporter e);

// The window opened last (nullptr once closed).
XbrwPtr lastXbrwWindow();

}  // namespace ctb::registers
